#include "sim/sim_keyboards.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "keyboards/keyboard_facts.h"
#include "sim/hero68he_keyboard.h"
#include "sim/k1f75_keyboard.h"
#include "sim/mad60he_keyboard.h"
#include "sim/newstar_keyboard.h"
#include "sim/s75_keyboard.h"
#include "sim/win60he_keyboard.h"
#include "sim/win60se_keyboard.h"

namespace corvessa::sim {
namespace {

namespace facts = keyboard_facts;

// The family's interface with this product id, or its first one when none is given.
const facts::Interface* interface_of(facts::Family family, std::optional<std::uint16_t> product_id) {
    const auto found = std::find_if(facts::kInterfaces.begin(), facts::kInterfaces.end(), [&](const auto& d) {
        return d.family == family && (!product_id || d.product_id == *product_id);
    });
    return found == facts::kInterfaces.end() ? nullptr : &*found;
}

// A simulated keyboard on its family's interfaces (ids and usages from the family's facts).
struct Family {
    std::string_view name;
    facts::Family family;
    std::string_view product;
    std::uint8_t report_id;
    std::size_t report_length;
    std::function<std::shared_ptr<SimKeyboard>(std::string, std::uint16_t product_id)> make;
};

template <typename Keyboard>
std::shared_ptr<SimKeyboard> make_keyboard(std::string name, std::uint16_t) {
    return std::make_shared<Keyboard>(std::move(name));
}

// Its identity answer follows the product id.
std::shared_ptr<SimKeyboard> make_newstar(std::string name, std::uint16_t product_id) {
    return std::make_shared<NewStarKeyboard>(std::move(name), product_id);
}

const std::vector<Family>& families() {
    static const std::vector<Family> list = {
        {"win60he", facts::Family::Win60He, "AULA WIN60 HE", 1, 63, make_keyboard<Win60HeKeyboard>},
        {"win68he", facts::Family::Win60He, "AULA WIN68 HE", 1, 63, make_keyboard<Win60HeKeyboard>},
        {"mad60he", facts::Family::Mad60He, "MADLIONS MAD60 HE", 0, 32, make_keyboard<Mad60HeKeyboard>},
        {"hero68he", facts::Family::Hero68He, "AULA HERO68 HE", 9, 63, make_keyboard<Hero68HeKeyboard>},
        {"win60se", facts::Family::Win60Se, "AULA WIN60 SE", 0, 64, make_keyboard<Win60SeKeyboard>},
        {"newstar", facts::Family::NewStar, "MAD 60 V2", 6, 63, make_newstar},
    };
    return list;
}

// Keyboards that speak through feature reports: the descriptor declares exactly
// these reports, and each product id has its own product string.
struct FeatureFamily {
    std::string_view name;
    facts::Family family;
    std::vector<std::pair<std::uint16_t, std::string_view>> products;  // the first is the default
    std::vector<SimReport> reports;
    std::function<std::shared_ptr<SimKeyboard>(std::string)> make;
};

std::function<std::shared_ptr<SimKeyboard>(std::string)> k1f75(K1F75Keyboard::Model model, bool mode_reports) {
    return [=](std::string name) { return std::make_shared<K1F75Keyboard>(std::move(name), model, mode_reports); };
}

template <S75Keyboard::Model Model>
std::shared_ptr<SimKeyboard> make_s75(std::string name) {
    return std::make_shared<S75Keyboard>(Model, std::move(name));
}

const std::vector<FeatureFamily>& feature_families() {
    using Model = K1F75Keyboard::Model;
    constexpr SimReport k1f75_command{ReportKind::Feature, 6, 519};
    constexpr SimReport f75_mode_a{ReportKind::Feature, 57, 519};
    constexpr SimReport f75_mode_b{ReportKind::Feature, 60, 519};
    static const std::vector<FeatureFamily> list = {
        {"f75", facts::Family::K1F75, {{facts::kF75Interface.product_id, "AULA F75"}},
         {k1f75_command, f75_mode_a, f75_mode_b}, k1f75(Model::F75, true)},
        // An F75 whose firmware declares neither mode report.
        {"f75-nomode", facts::Family::K1F75, {{facts::kF75Interface.product_id, "AULA F75"}}, {k1f75_command},
         k1f75(Model::F75, false)},
        // A K1 may carry the F75's product id, then under a generic name.
        {"k1", facts::Family::K1F75,
         {{facts::kK1Interface.product_id, "GravaStar Mercury K1"}, {facts::kF75Interface.product_id, "USB Keyboard"}},
         {k1f75_command}, k1f75(Model::K1, false)},
        // The S75 Pro and the Nova75 share their interface and speak through feature report 0 only.
        {"s75pro", facts::Family::S75Nova, {{facts::kS75ProInterface.product_id, "AULA S75 Pro"}},
         {{ReportKind::Feature, 0, 64}}, make_s75<S75Keyboard::Model::S75Pro>},
        {"nova75", facts::Family::S75Nova, {{facts::kS75ProInterface.product_id, "AULA-NOVA75"}},
         {{ReportKind::Feature, 0, 64}}, make_s75<S75Keyboard::Model::Nova75>},
    };
    return list;
}

std::optional<SimInterface> make_feature_interface(const FeatureFamily& family, std::optional<std::uint16_t> product_id,
                                                   std::string path) {
    const auto product = std::find_if(family.products.begin(), family.products.end(), [&](const auto& p) {
        return p.first == product_id.value_or(family.products.front().first);
    });
    if (product == family.products.end()) return std::nullopt;
    const facts::Interface* device = interface_of(family.family, product->first);
    if (device == nullptr) return std::nullopt;
    // These keyboards report usage 1 of their page, where their family takes any usage.
    const std::uint16_t usage = device->usage.value_or(0x0001);
    SimInterface interface;
    interface.info = {std::move(path), device->vendor_id, device->product_id, device->usage_page, usage,
                      std::string(product->second)};
    interface.descriptor = build_descriptor(device->usage_page, usage, family.reports);
    interface.keyboard = family.make(std::string(family.name));
    return interface;
}

}  // namespace

std::optional<SimInterface> make_sim_interface(std::string_view name, std::optional<std::uint16_t> product_id,
                                               std::string path) {
    for (const auto& family : feature_families()) {
        if (family.name == name) return make_feature_interface(family, product_id, std::move(path));
    }
    const auto& list = families();
    const auto family = std::find_if(list.begin(), list.end(), [&](const Family& f) { return f.name == name; });
    if (family == list.end()) return std::nullopt;
    const facts::Interface* device = interface_of(family->family, product_id);
    if (device == nullptr) return std::nullopt;
    const std::uint16_t usage = device->usage.value_or(0);

    SimInterface interface;
    interface.info = {std::move(path),     device->vendor_id, device->product_id, device->usage_page, usage,
                      std::string(family->product)};
    // Every one of these protocols needs its output report first, then the input
    // report of the same id and length.
    interface.descriptor = build_descriptor(device->usage_page, usage,
                                            {{ReportKind::Output, family->report_id, family->report_length},
                                             {ReportKind::Input, family->report_id, family->report_length}});
    interface.keyboard = family->make(std::string(family->name), device->product_id);
    return interface;
}

}  // namespace corvessa::sim
