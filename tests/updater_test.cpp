// The updater end to end against a loopback HTTPS server with a throwaway certificate,
// and packages signed with throwaway keys by Debian's own minisign, which checks our
// verifier independently: both signature forms, every refusal, and the binary swap.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell/updater_operations.h"
#include "support/release_keys.h"
#include "support/tls_test_server.h"
#include "updater/updater.h"

namespace corvessa {
namespace {

namespace fs = std::filesystem;
using test::TestResponse;
using test::TestWebServer;

using test::base64;
using test::read_file;
using test::write_file;

class UpdaterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        keys_ = new test::ReleaseKeys();
        folder_ = new fs::path(keys_->folder());
        https_ = new TestWebServer(keys_->certificate_file().string(), keys_->key_file().string());
        plain_ = new TestWebServer();
    }
    static void TearDownTestSuite() {
        delete https_;
        delete plain_;
        delete folder_;
        delete keys_;
    }

    static std::string sign(const std::string& bytes, const std::string& trusted_comment, bool legacy = false,
                            const std::string& key = "good") {
        return keys_->sign(bytes, trusted_comment, legacy, key);
    }

    static std::string feed(const std::string& version, const std::string& url, const std::string& signature) {
        return R"({"version":")" + version + R"(","notes":"Faster frames.\nFewer bugs.","platforms":{"linux-x86_64":{"url":")" +
               url + R"(","signature":")" + signature + R"("}}})";
    }

    UpdaterConfig config(const std::string& feed_path = "/latest.json") const {
        UpdaterConfig c;
        c.feed_url = https_->url(feed_path);
        c.public_key = keys_->public_key();
        c.extra_ca_file = keys_->certificate_file().string();
        c.running_version = "0.1.8";
        c.private_parent = *folder_;
        c.check_timeout = std::chrono::seconds(10);
        c.install_reports_only = true;  // as the devhost's; the install tests name a binary
        return c;
    }

    // Publishes `package` at /pkg with the feed at /latest.json.
    void publish(const std::string& version, const std::string& package, const std::string& signature) {
        https_->set("/pkg", {200, {}, package});
        https_->set("/latest.json", {200, {}, feed(version, https_->url("/pkg"), signature)});
    }

    static test::ReleaseKeys* keys_;
    static fs::path* folder_;
    static TestWebServer* https_;
    static TestWebServer* plain_;
    const std::string package_ = "\x7f" "ELF the new program " + std::string(70000, 'x');
};

test::ReleaseKeys* UpdaterTest::keys_ = nullptr;
fs::path* UpdaterTest::folder_ = nullptr;
TestWebServer* UpdaterTest::https_ = nullptr;
TestWebServer* UpdaterTest::plain_ = nullptr;

std::string failure_text(const UpdateFailure& failure) {
    const char* steps[] = {"check", "download", "install"};
    return std::string(steps[static_cast<int>(failure.step)]) + ": " + failure.detail;
}

TEST_F(UpdaterTest, AcceptsAGoodPackageInBothSignatureForms) {
    for (const bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "Ed (pure)" : "ED (prehashed)");
        publish("0.2.0", package_,
                sign(package_, "timestamp:1 file:corvessa version:0.2.0 platform:linux-x86_64", legacy));
        Updater updater(config());
        const auto offer = updater.check();
        ASSERT_TRUE(offer) << failure_text(offer.error());
        ASSERT_TRUE(*offer);
        EXPECT_EQ((*offer)->version, "0.2.0");
        EXPECT_EQ((*offer)->notes, "Faster frames.\nFewer bugs.");

        std::vector<DownloadProgress> progress;
        const auto done = updater.download([&](const DownloadProgress& p) { progress.push_back(p); });
        ASSERT_TRUE(done) << failure_text(done.error());
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.front().kind, DownloadProgress::Kind::Started);
        EXPECT_EQ(progress.front().content_length, package_.size());
        std::uint64_t received = 0;
        for (std::size_t i = 1; i < progress.size(); ++i) {
            EXPECT_EQ(progress[i].kind, DownloadProgress::Kind::Progress);
            received += progress[i].chunk_length;
        }
        EXPECT_EQ(received, package_.size());
    }
}

