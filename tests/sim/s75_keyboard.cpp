/*
 * Emulates a keyboard driven entirely through feature report 0. on_feature_set sends each 64-byte
 * body either to command (probe, LIVE, END) or, while a frame is open, to rgb_packet.
 * on_feature_get returns what next_reply builds from the state those left behind. Two state
 * machines, handshake_ and frame_, decide which packet is in turn. acknowledge stores the reply to
 * the last command, and the timestamps last_page_, command_at_ and last_rgb_ enforce the minimum
 * gaps. RGB packets fill pending_, which END copies to the LEDs, and set_option arms counted
 * faults that make later replies busy, empty or not ready.
 */
#include "sim/s75_keyboard.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "sim/output_report_keyboard.h"

namespace corvessa::sim {
namespace {

constexpr std::uint8_t kReportId = 0;
constexpr std::uint8_t kPrefix = 0x04;
constexpr std::uint8_t kProbe = 0xF5;
constexpr std::uint8_t kLive = 0x20;
constexpr std::uint8_t kEnd = 0x02;
constexpr std::uint8_t kReady = 0x01;
constexpr std::uint8_t kBusy = 0xFF;
constexpr std::uint8_t kNotReady = 0x00;
constexpr std::size_t kPackets = 8;
constexpr std::size_t kGroupsPerPacket = 16;
constexpr int kMaxCount = 1'000'000;
constexpr int kMaxOwnLightingMs = 600'000;

using KeyOrder = std::array<std::uint8_t, S75Keyboard::kLedSlots>;

// Slot i's key id is entry i. rgb_packet requires group i to carry exactly this id, and that
// group's colour lands in slot i.
constexpr KeyOrder kS75ProOrder{
    1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 119, 19, 20, 21, 22, 23, 24,  25, 26, 27, 28, 29, 30, 31,
    103, 117, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 67, 120, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64,
    65, 66, 85, 73, 74, 75, 76, 77, 78, 79, 80, 81, 82, 83, 84, 101, 91, 92, 93, 94, 95, 96, 98, 99, 100, 102,
};

// Same slot count, different ids and order; key_order picks one of the two tables by model.
constexpr KeyOrder kNova75Order{
    1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28,  29, 30, 31, 103,
    119, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 67, 118, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65,
    66, 85, 121, 73, 74, 75, 76, 77, 78, 79, 80, 81, 82, 83, 84, 101, 120, 91, 92, 93, 94, 96, 98, 99, 100, 102,
};

// The mark each command carries at byte 8.
std::optional<std::uint8_t> mark_of(std::uint8_t code) {
    // Codes other than the three commands have no mark, which makes is_command false for them.
    switch (code) {
        case kProbe: return 0x09;
        case kLive: return 0x08;
        case kEnd: return 0x00;
        default: return std::nullopt;
    }
}

bool count_in_range(int value) { return value >= 0 && value <= kMaxCount; }

// Exactly the command packet: 04, the command, zeros, its mark at byte 8, zeros.
bool is_command(std::uint8_t code, std::span<const std::uint8_t> body) {
    const auto mark = mark_of(code);
    // Example: a probe body is 04 F5, zeros at bytes 2..7, 09 at byte 8, then zeros through byte
    // 63; any other nonzero byte fails. The mark is tested before it is dereferenced.
    return body[0] == kPrefix && body[1] == code && mark && body[8] == *mark && all_zero(body.subspan(2, 6)) &&
           all_zero(body.subspan(9));
}

constexpr int kMaxAckDelayMs = 1000;

}  // namespace

// order_ refers to one of the static tables, so it stays valid for the keyboard's lifetime.
S75Keyboard::S75Keyboard(Model model, std::string name)
    : SimKeyboard(std::move(name), kLedSlots), model_(model), order_(key_order(model)) {}

const std::array<std::uint8_t, S75Keyboard::kLedSlots>& S75Keyboard::key_order(Model model) noexcept {
    return model == Model::Nova75 ? kNova75Order : kS75ProOrder;
}

bool S75Keyboard::set_option(std::string_view name, int value) {
    std::lock_guard lock(mutex_);
    if (name == "own-lighting-ms") {
        if (value < 1 || value > kMaxOwnLightingMs) return false;
        own_lighting_after_ = std::chrono::milliseconds(value);
        return true;
    }
    if (name == "restart-mid-frame") {
        if (value != 0 && value != 1) return false;
        restart_mid_frame_ = value == 1;
        return true;
    }
    if (name == "ack-delay-ms") {
        if (value < 0 || value > kMaxAckDelayMs) return false;
        ack_delay_ = std::chrono::milliseconds(value);
        return true;
    }
    // The four counted knobs share this range check, so an out-of-range count returns false before
    // the name is matched. An unknown name with a valid count falls through to the final false.
    if (!count_in_range(value)) return false;
    if (name == "live-busy") {
        live_busy_ = value;
    } else if (name == "empty-ack") {
        empty_acks_ = value;
    } else if (name == "live-zero") {
        zero_acks_ = value;
    } else if (name == "end-busy") {
        end_busy_ = value;
    } else {
        return false;
    }
    return true;
}

bool S75Keyboard::on_feature_set(std::span<const std::uint8_t> report) {
    // Only report 0 of 64 bytes exists; anything else stalls the transfer.
    if (report.size() != 1 + kBodyLength || report[0] != kReportId) {
        refuse("only feature report 0 of 64 bytes exists");
        return false;
    }
    const auto body = report.subspan(1);
    // A host may start over at any time, even with a frame half sent: the probe is
    // never a valid RGB packet, so the keyboard can tell it from one.
    const bool probe = restart_mid_frame_ && is_command(kProbe, body);
    // While a frame is in Rgb, every report is taken as that frame's next packet; otherwise byte 1
    // of the body selects the command.
    const bool taken = frame_ == Frame::Rgb && !probe ? rgb_packet(body) : command(body[1], body);
    // Only taken packets restart command_at_, so next_reply's acknowledgement delay counts from
    // the last command accepted.
    if (taken) command_at_ = now();
    if (!taken) {
        refuse();
        // The transfer itself succeeds; the host learns of it from the empty reply.
        acknowledge(Ack::None, 0, 0);
    }
    return true;
}

bool S75Keyboard::command(std::uint8_t code, std::span<const std::uint8_t> body) {
    if (!is_command(code, body)) return reject("not a command packet");

    switch (code) {
        case kProbe:
            // A host may start over at any time.
            handshake_ = Handshake::Probed;
            frame_ = Frame::None;
            led_pages_read_ = 0;
            acknowledge(Ack::Probe, kProbe, kReady);
            return true;
        case kLive: {
            // Only a Nova75 whose END was answered busy may take LIVE again; that drops the
            // waiting frame.
            const bool redo = frame_ == Frame::EndBusy && model_ == Model::Nova75;
            if (handshake_ != Handshake::Done) return reject("LIVE before the handshake");
            if (frame_ != Frame::None && !redo) return reject("LIVE while a frame waits for END");
            // A busy LIVE leaves frame_ at None, so the host must send LIVE again.
            if (live_busy_ > 0) {
                --live_busy_;
                acknowledge(Ack::Live, kLive, kBusy);
                return true;
            }
            frame_ = Frame::Rgb;
            next_packet_ = 0;
            pending_.fill(0);
            acknowledge(Ack::Live, kLive, kReady);
            return true;
        }
        case kEnd:
            // After the ninth LED page, with no frame open, END finishes the handshake instead of
            // showing a frame.
            if (handshake_ == Handshake::PagesRead && frame_ == Frame::None) {
                handshake_ = Handshake::Done;
                acknowledge(Ack::End, kEnd, kReady);
                return true;
            }
            if (frame_ != Frame::Complete && frame_ != Frame::EndBusy) return reject("END out of turn");
            // The 5 ms wait applies only to an END after a complete frame; an END repeated after a
            // busy answer skips it.
            if (frame_ == Frame::Complete && last_rgb_ && sooner_than(*last_rgb_, kEndWait))
                return reject("END less than 5 ms after the last RGB packet");
            // The frame keeps pending_ and moves to EndBusy, where END is taken again.
            if (end_busy_ > 0) {
                --end_busy_;
                frame_ = Frame::EndBusy;
                acknowledge(Ack::End, kEnd, kBusy);
                return true;
            }
            // Slot s takes bytes 3s..3s+2 of pending_, the colour that group s carried.
            for (std::size_t slot = 0; slot < kLedSlots; ++slot)
                set_led(slot, pending_[slot * 3], pending_[slot * 3 + 1], pending_[slot * 3 + 2]);
            set_software_lighting(true);
            // Starts the countdown that on_time checks before going back to the keyboard's own
            // lighting.
            last_frame_ = now();
            frame_ = Frame::None;
            acknowledge(Ack::End, kEnd, kReady);
            return true;
        default: return reject("unknown command");
    }
}

bool S75Keyboard::rgb_packet(std::span<const std::uint8_t> body) {
    // Packet 0 skips the gap check, so the first RGB packet may follow LIVE at once.
    if (next_packet_ > 0 && last_rgb_ && sooner_than(*last_rgb_, kPacketGap))
        return reject("RGB packet less than 2 ms after the one before");
    // Every group is checked before anything is copied, so a refused packet leaves pending_ and
    // next_packet_ unchanged and the frame waits for a correct one.
    for (std::size_t i = 0; i < kGroupsPerPacket; ++i) {
        // Example: packet 4, i = 15 gives group 79, the last keyed group; packet 5, i = 0 gives
        // group 80, which must be four zero bytes.
        const std::size_t group = next_packet_ * kGroupsPerPacket + i;
        const auto bytes = body.subspan(4 * i, 4);
        if (group < kLedSlots ? bytes[0] != order_[group] : !all_zero(bytes))
            return reject("RGB packet " + std::to_string(next_packet_) + " with a wrong group");
    }
    for (std::size_t i = 0; i < kGroupsPerPacket; ++i) {
        const std::size_t group = next_packet_ * kGroupsPerPacket + i;
        if (group < kLedSlots) std::copy_n(body.begin() + 4 * i + 1, 3, pending_.begin() + group * 3);
    }
    // After the eighth packet the frame is Complete, and on_feature_set then routes reports to
    // command, where only END is in turn.
    if (++next_packet_ == kPackets) frame_ = Frame::Complete;
    last_rgb_ = now();
    return true;
}

// Only stores the reply for later feature reads; nothing is queued through answer.
void S75Keyboard::acknowledge(Ack ack, std::uint8_t code, std::uint8_t status) {
    ack_ = ack;
    reply_.fill(0);
    reply_[0] = kPrefix;
    reply_[1] = code;
    reply_[3] = status;
}

std::array<std::uint8_t, S75Keyboard::kBodyLength> S75Keyboard::next_reply() {
    std::array<std::uint8_t, kBodyLength> reply{};
    reply[0] = kPrefix;
    // A silent keyboard answers 04 and zeros and changes nothing, not even the LED page count.
    if (faults().silent) return reply;
    // After the ninth page the acknowledgement is None until END, so a further read is refused and
    // reads empty.
    if (handshake_ == Handshake::PagesRead && ack_ == Ack::None) {
        refuse("a read beyond the nine LED pages");
        return reply;
    }
    if (handshake_ == Handshake::LedPages) {
        if (last_page_ && sooner_than(*last_page_, kLedReadGap)) {
            refuse("LED read less than 1 ms after the one before");
            return reply;
        }
        last_page_ = now();
        // One page of the keyboard's LED table; its content means nothing to a host.
        reply[1] = kProbe;
        // Pages carry their number 1..9 in byte 2.
        reply[2] = static_cast<std::uint8_t>(++led_pages_read_);
        if (led_pages_read_ == kLedPages) {
            handshake_ = Handshake::PagesRead;
            acknowledge(Ack::None, 0, 0);
        }
        return reply;
    }
    // The keyboard needs a moment before its acknowledgement is in the report.
    if (ack_ != Ack::None && command_at_ && sooner_than(*command_at_, ack_delay_)) {
        refuse("acknowledgement read before it was ready");
        return reply;
    }
    // The count drops, but ack_ stays, so a later read still gets the real acknowledgement.
    if (ack_ != Ack::None && empty_acks_ > 0) {
        --empty_acks_;
        return reply;
    }
    if (handshake_ == Handshake::Probed && ack_ == Ack::Probe) {
        // The LED pages follow the probe's acknowledgement.
        handshake_ = Handshake::LedPages;
        // Setting last_page_ here makes the first page read also wait kLedReadGap after this
        // acknowledgement.
        last_page_ = now();  // the first page 1 ms after this acknowledgement
        return reply_;
    }
    // ack_ and reply_ stay, so once the count runs out, reads return the stored 20/01.
    if (ack_ == Ack::Live && zero_acks_ > 0) {
        --zero_acks_;
        reply[1] = kLive;
        reply[3] = kNotReady;
        return reply;
    }
    return reply_;
}

int S75Keyboard::on_feature_get(std::span<std::uint8_t> buffer) {
    if (buffer[0] != kReportId || buffer.size() < 1 + kBodyLength) {
        refuse("only feature report 0 of 64 bytes exists");
        return -1;
    }
    const auto reply = next_reply();
    std::copy(reply.begin(), reply.end(), buffer.begin() + 1);
    // The count is always 65: the report id byte plus the 64-byte body copied behind it.
    return static_cast<int>(1 + kBodyLength);
}

void S75Keyboard::on_time(Clock::time_point now) {
    // Runs on every touch. Example: with the default 3000 ms and a frame shown at t, the first
    // touch at t + 3000 ms or later restores the keyboard's own effect.
    if (!software_lighting_on() || now - last_frame_ < own_lighting_after_) return;
    set_software_lighting(false);
    show_own_lighting();
}

void S75Keyboard::on_power_loss() {
    // The host must probe again after power returns. The knob counts and options are not reset
    // here.
    last_page_.reset();
    last_rgb_.reset();
    command_at_.reset();
    handshake_ = Handshake::None;
    frame_ = Frame::None;
    next_packet_ = 0;
    led_pages_read_ = 0;
    acknowledge(Ack::None, 0, 0);
}

}  // namespace corvessa::sim
