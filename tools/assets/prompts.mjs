// The image-generator prompts offered with each reference grid. The Vietnamese ones share one
// outline: title, exact size, the reference picture, a flat colour plane, black for unlit keys,
// large shapes, the loop, the wanted effect (the user's line to replace), then a closing remark
// and the model's limits.

const size = ({ width, height }) => `${width} x ${height} pixel${width === height * 3 ? " (tỉ lệ 3:1)" : ""}`;

const common = (p) => [
  `Kích thước chính xác ${size(p)}; không chừa lề, không có khung viền bên ngoài.`,
  `Dùng ảnh tham chiếu ${p.png} để hiểu bố cục: vị trí các phím và các hàng phím.`,
  "GIF là một mặt phẳng màu 2D: không vẽ bàn phím, keycap, chữ, số, tên phím, logo, viền phím, bóng đổ hay bề mặt 3D trong GIF cuối cùng.",
  "Vùng không sáng là màu đen tuyệt đối RGB(0,0,0); vùng sáng dùng màu RGB mạnh, bão hòa; chỉ dùng màu trắng ở nơi muốn có ánh sáng trắng.",
  "Các mảng màu phải đủ lớn vì LED nằm thưa; không có chi tiết nhỏ hay chữ nhỏ.",
  "Vòng lặp mượt khoảng 3 giây ở 20 FPS (50 ms mỗi khung); không xuất lớp hướng dẫn.",
];

const EFFECT = "Hiệu ứng mong muốn: một làn sóng cầu vồng chạy từ trái sang phải. (Có thể thay dòng này bằng mô tả hiệu ứng khác.)";
const FRAME = "Khung hình theo tọa độ lấy mẫu màu của Corvessa, không theo kích thước vỏ bàn phím.";

const text = (lines) => `${lines.join("\n")}\n`;

const mad60 = (name, withDevice, notFor) => (p) =>
  text([
    `Tạo GIF hiệu ứng RGB cho ${name}${withDevice ? ` (${p.deviceId})` : ""}, ${p.keys} phím, ANSI 60%, 5 hàng, để dùng trong Corvessa qua USB; GIF được dùng trực tiếp làm bản đồ màu.`,
    ...common(p),
    EFFECT,
    `${FRAME} Hãy kiểm tra vị trí và màu LED trên thiết bị thật. Không dùng cho ${notFor} hoặc thiết bị có USB ID khác.`,
  ]);

export const PROMPTS = {
  win60he: (p) =>
    "\uFEFF" +
    text([
      `Tạo GIF hiệu ứng RGB cho AULA WIN60HE, ${p.keys} phím / 5 hàng; GIF được dùng trực tiếp làm bản đồ màu.`,
      ...common(p),
      "Không dùng màu xám cho phím tắt: phím tắt phải là đen tuyệt đối.",
      "Chuyển động liên tục, không dừng giữa các khung.",
      EFFECT,
      "Khung hình theo khung ánh xạ của công cụ cấu hình, không theo kích thước vỏ bàn phím.",
    ]),
  "aula-f75": (p) =>
    text([
      `Tạo GIF hiệu ứng RGB cho AULA F75 bản thường, ${p.keys} phím / 6 hàng; GIF được dùng trực tiếp làm bản đồ màu.`,
      ...common(p),
      "Đây không phải khung 900 x 300 của WIN60HE: bố cục có hàng F1–F12, cụm phím điều hướng và các phím mũi tên.",
      "Khoảng trống giữa hàng F và hàng số, vùng núm xoay và khoảng trống giữa các cụm phím không phải phím RGB.",
      "Phủ toàn bộ bố cục F75, không chỉ 61 phím.",
      EFFECT,
      `${FRAME} F75 bản 3 chế độ đã được người dùng xác nhận qua cáp USB; bản 1 chế độ thì chưa.`,
    ]),
  "aula-s75-pro": (p) =>
    text([
      `Tạo GIF hiệu ứng RGB cho AULA S75 Pro, ${p.keys} phím / 6 hàng, để dùng trong Corvessa qua USB; GIF được dùng trực tiếp làm bản đồ màu.`,
      ...common(p),
      "F75 có bố cục và cách ánh xạ LED khác, đừng dùng lẫn.",
      "Hàng trên cùng có Esc, F1–F12 và Del; Home và End ở mép phải; hàng dưới cùng có Ctrl phải và cụm mũi tên.",
      "Màn hình, núm xoay và các khoảng trống không phải phím RGB. GIF này không dùng để tải lên màn hình LCD.",
      EFFECT,
      `${FRAME} Vẫn cần đối chiếu ánh xạ trên bàn phím thật.`,
    ]),
  "aula-nova75": (p) =>
    text([
      `Create an RGB effect GIF for the AULA Nova75 base model (${p.keys} keys / 6 rows), used directly as a color map; exactly ${p.width} x ${p.height} pixels, no margin or outer frame.`,
      `Use ${p.png} to understand the layout; the final GIF is a flat 2D color plane with no keyboard, keycaps, letters, numbers, logos, outlines, shadows or 3D surfaces.`,
      "Keep the blank screen/knob area at the top right dark; Del, PgUp, PgDn and End sit at the right edge; there is no right Alt.",
      "Unlit areas pure black RGB(0,0,0); lit areas strong saturated colors in large regions aligned to key centers; no fine detail; fixed camera.",
      "Smooth loop of about 3 seconds at 20 FPS (50 ms per frame). Effect: a rainbow wave moving left to right (replace this with your own idea).",
      "The animation goes to the key LEDs, not to the LCD; the frame follows Corvessa's color-sampling coordinates, not the size of the case.",
    ]),
  "gravastar-k1": (p) =>
    text([
      `Tạo GIF hiệu ứng RGB cho GravaStar Mercury K1 bản thường, ANSI ${p.keys} phím, 75%, 6 hàng, để dùng trong Corvessa; GIF được dùng trực tiếp làm bản đồ màu.`,
      ...common(p),
      "Bố cục có F1–F12, Del/PgUp/PgDn và bốn phím mũi tên.",
      EFFECT,
      "Chưa kiểm chứng trên thiết bị thật hoặc firmware gốc. Không dùng cho K1 Pro, Lite, JP hoặc DE. Không điều khiển đèn viền/logo, không lưu vào bàn phím; Dừng chỉ ngừng truyền màu.",
    ]),
  "hero68-he": (p) =>
    text([
      `Tạo GIF hiệu ứng RGB cho AULA HERO68 HE bản có dây, ${p.keys} phím, 65%, 5 hàng, để dùng trong Corvessa; GIF được dùng trực tiếp làm bản đồ màu.`,
      ...common(p),
      "Cụm mũi tên và cột Ins/Del/PgUp/PgDn nằm ở bên phải.",
      "Nên dùng ít màu, khoảng 20 màu mỗi khung: chương trình giảm bảng màu để giữ tối đa 24 gói màu mỗi khung, nên dải chuyển màu có thể bị phân bậc.",
      EFFECT,
      `${FRAME} Không dùng cho bản Air, Mini, Pro hoặc Ultra; hộp đèn không được điều khiển.`,
    ]),
  "mad60-he": mad60("MADLIONS MAD60 HE bản thường", true, "MAD60 V2, Pro, MAD68"),
  "mad60-he-v2": mad60("MADLIONS MAD60 HE V2", false, "MAD60 bản thường, Pro, MAD68"),
};
