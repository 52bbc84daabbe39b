// The simulated AULA F75 and GravaStar Mercury K1 on their own, then the core's
// sessions against them: the identity probe at open, frames that reach the LEDs,
// and the ways the keyboard can fail the core.

#include <gtest/gtest.h>

#include <chrono>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "hid-descriptor/device_id.h"
#include "hid-descriptor/report_model.h"
#include "hid-profiles/device_profile.h"
#include "hid/session.h"
#include "sim/k1f75_keyboard.h"
#include "sim/sim_keyboards.h"
#include "support/session_fixture.h"

namespace corvessa {
namespace {

using namespace std::chrono_literals;
using testing::Bytes;
using testing::ManualClock;

// Body length without the report id; a full report is kBody + 1 = 520 bytes, so set() returning
// 520 means the whole report went out.
constexpr std::size_t kBody = 519;

// Pads the head with zeros up to kBody, so comparisons cover all 519 bytes, including the padding
// the keyboard checks.
Bytes body_of(std::initializer_list<std::uint8_t> head) {
    Bytes body(head);
    body.resize(kBody, 0);
    return body;
}

const Bytes kIdentityRequest = body_of({0x82, 0x01, 0x00, 0x01, 0x00, 0x0A, 0x00});
const Bytes kConfigRequest = body_of({0x84, 0x00, 0x00, 0x01, 0x00, 0x80, 0x00});

// Bodies for mode reports 57 and 60; the tests send mode_a(0), mode_b(1), mode_a(1) to enter
// software lighting and mode_b(0) to leave it.
Bytes mode_a(std::uint8_t g) { return body_of({0x20, 0x06, g, 0x01, 0x00}); }
Bytes mode_b(std::uint8_t a) { return body_of({0x20, a, 0x00}); }

// Reproducible colours, where byte i is (i * 13 + seed) mod 256: seed 1 gives 1, 14, 27 and so on,
// so different seeds give different frames of slots * 3 bytes.
Bytes colours(std::size_t slots, unsigned seed) {
    Bytes bytes(slots * 3);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 13 + seed);
    return bytes;
}

// Colours start at body byte 7: 126 slots fill bytes 7 to 384 and 122 slots fill 7 to 372, which
// gives the end values 385 and 373 used in the frame test.
Bytes frame_report(const Bytes& frame_colours) {
    Bytes body = body_of({0x08, 0x00, 0x00, 0x01, 0x00, 0x7A, 0x01});
    std::copy(frame_colours.begin(), frame_colours.end(), body.begin() + 7);
    return body;
}

// Returns a copy with one byte replaced; at() throws on an index out of range.
Bytes with(Bytes bytes, std::size_t at, std::uint8_t value) {
    bytes.at(at) = value;
    return bytes;
}

// The identity answer's body: the request header, 03 00 00 00 and the signature.
Bytes identity_body(std::uint8_t variant, std::uint8_t mark, std::size_t length) {
    // Resizing cuts the 17-byte form right after the signature, leaving four zero bytes after the
    // 13-byte head.
    Bytes body = body_of({0x82, 0x01, 0x00, 0x01, 0x00, 0x0A, 0x00, 0x03, 0x00, 0x00, 0x00, variant, mark});
    body.resize(length);
    return body;
}

Bytes with_report_id(const Bytes& body) {
    Bytes report(body.size() + 1, 0x06);
    std::copy(body.begin(), body.end(), report.begin() + 1);
    return report;
}

// What a read returns before any answer: report id 6 followed by 519 zeros.
const Bytes kEmptyReport = with_report_id(Bytes(kBody, 0));

// The keyboard's time with a request: its answer is read no sooner.
constexpr std::chrono::milliseconds kRequestWait{20};

// The keyboard's clock follows the test's manual clock, which the core's probe
// moves by its waits.
void follow(sim::SimKeyboard& keyboard, std::shared_ptr<ManualClock> clock) {
    // Converts the manual clock's time since epoch into the keyboard's clock type, so time passes
    // for the keyboard only when the test clock is advanced.
    keyboard.set_time_source([clock] {
        return sim::SimKeyboard::Clock::time_point(
            std::chrono::duration_cast<sim::SimKeyboard::Clock::duration>(clock->now().time_since_epoch()));
    });
}

// One simulated keyboard from the factory, opened through the simulated backend.
struct Board {
    // The interface is moved into the backend, so keyboard and info are copied out first, and the
    // device is opened from the copied info.
    explicit Board(std::string_view name, std::optional<std::uint16_t> product_id = std::nullopt) {
        auto interface = sim::make_sim_interface(name, product_id, "/dev/hidraw7");
        keyboard = interface->keyboard;
        follow(*keyboard, clock);
        info = interface->info;
        backend.add(std::move(*interface));
        device = backend.open(info);
    }