TEST_F(UpdaterTest, DownloadsIntoAPrivateFileAndKeepsNoNameOnceVerified) {
    publish("0.2.0", package_, sign(package_, "version:0.2.0 platform:linux-x86_64"));
    Updater updater(config());
    ASSERT_TRUE(updater.check());
    const auto private_folders = [] {
        std::vector<fs::path> folders;
        for (const auto& entry : fs::directory_iterator(*folder_)) {
            if (entry.path().filename().string().starts_with("corvessa-update-")) folders.push_back(entry.path());
        }
        return folders;
    };
    struct stat folder_state {}, file_state {};
    bool looked = false;
    ASSERT_TRUE(updater.download([&](const DownloadProgress& progress) {
        if (looked || progress.kind != DownloadProgress::Kind::Progress) return;
        looked = true;
        const auto folders = private_folders();
        ASSERT_EQ(folders.size(), 1u);
        ASSERT_EQ(::stat(folders[0].c_str(), &folder_state), 0);
        ASSERT_EQ(::stat((folders[0] / "package").c_str(), &file_state), 0);
    }));
    ASSERT_TRUE(looked);
    EXPECT_EQ(folder_state.st_mode & 07777, 0700u);
    EXPECT_EQ(file_state.st_mode & 07777, 0600u);
    // Verified: only the open file remains, which nothing else can reach or change.
    EXPECT_TRUE(private_folders().empty());
}

