/*
 * Simulates two models that talk through feature reports. Set-reports on the command report carry
 * identity requests, configuration requests (Model::F75 only) or LED frames. On Model::F75, when
 * mode reports are enabled, two further reports step into and out of software lighting. Each
 * request's answer is queued with a landing time taken from the late fault. land_answers moves the
 * most recently landed answer into answer_, and a get-report returns it unless the read comes too
 * soon after the request. Frames fill frame_, which show paints while software lighting is on, and
 * set_option knobs delay, silence, shorten or spoil answers.
 */
#include "sim/k1f75_keyboard.h"

#include <algorithm>
#include <mutex>
#include <string>

namespace corvessa::sim {
namespace {

using Header = std::array<std::uint8_t, 7>;
constexpr Header kIdentityHeader{0x82, 0x01, 0x00, 0x01, 0x00, 0x0A, 0x00};
constexpr Header kConfigurationHeader{0x84, 0x00, 0x00, 0x01, 0x00, 0x80, 0x00};
// A frame is this header followed by three colour bytes per LED slot.
constexpr Header kFrameHeader{0x08, 0x00, 0x00, 0x01, 0x00, 0x7A, 0x01};

// Short answers carry no report id. 17 bytes end just past the signature at bytes 11-12, and 135
// is the 7-byte header plus the 128 configuration bytes.
constexpr std::size_t kShortIdentity = 17;
constexpr std::size_t kShortConfiguration = 135;
// 7 + 128 = 135, so the trailer occupies bytes 133 and 134.
constexpr std::size_t kTrailerAt = 133;  // the last two of the 128 configuration bytes

// Bytes 11-12 of the identity answer, after 03 00 00 00.
constexpr std::array<std::array<std::uint8_t, 2>, 3> kSignatures{{{0x00, 0xCD}, {0x01, 0xB4}, {0x02, 0x00}}};

constexpr int kMaxCount = 1000;
constexpr int kMaxLateMs = 10000;

// An empty tail counts as zero, so from at or past the end is always true.
bool zero_from(std::span<const std::uint8_t> bytes, std::size_t from) {
    return from >= bytes.size() || std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(),
                                               [](std::uint8_t b) { return b == 0; });
}

bool starts_with(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> head) {
    return bytes.size() >= head.size() && std::equal(head.begin(), head.end(), bytes.begin());
}

// A request is its exact header followed only by zeros.
bool is_request(std::span<const std::uint8_t> body, const Header& header) {
    return starts_with(body, header) && zero_from(body, header.size());
}

std::vector<std::uint8_t> body_with(const Header& header) {
    std::vector<std::uint8_t> body(K1F75Keyboard::kBodyLength, 0);
    std::copy(header.begin(), header.end(), body.begin());
    return body;
}

}  // namespace

// Mode reports are honoured only on Model::F75. frame_end_ is 7 + 3 × the number of slots, and the
// signature index starts at 0 on Model::F75 and 1 otherwise.
K1F75Keyboard::K1F75Keyboard(std::string name, Model model, bool mode_reports)
    : SimKeyboard(std::move(name), model == Model::F75 ? kF75Slots : kK1Slots),
      model_(model),
      mode_reports_(model == Model::F75 && mode_reports),
      frame_end_(kFrameHeader.size() + led_slots() * 3),
      frame_(led_slots() * 3, 0),
      signature_(model == Model::F75 ? 0 : 1) {}

// Each knob has its own range, and bad-trailer and config-length exist only on Model::F75.
// answer-from restarts the request count, so with 3 the first two requests go unanswered and the
// third is answered.
bool K1F75Keyboard::set_option(std::string_view name, int value) {
    const std::lock_guard lock(mutex_);
    const bool f75 = model_ == Model::F75;
    if (name == "answer-from" && value >= 1 && value <= kMaxCount) {
        answer_from_ = value;
        requests_ = 0;
    } else if (name == "silent" && (value == 0 || value == 1)) {
        faults().silent = value == 1;
    } else if (name == "late-ms" && value >= 0 && value <= kMaxLateMs) {
        faults().late_ms = value;
    } else if (name == "bad-trailer" && f75 && value >= 0 && value <= kMaxCount) {
        bad_trailers_ = value;
    } else if (name == "identity-length" && (value == 519 || value == 17)) {
        identity_length_ = static_cast<std::size_t>(value);
    } else if (name == "config-length" && f75 && (value == 519 || value == 135)) {
        config_length_ = static_cast<std::size_t>(value);
    } else if (name == "signature" && value >= 0 && value <= 2) {
        signature_ = static_cast<std::uint8_t>(value);
    } else {
        return false;
    }
    return true;
}

