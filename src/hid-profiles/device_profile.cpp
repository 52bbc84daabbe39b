#include "hid-profiles/device_profile.h"

#include <algorithm>
#include <array>

#include "hid-io/hid_backend.h"
#include "hid-io/text.h"

namespace corvessa {
namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

bool has_word(const std::vector<std::string>& words, std::string_view word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

template <std::size_t N>
bool one_of(std::string_view value, const std::array<std::string_view, N>& options) {
    return std::find(options.begin(), options.end(), value) != options.end();
}

DeviceProfile classify_k1_f75(std::uint16_t product_id, const std::string& name) {
    const std::string alnum = alphanumeric_only(name);
    for (std::string_view edition : {"k1pro", "k1lite", "k1jp", "k1de"}) {
        if (contains(alnum, edition)) return DeviceProfile::Unsupported;
    }
    if (product_id == 0x0294) return DeviceProfile::K1F75;
    if (is_generic_keyboard_name(name) || is_f75_name(name) || is_k1_name(name)) return DeviceProfile::K1F75;
    return DeviceProfile::Unsupported;
}

DeviceProfile classify_s75_nova(const std::string& name) {
    if (name == "aula-nova75") return DeviceProfile::Nova75;
    const auto words = name_words(name);
    bool s75_pro = has_word(words, "s75pro") || is_generic_keyboard_name(name);
    for (std::size_t i = 0; !s75_pro && i + 1 < words.size(); ++i) {
        s75_pro = words[i] == "s75" && words[i + 1] == "pro";
    }
    if (s75_pro && !has_word(words, "he") && !has_word(words, "ultra") && !has_word(words, "max")) {
        return DeviceProfile::S75Pro;
    }
    return DeviceProfile::Unsupported;
}

}  // namespace

bool is_generic_keyboard_name(std::string_view name) {
    static constexpr std::array<std::string_view, 5> kGeneric{"usb keyboard", "keyboard gaming", "gaming keyboard",
                                                              "usb-hid keyboard", "usb gaming keyboard"};
    return one_of(name, kGeneric);
}

bool is_k1_name(std::string_view name) {
    static constexpr std::array<std::string_view, 4> kK1Names{"k1", "mercuryk1", "gravastark1",
                                                              "gravastarmercuryk1"};
    return one_of(alphanumeric_only(name), kK1Names);
}

bool is_f75_name(std::string_view name) {
    const auto words = name_words(name);
    return has_word(words, "f75") && !has_word(words, "max") && !has_word(words, "pro") && !has_word(words, "he");
}

DeviceProfile classify_device(std::uint16_t vendor_id, std::uint16_t product_id, std::uint16_t usage_page,
                              std::uint16_t usage, const std::optional<std::string>& product) {
    const std::string name = product ? normalized_name(*product) : std::string{};
    switch (vendor_id) {
        case 0x2E3C: {
            if (product_id != 0xC365 || usage_page != 0xFF1B || usage != 0x0091) break;
            const std::string alnum = alphanumeric_only(name);
            if (contains(alnum, "win68") && alnum != "win68he" && alnum != "aulawin68he") break;
            return DeviceProfile::Win60He;
        }
        case 0x28E9:
            if (usage_page == 0xFF87 && usage == 0x0020 && (product_id == 0x32BD || product_id == 0x3256)) {
                return DeviceProfile::NewStar;
            }
            break;
        case 0x258A:
            if (usage_page == 0xFF00 && (product_id == 0x0294 || product_id == 0x010C)) {
                return classify_k1_f75(product_id, name);
            }
            break;
        case 0x0C45:
            if (product_id == 0x800A && usage_page == 0xFF13 && usage == 0x0001) return classify_s75_nova(name);
            break;
        case 0x373B:
            if (usage_page == 0xFF60 && usage == 0x0061 &&
                (product_id == 0x1054 || product_id == 0x105D || product_id == 0x1120)) {
                return DeviceProfile::Mad60He;
            }
            break;
        case 0x372E:
            if (usage_page == 0xFF60 && usage == 0x0061 && product_id == 0x103E) return DeviceProfile::Hero68He;
            break;
        case 0x38A6:
            if (product_id == 0x291A && usage_page == 0xFF00 && usage == 0x0001) return DeviceProfile::Win60Se;
            break;
        default: break;
    }
    return DeviceProfile::Unsupported;
}

DeviceProfile classify_device(const HidInterfaceInfo& info) {
    return classify_device(info.vendor_id, info.product_id, info.usage_page, info.usage, info.product);
}

}  // namespace corvessa
