#include "sim/sim_keyboards.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "keyboards/keyboard_facts.h"
#include "sim/hero68he_keyboard.h"
#include "sim/mad60he_keyboard.h"
#include "sim/win60he_keyboard.h"
#include "sim/win60se_keyboard.h"

namespace corvessa::sim {
namespace {

namespace facts = keyboard_facts;

// A simulated keyboard on its family's interfaces (ids and usages from the family's facts).
struct Family {
    std::string_view name;
    facts::Family family;
    std::string_view product;
    std::uint8_t report_id;
    std::size_t report_length;
    std::function<std::shared_ptr<SimKeyboard>(std::string)> make;
};

template <typename Keyboard>
std::shared_ptr<SimKeyboard> make_keyboard(std::string name) {
    return std::make_shared<Keyboard>(std::move(name));
}

const std::vector<Family>& families() {
    static const std::vector<Family> list = {
        {"win60he", facts::Family::Win60He, "AULA WIN60 HE", 1, 63, make_keyboard<Win60HeKeyboard>},
        {"win68he", facts::Family::Win60He, "AULA WIN68 HE", 1, 63, make_keyboard<Win60HeKeyboard>},
        {"mad60he", facts::Family::Mad60He, "MADLIONS MAD60 HE", 0, 32, make_keyboard<Mad60HeKeyboard>},
        {"hero68he", facts::Family::Hero68He, "AULA HERO68 HE", 9, 63, make_keyboard<Hero68HeKeyboard>},
        {"win60se", facts::Family::Win60Se, "AULA WIN60 SE", 0, 64, make_keyboard<Win60SeKeyboard>},
    };
    return list;
}

}  // namespace

std::optional<SimInterface> make_sim_interface(std::string_view name, std::optional<std::uint16_t> product_id,
                                               std::string path) {
    const auto& list = families();
    const auto family = std::find_if(list.begin(), list.end(), [&](const Family& f) { return f.name == name; });
    if (family == list.end()) return std::nullopt;
    // The family's first interface unless a product id picks another.
    const auto device = std::find_if(facts::kInterfaces.begin(), facts::kInterfaces.end(), [&](const auto& d) {
        return d.family == family->family && (!product_id || d.product_id == *product_id);
    });
    if (device == facts::kInterfaces.end()) return std::nullopt;
    // An interface that takes any usage of its page lists usage 0.
    const std::uint16_t usage = device->usage.value_or(0);

    SimInterface interface;
    interface.info = {std::move(path),     device->vendor_id, device->product_id, device->usage_page, usage,
                      std::string(family->product)};
    // Every one of these protocols needs its output report first, then the input
    // report of the same id and length.
    interface.descriptor = build_descriptor(device->usage_page, usage,
                                            {{ReportKind::Output, family->report_id, family->report_length},
                                             {ReportKind::Input, family->report_id, family->report_length}});
    interface.keyboard = family->make(std::string(family->name));
    return interface;
}

}  // namespace corvessa::sim