    // Prepends the report id and returns the count the device reports as sent, 520 for a full
    // report.
    int set(std::uint8_t report_id, const Bytes& body) {
        Bytes report(body.size() + 1, report_id);
        std::copy(body.begin(), body.end(), report.begin() + 1);
        return device->send_feature_report(report);
    }
    // The read a host makes once the keyboard has had its time with the request.
    Bytes answer() {
        clock->advance(kRequestWait);
        return get();
    }
    // Reads report 6 without advancing time; a short answer such as the 17-byte identity shrinks
    // the buffer to its length, and a negative count gives an empty result.
    Bytes get() {
        Bytes buffer(kBody + 1, 0);
        buffer[0] = 0x06;
        const int count = device->get_feature_report(buffer);
        buffer.resize(static_cast<std::size_t>(std::max(count, 0)));
        return buffer;
    }
    // Fails the test if the keyboard rejects the option's name or value.
    void option(std::string_view name, int value) { ASSERT_TRUE(keyboard->set_option(name, value)) << name; }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    sim::SimBackend backend;
    std::shared_ptr<sim::SimKeyboard> keyboard;
    HidInterfaceInfo info;
    std::unique_ptr<HidDevice> device;
};

// --- The keyboard on its own ---------------------------------------------------

TEST(SimK1F75, FactoryNamesIdsAndDescriptors) {
    struct Case {
        const char* name;
        std::optional<std::uint16_t> pid;
        std::uint16_t expected_pid;
        const char* product;
        std::vector<std::uint8_t> feature_reports;  // each of 519 bytes
        std::size_t slots;
    };
    // Without an id, each model uses its own product id; a K1 on 0x010C reports the generic name.
    const Case cases[] = {
        {"f75", std::nullopt, 0x010C, "AULA F75", {6, 57, 60}, 122},
        {"f75-nomode", std::nullopt, 0x010C, "AULA F75", {6}, 122},
        {"k1", std::nullopt, 0x0294, "GravaStar Mercury K1", {6}, 126},
        {"k1", 0x010C, 0x010C, "USB Keyboard", {6}, 126},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.product);
        const auto interface = sim::make_sim_interface(c.name, c.pid, "/dev/hidraw7");
        ASSERT_TRUE(interface);
        EXPECT_EQ(interface->info.vendor_id, 0x258A);
        EXPECT_EQ(interface->info.product_id, c.expected_pid);
        EXPECT_EQ(interface->info.usage_page, 0xFF00);
        EXPECT_EQ(interface->info.product, std::string(c.product));
        EXPECT_EQ(classify_device(interface->info), DeviceProfile::K1F75);
        const auto collection = parse_report_descriptor(interface->descriptor, 0xFF00, interface->info.usage);
        ASSERT_TRUE(collection);
        // The descriptor must meet the K1F75 profile's report requirements and declare only
        // feature reports, each 519 bytes long.
        EXPECT_TRUE(required_reports(DeviceProfile::K1F75, *collection));
        EXPECT_TRUE(collection->input_reports.empty() && collection->output_reports.empty());
        std::vector<std::uint8_t> declared;
        for (const auto& report : collection->feature_reports) {
            declared.push_back(report.report_id);
            EXPECT_EQ(report_length(*collection, ReportKind::Feature, report.report_id), kBody);
        }
        EXPECT_EQ(declared, c.feature_reports);
        // Three bytes per slot give 366 LED bytes for the F75 and 378 for the K1.
        EXPECT_EQ(interface->keyboard->leds().size(), c.slots * 3);
    }
    // The K1 refuses 0x0295 and the F75 refuses 0x0294.
    EXPECT_FALSE(sim::make_sim_interface("k1", 0x0295, "/dev/hidraw7"));
    EXPECT_FALSE(sim::make_sim_interface("f75", 0x0294, "/dev/hidraw7"));
}

