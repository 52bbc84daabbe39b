#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sim/sim_backend.h"

namespace corvessa::sim {

// A simulated keyboard's vendor interface as the system lists it: ids, usages,
// product string, a descriptor with exactly the reports its protocol needs, and the
// emulator behind it. Names: "win60he", "win68he", "mad60he", "hero68he", "win60se",
// "f75" (with mode reports 57 and 60), "f75-nomode" (without them), "k1" (258A:0294,
// or 258A:010C under the generic name "USB Keyboard").
// The product id picks one of the family's own ids (the first one when absent).
// None for an unknown name or a product id the family does not use.
std::optional<SimInterface> make_sim_interface(std::string_view name, std::optional<std::uint16_t> product_id,
                                               std::string path);

}  // namespace corvessa::sim
