/*
 * Drives classify_device through a table of vendor, product, usage page, usage and optional
 * product name, checks the name helpers the rules rest on, and then checks required_reports, which
 * accepts or refuses a parsed collection for a given profile. Cases are plain structs run in
 * loops, each failure tagged with its ids and name or a label, so one run reports every
 * mismatching row.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "hid-profiles/device_profile.h"

namespace corvessa {
namespace {

using P = DeviceProfile;
// Marks a row with no product string; name_of turns it into std::nullopt, which is kept apart from
// any string.
constexpr std::optional<const char*> kNone = std::nullopt;

struct ClassifyCase {
    std::uint16_t vendor, product, usage_page, usage;
    std::optional<const char*> name;
    P expected;
};

// Converts a row's name into the std::optional<std::string> that classify_device takes.
std::optional<std::string> name_of(std::optional<const char*> name) {
    return name ? std::optional<std::string>(*name) : std::nullopt;
}

// For 0x258A:0x010C an id match alone is not enough: the nameless row is Unsupported while "K1" or
// "AULA F75" give K1F75. For 0x258A:0x0294 the name only excludes, so "Anything Else" stays K1F75.
TEST(ClassifyDevice, VendorRowsAndNameRules) {
    // A name that is not valid UTF-8 is handled as no name: "AULA F75\xFF" gives Unsupported like
    // the nameless 0x010C row, and "WIN68 \xC0\xAF Pro" gives Win60He like the nameless WIN60 row
    // although "AULA WIN68 HE Pro" is refused.
    const ClassifyCase cases[] = {
        // No product string.
        {0x2E3C, 0xC365, 0xFF1B, 0x0091, kNone, P::Win60He},
        {0x258A, 0x0294, 0xFF00, 0x0001, kNone, P::K1F75},
        {0x258A, 0x010C, 0xFF00, 0x0001, kNone, P::Unsupported},
        {0x0C45, 0x800A, 0xFF13, 0x0001, kNone, P::Unsupported},
        {0x28E9, 0x32BD, 0xFF87, 0x0020, kNone, P::NewStar},
        {0x28E9, 0x3256, 0xFF87, 0x0020, kNone, P::NewStar},
        {0x373B, 0x1054, 0xFF60, 0x0061, kNone, P::Mad60He},
        {0x373B, 0x105D, 0xFF60, 0x0061, kNone, P::Mad60He},
        {0x373B, 0x1120, 0xFF60, 0x0061, kNone, P::Mad60He},
        {0x372E, 0x103E, 0xFF60, 0x0061, kNone, P::Hero68He},
        {0x38A6, 0x291A, 0xFF00, 0x0001, kNone, P::Win60Se},
        // The id conditions of each row.
        {0x2E3C, 0xC365, 0xFF1B, 0x0092, kNone, P::Unsupported},
        {0x2E3C, 0xC366, 0xFF1B, 0x0091, kNone, P::Unsupported},
        {0x28E9, 0x32BD, 0xFF87, 0x0021, kNone, P::Unsupported},
        {0x258A, 0x0294, 0xFF01, 0x0001, kNone, P::Unsupported},
        {0x258A, 0x0294, 0xFF00, 0x0099, kNone, P::K1F75},  // any usage
        {0x373B, 0x1055, 0xFF60, 0x0061, kNone, P::Unsupported},
        {0x372E, 0x103E, 0xFF60, 0x0062, kNone, P::Unsupported},
        {0x38A6, 0x291A, 0xFF00, 0x0002, kNone, P::Unsupported},
        {0x1234, 0xC365, 0xFF1B, 0x0091, kNone, P::Unsupported},
        // WIN60 HE family name rule.
        {0x2E3C, 0xC365, 0xFF1B, 0x0091, "AULA WIN68 HE", P::Win60He},
        {0x2E3C, 0xC365, 0xFF1B, 0x0091, "WIN68HE", P::Win60He},
        {0x2E3C, 0xC365, 0xFF1B, 0x0091, "AULA WIN68 HE Pro", P::Unsupported},
        {0x2E3C, 0xC365, 0xFF1B, 0x0091, "AULA WIN60 HE", P::Win60He},
        {0x2E3C, 0xC365, 0xFF1B, 0x0091, "SI2828-HE-ARGB", P::Win60He},
        // K1 and F75 interface.
        {0x258A, 0x0294, 0xFF00, 0x0001, "GravaStar Mercury K1 Pro", P::Unsupported},
        {0x258A, 0x0294, 0xFF00, 0x0001, "GravaStar K1 Lite", P::Unsupported},
        {0x258A, 0x0294, 0xFF00, 0x0001, "Anything Else", P::K1F75},
        {0x258A, 0x010C, 0xFF00, 0x0001, "GravaStar Mercury K1", P::K1F75},
        {0x258A, 0x010C, 0xFF00, 0x0001, "Mercury K1", P::K1F75},
        {0x258A, 0x010C, 0xFF00, 0x0001, "K1", P::K1F75},
        {0x258A, 0x010C, 0xFF00, 0x0001, "K1 JP", P::Unsupported},
        {0x258A, 0x010C, 0xFF00, 0x0001, "AULA F75", P::K1F75},
        {0x258A, 0x010C, 0xFF00, 0x0001, "F75 Max", P::Unsupported},
        {0x258A, 0x010C, 0xFF00, 0x0001, "AULA F75 PRO", P::Unsupported},
        {0x258A, 0x010C, 0xFF00, 0x0001, "F75-HE", P::Unsupported},
        {0x258A, 0x010C, 0xFF00, 0x0001, "F75Pro", P::Unsupported},
        {0x258A, 0x010C, 0xFF00, 0x0001, "  USB   Keyboard  ", P::K1F75},
        {0x258A, 0x010C, 0xFF00, 0x0001, "USB-HID Keyboard", P::K1F75},
        {0x258A, 0x010C, 0xFF00, 0x0001, "USB Gaming Keyboard RGB", P::Unsupported},
        // S75 Pro and Nova75.
        {0x0C45, 0x800A, 0xFF13, 0x0001, "AULA-NOVA75", P::Nova75},
        {0x0C45, 0x800A, 0xFF13, 0x0001, "AULA NOVA75", P::Unsupported},
        {0x0C45, 0x800A, 0xFF13, 0x0001, "AULA S75 Pro", P::S75Pro},
        {0x0C45, 0x800A, 0xFF13, 0x0001, "S75-PRO", P::S75Pro},
        {0x0C45, 0x800A, 0xFF13, 0x0001, "s75_pro", P::S75Pro},
        {0x0C45, 0x800A, 0xFF13, 0x0001, "S75PRO", P::S75Pro},
        {0x0C45, 0x800A, 0xFF13, 0x0001, "Pro S75", P::Unsupported},
        {0x0C45, 0x800A, 0xFF13, 0x0001, "S75 Pro HE", P::Unsupported},
        {0x0C45, 0x800A, 0xFF13, 0x0001, "S75PRO Ultra", P::Unsupported},
        {0x0C45, 0x800A, 0xFF13, 0x0001, "S75 Pro Max", P::Unsupported},
        {0x0C45, 0x800A, 0xFF13, 0x0001, "USB Keyboard", P::S75Pro},
        // Unicode white space, on code points.
        {0x258A, 0x010C, 0xFF00, 0x0001, "USB\u00A0Keyboard", P::K1F75},
        {0x258A, 0x010C, 0xFF00, 0x0001, "USB\u3000Keyboard", P::K1F75},
        {0x258A, 0x010C, 0xFF00, 0x0001, "\u2028USB\u2000\u200A\tKeyboard\u0085", P::K1F75},
        {0x258A, 0x010C, 0xFF00, 0x0001, "USB\u200BKeyboard", P::Unsupported},  // zero-width space is not white space
        // An invalid product string counts as no name.
        {0x258A, 0x010C, 0xFF00, 0x0001, "AULA F75\xFF", P::Unsupported},
        {0x2E3C, 0xC365, 0xFF1B, 0x0091, "WIN68 \xC0\xAF Pro", P::Win60He},
    };
    // The message prints the ids in hex and the name, or "(none)", so a failing row can be found
    // in the table.
    for (const auto& c : cases) {
        EXPECT_EQ(classify_device(c.vendor, c.product, c.usage_page, c.usage, name_of(c.name)), c.expected)
            << std::hex << c.vendor << ":" << c.product << " " << (c.name ? *c.name : "(none)");
    }
}

// normalized_name turns each run of white space, tab and U+00A0 included, into one space and trims
// both ends.
TEST(ClassifyDevice, DerivedNameForms) {
    EXPECT_EQ(normalized_name("  AULA\u00A0 WIN68\tHE "), "aula win68 he");
    EXPECT_EQ(normalized_name("ÄULA  Ñ"), "Äula Ñ");  // only ASCII letters are lowered
    EXPECT_EQ(alphanumeric_only("aula win68 he"), "aulawin68he");
    // name_words splits on every character that is not an ASCII letter or digit, so hyphen,
    // underscore and "é" all separate, and drops the empty pieces a run of separators leaves.
    EXPECT_EQ(name_words("aula-nova75"), (std::vector<std::string>{"aula", "nova75"}));
    EXPECT_EQ(name_words("a\u00E9b__c"), (std::vector<std::string>{"a", "b", "c"}));
    // is_generic_keyboard_name expects an already normalised name: the doubled space makes it
    // false, while classify_device accepts "  USB   Keyboard  " after normalising.
    EXPECT_TRUE(is_generic_keyboard_name("usb gaming keyboard"));
    EXPECT_FALSE(is_generic_keyboard_name("usb  keyboard"));
    // A trailing word after f75 is refused, in line with the refused "F75 Max" and "F75-HE" rows.
    EXPECT_TRUE(is_f75_name("aula f75"));
    EXPECT_FALSE(is_f75_name("aula f75 he"));
}

// Every RequiredReports case uses usage page 0xFF00 and usage 1, varying only the input, output
// and feature lists.
HidCollection collection_with(std::vector<HidReport> input, std::vector<HidReport> output,
                              std::vector<HidReport> feature) {
    return HidCollection{0xFF00, 1, std::move(input), std::move(output), std::move(feature)};
}

// One report with the given id and a single {8, bytes} entry; the cases treat its length as bytes,
// so report(1, 62) is one short of the 63 a Win60He output needs.
HidReport report(std::uint8_t id, std::uint32_t bytes) { return HidReport{id, {{8, bytes}}}; }

// Win60He needs input and output id 1 of 63 bytes, NewStar the same with id 6, Hero68He with id 9,
// Mad60He id 0 of 32, Win60Se id 0 of 64 in input and output but not as feature, S75Pro feature id
// 0 of 64. K1F75 needs feature 6 of 519 and accepts 57 and 60 only at 519.
TEST(RequiredReports, PerProfile) {
    struct Case {
        const char* what;
        P profile;
        HidCollection collection;
        bool ok;
    };
    // When an id appears twice only the first report counts: S75Pro with 0 of 63 then 0 of 64 is
    // refused. Unsupported is refused even for an empty collection.
    const Case cases[] = {
        {"win60he", P::Win60He, collection_with({report(1, 63)}, {report(1, 63)}, {}), true},
        {"win60he short output", P::Win60He, collection_with({report(1, 63)}, {report(1, 62)}, {}), false},
        {"win60he no input", P::Win60He, collection_with({}, {report(1, 63)}, {}), false},
        {"newstar", P::NewStar, collection_with({report(6, 63)}, {report(6, 63)}, {}), true},
        {"newstar wrong id", P::NewStar, collection_with({report(1, 63)}, {report(1, 63)}, {}), false},
        {"k1f75 only 6", P::K1F75, collection_with({}, {}, {report(6, 519)}), true},
        {"k1f75 6 57 60", P::K1F75, collection_with({}, {}, {report(6, 519), report(57, 519), report(60, 519)}), true},
        {"k1f75 60 of 64", P::K1F75, collection_with({}, {}, {report(6, 519), report(60, 64)}), false},
        {"k1f75 57 of 518", P::K1F75, collection_with({}, {}, {report(6, 519), report(57, 518)}), false},
        {"k1f75 without 6", P::K1F75, collection_with({}, {}, {report(57, 519)}), false},
        {"s75pro", P::S75Pro, collection_with({}, {}, {report(0, 64)}), true},
        {"nova75 65", P::Nova75, collection_with({}, {}, {report(0, 65)}), false},
        {"mad60he", P::Mad60He, collection_with({report(0, 32)}, {report(0, 32)}, {}), true},
        {"mad60he input 33", P::Mad60He, collection_with({report(0, 33)}, {report(0, 32)}, {}), false},
        {"hero68he", P::Hero68He, collection_with({report(9, 63)}, {report(9, 63)}, {}), true},
        {"win60se", P::Win60Se, collection_with({report(0, 64)}, {report(0, 64)}, {}), true},
        {"win60se as feature", P::Win60Se, collection_with({}, {}, {report(0, 64)}), false},
        {"first report of an id counts", P::S75Pro, collection_with({}, {}, {report(0, 63), report(0, 64)}), false},
        {"unsupported", P::Unsupported, collection_with({}, {}, {}), false},
    };
    for (const auto& c : cases) {
        const auto result = required_reports(c.profile, c.collection);
        EXPECT_EQ(result.has_value(), c.ok) << c.what;
        // Every refusal, whatever the profile or the report that is off, must carry
        // DescriptorUnsupported.
        if (!result) {
            EXPECT_EQ(result.error(), HidError::DescriptorUnsupported) << c.what;
        }
    }
}

}  // namespace
}  // namespace corvessa
