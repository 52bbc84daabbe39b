/*
 * Adapts SimKeyboard to keyboards that take packets on one output report. on_output checks the
 * report's id and length, strips the id and hands the body to the subclass's on_packet. reply pads
 * a body and queues it through answer. Both feature handlers refuse the transfer and fail it.
 */
#include "sim/output_report_keyboard.h"

#include <algorithm>
#include <string>

namespace corvessa::sim {

bool all_zero(std::span<const std::uint8_t> bytes) noexcept {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t byte) { return byte == 0; });
}

OutputReportKeyboard::OutputReportKeyboard(std::string name, std::size_t led_slots, std::uint8_t report_id,
                                           std::size_t body_length)
    : SimKeyboard(std::move(name), led_slots), report_id_(report_id), body_length_(body_length) {}

bool OutputReportKeyboard::on_output(std::span<const std::uint8_t> report) {
    // Example: with report id 5 and body length 32, only a 33-byte report beginning with 5 reaches
    // on_packet. SimKeyboard::write has already rejected an empty report.
    if (report.size() != body_length_ + 1 || report[0] != report_id_) {
        refuse("report id " + std::to_string(report[0]) + " of " + std::to_string(report.size() - 1) +
               " bytes is not the keyboard's report");
    } else if (!on_packet(report.subspan(1))) {
        refuse();
    }
    // True in both branches, so the write succeeds whether or not the packet was taken.
    return true;
}

bool OutputReportKeyboard::on_feature_set(std::span<const std::uint8_t>) {
    refuse("no feature report is declared");
    return false;
}

int OutputReportKeyboard::on_feature_get(std::span<std::uint8_t>) {
    refuse("no feature report is declared");
    return -1;
}

void OutputReportKeyboard::reply(std::vector<std::uint8_t> body) {
    body.resize(body_length_, 0);
    if (report_id_ != 0) body.insert(body.begin(), report_id_);
    answer(std::move(body));
}

}  // namespace corvessa::sim