bool K1F75Keyboard::on_feature_set(std::span<const std::uint8_t> report) {
    const auto body = report.subspan(1);
    bool taken = false;
    if (report.size() == kBodyLength + 1) {
        switch (report[0]) {
            case kCommandReport: taken = command(body); break;
            case kModeReportA: taken = mode_reports_ && mode_report_a(body); break;
            case kModeReportB: taken = mode_reports_ && mode_report_b(body); break;
            default: break;
        }
    }
    // Always reports the set as handled. A wrong-length report is refused with its own message; a
    // right-length one that no handler took is refused with an empty one.
    if (!taken) refuse(report.size() == kBodyLength + 1 ? std::string_view{} : "report of the wrong length");
    return true;
}

bool K1F75Keyboard::command(std::span<const std::uint8_t> body) {
    const bool identity = is_request(body, kIdentityHeader);
    const bool configuration = model_ == Model::F75 && is_request(body, kConfigurationHeader);
    if (!identity && !configuration && !frame_fits(body)) return false;
    // Whatever it is, the report no longer holds the answer to the last request.
    land_answers();
    answer_.reset();
    if (identity || configuration) {
        ++requests_;
        requested_at_ = now();
        // Every request counts toward answer_from_ and restarts the busy time, even when it is not
        // answered.
        if (requests_ < answer_from_ || faults().silent) return true;
        if (identity) {
            queue_answer(identity_answer(), identity_length_ == kBodyLength ? kBodyLength : kShortIdentity);
        } else {
            queue_answer(configuration_answer(), config_length_ == kBodyLength ? kBodyLength : kShortConfiguration);
        }
        return true;
    }
    return frame(body);
}

bool K1F75Keyboard::frame_fits(std::span<const std::uint8_t> body) {
    if (!starts_with(body, kFrameHeader)) return reject("unknown request");
    if (!zero_from(body, frame_end_)) return reject("frame with bytes past its LED slots");
    // The K1 takes a frame at most every 50 ms.
    if (model_ == Model::K1 && last_frame_ && sooner_than(*last_frame_, kK1FrameGap))
        return reject("frame less than 50 ms after the one before");
    return true;
}

bool K1F75Keyboard::frame(std::span<const std::uint8_t> body) {
    last_frame_ = now();
    std::copy(body.begin() + kFrameHeader.size(), body.begin() + static_cast<std::ptrdiff_t>(frame_end_),
              frame_.begin());
    // Without mode reports, a frame alone switches software lighting on.
    if (!mode_reports_) set_software_lighting(true);
    show();
    return true;
}

bool K1F75Keyboard::mode_report_a(std::span<const std::uint8_t> body) {
    // 20 06 g 01 00: the first (g = 00) and the last (g = 01) of the three enter steps.
    if (body[0] != 0x20 || body[1] != 0x06 || body[2] > 0x01 || body[3] != 0x01 || body[4] != 0x00 ||
        !zero_from(body, 5))
        return reject("malformed mode report 57");
    // Step 1 is taken at any time and restarts the sequence.
    if (body[2] == 0x00) return enter_step(1);  // starts entering, whatever came before
    return enter_step(3);
}

bool K1F75Keyboard::mode_report_b(std::span<const std::uint8_t> body) {
    // 20 a 00: the middle enter step (a = 01) or back to the keyboard's own (a = 00).
    if (body[0] != 0x20 || body[1] > 0x01 || body[2] != 0x00 || !zero_from(body, 3))
        return reject("malformed mode report 60");
    if (body[1] == 0x01) {
        // Software lighting turns on at the middle step, before step 3 arrives.
        if (!enter_step(2)) return false;
        set_software_lighting(true);
    } else {
        // Going back to the keyboard's own lighting drops any partial entry sequence.
        enter_step_ = 0;
        set_software_lighting(false);
    }
    show();
    return true;
}