// Each refusal: what is published, and the step and reason it is refused with. "no update"
// cases are answered by a check that finds nothing (null), never by an offer.
TEST_F(UpdaterTest, RefusalTable) {
    const std::string good_comment = "timestamp:1 file:corvessa version:0.2.0 platform:linux-x86_64";
    const std::string good_signature = sign(package_, good_comment);
    // The same signature file with its trusted comment changed after signing.
    std::string tampered_file = read_file(keys_->last_signature_file());
    tampered_file.replace(tampered_file.find("version:0.2.0"), 13, "version:0.9.0");
    std::string tampered_package = package_;
    tampered_package[100] ^= 1;

    struct Case {
        std::string name;
        std::function<void(UpdaterConfig&)> arrange;
        std::string expected;  // "none": the check finds no update
    };
    const std::vector<Case> cases = {
        {"plain HTTP feed",
         [&](UpdaterConfig& c) {
             plain_->set("/latest.json", {200, {}, feed("0.2.0", https_->url("/pkg"), good_signature)});
             c.feed_url = plain_->url("/latest.json");
         },
         "check: only https addresses are allowed"},
        {"feed redirected to HTTP",
         [&](UpdaterConfig& c) {
             plain_->set("/latest.json", {200, {}, feed("0.2.0", https_->url("/pkg"), good_signature)});
             https_->set("/moved.json", {302, {{"Location", plain_->url("/latest.json")}}, ""});
             c.feed_url = https_->url("/moved.json");
         },
         "check: only https addresses are allowed, redirects included"},
        {"plain HTTP package",
         [&](UpdaterConfig&) { https_->set("/latest.json", {200, {}, feed("0.2.0", plain_->url("/pkg"), good_signature)}); },
         "check: the package address is not https"},
        {"package redirected to HTTP",
         [&](UpdaterConfig&) {
             plain_->set("/pkg", {200, {}, package_});
             https_->set("/pkg", {302, {{"Location", plain_->url("/pkg")}}, ""});
         },
         "download: only https addresses are allowed, redirects included"},
        {"untrusted certificate", [&](UpdaterConfig& c) { c.extra_ca_file.clear(); },
         "check: the server's certificate could not be verified"},
        {"feed over 1 MiB, announced",
         [&](UpdaterConfig&) { https_->set("/latest.json", {200, {}, std::string(kMaxFeedBytes + 1, ' ')}); },
         "check: the response is larger than 1048576 bytes"},
        {"feed over 1 MiB, unannounced",
         [&](UpdaterConfig&) { https_->set("/latest.json", {200, {}, std::string(kMaxFeedBytes + 1, ' '), ""}); },
         "check: the response is larger than 1048576 bytes"},
        {"package over 256 MiB, announced",
         [&](UpdaterConfig&) { https_->set("/pkg", {200, {}, package_, std::to_string(kMaxPackageBytes + 1)}); },
         "download: the response is larger than 268435456 bytes"},
        {"package over the cap while reading",
         [&](UpdaterConfig& c) {
             c.max_package_bytes = package_.size() - 1;
             https_->set("/pkg", {200, {}, package_, ""});
         },
         "download: the response is larger than " + std::to_string(package_.size() - 1) + " bytes"},
        {"bad signature (of other bytes)",
         [&](UpdaterConfig&) { publish("0.2.0", package_, sign("other bytes", good_comment)); },
         "download: the package's signature is invalid"},
        {"bad signature (pure form, of other bytes)",
         [&](UpdaterConfig&) { publish("0.2.0", package_, sign("other bytes", good_comment, true)); },
         "download: the package's signature is invalid"},
        {"wrong key id",
         [&](UpdaterConfig&) { publish("0.2.0", package_, sign(package_, good_comment, false, "other")); },
         "download: the signature was made with another key"},
        {"tampered package", [&](UpdaterConfig&) { https_->set("/pkg", {200, {}, tampered_package}); },
         "download: the package's signature is invalid"},
        {"tampered trusted comment",
         [&](UpdaterConfig&) { publish("0.9.0", package_, base64(tampered_file)); },
         "download: the trusted comment's signature is invalid"},
        {"older version",
         [&](UpdaterConfig&) { publish("0.1.7", package_, sign(package_, "version:0.1.7 platform:linux-x86_64")); },
         "none"},
        {"equal version",
         [&](UpdaterConfig&) { publish("0.1.8", package_, sign(package_, "version:0.1.8 platform:linux-x86_64")); },
         "none"},
        {"equal version with build data",
         [&](UpdaterConfig&) {
             publish("0.1.8+2", package_, sign(package_, "version:0.1.8+2 platform:linux-x86_64"));
         },
         "none"},
        {"unsigned package",
         [&](UpdaterConfig&) {
             https_->set("/latest.json", {200, {}, R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":")" +
                                                        https_->url("/pkg") + R"("}}})"});
         },
         "check: the package is not signed"},
        {"signature not a minisign file", [&](UpdaterConfig&) { publish("0.2.0", package_, base64("hello")); },
         "download: the signature is not a minisign signature file"},
        {"feed and comment name other versions",
         [&](UpdaterConfig&) {
             publish("0.2.0", package_, sign(package_, "timestamp:1 version:0.3.0 platform:linux-x86_64"));
         },
         "download: the signed comment does not name version 0.2.0"},
        {"comment without a version",
         [&](UpdaterConfig&) {
             publish("0.2.0", package_, sign(package_, "timestamp:1 file:corvessa platform:linux-x86_64"));
         },
         "download: the signed comment does not name version 0.2.0"},
        {"signed for another platform",
         [&](UpdaterConfig&) { publish("0.2.0", package_, sign(package_, "version:0.2.0 platform:linux-aarch64")); },
         "download: the signed comment does not name platform linux-x86_64"},
        {"signed for no platform",
         [&](UpdaterConfig&) { publish("0.2.0", package_, sign(package_, "timestamp:1 file:corvessa version:0.2.0")); },
         "download: the signed comment does not name platform linux-x86_64"},
        {"signed for two platforms",
         [&](UpdaterConfig&) {
             publish("0.2.0", package_, sign(package_, "version:0.2.0 platform:linux-aarch64 platform:linux-x86_64"));
         },
         "download: the signed comment does not name platform linux-x86_64"},
        {"NUL in the feed address",
         [&](UpdaterConfig& c) { c.feed_url = https_->url("/latest.json") + std::string(1, '\0') + ".evil"; },
         "check: the address is malformed"},
        {"feed not found", [&](UpdaterConfig&) { https_->set("/latest.json", {404, {}, "{}"}); },
         "check: the server answered with an error status"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        publish("0.2.0", package_, good_signature);  // the good release, which each case spoils
        UpdaterConfig c = config();
        test.arrange(c);
        Updater updater(c);
        const auto asked_before = https_->requests().size();
        std::string answer;
        if (const auto offer = updater.check(); !offer) {
            answer = failure_text(offer.error());
        } else if (!*offer) {
            answer = "none";
        } else if (const auto done = updater.download({}); !done) {
            answer = failure_text(done.error());
            // Nothing that failed its checks can be installed.
            const auto install = updater.install();
            ASSERT_FALSE(install);
            EXPECT_EQ(install.error().step, UpdateFailure::Step::Install);
        } else {
            answer = "ready";
        }
        EXPECT_EQ(answer, test.expected);
        RecordProperty(test.name, answer);
        // A signature that binds another release is refused before the package is asked for.
        if (test.expected.find("signed comment") != std::string::npos) {
            const auto asked = https_->requests();
            EXPECT_EQ(std::count(asked.begin() + asked_before, asked.end(), "/pkg"), 0);
        }
        // A refused download leaves nothing on disk.
        for (const auto& entry : fs::directory_iterator(*folder_)) {
            EXPECT_FALSE(entry.path().filename().string().starts_with("corvessa-update-")) << entry.path();
        }
    }
}

