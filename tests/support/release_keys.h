#pragma once

// Throwaway release material made for one test: a loopback certificate (openssl) and
// two minisign key pairs, "good" and "other" (Debian's minisign, which also signs, so
// that our verifier is checked against an independent signer). Removed with the object.

#include <sodium.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace corvessa::test {

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string base64(const std::string& bytes) {
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

class ReleaseKeys {
public:
    ReleaseKeys() {
        char pattern[] = "/tmp/corvessa-release-test-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("no temporary folder");
        folder_ = pattern;
        run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=127.0.0.1"
            " -addext subjectAltName=IP:127.0.0.1 -keyout " + quoted(key_file()) + " -out " + quoted(certificate_file()));
        for (const char* name : {"good", "other"}) {
            run("minisign -G -W -f -p " + quoted(folder_ / (std::string(name) + ".pub")) + " -s " +
                quoted(folder_ / (std::string(name) + ".key")));
        }
    }
    ~ReleaseKeys() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    ReleaseKeys(const ReleaseKeys&) = delete;
    ReleaseKeys& operator=(const ReleaseKeys&) = delete;

    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path certificate_file() const { return folder_ / "cert.pem"; }
    std::filesystem::path key_file() const { return folder_ / "key.pem"; }
    // The public key as the program is configured with it: Base64 of the key file.
    std::string public_key(const std::string& name = "good") const { return base64(read_file(folder_ / (name + ".pub"))); }

    // Base64 of the minisign signature file of `bytes` (as a feed carries it), prehashed
    // ("ED") unless `legacy` ("Ed"). The file itself stays at `last_signature_file()`.
    std::string sign(const std::string& bytes, const std::string& trusted_comment, bool legacy = false,
                     const std::string& key = "good") const {
        write_file(folder_ / "to-sign", bytes);
        std::error_code ignored;
        std::filesystem::remove(last_signature_file(), ignored);
        run(std::string("minisign -S ") + (legacy ? "-l " : "") + "-s " + quoted(folder_ / (key + ".key")) + " -m " +
            quoted(folder_ / "to-sign") + " -x " + quoted(last_signature_file()) + " -t '" + trusted_comment + "'");
        return base64(read_file(last_signature_file()));
    }
    std::filesystem::path last_signature_file() const { return folder_ / "to-sign.minisig"; }

private:
    static std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }
    static void run(const std::string& command) {
        if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) throw std::runtime_error("failed: " + command);
    }

    std::filesystem::path folder_;
};

}  // namespace corvessa::test