bool K1F75Keyboard::enter_step(int step) {
    // The steps come in order, each at least 5 ms after the one before.
    if (step != 1 && enter_step_ != step - 1) return reject("enter step " + std::to_string(step) + " out of order");
    if (step != 1 && sooner_than(enter_step_at_, kEnterStepGap))
        return reject("enter step " + std::to_string(step) + " less than 5 ms after the one before");
    // After step 3 the progress returns to 0, so a repeated step 3 needs steps 1 and 2 again.
    enter_step_ = step == 3 ? 0 : step;
    enter_step_at_ = now();
    return true;
}

void K1F75Keyboard::queue_answer(std::vector<std::uint8_t> body, std::size_t short_length) {
    std::vector<std::uint8_t> bytes;
    // A full-length answer is prefixed with the command report id; a short one is the leading
    // bytes of the body only.
    if (short_length == kBodyLength) {
        bytes.push_back(kCommandReport);
        bytes.insert(bytes.end(), body.begin(), body.end());
    } else {
        bytes.assign(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(short_length));
    }
    // The wrong-length fault drops the last byte, whichever length was chosen.
    if (faults().wrong_length) bytes.pop_back();
    // The landing time is now plus the late delay read at queue time; later changes to the knob do
    // not move it.
    pending_.push_back({now() + std::chrono::milliseconds(faults().late_ms.load()), std::move(bytes)});
}

std::vector<std::uint8_t> K1F75Keyboard::identity_answer() const {
    auto body = body_with(kIdentityHeader);
    body[7] = 0x03;  // bytes 8-10 stay 00
    body[11] = kSignatures[signature_][0];
    body[12] = kSignatures[signature_][1];
    return body;
}

std::vector<std::uint8_t> K1F75Keyboard::configuration_answer() {
    auto body = body_with(kConfigurationHeader);
    // 128 configuration bytes: the stored settings (any values), then the trailer.
    for (std::size_t i = kConfigurationHeader.size(); i < kTrailerAt; ++i) body[i] = static_cast<std::uint8_t>(i * 5);
    const bool bad = bad_trailers_ > 0;
    // With bad-trailer 2, the next two configuration answers carry 00 00 in place of the trailer.
    if (bad) --bad_trailers_;
    body[kTrailerAt] = bad ? 0x00 : 0x5A;
    body[kTrailerAt + 1] = bad ? 0x00 : 0xA5;
    return body;
}

void K1F75Keyboard::land_answers() {
    // The late knob may have changed between requests, so answers need not land in
    // the order they were asked for: the report holds the one that landed last.
    const auto time = now();
    std::optional<Clock::time_point> landed;
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (it->ready_at > time) {
            ++it;
            continue;
        }
        // For example, if answer A lands at t = 30 and answer B at t = 20, both are due and
        // answer_ ends as A. Every due entry is erased, whether or not it is kept.
        if (!landed || it->ready_at >= *landed) {
            landed = it->ready_at;
            answer_ = std::move(it->bytes);
        }
        it = pending_.erase(it);
    }
}

int K1F75Keyboard::on_feature_get(std::span<std::uint8_t> buffer) {
    land_answers();
    if (buffer[0] != kCommandReport) {
        refuse("only report 6 can be read");
        return -1;
    }
    // A read within 20 ms of the request is refused but still returns a blank full-length report.
    // The answer stays in place for a later read.
    const bool busy = requested_at_ && sooner_than(*requested_at_, kRequestTime);
    if (busy) refuse("read less than 20 ms after its request");
    std::vector<std::uint8_t> bytes;
    if (answer_ && !busy) {
        bytes = *answer_;
    } else {
        bytes.assign(kBodyLength + 1, 0);
        bytes[0] = kCommandReport;
    }
    // Copies no more than the caller's buffer holds and returns the number of bytes copied.
    const std::size_t count = std::min(buffer.size(), bytes.size());
    std::copy_n(bytes.begin(), count, buffer.begin());
    return static_cast<int>(count);
}

void K1F75Keyboard::show() {
    if (!software_lighting_on()) {
        show_own_lighting();
        return;
    }
    for (std::size_t slot = 0; slot < led_slots(); ++slot)
        set_led(slot, frame_[slot * 3], frame_[slot * 3 + 1], frame_[slot * 3 + 2]);
}

// Timings, pending answers, the entry progress and the frame are cleared. The request count and
// the knob settings are kept.
void K1F75Keyboard::on_power_loss() {
    last_frame_.reset();
    requested_at_.reset();
    enter_step_ = 0;
    pending_.clear();
    answer_.reset();
    std::fill(frame_.begin(), frame_.end(), 0);
}

}  // namespace corvessa::sim
