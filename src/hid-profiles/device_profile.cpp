/*
 * Decides which DeviceProfile, if any, drives a HID interface. The first row of the keyboard_facts
 * interface table that matches vendor id, product id, usage page and usage picks a family. That
 * family's name rules then separate its supported boards from others sharing the same ids. Names
 * are normalized once up front, so every comparison sees lower-case, single-spaced text.
 */
#include "hid-profiles/device_profile.h"

#include <algorithm>
#include <array>

#include "hid-io/hid_backend.h"
#include "hid-io/text.h"
#include "keyboards/keyboard_facts.h"

namespace corvessa {
namespace {

namespace facts = keyboard_facts;

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

bool has_word(const std::vector<std::string>& words, std::string_view word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

template <std::size_t N>
bool one_of(std::string_view value, const std::array<std::string_view, N>& options) {
    return std::find(options.begin(), options.end(), value) != options.end();
}

// Other edition names found anywhere in the punctuation-free name refuse the board first, even
// when the product id is the K1 one. After that, the K1 product id is enough; any other id needs a
// generic, F75 or K1 name.
DeviceProfile classify_k1_f75(std::uint16_t product_id, const std::string& name) {
    const std::string alnum = alphanumeric_only(name);
    for (std::string_view edition : facts::kOtherK1Names) {
        if (contains(alnum, edition)) return DeviceProfile::Unsupported;
    }
    if (product_id == facts::kK1Interface.product_id) return DeviceProfile::K1F75;
    if (is_generic_keyboard_name(name) || is_f75_name(name) || is_k1_name(name)) return DeviceProfile::K1F75;
    return DeviceProfile::Unsupported;
}

// An exact Nova 75 name wins. Otherwise S75 Pro needs the word "s75pro", a generic name, or "s75"
// directly followed by "pro". Any "he", "ultra" or "max" word refuses it: "s75 pro" is S75Pro,
// "s75 pro max" is Unsupported.
DeviceProfile classify_s75_nova(const std::string& name) {
    if (one_of(name, facts::kNova75Names)) return DeviceProfile::Nova75;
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

// The profile of a keyboard on one of its family's interfaces: some families tell their boards,
// and boards they do not drive, apart by the product name.
DeviceProfile profile_of(facts::Family family, std::uint16_t product_id, const std::string& name) {
    switch (family) {
        case facts::Family::Win60He: {
            // Other WIN68 boards share the id but not the protocol.
            const std::string alnum = alphanumeric_only(name);
            // Only names mentioning "win68" are checked, so an empty or unrelated name still gives
            // Win60He.
            if (contains(alnum, "win68") && !one_of(alnum, facts::kWin68Names)) return DeviceProfile::Unsupported;
            return DeviceProfile::Win60He;
        }
        case facts::Family::NewStar: return DeviceProfile::NewStar;
        case facts::Family::K1F75: return classify_k1_f75(product_id, name);
        case facts::Family::S75Nova: return classify_s75_nova(name);
        case facts::Family::Mad60He: return DeviceProfile::Mad60He;
        case facts::Family::Hero68He: return DeviceProfile::Hero68He;
        case facts::Family::Win60Se: return DeviceProfile::Win60Se;
    }
    // Reached only for a family value outside the enumeration.
    return DeviceProfile::Unsupported;
}

}  // namespace

// Exact comparison, so the name must already be normalized; "USB Keyboard" as given does not
// match.
bool is_generic_keyboard_name(std::string_view name) {
    static constexpr std::array<std::string_view, 5> kGeneric{"usb keyboard", "keyboard gaming", "gaming keyboard",
                                                              "usb-hid keyboard", "usb gaming keyboard"};
    return one_of(name, kGeneric);
}

bool is_k1_name(std::string_view name) {
    return one_of(alphanumeric_only(name), facts::kK1Names);
}

// Example: "f75" is accepted, while "f75 pro" and "f75-max" are refused because of their extra
// words.
bool is_f75_name(std::string_view name) {
    const auto words = name_words(name);
    return has_word(words, "f75") && !has_word(words, "max") && !has_word(words, "pro") && !has_word(words, "he");
}

DeviceProfile classify_device(std::uint16_t vendor_id, std::uint16_t product_id, std::uint16_t usage_page,
                              std::uint16_t usage, const std::optional<std::string>& product) {
    // A missing product string is treated as an empty name.
    const std::string name = product ? normalized_name(*product) : std::string{};
    for (const facts::Interface& device : facts::kInterfaces) {
        // A row without a usage matches any usage. The first matching row decides, so the table's
        // order matters.
        if (device.vendor_id == vendor_id && device.product_id == product_id && device.usage_page == usage_page &&
            device.usage.value_or(usage) == usage) {
            return profile_of(device.family, product_id, name);
        }
    }
    return DeviceProfile::Unsupported;
}

DeviceProfile classify_device(const HidInterfaceInfo& info) {
    return classify_device(info.vendor_id, info.product_id, info.usage_page, info.usage, info.product);
}

}  // namespace corvessa
