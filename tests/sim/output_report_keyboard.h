#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "sim/sim_backend.h"

namespace corvessa::sim {

bool all_zero(std::span<const std::uint8_t> bytes) noexcept;

// A keyboard that takes its packets on one output report and answers on the input
// report of the same id and length. It declares no feature report, so feature
// transfers stall. A report of another id or length never reaches its firmware's
// packet handler and counts as refused; so does a packet the handler does not take.
// Either way the USB transfer itself succeeds, as it does on real hardware.
class OutputReportKeyboard : public SimKeyboard {
public:
    OutputReportKeyboard(std::string name, std::size_t led_slots, std::uint8_t report_id, std::size_t body_length);

protected:
    // One packet, without its report id, exactly body_length() bytes. Returns false
    // when the keyboard does not take it; it must then have changed nothing.
    virtual bool on_packet(std::span<const std::uint8_t> body) = 0;

    // Queues an input report with this body, zero-padded to the report's length (the
    // report id goes in front only when the report is numbered).
    void reply(std::vector<std::uint8_t> body);
    std::size_t body_length() const noexcept { return body_length_; }

private:
    bool on_output(std::span<const std::uint8_t> report) final;
    bool on_feature_set(std::span<const std::uint8_t> report) final;
    int on_feature_get(std::span<std::uint8_t> buffer) final;

    std::uint8_t report_id_;
    std::size_t body_length_;
};

}  // namespace corvessa::sim
