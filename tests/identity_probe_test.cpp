/*
 * Runs probe_protocol against a scripted device to check how a K1F75 keyboard is identified from
 * its feature-report answers and when it is refused. Each case queues canned answers in a
 * DeviceScript and runs the probe on a ManualClock. It then checks the resulting ProtocolState
 * (identity, verified, config_verified) and every feature request the probe sent. identity_answer
 * and config_answer build the answer bodies, and is_f75_config_reply is also tested directly on
 * configuration answers of several shapes. Other profiles must send nothing, and a failing write
 * must surface as HidError::Io.
 */
#include <gtest/gtest.h>

#include "hid-profiles/identity_probe.h"
#include "support/session_fixture.h"

namespace corvessa {
namespace {

using testing::Bytes;
using testing::DeviceScript;
using testing::ManualClock;
using testing::ScriptedDevice;

// Builds an identity answer from a fixed head, with the variant byte at 11 and the sign byte at
// 12, then optionally prepends report id 6, so the default is 520 bytes; body_length must be at
// least 13 so that both signature bytes fit.
Bytes identity_answer(std::uint8_t variant_byte, std::uint8_t sign_byte, std::size_t body_length = 519,
                      bool with_report_id = true) {
    Bytes body(body_length, 0);
    const std::uint8_t head[] = {0x82, 0x01, 0x00, 0x01, 0x00, 0x0A, 0x00, 0x03, 0x00, 0x00, 0x00};
    std::copy(std::begin(head), std::end(head), body.begin());
    body[11] = variant_byte;
    body[12] = sign_byte;
    if (with_report_id) body.insert(body.begin(), 0x06);
    return body;
}
// kF75 and kK1 differ only in the two signature bytes, and the probe tells the models apart by
// these bytes.
const Bytes kF75 = identity_answer(0x00, 0xCD);
const Bytes kK1 = identity_answer(0x01, 0xB4);

// The trailer sits at bytes 133 and 134, so 135 is the shortest body that holds it; no report id
// is added here.
Bytes config_answer(std::size_t body_length) {
    Bytes body(body_length, 0);
    const std::uint8_t head[] = {0x84, 0x00, 0x00, 0x01, 0x00, 0x80, 0x00};
    std::copy(std::begin(head), std::end(head), body.begin());
    body[133] = 0x5A;
    body[134] = 0xA5;
    return body;
}

// One probe scenario: the answers queued, the expected error if any, the identity and
// configuration state left behind, and how many requests were sent.
struct ProbeCase {
    const char* what;
    std::uint16_t product_id;
    std::optional<std::string> name;
    std::vector<Bytes> answers;
    std::optional<HidError> error;
    K1F75Identity identity;
    bool config_verified;
    std::size_t requests;
};

// The cases trace the probe's limits. It sends up to three identity requests and retries an empty
// answer as silence. It sends a fourth request, for the configuration, only when the name marks an
// F75. The name, or product id 0x0294, can forbid a signature. An unknown signature is retried
// like silence; a 518-byte body with report id is one such answer.
TEST(IdentityProbe, IdentifiesOrRefuses) {
    const ProbeCase cases[] = {
        {"F75 on the first answer", 0x010C, "AULA F75", {kF75}, std::nullopt, K1F75Identity::F75, false, 1},
        {"K1 on the second try", 0x010C, "GravaStar Mercury K1", {Bytes{}, kK1}, std::nullopt, K1F75Identity::K1, false, 2},
        {"17-byte answer without report id", 0x010C, "USB Keyboard", {identity_answer(0x00, 0xCD, 17, false)},
         std::nullopt, K1F75Identity::F75, false, 1},
        {"generic name takes the K1 signature", 0x010C, "USB Keyboard", {kK1}, std::nullopt, K1F75Identity::K1, false, 1},
        {"K1 name with F75 signature", 0x010C, "GravaStar Mercury K1", {kF75}, HidError::ProtocolUnsupported, K1F75Identity::Unknown,
         false, 1},
        {"0294 with F75 signature", 0x0294, std::nullopt, {kF75}, HidError::ProtocolUnsupported, K1F75Identity::Unknown, false, 1},
        {"F75 name with K1 signature", 0x010C, "AULA F75", {kK1}, HidError::ProtocolUnsupported, K1F75Identity::Unknown, false, 1},
        {"unknown signature three times", 0x010C, "USB Keyboard",
         {identity_answer(0x02, 0xCD), identity_answer(0x00, 0xCE), identity_answer(0x00, 0xCD, 518)},
         HidError::ProtocolUnsupported, K1F75Identity::Unknown, false, 3},
        {"silent F75 with a configuration answer", 0x010C, "AULA F75", {Bytes{}, Bytes{}, Bytes{}, config_answer(135)},
         std::nullopt, K1F75Identity::F75, true, 4},
        {"silent generic keyboard", 0x010C, "USB Keyboard", {}, HidError::ProtocolUnsupported, K1F75Identity::Unknown, false, 3},
        {"silent F75, wrong configuration answer", 0x010C, "AULA F75", {Bytes{}, Bytes{}, Bytes{}, config_answer(136)},
         HidError::ProtocolUnsupported, K1F75Identity::Unknown, false, 4},
    };
    for (const auto& c : cases) {
        // A fresh script for each case keeps answers and sent requests from leaking between cases.
        auto script = std::make_shared<DeviceScript>();
        for (const auto& answer : c.answers) script->feature_answers.push_back(answer);
        ScriptedDevice device(script);
        ManualClock clock;
        ProtocolState state = initial_protocol_state(DeviceProfile::K1F75, c.product_id);
        const HidInterfaceInfo info{"/dev/hidraw1", 0x258A, c.product_id, 0xFF00, 1, c.name};
        const auto result = probe_protocol(state, device, info, clock);
        EXPECT_EQ(result.has_value(), !c.error.has_value()) << c.what;
        if (!result && c.error) {
            EXPECT_EQ(result.error(), *c.error) << c.what;
        }
        EXPECT_EQ(std::get<K1F75State>(state.family).identity, c.identity) << c.what;
        // verified must match success, so every refusal leaves the state unverified and does more
        // than return an error.
        EXPECT_EQ(state.verified, !c.error.has_value()) << c.what;
        EXPECT_EQ(std::get<K1F75State>(state.family).config_verified, c.config_verified) << c.what;
        // The count shows that the probe stops at the first usable answer and retries only as
        // often as the case expects.
        ASSERT_EQ(script->features_sent.size(), c.requests) << c.what;
        for (const auto& request : script->features_sent) {
            // Every request, identity or configuration, is a full 520-byte report with id 6 and
            // one of the two command bytes.
            ASSERT_EQ(request.size(), 520u) << c.what;
            EXPECT_EQ(request[0], 0x06) << c.what;
            EXPECT_TRUE(request[1] == 0x82 || request[1] == 0x84) << c.what;
        }
    }
}

TEST(IdentityProbe, OtherProfilesSendNothingAndFailuresAreIo) {
    auto script = std::make_shared<DeviceScript>();
    ScriptedDevice device(script);
    ManualClock clock;
    ProtocolState win60 = initial_protocol_state(DeviceProfile::Win60He, 0xC365);
    // A Win60He state probes successfully without touching the device.
    EXPECT_TRUE(probe_protocol(win60, device, {"/dev/hidraw1", 0x2E3C, 0xC365, 0xFF1B, 0x91, std::nullopt}, clock));
    EXPECT_TRUE(script->features_sent.empty());

    // When writes fail, the K1F75 probe returns Io and does not run out its retries into
    // ProtocolUnsupported.
    script->fail_writes = true;
    ProtocolState k1 = initial_protocol_state(DeviceProfile::K1F75, 0x010C);
    EXPECT_EQ(probe_protocol(k1, device, {"/dev/hidraw1", 0x258A, 0x010C, 0xFF00, 1, std::nullopt}, clock).error(),
              HidError::Io);
}

TEST(IdentityProbe, ConfigurationReply) {
    // The reply is accepted with or without a leading report id, at 519 or 135 bytes; 136, 518 and
    // empty are rejected, and the trailer must match exactly.
    EXPECT_TRUE(is_f75_config_reply(config_answer(519)));
    Bytes with_id = config_answer(519);
    with_id.insert(with_id.begin(), 0x06);
    EXPECT_TRUE(is_f75_config_reply(with_id));
    EXPECT_TRUE(is_f75_config_reply(config_answer(135)));
    EXPECT_FALSE(is_f75_config_reply(config_answer(136)));
    EXPECT_FALSE(is_f75_config_reply(config_answer(518)));
    EXPECT_FALSE(is_f75_config_reply(Bytes{}));
    Bytes wrong = config_answer(135);
    wrong[134] = 0xA4;
    EXPECT_FALSE(is_f75_config_reply(wrong));
}

}  // namespace
}  // namespace corvessa