class InstallTest : public UpdaterTest {
protected:
    void SetUp() override {
        install_dir_ = *folder_ / ("app-" + std::to_string(::getpid()));
        fs::create_directories(install_dir_);
        write_file(install_dir_ / "corvessa", "the old program");
        fs::permissions(install_dir_ / "corvessa", fs::perms(0755));
        publish("0.2.0", package_, sign(package_, "version:0.2.0 platform:linux-x86_64"));
    }
    void TearDown() override {
        ::chown(install_dir_.c_str(), ::geteuid(), ::getegid());
        fs::permissions(install_dir_, fs::perms(0755));
        fs::remove_all(install_dir_);
    }
    fs::path install_dir_;
};

TEST_F(InstallTest, SwapsTheUsersOwnCopyAtomically) {
    UpdaterConfig c = config();
    c.install_reports_only = false;
    c.install_target = install_dir_ / "corvessa";
    Updater updater(c);
    ASSERT_TRUE(updater.check());
    ASSERT_TRUE(updater.download({}));
    const auto report = updater.install();
    ASSERT_TRUE(report) << failure_text(report.error());
    EXPECT_TRUE(report->replaced);
    EXPECT_EQ(report->version, "0.2.0");
    EXPECT_EQ(read_file(install_dir_ / "corvessa"), package_);
    EXPECT_EQ(fs::status(install_dir_ / "corvessa").permissions(), fs::perms(0755));
    // Only the program is left in its folder: no temporary file stays behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(install_dir_), fs::directory_iterator()), 1);
    // What was installed is gone from the updater: a second install has nothing to install.
    EXPECT_FALSE(updater.install());
}

TEST_F(InstallTest, RefusesAFolderThatIsNotTheUsers) {
    // Root may write anywhere, so the folder is given to another user; anyone else loses
    // the write right to it.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(install_dir_.c_str(), 54321, 54321), 0);
    } else {
        fs::permissions(install_dir_, fs::perms(0555));
    }
    UpdaterConfig c = config();
    c.install_reports_only = false;
    c.install_target = install_dir_ / "corvessa";
    Updater updater(c);
    ASSERT_TRUE(updater.check());
    ASSERT_TRUE(updater.download({}));
    const auto report = updater.install();
    ASSERT_FALSE(report);
    EXPECT_EQ(failure_text(report.error()), "install: the program's folder is not yours to write");
    EXPECT_EQ(read_file(install_dir_ / "corvessa"), "the old program");
    EXPECT_EQ(std::distance(fs::directory_iterator(install_dir_), fs::directory_iterator()), 1);
}

TEST_F(InstallTest, WithoutATargetOnlyReports) {
    Updater updater(config());  // the devhost's: nothing is replaced
    ASSERT_TRUE(updater.check());
    ASSERT_TRUE(updater.download({}));
    const auto report = updater.install();
    ASSERT_TRUE(report);
    EXPECT_FALSE(report->replaced);
    EXPECT_EQ(report->version, "0.2.0");
    EXPECT_EQ(report->bytes, package_.size());
    EXPECT_EQ(read_file(install_dir_ / "corvessa"), "the old program");
}

