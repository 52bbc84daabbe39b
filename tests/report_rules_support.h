#pragma once

// Byte builders and a state snapshot for the report-rule tests.

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <variant>
#include <vector>

#include "hid-profiles/protocol_state.h"
#include "hid-io/hid_error.h"

namespace corvessa::rules_testing {

using Bytes = std::vector<std::uint8_t>;

// `head` followed by zero bytes up to `length`.
inline Bytes body(std::size_t length, std::initializer_list<std::uint8_t> head = {}) {
    Bytes bytes(head);
    bytes.resize(length, 0x00);
    return bytes;
}

inline Bytes with(Bytes bytes, std::size_t index, std::uint8_t value) {
    bytes.at(index) = value;
    return bytes;
}

inline Bytes first_bytes(const Bytes& bytes, std::size_t count) {
    return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count));
}

inline Bytes prefixed(std::uint8_t report_id, const Bytes& bytes) {
    Bytes report(bytes.size() + 1);
    report[0] = report_id;
    std::copy(bytes.begin(), bytes.end(), report.begin() + 1);
    return report;
}

// Every field the rules keep, for "a refusal changes nothing".
inline ProtocolState fields(const ProtocolState& s) { return s; }

// A family's part of the state; the test made the state for that family.
inline S75State& s75_state(ProtocolState& s) { return std::get<S75State>(s.family); }
inline Mad60HeState& mad60_state(ProtocolState& s) { return std::get<Mad60HeState>(s.family); }
inline Hero68HeState& hero_state(ProtocolState& s) { return std::get<Hero68HeState>(s.family); }
inline Win60SeState& se_state(ProtocolState& s) { return std::get<Win60SeState>(s.family); }
inline NewStarState& newstar_state(ProtocolState& s) { return std::get<NewStarState>(s.family); }

// A refusal answers its code and leaves every field as it was before the call.
template <typename Result, typename Snapshot>
void expect_refusal(const Result& result, HidError code, const ProtocolState& state, const Snapshot& before) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), code);
    EXPECT_EQ(fields(state), before);
}

}  // namespace corvessa::rules_testing
