/*
 * Builds a simulated keyboard's vendor interface from a family name: the ids, usages and product
 * string the system lists, a report descriptor, and a new emulator for that interface. Two tables
 * feed it. families() holds keyboards spoken to through one output and one input report of the
 * same id and length. feature_families() holds keyboards spoken to through feature reports, each
 * product id with its own product string. make_sim_interface looks the name up in the feature
 * table first and then in the output-report table; a name in neither, or a product id the family
 * does not list, gives no interface.
 */
#include "sim/sim_keyboards.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "sim/hero68he_keyboard.h"
#include "sim/k1f75_keyboard.h"
#include "sim/mad60he_keyboard.h"
#include "sim/win60he_keyboard.h"
#include "sim/win60se_keyboard.h"

namespace corvessa::sim {
namespace {

// One output-report family: what the interface lists, the id and length shared by its output and
// input report, and the factory for its emulator.
struct Family {
    std::string_view name;
    std::uint16_t vendor_id;
    // The product ids an interface of this family may carry; the first is taken when the caller
    // names none.
    std::vector<std::uint16_t> product_ids;
    std::uint16_t usage_page;
    std::uint16_t usage;
    std::string_view product;
    std::uint8_t report_id;
    std::size_t report_length;
    // Called with the family's name, so each interface gets its own keyboard under the name asked
    // for: "win68he" builds a Win60HeKeyboard named "win68he".
    std::function<std::shared_ptr<SimKeyboard>(std::string)> make;
};

// Adapts a keyboard type's name-taking constructor to the signature of the make field, so one
// table can hold every family's factory.
template <typename Keyboard>
std::shared_ptr<SimKeyboard> make_keyboard(std::string name) {
    return std::make_shared<Keyboard>(std::move(name));
}

// Built once on the first call, as a function-local static, and shared by every later lookup. Two
// entries may share ids, usages and emulator and differ only in product string, as win60he and
// win68he do.
const std::vector<Family>& families() {
    static const std::vector<Family> list = {
        {"win60he", 0x2E3C, {0xC365}, 0xFF1B, 0x0091, "AULA WIN60 HE", 1, 63, make_keyboard<Win60HeKeyboard>},
        {"win68he", 0x2E3C, {0xC365}, 0xFF1B, 0x0091, "AULA WIN68 HE", 1, 63, make_keyboard<Win60HeKeyboard>},
        {"mad60he", 0x373B, {0x105D, 0x1054, 0x1120}, 0xFF60, 0x0061, "MADLIONS MAD60 HE", 0, 32,
         make_keyboard<Mad60HeKeyboard>},
        {"hero68he", 0x372E, {0x103E}, 0xFF60, 0x0061, "AULA HERO68 HE", 9, 63, make_keyboard<Hero68HeKeyboard>},
        {"win60se", 0x38A6, {0x291A}, 0xFF00, 0x0001, "AULA WIN60 SE", 0, 64, make_keyboard<Win60SeKeyboard>},
    };
    return list;
}

// Keyboards that speak through feature reports: the descriptor declares exactly
// these reports, and each product id has its own product string.
struct FeatureFamily {
    std::string_view name;
    std::uint16_t vendor_id;
    std::vector<std::pair<std::uint16_t, std::string_view>> products;  // the first is the default
    std::uint16_t usage_page;
    std::uint16_t usage;
    // The feature reports the descriptor declares, exactly as listed; these families get no output
    // or input report.
    std::vector<SimReport> reports;
    std::function<std::shared_ptr<SimKeyboard>(std::string)> make;
};

// The returned factory captures model and mode_reports by value, so each table entry builds a
// K1F75Keyboard with its own settings on every call.
std::function<std::shared_ptr<SimKeyboard>(std::string)> k1f75(K1F75Keyboard::Model model, bool mode_reports) {
    return [=](std::string name) { return std::make_shared<K1F75Keyboard>(std::move(name), model, mode_reports); };
}

const std::vector<FeatureFamily>& feature_families() {
    using Model = K1F75Keyboard::Model;
    // Every feature report here is 519 bytes. The families differ only in which ids they declare:
    // "f75" declares 6, 57 and 60, while "f75-nomode" and "k1" declare only 6.
    constexpr SimReport k1f75_command{ReportKind::Feature, 6, 519};
    constexpr SimReport f75_mode_a{ReportKind::Feature, 57, 519};
    constexpr SimReport f75_mode_b{ReportKind::Feature, 60, 519};
    static const std::vector<FeatureFamily> list = {
        {"f75", 0x258A, {{0x010C, "AULA F75"}}, 0xFF00, 0x0001, {k1f75_command, f75_mode_a, f75_mode_b},
         k1f75(Model::F75, true)},
        // An F75 whose firmware declares neither mode report.
        {"f75-nomode", 0x258A, {{0x010C, "AULA F75"}}, 0xFF00, 0x0001, {k1f75_command}, k1f75(Model::F75, false)},
        // A K1 may carry the F75's product id, then under a generic name.
        {"k1", 0x258A, {{0x0294, "GravaStar Mercury K1"}, {0x010C, "USB Keyboard"}}, 0xFF00, 0x0001, {k1f75_command},
         k1f75(Model::K1, false)},
    };
    return list;
}

std::optional<SimInterface> make_feature_interface(const FeatureFamily& family, std::optional<std::uint16_t> product_id,
                                                   std::string path) {
    // With no product id, the search looks for the first product's id and so finds the first
    // entry. For "k1", an absent id gives 0x0294 with its own string, and 0x010C picks the second
    // entry and its generic name.
    const auto product = std::find_if(family.products.begin(), family.products.end(), [&](const auto& p) {
        return p.first == product_id.value_or(family.products.front().first);
    });
    // A product id the family does not list gives no interface, as in the output-report path.
    if (product == family.products.end()) return std::nullopt;
    SimInterface interface;
    interface.info = {std::move(path), family.vendor_id,  product->first, family.usage_page, family.usage,
                      std::string(product->second)};
    interface.descriptor = build_descriptor(family.usage_page, family.usage, family.reports);
    // make runs on every call, so two interfaces of one family never share a keyboard.
    interface.keyboard = family.make(std::string(family.name));
    return interface;
}

}  // namespace

std::optional<SimInterface> make_sim_interface(std::string_view name, std::optional<std::uint16_t> product_id,
                                               std::string path) {
    // The feature table is searched first. A name found there returns whatever
    // make_feature_interface gives, even none, and never falls through to the output-report table.
    for (const auto& family : feature_families()) {
        if (family.name == name) return make_feature_interface(family, product_id, std::move(path));
    }
    const auto& list = families();
    const auto family = std::find_if(list.begin(), list.end(), [&](const Family& f) { return f.name == name; });
    if (family == list.end()) return std::nullopt;
    // Example: "mad60he" with no id gives 0x105D, asked for 0x1120 it gives 0x1120, and asked for
    // 0x103E it gives none.
    const std::uint16_t pid = product_id.value_or(family->product_ids.front());
    if (std::find(family->product_ids.begin(), family->product_ids.end(), pid) == family->product_ids.end())
        return std::nullopt;

    SimInterface interface;
    interface.info = {std::move(path),  family->vendor_id, pid, family->usage_page, family->usage,
                      std::string(family->product)};
    // Every one of these protocols needs its output report first, then the input
    // report of the same id and length.
    interface.descriptor = build_descriptor(family->usage_page, family->usage,
                                            {{ReportKind::Output, family->report_id, family->report_length},
                                             {ReportKind::Input, family->report_id, family->report_length}});
    interface.keyboard = family->make(std::string(family->name));
    return interface;
}

}  // namespace corvessa::sim