TEST(SimK1F75, IdentityAnswersInBothLengths) {
    struct Case {
        const char* name;
        int length;
        Bytes expected;
    };
    // The length option chooses between the 520-byte form with report id and the 17-byte form
    // without one.
    const Case cases[] = {
        {"f75", 519, with_report_id(identity_body(0x00, 0xCD, 519))},
        {"f75", 17, identity_body(0x00, 0xCD, 17)},
        {"k1", 519, with_report_id(identity_body(0x01, 0xB4, 519))},
        {"k1", 17, identity_body(0x01, 0xB4, 17)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.length));
        Board board(c.name);
        EXPECT_EQ(board.get(), kEmptyReport) << "nothing asked yet";
        board.option("identity-length", c.length);
        ASSERT_EQ(board.set(6, kIdentityRequest), 520);
        EXPECT_EQ(board.answer(), c.expected);
        EXPECT_EQ(board.get(), c.expected) << "the report keeps its answer";
        EXPECT_EQ(board.keyboard->refused_packets(), 0u);
    }
    // A request with a stray byte is no request.
    Board board("k1");
    // Byte 518 is the last body byte; a non-zero byte in the padding makes the request unknown, so
    // it is counted as refused and the report stays empty.
    ASSERT_EQ(board.set(6, with(kIdentityRequest, 518, 1)), 520);
    EXPECT_EQ(board.get(), kEmptyReport);
    EXPECT_EQ(board.keyboard->refused_packets(), 1u);
}

TEST(SimK1F75, ConfigurationAnswerWithBadTrailers) {
    Board board("f75");
    // Option 2 spoils the trailer of the first two configuration answers; the loop checks that the
    // third one is good.
    board.option("bad-trailer", 2);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(board.set(6, kConfigRequest), 520);
        const Bytes answer = board.answer();
        ASSERT_EQ(answer.size(), 520u) << i;
        EXPECT_EQ(Bytes(answer.begin(), answer.begin() + 8), Bytes({0x06, 0x84, 0x00, 0x00, 0x01, 0x00, 0x80, 0x00}));
        const bool good = i == 2;
        // Adding 1 skips the report id to reach the trailer at body bytes 133 and 134.
        EXPECT_EQ(answer[1 + 133], good ? 0x5A : 0x00) << i;
        EXPECT_EQ(answer[1 + 134], good ? 0xA5 : 0x00) << i;
    }
    // A 135-byte configuration answer comes back without a report id and ends right after the
    // trailer.
    board.option("config-length", 135);
    ASSERT_EQ(board.set(6, kConfigRequest), 520);
    const Bytes short_answer = board.answer();
    ASSERT_EQ(short_answer.size(), 135u);
    EXPECT_EQ(short_answer[0], 0x84);
    EXPECT_EQ(short_answer[133], 0x5A);
    EXPECT_EQ(short_answer[134], 0xA5);

    // A K1 knows no configuration request.
    Board k1("k1");
    // The identity answer goes first, so the refused configuration request has a held answer to
    // leave untouched.
    ASSERT_EQ(k1.set(6, kIdentityRequest), 520);
    ASSERT_EQ(k1.set(6, kConfigRequest), 520);
    EXPECT_EQ(k1.answer(), with_report_id(identity_body(0x01, 0xB4, kBody)))
        << "a refused request changes nothing, not even what the report holds";
    EXPECT_EQ(k1.keyboard->refused_packets(), 1u);
    EXPECT_EQ(k1.keyboard->last_refusal(), "unknown request");
    // The configuration options exist only on the F75, so the K1 rejects them.
    EXPECT_FALSE(k1.keyboard->set_option("bad-trailer", 1));
    EXPECT_FALSE(k1.keyboard->set_option("config-length", 135));
}

