// The updater's parsers and decisions on literal inputs: semantic versions, the release
// feed, the trusted comment's version token and whose folder may be written.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "updater/https_fetch.h"
#include "updater/install_swap.h"
#include "updater/minisign.h"
#include "updater/semver.h"
#include "updater/update_feed.h"

namespace corvessa {
namespace {

// Accepted forms include prerelease and build parts. Refused ones include a "v" prefix, missing or
// extra parts, leading zeros in numbers (also in a numeric prerelease identifier), empty
// identifiers, trailing space and a major number too large to store.
TEST(UpdaterSemver, StrictParsing) {
    for (const char* good : {"0.1.8", "1.0.0-alpha.1", "1.0.0+build.7", "1.0.0-rc.1+x-y", "10.20.30"}) {
        EXPECT_TRUE(parse_semantic_version(good)) << good;
    }
    for (const char* bad : {"", "v1.0.0", "1.0", "1.0.0.0", "01.0.0", "1.0.0-", "1.0.0-01", "1.0.0+", "1..0",
                            "1.0.0-a..b", "1.0.0 ", "1.0.x", "99999999999999999999.0.0"}) {
        EXPECT_FALSE(parse_semantic_version(bad)) << bad;
    }
}

TEST(UpdaterSemver, PrecedenceOrder) {
    // Each is lower than the next, as semantic versioning orders them; build data is ignored.
    const char* ordered[] = {"0.1.7", "0.1.8-alpha", "0.1.8-alpha.1", "0.1.8-alpha.beta", "0.1.8-beta.2",
                             "0.1.8-beta.11", "0.1.8-rc.1", "0.1.8", "0.1.10", "0.2.0", "1.0.0"};
    // Only neighbours are compared, in both directions, so each comparison must also be
    // antisymmetric.
    for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
        const auto low = parse_semantic_version(ordered[i]);
        const auto high = parse_semantic_version(ordered[i + 1]);
        EXPECT_EQ(compare_precedence(*low, *high), std::strong_ordering::less) << ordered[i] << " < " << ordered[i + 1];
        EXPECT_EQ(compare_precedence(*high, *low), std::strong_ordering::greater);
    }
    // Versions differing only in build data compare equal.
    EXPECT_EQ(compare_precedence(*parse_semantic_version("0.2.0+a"), *parse_semantic_version("0.2.0+b")),
              std::strong_ordering::equal);
}

// Wraps `entry` as the linux-x86_64 platform value. The trailing "}}" closes the platforms object
// and the root.
std::string feed_with_entry(const std::string& entry) {
    return R"({"version":"0.2.0","notes":"Fixes","platforms":{"linux-x86_64":)" + entry + "}}";
}

// The other platform's entry and the `pub_date` key must be accepted and ignored. The escaped "\n"
// in notes must come back as a real newline.
TEST(UpdaterFeed, ReadsThisPlatformsEntry) {
    const auto offer = parse_update_feed(
        R"({"version":"0.2.0","notes":"Line 1\nLine 2","pub_date":"2026-12-01T00:00:00Z","platforms":{
            "linux-aarch64":{"url":"https://example.invalid/a","signature":"QQ=="},
            "linux-x86_64":{"url":"https://example.invalid/b","signature":"Qg=="}}})",
        "linux-x86_64");
    ASSERT_TRUE(offer) << offer.error();
    EXPECT_EQ(offer->version, "0.2.0");
    EXPECT_EQ(offer->notes, "Line 1\nLine 2");
    EXPECT_EQ(offer->url, "https://example.invalid/b");
    EXPECT_EQ(offer->signature, "Qg==");
    // Pins the build's own platform key to the literal the feeds here use.
    EXPECT_EQ(kUpdatePlatformKey, "linux-x86_64");
}

