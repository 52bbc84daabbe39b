// Feeds an arbitrary protocol state, an arbitrary declared collection and a series
// of arbitrary reports through the report rules of every profile: the checks, the
// observers, the stop rule and the release reports. Besides not crashing, the rules
// must change nothing when they refuse, and an accepted report is its id followed
// by the body, unchanged.
//
// Input, read front to back (missing bytes read as 0):
//   profile, flags, K1/F75 identity, S75 stage, WIN60 SE session byte, S75 rgb_packets,
//   S75 led_reads_left, New Star frame_offset;
//   pending request and saved lighting (when their flag is set): length byte, bytes;
//   saved HERO68 colours: count byte, then [id, R, G, B] each;
// each goes into the part of the state its profile's family has, and is read (and
// dropped) otherwise, so that one input layout serves every family.
//   declared reports: per kind (input, output, feature) a count byte, then
//   [id, length low, length high] each;
//   then operations until the input ends: operation, report id, switch byte,
//   length low, length high, then that many bytes.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "hid-profiles/report_rules.h"

namespace {

using corvessa::ProtocolState;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kMaxLength = 1100;  // a little over the largest report a command may carry

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data, size) {}

    bool done() const { return at_ >= data_.size(); }
    std::uint8_t byte() { return done() ? 0 : data_[at_++]; }
    std::uint16_t word() {
        const std::uint8_t low = byte();
        return static_cast<std::uint16_t>(low | byte() << 8);
    }
    // Small counts, and the top of the range so that counters can wrap.
    std::uint64_t count() {
        const std::uint8_t value = byte();
        if (value < 0xF0) return value;
        return std::numeric_limits<std::uint64_t>::max() - (0xFF - value);
    }
    Bytes bytes(std::size_t length) {
        const std::size_t take = std::min(length, data_.size() - std::min(at_, data_.size()));
        Bytes out(data_.begin() + static_cast<std::ptrdiff_t>(at_),
                  data_.begin() + static_cast<std::ptrdiff_t>(at_ + take));
        at_ += take;
        return out;
    }

private:
    std::span<const std::uint8_t> data_;
    std::size_t at_ = 0;
};

ProtocolState fields(const ProtocolState& s) { return s; }

void require(bool condition) {
    if (!condition) __builtin_trap();
}

// A refusal leaves every field as it was; an accepted report is the id and the body.
template <typename Result>
void check_answer(const Result& result, const ProtocolState& state, const decltype(fields(state))& before) {
    if (!result) require(fields(state) == before);
}

void check_report(const corvessa::HidResult<corvessa::Report>& result, const ProtocolState& state,
                  const decltype(fields(state))& before, std::uint8_t report_id, const Bytes& body) {
    check_answer(result, state, before);
    if (!result) return;
    require(result->size() == body.size() + 1 && (*result)[0] == report_id &&
            std::equal(body.begin(), body.end(), result->begin() + 1));
}