class RecordingEvents final : public EventSink {
public:
    void emit_to_main(std::string_view event, std::string payload) override {
        std::lock_guard lock(mutex_);
        events_.push_back(std::string(event) + " " + payload);
        times_.push_back(std::chrono::steady_clock::now());
    }
    std::vector<std::string> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<std::chrono::steady_clock::time_point> times() {
        std::lock_guard lock(mutex_);
        return times_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> events_;
    std::vector<std::chrono::steady_clock::time_point> times_;
};

std::future<CommandOutcome> start_call(std::string_view operation, const nlohmann::json& args,
                                      UpdaterSteps& target) {
    auto answer = std::make_shared<std::promise<CommandOutcome>>();
    auto future = answer->get_future();
    target.run(operation, args, [answer](CommandOutcome outcome) { answer->set_value(outcome); });
    return future;
}

CommandOutcome call(std::string_view operation, const nlohmann::json& args, UpdaterSteps& target) {
    auto future = start_call(operation, args, target);
    EXPECT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    return future.get();
}

TEST_F(UpdaterTest, PlatformOperationsAnswerThePage) {
    const std::string small = "small package";
    publish("0.2.0", small, sign(small, "version:0.2.0 platform:linux-x86_64"));
    auto events = std::make_shared<RecordingEvents>();
    bool restarted = false;
    UpdaterSteps target(UpdaterCall{std::make_shared<Updater>(config()), events, [&restarted] { restarted = true; }});

    EXPECT_EQ(call("updater:check", {}, target).value.dump(),
              R"({"version":"0.2.0","currentVersion":"0.1.8","body":"Faster frames.\nFewer bugs."})");
    const auto downloaded = call("updater:download", {}, target);
    EXPECT_TRUE(downloaded.ok);
    EXPECT_EQ(downloaded.value.dump(), "null");
    EXPECT_EQ(events->events(), (std::vector<std::string>{
                                    R"(updater-progress {"event":"Started","data":{"contentLength":13}})",
                                    R"(updater-progress {"event":"Progress","data":{"chunkLength":13}})"}));
    const auto installed = call("updater:install", {{"restartAfterInstall", true}}, target);
    EXPECT_EQ(installed.value.dump(), R"({"version":"0.2.0","bytes":13,"replaced":false})");
    EXPECT_FALSE(restarted);  // nothing was replaced, so nothing restarts

    https_->set("/pkg", {200, {}, "tampered"});
    ASSERT_TRUE(call("updater:check", {}, target).ok);
    const auto refused = call("updater:download", {}, target);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.value, "download: the package's signature is invalid");
}

TEST_F(UpdaterTest, ProgressEventsAddUpToThePackage) {
    const std::string large(3 * 1024 * 1024 + 5, 'p');
    publish("0.2.0", large, sign(large, "version:0.2.0 platform:linux-x86_64"));
    auto events = std::make_shared<RecordingEvents>();
    UpdaterSteps target(UpdaterCall{std::make_shared<Updater>(config()), events, nullptr});
    ASSERT_TRUE(call("updater:check", {}, target).ok);
    ASSERT_TRUE(call("updater:download", {}, target).ok);
    const auto received = events->events();
    ASSERT_GE(received.size(), 2u);
    EXPECT_EQ(received.front(), R"(updater-progress {"event":"Started","data":{"contentLength":3145733}})");
    std::uint64_t sum = 0;
    for (std::size_t i = 1; i < received.size(); ++i) {
        const auto payload = nlohmann::json::parse(received[i].substr(received[i].find(' ') + 1));
        EXPECT_EQ(payload["event"], "Progress");
        sum += payload["data"]["chunkLength"].get<std::uint64_t>();
    }
    EXPECT_EQ(sum, large.size());
    // Summed into pieces of at least 1/200 of the size: a bounded number of events.
    EXPECT_LE(received.size(), 1u + 200u + 1u);
}

