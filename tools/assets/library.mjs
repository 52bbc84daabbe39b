// What the built-in library holds: every GIF with its art and variation, the catalogue texts, the
// copies that share bytes, and the two authoring files.

const WIN60 = ["win60he", "win60-se", "mad60-he", "mad60-he-v2"];
const TEST_MODELS = ["win60he", "mad60-he-v2", "hero68-he", "gravastar-k1", "mad60-he", "win60-se"];
const F75 = ["aula-f75"];
const S75 = ["aula-s75-pro"];
const HERO = ["hero68-he"];

const SIZE = {
  f75: [900, 341],
  s75: [900, 341],
  win60: [900, 300],
  hero68: [900, 281],
  k1: [900, 350],
  spiral: [852, 284],
};

// The catalogue, in display order. art and v choose the picture; strategy how its frames are stored.
export const CATALOGUE = [
  { filename: "AULA_F75_02_Space_Invaders_GIF_Light.gif", models: F75, size: SIZE.f75, title: "Xâm lăng không gian",
    description: "Đoàn quân pixel tiến qua bàn phím AULA F75, tàu phòng thủ bắn trả ở hàng dưới.",
    tags: ["AULA F75", "retro", "pixel", "trò chơi"], art: "invaders", v: { hue: 100 }, strategy: "clear" },
  { filename: "AULA_F75_03_Domino_Cascade_GIF_Light.gif", models: F75, size: SIZE.f75, title: "Domino dây chuyền",
    description: "Hàng domino nhiều màu đổ lần lượt từ trái sang phải trên AULA F75.",
    tags: ["AULA F75", "domino", "cầu vồng"], art: "domino", v: { hue: 0 }, strategy: "delta" },
  { filename: "AULA_F75_04_Fire_and_Ice_GIF_Light.gif", models: F75, size: SIZE.f75, title: "Lửa và băng",
    description: "Ngọn lửa cam bập bùng bên trái, tinh thể băng xanh xoay bên phải.",
    tags: ["AULA F75", "lửa", "băng", "cam", "xanh"], art: "fireIce", v: { seed: 4 }, strategy: "full" },
  { filename: "AULA_F75_12_Thunderbolt_GIF_Light.gif", models: F75, size: SIZE.f75, title: "Tia sét",
    description: "Tia sét trắng xé ngang bầu trời tím, cả bàn phím lóe sáng theo nhịp.",
    tags: ["AULA F75", "sét", "tím", "bão"], art: "thunder", v: { hue: 270, seed: 12 }, strategy: "restore" },
  { filename: "AULA_F75_14_Neon_Butterfly_GIF_Light.gif", models: F75, size: SIZE.f75, title: "Bướm neon",
    description: "Cánh bướm hồng neon vỗ nhịp nhàng và bay lượn trên nền đen.",
    tags: ["AULA F75", "bướm", "neon", "hồng"], art: "butterfly", v: { hue: 310 }, strategy: "clear" },
  { filename: "AULA_F75_15_Cosmic_Portal_GIF_Light.gif", models: F75, size: SIZE.f75, title: "Cổng không gian",
    description: "Những vòng sáng tím xanh cuộn vào tâm như một cánh cổng vũ trụ.",
    tags: ["AULA F75", "vũ trụ", "cổng", "tím"], art: "portal", v: { hue: 200 }, strategy: "full" },
  { filename: "AULA_F75_16_Heartbeat_ECG_V4.gif", models: F75, size: SIZE.f75, title: "Nhịp tim ECG",
    description: "Đường điện tâm đồ xanh lá chạy ngang bàn phím AULA F75 theo từng nhịp đập.",
    tags: ["AULA F75", "nhịp tim", "điện tâm đồ", "xanh lá"], art: "ecg", v: { hue: 120 }, strategy: "delta" },
  { filename: "AULA_S75_PRO_16_Heartbeat_ECG_V4.gif", models: S75, size: SIZE.s75, title: "Nhịp tim ECG",
    description: "Đường điện tâm đồ xanh ngọc chạy ngang bàn phím theo từng nhịp đập.",
    tags: ["AULA S75 Pro", "nhịp tim", "điện tâm đồ", "xanh ngọc"], art: "ecg", v: { hue: 170, beats: 3 }, strategy: "delta" },
  { filename: "AULA_S75_PRO_17_Neon_Serpent.gif", models: S75, size: SIZE.s75, title: "Rắn neon",
    description: "Con rắn neon uốn lượn qua các hàng phím, thân đổi màu dần về đuôi.",
    tags: ["AULA S75 Pro", "rắn", "neon", "trò chơi"], art: "serpent", v: { hue: 90 }, strategy: "clear" },
  { filename: "AULA_S75_PRO_18_Aurora_Borealis.gif", models: S75, size: SIZE.s75, title: "Cực quang",
    description: "Dải cực quang xanh lục và tím uốn lượn chậm trên bầu trời đêm.",
    tags: ["AULA S75 Pro", "cực quang", "xanh lục", "tím"], art: "aurora", v: { hue: 130 }, strategy: "full" },
  { filename: "AULA_S75_PRO_19_Matrix_Rain.gif", models: S75, size: SIZE.s75, title: "Mưa ma trận",
    description: "Những cột ký tự xanh lá rơi như mưa trong thế giới ma trận.",
    tags: ["AULA S75 Pro", "ma trận", "xanh lá", "hacker"], art: "matrix", v: { hue: 120, seed: 19 }, strategy: "clear" },
  { filename: "AULA_S75_PRO_20_Supernova.gif", models: S75, size: SIZE.s75, title: "Siêu tân tinh",
    description: "Một ngôi sao bùng nổ, sóng ánh sáng vàng cam lan ra khắp bàn phím.",
    tags: ["AULA S75 Pro", "vũ trụ", "ngôi sao", "vàng"], art: "supernova", v: { hue: 30 }, strategy: "clear" },
  { filename: "AULA_S75_PRO_21_Fire_and_Ice.gif", models: S75, size: SIZE.s75, title: "Lửa và băng",
    description: "Lửa đỏ cam và băng xanh giằng co ở giữa bàn phím AULA S75 Pro.",
    tags: ["AULA S75 Pro", "lửa", "băng", "đỏ", "xanh"], art: "fireIce", v: { seed: 21 }, strategy: "full" },
  { filename: "AULA_S75_PRO_22_Sakura_Bloom.gif", models: S75, size: SIZE.s75, title: "Hoa anh đào nở",
    description: "Cành anh đào nở hoa hồng nhạt, cánh hoa bay nhẹ trong gió xuân.",
    tags: ["AULA S75 Pro", "hoa anh đào", "mùa xuân", "hồng"], art: "sakura", v: { hue: 340, seed: 22 }, strategy: "restore" },
  { filename: "AULA_S75_PRO_23_Thunderstorm.gif", models: S75, size: SIZE.s75, title: "Bão sấm sét",
    description: "Mây đen vần vũ, những tia sét xanh trắng đánh xuống liên hồi.",
    tags: ["AULA S75 Pro", "bão", "sét", "xanh"], art: "thunder", v: { hue: 220, seed: 23 }, strategy: "restore" },
  { filename: "AULA_S75_PRO_24_Pixel_Invader.gif", models: S75, size: SIZE.s75, title: "Kẻ xâm lăng pixel",
    description: "Những kẻ xâm lăng pixel màu cam diễu hành, bàn phím thành màn hình máy điện tử.",
    tags: ["AULA S75 Pro", "pixel", "retro", "trò chơi"], art: "invaders", v: { hue: 20, rows: 4 }, strategy: "clear" },
  { filename: "AULA_S75_PRO_25_Ocean_Tide.gif", models: S75, size: SIZE.s75, title: "Thủy triều đại dương",
    description: "Những lớp sóng xanh dương dâng lên rồi rút xuống dưới nắng vàng.",
    tags: ["AULA S75 Pro", "biển", "sóng", "xanh dương"], art: "ocean", v: { hue: 200 }, strategy: "full" },
  { filename: "AULA_S75_PRO_26_Fireworks_Festival.gif", models: S75, size: SIZE.s75, title: "Lễ hội pháo hoa",
    description: "Pháo hoa rực rỡ nở tung trên bầu trời đêm, mỗi chùm một màu.",
    tags: ["AULA S75 Pro", "pháo hoa", "lễ hội", "nhiều màu"], art: "fireworks", v: { hue: 0, seed: 26 }, strategy: "clear" },
  { filename: "cau-vong.gif", models: TEST_MODELS, size: [150, 50], title: "Cầu vồng",
    description: "Dải cầu vồng bảy sắc chạy chéo qua bàn phím, hợp với mọi bố cục.",
    tags: ["cầu vồng", "nhiều màu", "mẫu thử"], art: "rainbow", v: {}, strategy: "full" },
  { filename: "Cyber_Heartbeat_V2_AULA_F75_Infinite.gif", models: F75, size: SIZE.f75, title: "Nhịp tim cyber V2 vô hạn",
    description: "Trái tim cyber đập trên lưới neon, vòng sóng lan ra mãi không dừng.",
    tags: ["AULA F75", "nhịp tim", "cyber", "neon"], art: "cyberHeart", v: { hue: 330, infinite: true }, strategy: "full" },
  { filename: "Cyber_Heartbeat_V2_HERO68_HE_Infinite.gif", models: HERO, size: SIZE.hero68, title: "Nhịp tim cyber V2 vô hạn",
    description: "Trái tim cyber đỏ hồng đập trên lưới xanh của HERO68 HE, sóng lan vô tận.",
    tags: ["HERO68 HE", "nhịp tim", "cyber", "neon"], art: "cyberHeart", v: { hue: 345, infinite: true }, strategy: "full" },
  { filename: "Cyber_Heartbeat_V2_WIN60_HE_Infinite.gif", models: WIN60, size: SIZE.win60, title: "Nhịp tim cyber V2 vô hạn",
    description: "Trái tim cyber đập trên lưới neon của WIN60 HE, sóng lan vô tận.",
    tags: ["WIN60 HE", "MAD60 HE", "nhịp tim", "cyber"], art: "cyberHeart", v: { hue: 320, infinite: true }, strategy: "full" },
  { filename: "HERO68_HE_05_Ocean_Tide.gif", models: HERO, size: SIZE.hero68, title: "Thủy triều đại dương",
    description: "Sóng biển xanh ngọc vỗ dập dềnh trên bàn phím HERO68 HE.",
    tags: ["HERO68 HE", "biển", "sóng", "xanh ngọc"], art: "ocean", v: { hue: 180 }, strategy: "full" },
  { filename: "HERO68_HE_Cyber_Heartbeat_V2.gif", models: HERO, size: SIZE.hero68, title: "Nhịp tim cyber V2",
    description: "Trái tim cyber tím đập hai nhịp rồi nghỉ trên lưới neon.",
    tags: ["HERO68 HE", "nhịp tim", "cyber", "tím"], art: "cyberHeart", v: { hue: 285 }, strategy: "full" },
  { filename: "HERO68_HE_HeartBeat_ECG.gif", models: HERO, size: SIZE.hero68, title: "Nhịp tim ECG",
    description: "Đường điện tâm đồ đỏ chạy ngang bàn phím HERO68 HE theo từng nhịp.",
    tags: ["HERO68 HE", "nhịp tim", "điện tâm đồ", "đỏ"], art: "ecg", v: { hue: 0 }, strategy: "delta" },
  { filename: "kiem-tra-mau.gif", models: TEST_MODELS, size: [150, 50], title: "Kiểm tra màu",
    description: "Cả bàn phím lần lượt đỏ, xanh lá, xanh dương, trắng, vàng, lục lam, tím hồng, cam.",
    tags: ["kiểm tra", "màu", "mẫu thử"], art: "colourTest", v: {}, strategy: "full" },
  { filename: "kiem-tra-vi-tri.gif", models: TEST_MODELS, size: [300, 100], title: "Kiểm tra vị trí",
    description: "Mỗi cột một màu riêng để kiểm tra ảnh có nằm đúng vị trí phím hay không.",
    tags: ["kiểm tra", "vị trí", "cột", "mẫu thử"], art: "positionTest", v: {}, strategy: "full" },
  { filename: "WIN60_HE_16_Heartbeat_ECG_V4.gif", models: WIN60, size: SIZE.win60, title: "Nhịp tim ECG",
    description: "Đường điện tâm đồ xanh lá chạy ngang bàn phím WIN60 HE theo từng nhịp đập.",
    tags: ["WIN60 HE", "MAD60 HE", "nhịp tim", "điện tâm đồ"], art: "ecg", v: { hue: 120 }, strategy: "delta" },
  { filename: "WIN60_HE_Fireworks_Festival_V2.gif", models: WIN60, size: SIZE.win60, title: "Lễ hội pháo hoa V2",
    description: "Pháo hoa nhiều màu nở liên tiếp trên nền trời đêm của WIN60 HE.",
    tags: ["WIN60 HE", "MAD60 HE", "pháo hoa", "lễ hội"], art: "fireworks", v: { hue: 40, seed: 60 }, strategy: "clear" },
  { filename: "WIN60HE_Crimson_Protocol_GIF_Light.gif", models: WIN60, size: SIZE.win60, title: "Giao thức đỏ thẫm",
    description: "Lưới lục giác đỏ thẫm nhấp nháy, vạch quét sáng lướt từ trên xuống.",
    tags: ["WIN60 HE", "đỏ thẫm", "lục giác", "cyber"], art: "crimson", v: { seed: 7 }, strategy: "restore" },
  { filename: "WIN60HE_Galaxy_Core_GIF_Light.gif", models: WIN60, size: SIZE.win60, title: "Lõi thiên hà",
    description: "Các nhánh xoắn của thiên hà quay quanh lõi sáng giữa muôn vì sao.",
    tags: ["WIN60 HE", "thiên hà", "vũ trụ", "xoắn ốc"], art: "galaxy", v: { hue: 200, seed: 31 }, strategy: "full" },
  { filename: "WIN60HE_Neon_Rift_GIF_Light.gif", models: WIN60, size: SIZE.win60, title: "Khe nứt neon",
    description: "Một khe nứt neon xanh lam phát sáng chạy ngang bàn phím, tia lửa bay lên.",
    tags: ["WIN60 HE", "neon", "khe nứt", "xanh lam"], art: "neonRift", v: { hue: 190, seed: 8 }, strategy: "delta" },
  { filename: "WIN60HE_Pixel_Heartbeat_GIF_Light.gif", models: WIN60, size: SIZE.win60, title: "Nhịp tim pixel",
    description: "Ba trái tim pixel đỏ hồng đập cùng nhịp trên nền đen.",
    tags: ["WIN60 HE", "nhịp tim", "pixel", "đỏ"], art: "pixelHeart", v: { hue: 350 }, strategy: "clear" },
  { filename: "WIN60HE_Pixel_Tetris_Max_900x300.gif", models: WIN60, size: SIZE.win60, title: "Xếp gạch Tetris pixel",
    description: "Những khối gạch Tetris nhiều màu rơi xuống và xếp chồng trên bàn phím.",
    tags: ["WIN60 HE", "tetris", "xếp gạch", "trò chơi"], art: "tetris", v: { hue: 0, seed: 9 }, strategy: "restore" },
  { filename: "WIN60HE_Thunder_Storm_GIF_Light.gif", models: WIN60, size: SIZE.win60, title: "Bão sấm sét",
    description: "Bầu trời bão xanh thẫm, sét trắng đánh xuống ở nhiều nơi trên WIN60 HE.",
    tags: ["WIN60 HE", "bão", "sét", "xanh"], art: "thunder", v: { hue: 235, seed: 60 }, strategy: "restore" },
  { filename: "xoan-oc-trai-tim.gif", models: WIN60, size: SIZE.spiral, title: "Xoắn ốc trái tim",
    description: "Những trái tim nhiều màu xoay thành vòng xoắn ốc quanh tâm bàn phím.",
    tags: ["WIN60 HE", "trái tim", "xoắn ốc", "nhiều màu"], art: "spiralHearts", v: { hue: 300 }, strategy: "full" },
  { filename: "xoan-oc-trang-trai-tim-do.gif", models: WIN60, size: SIZE.spiral, title: "Xoắn ốc trắng, trái tim đỏ",
    description: "Vòng xoắn ốc chấm trắng xoay quanh một trái tim đỏ đang đập ở giữa.",
    tags: ["WIN60 HE", "trái tim", "xoắn ốc", "trắng", "đỏ"], art: "spiralHearts", v: { white: true }, strategy: "full" },
];