// Keyboards whose first frame opens software lighting: every byte of their slots
// reaches the LEDs, and a frame with anything past them is refused whole.
TEST(SimK1F75, FramesFillTheirSlotsAndNothingPast) {
    struct Case {
        const char* name;
        std::size_t slots;
        std::size_t end;  // first body byte that must be zero
    };
    // f75-nomode takes frames without mode reports, like the K1, so both run the same checks.
    for (const auto& c : {Case{"k1", 126, 385}, Case{"f75-nomode", 122, 373}}) {
        SCOPED_TRACE(c.name);
        Board board(c.name);
        const Bytes own = board.keyboard->leds();
        // Before any frame, the keyboard shows its own effect.
        EXPECT_FALSE(board.keyboard->software_lighting());

        Bytes first = colours(c.slots, 1);
        first.back() = 0xEE;  // the last byte of the slots, just before the zeros
        ASSERT_EQ(board.set(6, frame_report(first)), 520);
        EXPECT_TRUE(board.keyboard->software_lighting());
        EXPECT_EQ(board.keyboard->leds(), first);

        // Three refusals: a non-zero byte at the first padding position, one at the last body
        // byte, and a changed header byte; none of them reaches the LEDs.
        ASSERT_EQ(board.set(6, with(frame_report(colours(c.slots, 2)), c.end, 0x01)), 520);
        ASSERT_EQ(board.set(6, with(frame_report(colours(c.slots, 2)), 518, 0x01)), 520);
        ASSERT_EQ(board.set(6, with(frame_report(colours(c.slots, 2)), 5, 0x7E)), 520);  // header byte 5 is 7A
        EXPECT_EQ(board.keyboard->refused_packets(), 3u);
        EXPECT_EQ(board.keyboard->leds(), first);

        // Without software lighting the keyboard shows its own effect again.
        board.keyboard->faults().unplugged = true;
        // Unplugging drops software lighting, so the keyboard's own effect shows, and lighting
        // stays off after replugging.
        EXPECT_EQ(board.keyboard->leds(), own);
        board.keyboard->faults().unplugged = false;
        EXPECT_FALSE(board.keyboard->software_lighting());
    }
    // The K1's frame is longer than the F75's: bytes 373-384 carry its last slots.
    Board f75("f75-nomode");
    // A 126-slot frame fills body bytes up to 384, past the F75's end at 373, so the F75 refuses
    // it.
    ASSERT_EQ(f75.set(6, frame_report(colours(126, 3))), 520);
    EXPECT_EQ(f75.keyboard->refused_packets(), 1u);
}

// The K1 takes a frame at most every 50 ms; one sooner is refused and changes nothing.
// The F75 has no such limit.
TEST(SimK1F75, TheK1TakesAFrameEveryFiftyMilliseconds) {
    Board k1("k1");
    const Bytes first = colours(126, 1), second = colours(126, 2);
    ASSERT_EQ(k1.set(6, frame_report(first)), 520);
    // 49 ms is one short of the limit; after 1 ms more the same frame is taken, so the gap counts
    // from the last frame accepted, not the last one refused.
    k1.clock->advance(49ms);
    ASSERT_EQ(k1.set(6, frame_report(second)), 520);
    EXPECT_EQ(k1.keyboard->refused_packets(), 1u);
    EXPECT_EQ(k1.keyboard->last_refusal(), "frame less than 50 ms after the one before");
    EXPECT_EQ(k1.keyboard->leds(), first);
    k1.clock->advance(1ms);
    ASSERT_EQ(k1.set(6, frame_report(second)), 520);
    EXPECT_EQ(k1.keyboard->leds(), second);
    EXPECT_EQ(k1.keyboard->refused_packets(), 1u);

    Board f75("f75-nomode");
    // The F75 takes frames back to back with no clock advance.
    ASSERT_EQ(f75.set(6, frame_report(colours(122, 1))), 520);
    ASSERT_EQ(f75.set(6, frame_report(colours(122, 2))), 520);
    EXPECT_EQ(f75.keyboard->leds(), colours(122, 2));
    EXPECT_EQ(f75.keyboard->refused_packets(), 0u);
}