TEST_F(UpdaterTest, ASlowSteadyDownloadReportsProgressAtLeastEveryTwoSeconds) {
    // 8 KiB, far below one 64 KiB step, trickled out over about 6.4 s: only the time rule
    // can send an event before the end.
    const std::string slow(8 * 1024, 's');
    publish("0.2.0", slow, sign(slow, "version:0.2.0 platform:linux-x86_64"));
    auto response = TestResponse{200, {}, slow};
    response.piece_bytes = 512;
    response.piece_interval = std::chrono::milliseconds(400);
    https_->set("/pkg", response);
    auto events = std::make_shared<RecordingEvents>();
    UpdaterSteps target(UpdaterCall{std::make_shared<Updater>(config()), events, nullptr});
    ASSERT_TRUE(call("updater:check", {}, target).ok);
    const auto asked = std::chrono::steady_clock::now();
    const auto downloaded = call("updater:download", {}, target);
    const auto answered = std::chrono::steady_clock::now();
    ASSERT_TRUE(downloaded.ok) << downloaded.value.dump();

    const auto received = events->events();
    const auto times = events->times();
    ASSERT_GE(received.size(), 3u) << "no progress before the end";
    std::uint64_t sum = 0;
    for (std::size_t i = 1; i < received.size(); ++i) {
        const auto payload = nlohmann::json::parse(received[i].substr(received[i].find(' ') + 1));
        sum += payload["data"]["chunkLength"].get<std::uint64_t>();
    }
    EXPECT_EQ(sum, slow.size());
    // From the request to the answer, no silence much longer than 2 s (plus one piece's
    // wait and ample slack for a loaded machine) while the bytes kept coming.
    auto previous = asked;
    std::vector<std::chrono::steady_clock::time_point> marks(times.begin(), times.end());
    marks.push_back(answered);
    for (const auto mark : marks) {
        EXPECT_LT(mark - previous, std::chrono::milliseconds(3500));
        previous = mark;
    }
}

// Closing the handle, or a new check, while a slow download runs: the transfer ends at once,
// nothing is kept, and the check is answered as any other.
TEST_F(UpdaterTest, ClosingOrCheckingCancelsARunningDownload) {
    const std::string slow(64 * 1024, 'c');
    struct Case {
        std::string how;
        std::chrono::milliseconds piece_interval;
    };
    const Case cases[] = {
        {"resources:close", std::chrono::milliseconds(100)},  // steady: 6.4 s for the whole
        {"updater:check", std::chrono::milliseconds(100)},
        {"resources:close", std::chrono::milliseconds(20000)},  // one piece, then silence
    };
    for (const auto& [how, piece_interval] : cases) {
        SCOPED_TRACE(how + " after pieces " + std::to_string(piece_interval.count()) + " ms apart");
        publish("0.2.0", slow, sign(slow, "version:0.2.0 platform:linux-x86_64"));
        auto response = TestResponse{200, {}, slow};
        response.piece_bytes = 1024;
        response.piece_interval = piece_interval;
        https_->set("/pkg", response);
        UpdaterSteps target(UpdaterCall{std::make_shared<Updater>(config()), std::make_shared<RecordingEvents>(), nullptr});
        ASSERT_TRUE(call("updater:check", {}, target).ok);
        const auto asked_before = https_->requests().size();
        auto downloading = start_call("updater:download", {}, target);
        // However long a busy machine takes to set TLS up.
        for (int waited = 0; waited < 1500 && https_->requests().size() == asked_before; ++waited) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_EQ(https_->requests().size(), asked_before + 1) << "the download did not start";
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // a few pieces in

        const auto cancelled_at = std::chrono::steady_clock::now();
        if (how == "resources:close") {
            EXPECT_EQ(call("resources:close", {{"rid", 1}}, target).value.dump(), "null");
        } else {
            EXPECT_EQ(call("updater:check", {}, target).value.dump(),
                      R"({"version":"0.2.0","currentVersion":"0.1.8","body":"Faster frames.\nFewer bugs."})");
        }
        ASSERT_EQ(downloading.wait_for(std::chrono::seconds(4)), std::future_status::ready);
        EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at, std::chrono::milliseconds(2500));
        EXPECT_EQ(downloading.get().value, "download: the transfer was cancelled");
        for (const auto& entry : fs::directory_iterator(*folder_)) {
            EXPECT_FALSE(entry.path().filename().string().starts_with("corvessa-update-")) << entry.path();
        }
        if (how == "resources:close") {
            // Right after the close a check is answered normally, not "another step is running".
            EXPECT_EQ(call("updater:check", {}, target).value.dump(),
                      R"({"version":"0.2.0","currentVersion":"0.1.8","body":"Faster frames.\nFewer bugs."})");
        }
        EXPECT_EQ(call("updater:install", {}, target).value, "install: there is no verified update to install");
    }
}