// GIFs the catalogue does not list: their own pictures.
export const UNLISTED = [
  { filename: "Cyber_Heartbeat_V2_MAD60_HE_V2_Infinite.gif", size: SIZE.win60, art: "cyberHeart", v: { hue: 200, infinite: true }, strategy: "full" },
  { filename: "GravaStar_K1_Cyber_Heartbeat_V2.gif", size: SIZE.k1, art: "cyberHeart", v: { hue: 30 }, strategy: "full" },
  { filename: "GravaStar_K1_Heartbeat_ECG_V2.gif", size: SIZE.k1, art: "ecg", v: { hue: 60 }, strategy: "delta" },
];

// Paths (under keyboard-config/) that are byte-for-byte copies of a generated GIF.
export const COPIES = {
  "demo_rainbow.gif": "gifs/cau-vong.gif",
  "demo_color_test.gif": "gifs/kiem-tra-mau.gif",
  "gifs/kiem-tra-mau copy.gif": "gifs/kiem-tra-mau.gif",
  "demo_position.gif": "gifs/kiem-tra-vi-tri.gif",
  "gifs/MAD60_HE_V2_Heartbeat_ECG_V4.gif": "gifs/WIN60_HE_16_Heartbeat_ECG_V4.gif",
};

// metadata.json: the texts and models from which the catalogue is built (sizes and byte counts are
// measured from the files).
export function metadataJson() {
  const items = CATALOGUE.map(({ filename, title, description, tags, models }) => ({ filename, title, description, tags, models }));
  return JSON.stringify({ version: 1, items }, null, 2) + "\n";
}