TEST(SimK1F75, ModeReportsSwitchTheF75sSoftwareLighting) {
    Board board("f75");
    const Bytes own = board.keyboard->leds();
    const Bytes frame_colours = colours(122, 5);

    // A frame is kept, but shows only in software lighting.
    ASSERT_EQ(board.set(6, frame_report(frame_colours)), 520);
    EXPECT_FALSE(board.keyboard->software_lighting());
    EXPECT_EQ(board.keyboard->leds(), own);

    // The three enter steps in order, each at least 5 ms after the one before; out of
    // order or too soon, a step is refused and the steps taken so far stand.
    struct Step {
        std::uint8_t id;
        Bytes body;
        std::chrono::milliseconds after;
        const char* refusal;  // none: taken
    };
    // Trace: mode_b first and mode_a(1) first are out of order, and mode_a(0) starts the sequence.
    // mode_b after 4 ms is too soon; 1 ms more (5 ms from step 1) is taken. mode_a(1) after 4 ms
    // is too soon, and only the 1 ms added after the loop lets it through. That makes 4 refusals.
    const Step steps[] = {
        {60, mode_b(1), 5ms, "enter step 2 out of order"},
        {57, mode_a(1), 5ms, "enter step 3 out of order"},
        {57, mode_a(0), 5ms, nullptr},
        {60, mode_b(1), 4ms, "enter step 2 less than 5 ms after the one before"},
        {60, mode_b(1), 1ms, nullptr},
        {57, mode_a(1), 4ms, "enter step 3 less than 5 ms after the one before"},
    };
    for (const auto& step : steps) {
        // Refusals are counted before each step, so each step is checked on its own.
        const auto refused = board.keyboard->refused_packets();
        board.clock->advance(step.after);
        ASSERT_EQ(board.set(step.id, step.body), 520);
        EXPECT_EQ(board.keyboard->refused_packets(), refused + (step.refusal ? 1 : 0)) << int(step.id);
        if (step.refusal) {
            EXPECT_EQ(board.keyboard->last_refusal(), step.refusal);
        }
    }
    board.clock->advance(1ms);
    ASSERT_EQ(board.set(57, mode_a(1)), 520);
    EXPECT_EQ(board.keyboard->refused_packets(), 4u);
    EXPECT_TRUE(board.keyboard->software_lighting());
    // A frame sent before entering shows as soon as the last step lands.
    EXPECT_EQ(board.keyboard->leds(), frame_colours);

    // Six mode reports, all refused: wrong values, stray bytes, and each body sent under the other
    // report's id; 4 + 6 = 10 refusals, and lighting stays on.
    for (const auto& [id, body] : {std::pair{57, mode_a(2)}, std::pair{57, with(mode_a(1), 5, 1)},
                                   std::pair{60, mode_b(2)}, std::pair{60, with(mode_b(0), 3, 1)},
                                   std::pair{57, mode_b(0)}, std::pair{60, mode_a(0)}}) {
        ASSERT_EQ(board.set(static_cast<std::uint8_t>(id), body), 520);
    }
    EXPECT_EQ(board.keyboard->refused_packets(), 10u);
    EXPECT_TRUE(board.keyboard->software_lighting());

    // A single mode_b(0) on report 60 leaves software lighting.
    ASSERT_EQ(board.set(60, mode_b(0)), 520);
    EXPECT_FALSE(board.keyboard->software_lighting());
    EXPECT_EQ(board.keyboard->leds(), own);

    // Keyboards without the mode reports take neither.
    for (const char* name : {"f75-nomode", "k1"}) {
        Board other(name);
        ASSERT_EQ(other.set(57, mode_a(0)), 520);
        ASSERT_EQ(other.set(60, mode_b(1)), 520);
        EXPECT_EQ(other.keyboard->refused_packets(), 2u) << name;
        EXPECT_FALSE(other.keyboard->software_lighting()) << name;
    }
}

TEST(SimK1F75, AnswerKnobs) {
    const Bytes k1_answer = with_report_id(identity_body(0x01, 0xB4, 519));
    Board board("k1");
    board.option("answer-from", 3);
    // With answer-from 3, the first two requests go unanswered, so the report reads empty until
    // the third.
    for (int request = 1; request <= 3; ++request) {
        ASSERT_EQ(board.set(6, kIdentityRequest), 520);
        EXPECT_EQ(board.answer(), request < 3 ? kEmptyReport : k1_answer) << request;
    }

    // The silent option also shows up as a fault flag.
    board.option("silent", 1);
    EXPECT_TRUE(board.keyboard->faults().silent);
    ASSERT_EQ(board.set(6, kIdentityRequest), 520);
    EXPECT_EQ(board.answer(), kEmptyReport);
    board.option("silent", 0);

    // An answer lands 30 ms after its request, also after a later request went out.
    board.option("late-ms", 30);
    ASSERT_EQ(board.set(6, kIdentityRequest), 520);
    // 20 ms in, the answer due at 30 ms has not landed yet.
    board.clock->advance(20ms);
    EXPECT_EQ(board.get(), kEmptyReport);
    ASSERT_EQ(board.set(6, kIdentityRequest), 520);
    // 40 ms after the first request its answer has landed, even though a second request went out
    // in between.
    board.clock->advance(20ms);
    EXPECT_EQ(board.get(), k1_answer);
    board.clock->advance(10ms);  // the second request's answer lands too, before the next request
    board.option("late-ms", 0);

    // Signature 2 gives variant 2 with a zero mark; signature 0 makes a K1 answer with the F75's
    // signature.
    board.option("signature", 2);
    ASSERT_EQ(board.set(6, kIdentityRequest), 520);
    EXPECT_EQ(board.answer(), with_report_id(identity_body(0x02, 0x00, 519)));
    board.option("signature", 0);
    ASSERT_EQ(board.set(6, kIdentityRequest), 520);
    EXPECT_EQ(board.answer(), with_report_id(identity_body(0x00, 0xCD, 519)));

    // Rejected: answer-from 0, silent 2, late-ms of -1 or 10001, identity length 18, signature 3,
    // and the name bad-trailers.
    for (const auto& [name, value] : {std::pair{"answer-from", 0}, std::pair{"silent", 2}, std::pair{"late-ms", -1},
                                      std::pair{"late-ms", 10001}, std::pair{"identity-length", 18},
                                      std::pair{"signature", 3}, std::pair{"bad-trailers", 1}}) {
        EXPECT_FALSE(board.keyboard->set_option(name, value)) << name << " " << value;
    }
    // Setting options refuses no packets.
    EXPECT_EQ(board.keyboard->refused_packets(), 0u);
}

