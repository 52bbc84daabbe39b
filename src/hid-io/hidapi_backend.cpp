/*
 * Implements HidBackend on hidapi with Linux hidraw and sysfs. enumerate lists hidapi's nodes once
 * per path. It reads each node's report descriptor from sysfs and splits it into top-level
 * collections, listing one entry per collection under a collection path. open parses such a path
 * back into a node and an optional index, picks the matching slice of that node's descriptor, and
 * opens the node. The resulting HidapiDevice forwards report I/O to hidapi but serves the sysfs
 * descriptor slice itself. hid_init runs once, lazily, and hid_exit runs when the backend is
 * destroyed.
 */
#include "hid-io/hidapi_backend.h"

#include <hidapi/hidapi.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "hid-io/hidraw_collections.h"

namespace corvessa {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxSysfsFile = 4096;

std::optional<std::string> read_small_file(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    // Reads at most 4096 bytes; anything longer is silently cut at that size.
    std::string content(kMaxSysfsFile, '\0');
    file.read(content.data(), static_cast<std::streamsize>(content.size()));
    content.resize(static_cast<std::size_t>(file.gcount()));
    return content;
}

std::optional<std::vector<std::uint8_t>> read_node_descriptor(const std::string& node_name) {
    const auto content = read_small_file(fs::path("/sys/class/hidraw") / node_name / "device" / "report_descriptor");
    if (!content) return std::nullopt;
    return std::vector<std::uint8_t>(content->begin(), content->end());
}

// UTF-8 of a wide string as hidapi gives it (UTF-32 on Linux), without the C locale.
std::string wide_to_utf8(const wchar_t* text) {
    std::string out;
    for (; text != nullptr && *text != 0; ++text) {
        const auto c = static_cast<std::uint32_t>(*text);
        // Encodes each code unit by its value range into 1 to 4 bytes: U+00E9 becomes C3 A9.
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// The USB device's own product string, read as UTF-8 bytes from sysfs. Walks up from
// the HID device to the USB device (the first folder with an idVendor file).
// Returns none for the string when that device has no product file; nullopt as a
// whole when no USB device was found (not a USB interface).
std::optional<std::optional<std::string>> sysfs_product(const std::string& node_name) {
    std::error_code error;
    fs::path dir = fs::canonical(fs::path("/sys/class/hidraw") / node_name / "device", error);
    if (error) return std::nullopt;
    // Climbs at most four parents. The first directory holding idVendor ends the search, even when
    // it has no product file.
    for (int level = 0; level < 4 && dir.has_parent_path(); ++level) {
        dir = dir.parent_path();
        if (fs::exists(dir / "idVendor", error)) {
            auto product = read_small_file(dir / "product");
            // Drops a single trailing newline if one is present.
            if (product && !product->empty() && product->back() == '\n') product->pop_back();
            return product;
        }
    }
    return std::nullopt;
}

bool has_hidraw_nodes() {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/sys/class/hidraw", error)) {
        if (entry.path().filename().string().starts_with("hidraw")) return true;
    }
    return false;
}

class HidapiDevice final : public HidDevice {
public:
    HidapiDevice(hid_device* handle, std::vector<std::uint8_t> descriptor)
        : handle_(handle), descriptor_(std::move(descriptor)) {}
    ~HidapiDevice() override { hid_close(handle_); }
    HidapiDevice(const HidapiDevice&) = delete;
    HidapiDevice& operator=(const HidapiDevice&) = delete;

    int write(std::span<const std::uint8_t> report) override { return hid_write(handle_, report.data(), report.size()); }
    int read_timeout(std::span<std::uint8_t> buffer, int timeout_ms) override {
        return hid_read_timeout(handle_, buffer.data(), buffer.size(), timeout_ms);
    }
    int send_feature_report(std::span<const std::uint8_t> report) override {
        return hid_send_feature_report(handle_, report.data(), report.size());
    }
    int get_feature_report(std::span<std::uint8_t> buffer) override {
        return hid_get_feature_report(handle_, buffer.data(), buffer.size());
    }
    int get_report_descriptor(std::span<std::uint8_t> buffer) override {
        // Copies the stored descriptor, cut to the buffer's size, and returns the number of bytes
        // copied without reporting the cut.
        const std::size_t count = std::min(buffer.size(), descriptor_.size());
        std::copy_n(descriptor_.begin(), count, buffer.begin());
        return static_cast<int>(count);
    }

private:
    hid_device* handle_;
    std::vector<std::uint8_t> descriptor_;
};

class HidapiBackend final : public HidBackend {
public:
    HidResult<std::vector<HidInterfaceInfo>> enumerate() override {
        // initialise takes mutex_ and is done before library_mutex_ is locked, so the two locks
        // are never held together here.
        if (!initialise()) return std::unexpected(HidError::Io);
        // hidapi keeps its last error in a global: serialise the calls that set it.
        std::lock_guard lock(library_mutex_);
        hid_device_info* list = hid_enumerate(0, 0);
        if (list == nullptr) {
            // hidapi answers NULL both for "no device" and for a failure.
            const wchar_t* message = hid_error(nullptr);
            // An empty result counts as "no devices" when there is no hidraw entry at all or when
            // hidapi's message says so. Any other NULL is an I/O error.
            const bool none = !has_hidraw_nodes() || (message != nullptr && std::wcsstr(message, L"No HID devices"));
            if (none) return std::vector<HidInterfaceInfo>{};
            return std::unexpected(HidError::Io);
        }
        std::vector<HidInterfaceInfo> result;
        std::vector<std::string> seen;
        for (const hid_device_info* info = list; info != nullptr; info = info->next) {
            if (info->path == nullptr) continue;
            const std::string node_path = info->path;
            // hidapi can list one path several times; only its first occurrence is kept.
            if (std::find(seen.begin(), seen.end(), node_path) != seen.end()) continue;
            seen.push_back(node_path);
            append_node(*info, node_path, result);
        }
        hid_free_enumeration(list);
        return result;
    }

    std::unique_ptr<HidDevice> open(const HidInterfaceInfo& info) override {
        const auto parsed = parse_collection_path(info.path);
        // The path must parse as a collection path, and initialisation must succeed, before
        // anything is read from sysfs.
        if (!parsed || !initialise()) return nullptr;
        const auto node_descriptor = read_node_descriptor(parsed->node_name);
        if (!node_descriptor) return nullptr;
        std::vector<std::uint8_t> descriptor = *node_descriptor;
        const auto pieces = split_top_level_collections(*node_descriptor);
        if (parsed->index) {
            // An indexed path requires the node to still split into at least two collections, the
            // index among them. A node with a single collection gets that collection's slice, and
            // otherwise the whole descriptor is kept.
            if (*parsed->index >= pieces.size() || pieces.size() < 2) return nullptr;
            descriptor = pieces[*parsed->index].descriptor;
        } else if (pieces.size() == 1) {
            descriptor = pieces.front().descriptor;
        }
        hid_device* handle = nullptr;
        {
            std::lock_guard lock(library_mutex_);
            // Opens the underlying node path, not the collection path, under the library lock.
            handle = hid_open_path(parsed->node_path.c_str());
        }
        if (handle == nullptr) return nullptr;
        return std::make_unique<HidapiDevice>(handle, std::move(descriptor));
    }

    ~HidapiBackend() override {
        // hid_exit runs only when hid_init once succeeded.
        if (initialised_) hid_exit();
    }

private:
    bool initialise() {
        std::lock_guard lock(mutex_);
        // A failed hid_init is retried on the next call.
        if (!initialised_) initialised_ = hid_init() == 0;
        return initialised_;
    }

    static void append_node(const hid_device_info& info, const std::string& node_path,
                            std::vector<HidInterfaceInfo>& out) {
        HidInterfaceInfo base;
        base.vendor_id = info.vendor_id;
        base.product_id = info.product_id;
        base.usage_page = info.usage_page;
        base.usage = info.usage;
        const auto parsed = parse_collection_path(node_path);
        // The outer optional is set whenever a USB device was found, so a USB device with no
        // product file leaves product empty rather than falling back to hidapi's string.
        if (auto product = parsed ? sysfs_product(parsed->node_name) : std::nullopt) {
            base.product = *product;
        } else if (info.product_string != nullptr) {
            base.product = wide_to_utf8(info.product_string);
        }
        const auto descriptor = parsed ? read_node_descriptor(parsed->node_name) : std::nullopt;
        const auto pieces = descriptor ? split_top_level_collections(*descriptor) : std::vector<TopLevelCollection>{};
        // When the descriptor cannot be read or yields no collections, the node is listed once
        // under its own path, with hidapi's usage.
        if (pieces.empty()) {
            base.path = node_path;
            out.push_back(std::move(base));
            return;
        }
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            HidInterfaceInfo entry = base;
            // Each collection entry keeps the node's ids and product but takes its own usage page
            // and usage from the descriptor.
            entry.path = collection_path(node_path, i, pieces.size());
            entry.usage_page = pieces[i].usage_page;
            entry.usage = pieces[i].usage;
            out.push_back(std::move(entry));
        }
    }

    // mutex_ guards initialised_. library_mutex_ serialises the hidapi calls made here that touch
    // its shared error state.
    std::mutex mutex_;
    std::mutex library_mutex_;
    bool initialised_ = false;
};

}  // namespace

std::unique_ptr<HidBackend> make_hidapi_backend() { return std::make_unique<HidapiBackend>(); }

}  // namespace corvessa