export const GUIDE = `HƯỚNG DẪN THÊM GIF CÓ SẴN
==========================

Thư mục này chứa các GIF có sẵn của thư viện và danh sách catalog.json mà ứng dụng đọc.

1. Giới hạn
   - Mỗi tệp GIF nhỏ hơn 40 MB (tối đa 41.943.040 byte).
   - Mỗi khung hình tối đa 16 triệu điểm ảnh (rộng x cao <= 16.000.000).
   - Tối đa 1.500 khung hình; mỗi khung hiển thị ít nhất 20 ms.
   - Tên tệp bắt đầu bằng chữ cái hoặc chữ số, chỉ gồm chữ, số, dấu cách, ".", "_", "-"
     và kết thúc bằng ".gif".

2. Kích thước khung theo mẫu bàn phím (vẽ theo khung tham chiếu PNG cùng cỡ)
   - WIN60 HE, WIN60 SE, MAD60 HE, MAD60 HE V2, New Star: 900 x 300
   - AULA F75, AULA S75 Pro: 900 x 341
   - AULA Nova75: 900 x 352
   - HERO68 HE, WIN68 HE: 900 x 281
   - GravaStar K1: 900 x 350
   GIF được chia sẻ trong hai nhóm mẫu: nhóm WIN60 HE (win60he, win60-se, mad60-he,
   mad60-he-v2, mad60-v2-newstar) và nhóm HERO68 HE (hero68-he, win68-he).

3. Thêm một GIF
   - Chép tệp GIF vào thư mục này.
   - Thêm một mục vào metadata.json: filename, title (tối đa 100 ký tự), description
     (tối đa 240 ký tự), tags (tối đa 12 thẻ, mỗi thẻ tối đa 40 ký tự) và models
     (mã các mẫu bàn phím được dùng GIF này).

4. Dựng lại danh sách
   - Chạy: cd tools/assets && npm ci && npm run catalog
   - Lệnh này đọc metadata.json, đo kích thước và số byte của từng tệp GIF rồi ghi lại
     catalog.json theo đúng thứ tự trong metadata.json.
   - Các GIF có sẵn của dự án được vẽ lại bằng: cd tools/assets && npm run generate
`;