// An owner that ends (the devhost on a signal) cancels a check stuck on a feed host that sent
// one byte and fell silent, and is let go within its wait; a check after it does not start.
TEST_F(UpdaterTest, EndingCancelsACheckAndWaitsForItToLetGo) {
    auto response = TestResponse{200, {}, feed("0.2.0", https_->url("/pkg"), "x")};
    response.piece_bytes = 1;
    response.piece_interval = std::chrono::milliseconds(20000);
    https_->set("/silent.json", response);
    Updater updater(config("/silent.json"));
    const auto asked_before = https_->requests().size();
    auto checking = std::async(std::launch::async, [&] { return updater.check(); });
    // Once the host has the request, the check waits on the network for the rest of the feed.
    for (int waited = 0; waited < 1500 && https_->requests().size() == asked_before; ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(https_->requests().size(), asked_before + 1) << "the check did not start";
    const auto ended_at = std::chrono::steady_clock::now();
    EXPECT_TRUE(updater.end(std::chrono::seconds(3)));
    EXPECT_LT(std::chrono::steady_clock::now() - ended_at, std::chrono::milliseconds(2000));
    ASSERT_EQ(checking.wait_for(std::chrono::seconds(1)), std::future_status::ready);
    const auto checked = checking.get();
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().detail, "the transfer was cancelled");
    const auto again = updater.check();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().detail, "the transfer was cancelled");
}

TEST_F(UpdaterTest, ADownloadClosedAtItsLastByteIsNeverStored) {
    publish("0.2.0", package_, sign(package_, "version:0.2.0 platform:linux-x86_64"));
    Updater updater(config());
    ASSERT_TRUE(updater.check());
    std::uint64_t received = 0;
    const auto done = updater.download([&](const DownloadProgress& progress) {
        received += progress.chunk_length;
        if (progress.kind == DownloadProgress::Kind::Progress && received == package_.size()) updater.close();
    });
    ASSERT_EQ(received, package_.size());
    ASSERT_FALSE(done);
    EXPECT_EQ(failure_text(done.error()), "download: the transfer was cancelled");
    const auto installed = updater.install();
    ASSERT_FALSE(installed);
    EXPECT_EQ(failure_text(installed.error()), "install: there is no verified update to install");
}

TEST_F(UpdaterTest, WithoutAFeedUpdatesAreNotConfigured) {
    UpdaterConfig c = config();
    c.feed_url.clear();
    const auto asked_before = https_->requests().size();
    for (const auto& call_target : {UpdaterCall{}, UpdaterCall{std::make_shared<Updater>(c), nullptr, nullptr}}) {
        UpdaterSteps target(call_target);
        // Not "no newer version": the page says that this build has no updates at all.
        EXPECT_EQ(call("updater:check", {}, target).value.dump(), R"({"configured":false})");
        EXPECT_FALSE(call("updater:download", {}, target).ok);
        EXPECT_FALSE(call("updater:install", {}, target).ok);
    }
    EXPECT_EQ(https_->requests().size(), asked_before);
}

TEST_F(InstallTest, RestartsOnlyAfterAReplacementThatAskedForIt) {
    for (const bool asked : {false, true}) {
        SCOPED_TRACE(asked ? "restartAfterInstall" : "no restart asked");
        write_file(install_dir_ / "corvessa", "the old program");
        UpdaterConfig c = config();
        c.install_reports_only = false;
        c.install_target = install_dir_ / "corvessa";
        std::promise<void> restarted;
        auto restarted_future = restarted.get_future();
        UpdaterSteps target(UpdaterCall{std::make_shared<Updater>(c), nullptr, [&restarted] { restarted.set_value(); }});
        ASSERT_TRUE(call("updater:check", {}, target).ok);
        ASSERT_TRUE(call("updater:download", {}, target).ok);
        const auto installed = call("updater:install", {{"restartAfterInstall", asked}}, target);
        EXPECT_EQ(installed.value.dump(), R"({"version":"0.2.0","bytes":)" + std::to_string(package_.size()) +
                                              R"(,"replaced":true})");
        // The restart comes after the answer, on the same thread: answered means decided.
        EXPECT_EQ(restarted_future.wait_for(std::chrono::seconds(asked ? 10 : 0)),
                  asked ? std::future_status::ready : std::future_status::timeout);
        EXPECT_EQ(read_file(install_dir_ / "corvessa"), package_);
    }
}

}  // namespace
}  // namespace corvessa