// --- Sessions of the core on the keyboard -------------------------------------

std::string last_event(std::uint64_t session) {
    // The exact event line expected when a session ends on a disconnect.
    return "event {\"session\":" + std::to_string(session) +
           ",\"reportId\":0,\"data\":[],\"disconnected\":true,\"error\":null}";
}

// A keyboard's interface in a simulated backend, sessions on a manual clock.
struct Core {
    // keyboard and path are taken before the interface is moved into the backend.
    explicit Core(sim::SimInterface interface) : keyboard(interface.keyboard), path(interface.info.path) {
        follow(*keyboard, clock);
        backend->add(std::move(interface));
        environment.backend = backend;
        environment.events = std::make_shared<testing::RecordingSink>(journal);
        environment.clock = clock;
    }
    explicit Core(std::string_view name, std::optional<std::uint16_t> pid = std::nullopt)
        : Core(*sim::make_sim_interface(name, pid, "/dev/hidraw5")) {}

    // Opens by the device id derived from the path; this runs the identity probe against the
    // keyboard.
    HidResult<std::uint64_t> open() { return open_session(state, environment, device_id_for_path(path)); }
    void option(std::string_view name, int value) { ASSERT_TRUE(keyboard->set_option(name, value)) << name; }
    // Identity and configuration requests that reached the keyboard.
    int requests() const {
        int count = 0;
        for (const auto& entry : keyboard->wire_log()) {
            // Counts only feature sets whose command byte, after the report id, is an identity or
            // configuration request.
            count += entry.kind == sim::WireKind::FeatureSet && entry.bytes.size() > 1 &&
                     (entry.bytes[1] == 0x82 || entry.bytes[1] == 0x84);
        }
        return count;
    }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<testing::Journal> journal = std::make_shared<testing::Journal>();
    std::shared_ptr<sim::SimBackend> backend = std::make_shared<sim::SimBackend>();
    std::shared_ptr<sim::SimKeyboard> keyboard;
    std::string path;
    SessionEnvironment environment;
    HidState state;
};

// An F75 under the generic name on the F75's product id, where only its answer
// tells it from a K1.
sim::SimInterface generic_f75() {
    auto interface = *sim::make_sim_interface("f75", std::nullopt, "/dev/hidraw5");
    interface.info.product = "USB Keyboard";
    return interface;
}

TEST(K1F75Session, ProbeTellsF75FromK1OnTheSharedProductId) {
    // All four combinations of model and answer length share product id 0x010C, so only the answer
    // tells them apart.
    for (const bool f75 : {true, false}) {
        for (const int length : {519, 17}) {
            SCOPED_TRACE(std::string(f75 ? "F75 " : "K1 ") + std::to_string(length));
            Core core(f75 ? generic_f75() : *sim::make_sim_interface("k1", 0x010C, "/dev/hidraw5"));
            ASSERT_EQ(core.backend->interfaces()[0].info.product_id, 0x010C);
            core.option("identity-length", length);
            const auto session = core.open();
            ASSERT_TRUE(session) << to_string(session.error());
            // One request each, because the first answer identifies the model.
            EXPECT_EQ(core.requests(), 1);

            // Only an F75 may ask for its configuration; only a K1 takes a frame
            // without one, in its own 126-slot layout.
            const auto configuration = queue_write(core.state, *session, 6, true, kConfigRequest);
            const auto k1_frame = queue_write(core.state, *session, 6, true, frame_report(colours(126, 7)));
            if (f75) {
                EXPECT_TRUE(configuration);
                ASSERT_FALSE(k1_frame);
                EXPECT_EQ(k1_frame.error(), HidError::CommandNotAllowed);
            } else {
                ASSERT_FALSE(configuration);
                EXPECT_EQ(configuration.error(), HidError::CommandNotAllowed);
                EXPECT_TRUE(k1_frame);
                EXPECT_EQ(core.keyboard->leds(), colours(126, 7));
            }
            // Each case closes its session before the next Core is built.
            ASSERT_TRUE(close_session_blocking(core.state, *session));
        }
    }
}

