// Feeds an arbitrary protocol state, an arbitrary declared collection and a series
// of arbitrary reports through the report rules of every profile: the checks, the
// observers, the stop rule and the release reports. Besides not crashing, the rules
// must change nothing when they refuse, and an accepted report is its id followed
// by the body, unchanged.
//
// Input, read front to back (missing bytes read as 0):
//   profile, flags, identity_variant, s75_stage, session_byte, rgb_packets,
//   led_reads_left, New Star frame_offset;
//   pending_request and saved_info (when their flag is set): length byte, bytes;
//   saved colours: count byte, then [id, R, G, B] each;
//   declared reports: per kind (input, output, feature) a count byte, then
//   [id, length low, length high] each;
//   then operations until the input ends: operation, report id, switch byte,
//   length low, length high, then that many bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <tuple>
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

auto fields(const ProtocolState& s) {
    const auto& n = s.newstar;
    return std::make_tuple(s.device_profile, s.live_mode, s.verified, s.config_verified, s.live_retry_used,
                           s.identity_variant, s.s75_stage, s.session_byte, s.rgb_packets, s.led_reads_left,
                           s.pending_request, s.saved_info, s.saved_colours, n.led_map, n.pending_packet,
                           n.identity, n.led_count, n.map_received, n.frame_offset, n.release_progress,
                           n.product_id, n.map_verified, n.stream_active, n.identity_parts);
}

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
    ProtocolState state;
    state.device_profile = static_cast<corvessa::DeviceProfile>(in.byte() % 9);
    const std::uint8_t flags = in.byte();
    state.live_mode = flags & 0x01;
    state.verified = flags & 0x02;
    state.config_verified = flags & 0x04;
    state.live_retry_used = flags & 0x08;
    state.newstar.stream_active = flags & 0x40;
    state.newstar.map_verified = flags & 0x80;
    state.identity_variant = in.byte();
    state.s75_stage = in.byte();
    state.session_byte = in.byte();
    state.rgb_packets = in.count();
    state.led_reads_left = in.count();
    state.newstar.frame_offset = in.byte();
    if (flags & 0x10) state.pending_request = in.bytes(in.byte());
    if (flags & 0x20) state.saved_info = in.bytes(in.byte());
    for (std::uint8_t n = in.byte(); n > 0; --n) {
        const std::uint8_t id = in.byte();
        state.saved_colours[id] = {in.byte(), in.byte(), in.byte()};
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
                // The session only asks while a request is pending; the rule must
                // cope either way.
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
            case 7: check_answer(check_newstar_packet(state, body), state, before); break;
            case 8: observe_newstar_reply(state, body); break;
            case 9:
                for (const auto& release : release_report(state, collection)) {
                    require(!release.bytes.empty());
                    require(release.feature == (state.device_profile != DeviceProfile::Win60He &&
                                                state.device_profile != DeviceProfile::NewStar));
                }
                require(fields(state) == before);
                break;
        }
    }
    return 0;
}