TEST(UpdaterFeed, RefusesWhatIsNotStrictlyAFeed) {
    struct Case {
        const char* name;
        std::string text;
        const char* error;
    };
    // Each error is matched as a substring of the message. For the duplicate-key cases the later
    // value is valid, so a parser that just kept the last one would wrongly accept them.
    const Case cases[] = {
        {"not JSON", "{", "not a JSON object"},
        {"trailing text", feed_with_entry(R"({"url":"https://h/p","signature":"QQ=="})") + "x", "not a JSON object"},
        {"array", "[]", "not a JSON object"},
        {"unknown key", R"({"version":"0.2.0","platforms":{},"extra":1})", "unknown key"},
        {"version with v", R"({"version":"v0.2.0","platforms":{}})", "not a semantic version"},
        {"version a number", R"({"version":2,"platforms":{}})", "not a semantic version"},
        {"notes not text", R"({"version":"0.2.0","notes":[],"platforms":{}})", "notes are not text"},
        {"no platforms", R"({"version":"0.2.0"})", "no platforms"},
        {"other platform only", R"({"version":"0.2.0","platforms":{"linux-aarch64":{}}})", "no entry for this platform"},
        {"plain http package", feed_with_entry(R"({"url":"http://h/p","signature":"QQ=="})"), "not https"},
        {"no url", feed_with_entry(R"({"signature":"QQ=="})"), "not https"},
        {"unsigned", feed_with_entry(R"({"url":"https://h/p"})"), "not signed"},
        {"empty signature", feed_with_entry(R"({"url":"https://h/p","signature":""})"), "not signed"},
        {"extra entry key", feed_with_entry(R"({"url":"https://h/p","signature":"QQ==","x":1})"), "malformed"},
        {"invalid UTF-8", "{\"version\":\"0.2.0\",\"notes\":\"\xff\",\"platforms\":{}}", "not a JSON object"},
        {"version twice", R"({"version":"9.9.9","version":"0.2.0","platforms":{}})", "names a key twice"},
        {"platform twice",
         R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":"https://h/a","signature":"QQ=="},)"
         R"("linux-x86_64":{"url":"https://h/b","signature":"QQ=="}}})",
         "names a key twice"},
        {"url twice", feed_with_entry(R"({"url":"https://h/a","url":"https://h/b","signature":"QQ=="})"),
         "names a key twice"},
        {"NUL in the package address", feed_with_entry(R"({"url":"https://h/p\u0000.evil","signature":"QQ=="})"),
         "package address is malformed"},
    };
    // `ASSERT_FALSE` ends the test at the first case the parser wrongly accepts, so a failure
    // names only that case.
    for (const auto& test : cases) {
        const auto offer = parse_update_feed(test.text, "linux-x86_64");
        ASSERT_FALSE(offer) << test.name;
        EXPECT_NE(offer.error().find(test.error), std::string::npos) << test.name << ": " << offer.error();
    }
}

TEST(UpdaterSignature, TrustedCommentBindsOneVersionAndOnePlatform) {
    const std::string wrong_version = "the signed comment does not name version 0.2.0";
    const std::string wrong_platform = "the signed comment does not name platform linux-x86_64";
    struct Case {
        const char* comment;
        std::string error;  // empty: accepted
    };
    // Tokens may be split by space or tab and come in any order. "version:" and "platform:" must
    // each appear exactly once, with exactly the expected value. A prerelease, a padded number, a
    // prefixed key or a repeated token is refused, even when the repeat carries the same value.
    const Case cases[] = {
        {"timestamp:1765600000 file:corvessa version:0.2.0 platform:linux-x86_64", ""},
        {"platform:linux-x86_64 version:0.2.0", ""},
        {"version:0.2.0\tplatform:linux-x86_64", ""},
        {"timestamp:1765600000 file:corvessa platform:linux-x86_64", wrong_version},
        {"version:0.2.0-rc.1 platform:linux-x86_64", wrong_version},
        {"version:0.2.00 platform:linux-x86_64", wrong_version},
        {"myversion:0.2.0 platform:linux-x86_64", wrong_version},
        {"version:0.2.0 version:0.1.0 platform:linux-x86_64", wrong_version},
        {"version:0.2.0 version:0.2.0 platform:linux-x86_64", wrong_version},
        {"version:0.2.0", wrong_platform},
        {"version:0.2.0 platform:linux-aarch64", wrong_platform},
        {"version:0.2.0 platform:linux-x86_64-musl", wrong_platform},
        {"version:0.2.0 platform:", wrong_platform},
        {"version:0.2.0 myplatform:linux-x86_64", wrong_platform},
        {"version:0.2.0 platform:linux-x86_64 platform:linux-aarch64", wrong_platform},
        {"version:0.2.0 platform:linux-x86_64 platform:linux-x86_64", wrong_platform},
    };
    for (const auto& test : cases) {
        const auto bound = check_trusted_comment(test.comment, "0.2.0", "linux-x86_64");
        // Success maps to an empty string, so one comparison checks both acceptance and the exact
        // error text.
        EXPECT_EQ(bound ? std::string() : bound.error(), test.error) << test.comment;
    }
}

TEST(UpdaterSignature, RefusesMalformedKeysAndSignatures) {
    EXPECT_FALSE(parse_minisign_public_key(""));
    EXPECT_FALSE(parse_minisign_public_key("not base64!"));
    // Base64 of "untrusted comment: x\n" only: one line where the key file has two.
    EXPECT_FALSE(parse_minisign_public_key("dW50cnVzdGVkIGNvbW1lbnQ6IHgK"));
    EXPECT_FALSE(parse_minisign_signature(""));
    // "QQ==" decodes to a single byte, far shorter than any signature.
    EXPECT_FALSE(parse_minisign_signature("QQ=="));
    EXPECT_FALSE(parse_minisign_signature(std::string(8000, 'A')));
}

TEST(UpdaterCertificateFile, OnlyAFileThatCanBeRead) {
    namespace fs = std::filesystem;
    // The process id keeps test runs in parallel from sharing the folder.
    const fs::path folder = fs::temp_directory_path() / ("corvessa-ca-test-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    std::ofstream(folder / "cert.pem") << "-----BEGIN CERTIFICATE-----\n";
    std::ofstream(folder / "empty.pem");
    const std::string base = folder.string();
    struct Case {
        std::string path;
        std::string error;  // empty: accepted
    };
    // Messages take the form "cannot read <path>: <reason>". The accepted file holds only a header
    // line, so this check is expected to look at readability and emptiness, not the PEM content.
    const Case cases[] = {
        {base + "/cert.pem", ""},
        {base + "/missing.pem", "cannot read " + base + "/missing.pem: No such file or directory"},
        {base, "cannot read " + base + ": not a regular file"},
        {base + "/empty.pem", "cannot read " + base + "/empty.pem: the file is empty"},
        {"", "cannot read : no file named"},
    };
    for (const auto& test : cases) {
        const auto checked = check_extra_ca_file(test.path);
        EXPECT_EQ(checked ? std::string() : checked.error(), test.error) << test.path;
    }
    // Cleanup runs only when the test reaches here. EXPECT failures do not stop it, but an
    // exception from a filesystem call above would skip it.
    fs::remove_all(folder);
}

TEST(UpdaterInstall, OnlyTheUsersOwnWritableFolder) {
    // A hand-built `stat`, so no real folder or privileges are needed.
    struct stat folder {};
    folder.st_mode = S_IFDIR | 0755;
    folder.st_uid = 1000;
    EXPECT_TRUE(folder_is_users_to_write(folder, 1000));
    EXPECT_FALSE(folder_is_users_to_write(folder, 1001));  // someone else's, root's included
    // Root is refused too: the owner must be exactly the given user.
    EXPECT_FALSE(folder_is_users_to_write(folder, 0));
    folder.st_mode = S_IFDIR | 0555;
    EXPECT_FALSE(folder_is_users_to_write(folder, 1000));  // not writable even by its owner
    // Owner and mode bits match the accepted case, but the entry is a regular file, so the
    // file-type check is what refuses it.
    folder.st_mode = S_IFREG | 0755;
    EXPECT_FALSE(folder_is_users_to_write(folder, 1000));
}

}  // namespace
}  // namespace corvessa