TEST(K1F75Session, KnobsAtOpen) {
    struct Case {
        const char* what;
        std::string_view name;
        std::optional<std::uint16_t> pid;
        std::vector<std::pair<std::string_view, int>> options;
        std::optional<HidError> error;
        int requests;
        bool configured = false;  // opened as an F75 whose configuration was read
    };
    const auto unsupported = HidError::ProtocolUnsupported;
    // Request counts trace the probe's schedule: up to three identity requests with a wait before
    // each read, then one configuration request for an F75. An answer 30 ms late shows at the
    // second read, 50 ms at the third, and 70 ms misses all three. A K1 named as such is refused
    // on an F75 signature, but a generic K1 passes as an F75.
    const Case cases[] = {
        {"K1 answering the third request", "k1", {}, {{"answer-from", 3}}, {}, 3},
        {"K1 answering the fourth request", "k1", {}, {{"answer-from", 4}}, unsupported, 3},
        {"silent K1", "k1", {}, {{"silent", 1}}, unsupported, 3},
        {"K1 late by one wait", "k1", {}, {{"late-ms", 30}}, {}, 2},
        {"K1 late by two waits", "k1", {}, {{"late-ms", 50}}, {}, 3},
        {"K1 later than the third read", "k1", {}, {{"late-ms", 70}}, unsupported, 3},
        {"K1 answering as an F75", "k1", {}, {{"signature", 0}}, unsupported, 1},
        {"generic K1 answering as an F75", "k1", 0x010C, {{"signature", 0}}, {}, 1},
        {"K1 with an unknown signature", "k1", 0x010C, {{"signature", 2}}, unsupported, 3},
        {"F75 answering as a K1", "f75", {}, {{"signature", 1}}, unsupported, 1},
        {"F75 with a short identity", "f75", {}, {{"identity-length", 17}}, {}, 1},
        {"F75 answering only its configuration", "f75", {}, {{"answer-from", 4}}, {}, 4, true},
        {"F75 answering a short configuration", "f75", {}, {{"answer-from", 4}, {"config-length", 135}}, {}, 4, true},
        {"F75 whose configuration has a bad trailer", "f75", {}, {{"answer-from", 4}, {"bad-trailer", 1}},
         unsupported, 4},
        {"silent F75", "f75", {}, {{"silent", 1}}, unsupported, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Core core(c.name, c.pid);
        // Options are set before open, so the probe meets them on its first request.
        for (const auto& [name, value] : c.options) core.option(name, value);
        const auto session = core.open();
        EXPECT_EQ(core.requests(), c.requests);
        if (c.error) {
            ASSERT_FALSE(session);
            EXPECT_EQ(session.error(), *c.error);
            // A refused open leaves no device open in the backend.
            EXPECT_EQ(core.backend->open_devices(), 0);
            continue;
        }
        ASSERT_TRUE(session) << to_string(session.error());
        // Frames are allowed only for an F75 whose configuration was read at open, so this write
        // checks that the probe's state carried over into the session.
        if (c.configured) {
            EXPECT_TRUE(queue_write(core.state, *session, 6, true, frame_report(colours(122, 9))));
        }
        ASSERT_TRUE(close_session_blocking(core.state, *session));
    }
}

TEST(K1F75Session, F75FrameShowsAfterItsConfigurationAndModeReports) {
    Core core("f75");
    // The first configuration answer gets a bad trailer and the second a good one.
    core.option("bad-trailer", 1);
    const Bytes own = core.keyboard->leds();
    const auto session = core.open();
    ASSERT_TRUE(session);
    const auto configure = [&] {
        EXPECT_TRUE(queue_write(core.state, *session, 6, true, kConfigRequest));
        core.clock->advance(kRequestWait);
        const auto answer = queue_read_feature(core.state, *session, 6);
        EXPECT_TRUE(answer);
        // Returns the second trailer byte, which is 0xA5 when the answer is good.
        return answer ? answer->at(1 + 134) : 0;
    };
    const Bytes frame_colours = colours(122, 11);
    EXPECT_EQ(configure(), 0x00);  // a bad trailer: frames stay closed
    EXPECT_EQ(queue_write(core.state, *session, 6, true, frame_report(frame_colours)).error(),
              HidError::CommandNotAllowed);
    // Once a good configuration has been read, frames are allowed for the session.
    EXPECT_EQ(configure(), 0xA5);

    // The three mode steps, with the 5 ms gaps the keyboard requires.
    ASSERT_TRUE(queue_write(core.state, *session, 57, true, mode_a(0)));
    core.clock->advance(5ms);
    ASSERT_TRUE(queue_write(core.state, *session, 60, true, mode_b(1)));
    core.clock->advance(5ms);
    ASSERT_TRUE(queue_write(core.state, *session, 57, true, mode_a(1)));
    ASSERT_TRUE(queue_write(core.state, *session, 6, true, frame_report(frame_colours)));
    EXPECT_TRUE(core.keyboard->software_lighting());
    EXPECT_EQ(core.keyboard->leds(), frame_colours);

    // The session ends in software lighting: the core gives the lighting back.
    ASSERT_TRUE(close_session_blocking(core.state, *session));
    EXPECT_FALSE(core.keyboard->software_lighting());
    EXPECT_EQ(core.keyboard->leds(), own);
    const auto log = core.keyboard->wire_log();
    // On close the core sends report 60 with mode_b(0)'s body, the step that leaves software
    // lighting.
    Bytes release(520, 0);
    release[0] = 0x3C;
    release[1] = 0x20;
    EXPECT_EQ(log.back().bytes, release);
    // No refusals, including for the release sent at close.
    EXPECT_EQ(core.keyboard->refused_packets(), 0u);
}

// The K1 gets nothing when the session ends: it keeps the last colours.
TEST(K1F75Session, K1FrameShowsAndStaysAfterTheSession) {
    Core core("k1");
    const auto session = core.open();
    ASSERT_TRUE(session);
    const Bytes frame_colours = colours(126, 13);
    ASSERT_TRUE(queue_write(core.state, *session, 6, true, frame_report(frame_colours)));
    EXPECT_EQ(core.keyboard->leds(), frame_colours);
    ASSERT_TRUE(close_session_blocking(core.state, *session));
    // The last wire entry is the frame itself, so nothing was sent at close.
    EXPECT_EQ(core.keyboard->wire_log().back().bytes, with_report_id(frame_report(frame_colours)));
    // Software lighting stays on for the K1 after the session.
    EXPECT_TRUE(core.keyboard->software_lighting());
    EXPECT_EQ(core.keyboard->leds(), frame_colours);
}

// A feature-report keyboard is never polled: the unplug shows at the next frame,
// whose failure ends the session.
TEST(K1F75Session, UnplugEndsTheSessionAtTheNextTransfer) {
    for (const char* name : {"k1", "f75-nomode"}) {
        SCOPED_TRACE(name);
        Core core(name);
        // The own effect is captured first, to compare with what shows after the unplug.
        const Bytes own = core.keyboard->leds();
        const auto session = core.open();
        ASSERT_TRUE(session);
        const std::size_t slots = std::string_view(name) == "k1" ? 126 : 122;
        // The F75 needs its configuration read before a frame is allowed.
        if (slots == 122) {
            ASSERT_TRUE(queue_write(core.state, *session, 6, true, kConfigRequest));
            core.clock->advance(kRequestWait);
            ASSERT_TRUE(queue_read_feature(core.state, *session, 6));
        }
        ASSERT_TRUE(queue_write(core.state, *session, 6, true, frame_report(colours(slots, 1))));
        EXPECT_TRUE(core.keyboard->software_lighting());

        core.keyboard->faults().unplugged = true;
        // The next write meets the unplugged device and fails with Io, since nothing polled the
        // device before it.
        const auto failed = queue_write(core.state, *session, 6, true, frame_report(colours(slots, 2)));
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error(), HidError::Io);
        // The session reports its end as a disconnected event.
        EXPECT_TRUE(core.journal->wait_for(last_event(*session)));
        // The session closes its device last; after that no command reaches it.
        const auto deadline = std::chrono::steady_clock::now() + 3s;
        while (core.backend->open_devices() != 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
        EXPECT_EQ(core.backend->open_devices(), 0);
        // Once closed, writes fail at the queue and never reach the device.
        EXPECT_EQ(queue_write(core.state, *session, 6, true, frame_report(colours(slots, 3))).error(),
                  HidError::QueueUnavailable);
        // The unplug already dropped software lighting, so the keyboard's own effect shows.
        EXPECT_EQ(core.keyboard->leds(), own);
        (void)close_session_blocking(core.state, *session);
    }
}

}  // namespace
}  // namespace corvessa