ProtocolState read_state(Input& in) {
    using namespace corvessa;
    const auto profile = static_cast<DeviceProfile>(in.byte() % 9);
    ProtocolState state = initial_protocol_state(profile, 0x32BD);
    const std::uint8_t flags = in.byte();
    state.live_mode = flags & 0x01;
    state.verified = flags & 0x02;
    const bool config_verified = flags & 0x04;
    const auto identity = static_cast<K1F75Identity>(in.byte() % 3);
    const auto stage = static_cast<S75Stage>(in.byte() % 10);
    const std::uint8_t session_byte = in.byte();
    const std::uint64_t rgb_packets = in.count();
    const std::uint64_t led_reads_left = in.count();
    const std::uint8_t frame_offset = in.byte();
    std::optional<Bytes> pending_request;
    std::optional<Bytes> saved_info;
    if (flags & 0x10) pending_request = in.bytes(in.byte());
    if (flags & 0x20) saved_info = in.bytes(in.byte());
    std::map<std::uint8_t, std::array<std::uint8_t, 3>> saved_colours;
    for (std::uint8_t n = in.byte(); n > 0; --n) {
        const std::uint8_t id = in.byte();
        saved_colours[id] = {in.byte(), in.byte(), in.byte()};
    }
    if (auto* newstar = std::get_if<NewStarState>(&state.family)) {
        newstar->stream_active = flags & 0x40;
        newstar->map_verified = flags & 0x80;
        newstar->frame_offset = frame_offset;
    } else if (auto* k1f75 = std::get_if<K1F75State>(&state.family)) {
        *k1f75 = {.identity = identity, .config_verified = config_verified};
    } else if (auto* s75 = std::get_if<S75State>(&state.family)) {
        *s75 = {.stage = stage, .rgb_packets = rgb_packets, .led_reads_left = led_reads_left,
                .live_retry_used = (flags & 0x08) != 0};
    } else if (auto* mad60 = std::get_if<Mad60HeState>(&state.family)) {
        *mad60 = {.pending_request = pending_request, .saved_info = saved_info};
    } else if (auto* hero = std::get_if<Hero68HeState>(&state.family)) {
        *hero = {.pending_request = pending_request, .saved_info = saved_info, .saved_colours = saved_colours};
    } else if (auto* se = std::get_if<Win60SeState>(&state.family)) {
        *se = {.pending_request = pending_request, .session_byte = session_byte, .config_verified = config_verified};
    }
    return state;
}

corvessa::HidCollection read_collection(Input& in) {
    corvessa::HidCollection collection;
    for (auto* reports : {&collection.input_reports, &collection.output_reports, &collection.feature_reports}) {
        for (std::uint8_t n = in.byte() % 8; n > 0; --n) {
            const std::uint8_t id = in.byte();
            const std::uint32_t length = in.word() % kMaxLength;
            reports->push_back({id, {{8, length}}});
        }
    }
    return collection;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvessa;
    Input in(data, size);
    ProtocolState state = read_state(in);
    const HidCollection collection = read_collection(in);

    while (!in.done()) {
        const std::uint8_t operation = in.byte() % 10;
        const std::uint8_t report_id = in.byte();
        const bool switch_on = in.byte() & 1;
        const Bytes body = in.bytes(in.word() % kMaxLength);
        const auto before = fields(state);
        switch (operation) {
            case 0:
                check_report(check_output_write(state, report_id, body, switch_on), state, before, report_id, body);
                break;
            case 1:
                // Any body, whether a request is pending or not.
                observe_input_report(state, body);
                break;
            case 2:
                check_report(check_feature_write(state, collection, report_id, body), state, before, report_id, body);
                break;
            case 3:
                (void)check_feature_read(state, report_id);
                require(fields(state) == before);
                break;
            case 4: observe_feature_read(state, report_id, body); break;
            case 5: {
                const auto allowed = check_nova_block(state, body);
                require(fields(state) == before);
                if (allowed) require(body.size() == 512 && state.device_profile == DeviceProfile::Nova75);
                break;
            }
            case 6: {
                const auto stopped = check_stop_stream(state);
                check_answer(stopped, state, before);
                if (stopped) require(!state.live_mode);
                break;
            }
            // The New Star helpers take a New Star state only.
            case 7:
                if (state.device_profile == DeviceProfile::NewStar) {
                    check_answer(check_newstar_packet(state, body), state, before);
                }
                break;
            case 8:
                if (state.device_profile == DeviceProfile::NewStar) observe_newstar_reply(state, body);
                break;
            case 9:
                for (const auto& release : release_report(state, collection)) {
                    require(!release.bytes.empty());
                    // The keyboards that speak through output reports are given back through them.
                    require(release.feature == (state.device_profile != DeviceProfile::Win60He &&
                                                state.device_profile != DeviceProfile::NewStar &&
                                                state.device_profile != DeviceProfile::Mad60He &&
                                                state.device_profile != DeviceProfile::Hero68He));
                }
                require(fields(state) == before);
                break;
        }
    }
    return 0;
}
