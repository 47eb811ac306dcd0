/*
 * Turns a downloaded package into an unpacked folder and a shell script that copies it over the
 * installation when run. prepareUpdate checks the version, the paths, the key and the signature in
 * that order before it changes the disk, so a package refused by these checks leaves the updates
 * folder as it was. The version enters the signed text exactly as given, while the folder and
 * script names are rebuilt from its parsed numbers.
 */
#include "updates/update_package.h"

#include <sodium.h>
#include <sys/stat.h>

#include <charconv>
#include <fstream>
#include <mutex>

#include "core_failure.h"
#include "core_paths.h"
#include "identity/atomic_file.h"
#include "updates/zip_archive.h"

#ifndef TARVEX_VERSION
#define TARVEX_VERSION "0.0.0"
#endif
#ifndef TARVEX_UPDATE_PUBLIC_KEY
#define TARVEX_UPDATE_PUBLIC_KEY ""
#endif

namespace tarvex::corelib {

namespace fs = std::filesystem;

namespace {

std::mutex gKeyMutex;
std::optional<std::array<std::uint8_t, 32>> gTestKey;

// Exactly 64 hex digits make a key. Any other length or a stray character gives none, and
// prepareUpdate then refuses to install.
std::optional<std::array<std::uint8_t, 32>> builtInKey() {
    const std::string hex = TARVEX_UPDATE_PUBLIC_KEY;
    std::array<std::uint8_t, 32> key{};
    std::size_t length = 0;
    if (hex.size() != 64 ||
        sodium_hex2bin(key.data(), key.size(), hex.data(), hex.size(), nullptr, &length, nullptr) != 0 ||
        length != key.size())
        return std::nullopt;
    return key;
}

std::optional<std::array<std::uint8_t, 32>> verifyingKey() {
    std::lock_guard lock(gKeyMutex);
    if (gTestKey) return gTestKey;
    return builtInKey();
}

std::string sha512Hex(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw CoreFailure("cannot read the downloaded update");
    crypto_hash_sha512_state state;
    crypto_hash_sha512_init(&state);
    std::vector<char> buffer(1 << 16);
    // The last read comes up short and ends the loop, but gcount still tells how much it
    // delivered: 70,000 bytes are hashed as 65,536 and then 4,464.
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto n = in.gcount();
        if (n > 0)
            crypto_hash_sha512_update(&state, reinterpret_cast<const unsigned char*>(buffer.data()),
                                      static_cast<unsigned long long>(n));
    }
    unsigned char digest[crypto_hash_sha512_BYTES];
    crypto_hash_sha512_final(&state, digest);
    char hex[crypto_hash_sha512_BYTES * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
}

// The text in single quotes for /bin/sh: nothing inside is interpreted.
std::string shellQuoted(const std::string& text) {
    // A single quote cannot be escaped inside single quotes, so each one closes the text, adds an
    // escaped quote and opens it again: it's becomes 'it'\''s'.
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string joined(const std::vector<std::uint32_t>& parts) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? "." : "") + std::to_string(parts[i]);
    return out;
}

}  // namespace

std::optional<std::vector<std::uint32_t>> parseVersion(const std::string& text) {
    std::string_view rest(text);
    if (!rest.empty() && (rest.front() == 'v' || rest.front() == 'V')) rest.remove_prefix(1);
    std::vector<std::uint32_t> parts;
    while (true) {
        std::uint32_t n = 0;
        const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), n);
        // from_chars takes no sign or space here and reports overflow, so "1.-2" and
        // "1.4294967296" are refused. A trailing dot leaves an empty rest and fails too, and a
        // ninth number is one too many.
        if (ec != std::errc() || end == rest.data() || parts.size() >= 8) return std::nullopt;
        parts.push_back(n);
        rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
        if (rest.empty()) return parts;
        if (rest.front() != '.') return std::nullopt;
        rest.remove_prefix(1);
    }
}

int compareVersions(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        // Missing parts count as zero, so 1.4 equals 1.4.0, while 1.4.10 is newer than 1.4.9.
        const auto x = i < a.size() ? a[i] : 0;
        const auto y = i < b.size() ? b[i] : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

std::string runningVersion() {
    return TARVEX_VERSION;
}

std::string updateSignedText(const std::string& version, const fs::path& archive) {
    return "tarvex-update-v1\n" + version + "\n" + sha512Hex(archive);
}

void setUpdateKeyForTests(const std::array<std::uint8_t, 32>& key) {
    std::lock_guard lock(gKeyMutex);
    gTestKey = key;
}

fs::path prepareUpdate(const fs::path& archive, const fs::path& installFolder, const std::string& version) {
    const auto wanted = parseVersion(version);
    if (!wanted) throw CoreFailure("not a version: \"" + version.substr(0, 40) + "\"");
    const auto running = parseVersion(runningVersion());
    if (running && compareVersions(*wanted, *running) <= 0)
        throw CoreFailure("version " + version + " is not newer than the running " + runningVersion());

    std::error_code ec;
    if (!fs::is_regular_file(archive, ec)) throw CoreFailure("the downloaded update is missing");
    if (!installFolder.is_absolute() || !fs::is_directory(installFolder, ec))
        throw CoreFailure("the installation folder does not exist");

    const auto key = verifyingKey();
    if (!key) throw CoreFailure("this build carries no key to check updates with, so it installs none");
    fs::path signaturePath = archive;
    signaturePath += ".sig";
    const auto signature = readSmallFile(signaturePath, 1024);
    if (!signature) throw CoreFailure("the update's signature is missing");
    // Has to come before the hashing below. It returns 1 when the library is already set up, so
    // only a negative result is a failure.
    if (sodium_init() < 0) throw CoreFailure("cannot check the update's signature");
    const auto signed_ = updateSignedText(version, archive);
    // The length is checked first because the verifying call takes a bare pointer and reads 64
    // bytes from it.
    if (signature->size() != crypto_sign_BYTES ||
        crypto_sign_verify_detached(signature->data(), reinterpret_cast<const unsigned char*>(signed_.data()),
                                    signed_.size(), key->data()) != 0)
        throw CoreFailure("the update's signature does not verify: it was not installed");

    // Built from the numbers, so "v1.04" gives "1.4" and the names below take nothing but digits
    // and dots from the caller's text.
    const auto name = joined(*wanted);
    const auto updates = CorePaths::instance().dataDir() / "updates";
    const auto folder = updates / name;
    // Leftovers of an earlier preparation would otherwise be copied into the installation along
    // with the new files.
    fs::remove_all(folder, ec);
    createPrivateFolder(updates);
    fs::create_directories(folder);
    try {
        if (unpackZip(archive, folder) == 0) throw CoreFailure("the update package holds no files");
    } catch (...) {
        fs::remove_all(folder, ec);
        throw;
    }

    const auto script = updates / ("install-" + name + ".sh");
    // The "/." copies the folder's contents, hidden files included, and not the folder itself.
    // Installed files that the package lacks stay in place, and set -e makes a failed copy end the
    // script with an error.
    const std::string text =
        "#!/bin/sh\n"
        "# Copies Tarvex " +
        name +
        " over the installed files.\n"
        "set -e\n"
        "cp -R " +
        shellQuoted(folder.string()) + "/. " + shellQuoted(installFolder.string()) + "/\n";
    writeFileAtomically(script, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    fs::permissions(script, fs::perms(0700));
    return script;
}

}  // namespace tarvex::corelib
