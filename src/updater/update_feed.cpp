/*
 * Reads a release manifest strictly and picks this platform's package from it. The text is
 * size-checked, then parsed once with a callback that notes duplicate keys. The top level and the
 * chosen platform entry are held to their allowed keys and types before the version, notes,
 * address and signature text are copied into an UpdateOffer. Entries of other platforms are not
 * inspected.
 */
#include "updater/update_feed.h"

#include <algorithm>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "updater/semver.h"

namespace corvessa {
namespace {

using Json = nlohmann::json;

// True when every key of `object` is in `allowed`; missing keys are not checked here, so an empty
// object passes.
bool only_keys(const Json& object, std::initializer_list<std::string_view> allowed) {
    for (const auto& [key, value] : object.items()) {
        if (std::find(allowed.begin(), allowed.end(), key) == allowed.end()) return false;
    }
    return true;
}

// Parses `text` as one JSON value, telling whether any object in it names a key twice
// (which the parser alone would take as "the last one wins").
Json parse_noting_duplicates(std::string_view text, bool& duplicate) {
    std::vector<std::set<std::string>> open_objects;
    // Keeps a stack of key sets, one per object being parsed, so nested objects get their own set
    // and the same key in sibling or nested objects is allowed. Returning true keeps every value.
    const Json::parser_callback_t note = [&](int, Json::parse_event_t event, Json& parsed) {
        if (event == Json::parse_event_t::object_start) {
            open_objects.emplace_back();
        } else if (event == Json::parse_event_t::object_end) {
            if (!open_objects.empty()) open_objects.pop_back();
        } else if (event == Json::parse_event_t::key && !open_objects.empty()) {
            if (!open_objects.back().insert(parsed.get<std::string>()).second) duplicate = true;
        }
        return true;
    };
    // No exceptions, no comments, nothing after the value; invalid UTF-8 is a parse error.
    return Json::parse(text.begin(), text.end(), note, false, false);
}

}  // namespace

std::expected<UpdateOffer, std::string> parse_update_feed(std::string_view text, std::string_view platform_key) {
    // Checked before parsing, so an oversized text is never handed to the parser.
    if (text.size() > kMaxFeedBytes) return std::unexpected(std::string("the feed is too large"));
    bool duplicate = false;
    const Json feed = parse_noting_duplicates(text, duplicate);
    // A parse error yields a discarded value rather than an exception.
    if (feed.is_discarded() || !feed.is_object()) return std::unexpected(std::string("the feed is not a JSON object"));
    if (duplicate) return std::unexpected(std::string("the feed names a key twice"));
    if (!only_keys(feed, {"version", "notes", "pub_date", "platforms"})) {
        return std::unexpected(std::string("the feed has an unknown key"));
    }
    const auto version = feed.find("version");
    // The version must be well formed: "v1.2.3" or "1.2" fails here.
    if (version == feed.end() || !version->is_string() || !parse_semantic_version(version->get_ref<const std::string&>())) {
        return std::unexpected(std::string("the feed's version is not a semantic version"));
    }
    UpdateOffer offer;
    offer.version = version->get<std::string>();
    if (const auto notes = feed.find("notes"); notes != feed.end()) {
        if (!notes->is_string()) return std::unexpected(std::string("the feed's notes are not text"));
        offer.notes = notes->get<std::string>();
    }
    // pub_date is only type-checked; its text is not kept in the offer.
    if (const auto date = feed.find("pub_date"); date != feed.end() && !date->is_string()) {
        return std::unexpected(std::string("the feed's pub_date is not text"));
    }
    const auto platforms = feed.find("platforms");
    if (platforms == feed.end() || !platforms->is_object()) {
        return std::unexpected(std::string("the feed has no platforms"));
    }
    const auto entry = platforms->find(std::string(platform_key));
    if (entry == platforms->end()) return std::unexpected(std::string("the feed has no entry for this platform"));
    if (!entry->is_object() || !only_keys(*entry, {"url", "signature"})) {
        return std::unexpected(std::string("the feed's platform entry is malformed"));
    }
    const auto url = entry->find("url");
    const auto signature = entry->find("signature");
    if (url == entry->end() || !url->is_string() || !url->get_ref<const std::string&>().starts_with("https://")) {
        return std::unexpected(std::string("the package address is not https"));
    }
    // An address with a NUL in it would be cut there on its way to the network.
    if (url->get_ref<const std::string&>().find('\0') != std::string::npos) {
        return std::unexpected(std::string("the package address is malformed"));
    }
    // Only a present, non-empty string is required; its Base64 is not decoded here.
    if (signature == entry->end() || !signature->is_string() || signature->get_ref<const std::string&>().empty()) {
        return std::unexpected(std::string("the package is not signed"));
    }
    offer.url = url->get<std::string>();
    offer.signature = signature->get<std::string>();
    return offer;
}

}  // namespace corvessa
