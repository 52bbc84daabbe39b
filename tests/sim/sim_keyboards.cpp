#include "sim/sim_keyboards.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "sim/hero68he_keyboard.h"
#include "sim/mad60he_keyboard.h"
#include "sim/s75_keyboard.h"
#include "sim/win60he_keyboard.h"
#include "sim/win60se_keyboard.h"

namespace corvessa::sim {
namespace {

struct Family {
    std::string_view name;
    std::uint16_t vendor_id;
    std::vector<std::uint16_t> product_ids;
    std::uint16_t usage_page;
    std::uint16_t usage;
    std::string_view product;
    std::uint8_t report_id;
    std::size_t report_length;
    std::function<std::shared_ptr<SimKeyboard>(std::string)> make;
    // Declared reports; none: the output report, then the input report of the same
    // id and length.
    std::vector<SimReport> reports = {};
};

template <typename Keyboard>
std::shared_ptr<SimKeyboard> make_keyboard(std::string name) {
    return std::make_shared<Keyboard>(std::move(name));
}

template <S75Keyboard::Model Model>
std::shared_ptr<SimKeyboard> make_s75(std::string name) {
    return std::make_shared<S75Keyboard>(Model, std::move(name));
}

const std::vector<Family>& families() {
    static const std::vector<Family> list = {
        {"win60he", 0x2E3C, {0xC365}, 0xFF1B, 0x0091, "AULA WIN60 HE", 1, 63, make_keyboard<Win60HeKeyboard>},
        {"win68he", 0x2E3C, {0xC365}, 0xFF1B, 0x0091, "AULA WIN68 HE", 1, 63, make_keyboard<Win60HeKeyboard>},
        {"mad60he", 0x373B, {0x105D, 0x1054, 0x1120}, 0xFF60, 0x0061, "MADLIONS MAD60 HE", 0, 32,
         make_keyboard<Mad60HeKeyboard>},
        {"hero68he", 0x372E, {0x103E}, 0xFF60, 0x0061, "AULA HERO68 HE", 9, 63, make_keyboard<Hero68HeKeyboard>},
        {"win60se", 0x38A6, {0x291A}, 0xFF00, 0x0001, "AULA WIN60 SE", 0, 64, make_keyboard<Win60SeKeyboard>},
        {"s75pro", 0x0C45, {0x800A}, 0xFF13, 0x0001, "AULA S75 Pro", 0, 64, make_s75<S75Keyboard::Model::S75Pro>,
         {{ReportKind::Feature, 0, 64}}},
        {"nova75", 0x0C45, {0x800A}, 0xFF13, 0x0001, "AULA-NOVA75", 0, 64, make_s75<S75Keyboard::Model::Nova75>,
         {{ReportKind::Feature, 0, 64}}},
    };
    return list;
}

}  // namespace

std::optional<SimInterface> make_sim_interface(std::string_view name, std::optional<std::uint16_t> product_id,
                                               std::string path) {
    const auto& list = families();
    const auto family = std::find_if(list.begin(), list.end(), [&](const Family& f) { return f.name == name; });
    if (family == list.end()) return std::nullopt;
    const std::uint16_t pid = product_id.value_or(family->product_ids.front());
    if (std::find(family->product_ids.begin(), family->product_ids.end(), pid) == family->product_ids.end())
        return std::nullopt;

    SimInterface interface;
    interface.info = {std::move(path),  family->vendor_id, pid, family->usage_page, family->usage,
                      std::string(family->product)};
    auto reports = family->reports;
    if (reports.empty()) {
        reports = {{ReportKind::Output, family->report_id, family->report_length},
                   {ReportKind::Input, family->report_id, family->report_length}};
    }
    interface.descriptor = build_descriptor(family->usage_page, family->usage, reports);
    interface.keyboard = family->make(std::string(family->name));
    return interface;
}

}  // namespace corvessa::sim
