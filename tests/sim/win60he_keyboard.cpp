/*
 * Emulates the win60he protocol on top of OutputReportKeyboard. on_packet dispatches on body byte
 * 0 to a keep-alive, a lighting read (answered with stored effect bytes), a frame packet or a mode
 * switch, and refuses anything else. A mode switch on enters software lighting. frame_packet
 * gathers eight packets into frame_ and shows them once the last is in. on_time falls back to the
 * own effect with a status report once nothing was heard for live_timeout_. next_frame_packet_,
 * last_heard_, last_frame_packet_ and set_up_at_ carry the state between these calls, and
 * on_power_loss clears the ordering and timing part.
 */
#include "sim/win60he_keyboard.h"

#include <algorithm>
#include <vector>

namespace corvessa::sim {
namespace {

constexpr std::uint8_t kReportId = 1;
constexpr std::size_t kBodyLength = 63;

constexpr std::uint8_t kKeepAlive = 0x01;
constexpr std::uint8_t kLightingRead = 0x07;
constexpr std::uint8_t kFrame = 0x0F;
constexpr std::uint8_t kModeSwitch = 0x17;

// The keyboard's stored effect settings, as its lighting reply carries them.
constexpr std::array<std::uint8_t, 12> kOwnLighting = {0x03, 0x04, 0x02, 0x00, 0x01, 0xFF,
                                                       0xB4, 0x6E, 0x00, 0x00, 0x00, 0x00};
// The status report: command 01 and 17 bytes of payload; payload byte 16 says
// whether the keyboard is in software lighting.
constexpr std::uint8_t kStatusPayload = 17;
// Body byte 21. The payload starts at body byte 5, after the command, three zero bytes and the
// payload length at byte 4, so payload byte 16 sits at 5 + 16.
constexpr std::size_t kStatusLiveByte = 5 + 16;

}  // namespace

Win60HeKeyboard::Win60HeKeyboard(std::string name, std::chrono::milliseconds live_timeout)
    : OutputReportKeyboard(std::move(name), kLedSlots, kReportId, kBodyLength), live_timeout_(live_timeout) {}

bool Win60HeKeyboard::on_packet(std::span<const std::uint8_t> body) {
    switch (body[0]) {
        case kKeepAlive:
            if (!all_zero(body.subspan(1))) return reject("keep-alive with data");
            // Outside software lighting a keep-alive is taken but changes nothing; inside, it
            // restarts the live timeout.
            if (software_lighting_on()) last_heard_ = now();
            return true;
        case kLightingRead: {
            if (body[1] != 0x01 || !all_zero(body.subspan(2))) return reject("malformed lighting read");
            // The reply body is the command, 0x01, two zero bytes, and the payload length 12 at
            // byte 4, followed by the twelve stored bytes: 17 bytes in all.
            std::vector<std::uint8_t> lighting = {kLightingRead, 0x01, 0x00, 0x00, kOwnLighting.size()};
            lighting.insert(lighting.end(), kOwnLighting.begin(), kOwnLighting.end());
            reply(std::move(lighting));
            return true;
        }
        case kFrame: return frame_packet(body);
        case kModeSwitch: return mode_switch(body);
        default: return reject("unknown command");
    }
}

bool Win60HeKeyboard::frame_packet(std::span<const std::uint8_t> body) {
    const std::size_t index = body[3];
    if (body[1] != 0 || body[2] != 0 || index >= kFramePackets) return reject("malformed frame packet");
    // Packets 0 to 6 carry 54 colour bytes each, and packet 7 carries the remaining 396 - 7 * 54 =
    // 18.
    const std::size_t length = index + 1 == kFramePackets ? frame_.size() - index * kPacketColours : kPacketColours;
    // The declared length must match exactly and every byte past the colours must be zero. For
    // packet 7 that covers body bytes 23 to 62; for the others, bytes 59 to 62.
    if (body[4] != length || !all_zero(body.subspan(5 + length))) return reject("frame packet of the wrong length");
    // Frame data only means something in software lighting, and only in order: a
    // packet 0 starts a frame, every other packet must follow its predecessor.
    if (!software_lighting_on()) return reject("frame packet outside software lighting");
    // Packet 0 is always taken and restarts the count; any other packet must be the one expected
    // next.
    if (index != 0 && index != next_frame_packet_) return reject("frame packet out of order");
    if (set_up_at_ && sooner_than(*set_up_at_, kSetUpTime))
        return reject("frame packet less than 50 ms after the mode switch on");
    // The keyboard needs 2 ms to take in a frame packet before the next one.
    if (last_frame_packet_ && sooner_than(*last_frame_packet_, kPacketGap))
        return reject("frame packet less than 2 ms after the one before");
    // Every check above runs before the first change, so a refused packet leaves frame_, the order
    // and both timestamps as they were. A restarted frame overwrites the earlier partial data at
    // index * 54.
    std::copy_n(body.begin() + 5, length, frame_.begin() + static_cast<std::ptrdiff_t>(index * kPacketColours));
    next_frame_packet_ = index + 1;
    last_heard_ = now();
    last_frame_packet_ = last_heard_;
    // frame_ holds three bytes per slot in slot order, so slot s takes bytes 3s, 3s + 1 and 3s +
    // 2.
    if (next_frame_packet_ == kFramePackets) {
        for (std::size_t slot = 0; slot < kLedSlots; ++slot)
            set_led(slot, frame_[slot * 3], frame_[slot * 3 + 1], frame_[slot * 3 + 2]);
        next_frame_packet_ = 0;
    }
    return true;
}

bool Win60HeKeyboard::mode_switch(std::span<const std::uint8_t> body) {
    const std::uint8_t on = body[5];
    // The accepted form has bytes 1 to 3 zero, byte 4 equal to 0x02, bytes 5 and 6 holding the
    // same 0 or 1, and every byte from 7 on zero.
    if (!all_zero(body.subspan(1, 3)) || body[4] != 0x02 || on > 1 || body[6] != on || !all_zero(body.subspan(7)))
        return reject("malformed mode switch");
    // Either direction drops a half-received frame.
    next_frame_packet_ = 0;
    if (on == 0) {
        set_software_lighting(false);
        // Clearing set_up_at_ makes the next switch on wait out the 50 ms set-up again.
        set_up_at_.reset();
        show_own_lighting();
        return true;
    }
    // Only a switch on while not set up starts the set-up time. A repeated switch on, or one after
    // a timeout drop-out (on_time leaves set_up_at_ alone), keeps the earlier moment, so frames
    // are taken at once.
    if (!set_up_at_) set_up_at_ = now();
    if (!software_lighting_on()) {
        // Dark until the first frame has come in whole.
        for (std::size_t slot = 0; slot < kLedSlots; ++slot) set_led(slot, 0, 0, 0);
        set_software_lighting(true);
    }
    last_heard_ = now();
    return true;
}

void Win60HeKeyboard::on_time(Clock::time_point now) {
    // Ends software lighting at exactly live_timeout_: with 3000 ms, 2999 ms of silence keeps it
    // and 3000 ms ends it.
    if (!software_lighting_on() || now - last_heard_ < live_timeout_) return;
    set_software_lighting(false);
    show_own_lighting();
    next_frame_packet_ = 0;
    // A 22-byte body: command 0x01 at byte 0, payload length 17 at byte 4, and the live flag at
    // byte 21, set to 0 for out of software lighting.
    std::vector<std::uint8_t> status(kStatusLiveByte + 1, 0);
    status[0] = kKeepAlive;
    status[4] = kStatusPayload;
    status[kStatusLiveByte] = 0;
    reply(std::move(status));
}

// Clears the frame order and both timing marks. After power returns, a switch on must wait the 50
// ms set-up again, and the first frame packet has no earlier packet to keep a gap from.
void Win60HeKeyboard::on_power_loss() {
    next_frame_packet_ = 0;
    last_frame_packet_.reset();
    set_up_at_.reset();
}

}  // namespace corvessa::sim
