// Feeds arbitrary bytes to the descriptor parser and the hidraw collection splitter.
#include <cstddef>
#include <cstdint>
#include <span>

#include "hid-descriptor/report_model.h"
#include "hid-io/hidraw_collections.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const auto parsed = corvessa::parse_report_descriptor(bytes, 0xFF00, 0x0001);
    if (parsed) {
        // Every report that parses is a whole number of bytes, at most 1024.
        for (unsigned kind = 0; kind < 3; ++kind) {
            for (const auto& report : *corvessa::reports_of_kind(*parsed, static_cast<corvessa::ReportKind>(kind))) {
                const auto length = corvessa::report_byte_length(report);
                if (length < 1 || length > 1024) __builtin_trap();
            }
        }
        (void)corvessa::to_json(*parsed).dump();
    }
    for (const auto& piece : corvessa::split_top_level_collections(bytes)) {
        (void)corvessa::parse_report_descriptor(piece.descriptor, piece.usage_page, piece.usage);
    }
    return 0;
}
