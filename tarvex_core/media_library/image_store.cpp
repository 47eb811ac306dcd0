#include "media_library/image_store.h"

#include <sodium.h>

#include "core_failure.h"
#include "core_paths.h"
#include "identity/atomic_file.h"

namespace tarvex::corelib {

namespace fs = std::filesystem;

bool ImageStore::isContentHash(std::string_view text) {
    if (text.size() != 64) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

std::string ImageStore::hashOf(std::span<const std::uint8_t> bytes) {
    std::uint8_t digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, bytes.data(), bytes.size());
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (std::uint8_t b : digest) {
        hex += kHex[b >> 4];
        hex += kHex[b & 15];
    }
    return hex;
}

fs::path ImageStore::folder() { return CorePaths::instance().dataDir() / "media" / "images"; }

fs::path ImageStore::pathOf(std::string_view hash) {
    if (!isContentHash(hash)) throw CoreFailure("not a content hash: " + std::string(hash.substr(0, 80)));
    return folder() / std::string(hash);
}

std::string ImageStore::put(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > kMaxStoredBytes) throw CoreFailure("the image is too large to store");
    const std::string hash = hashOf(bytes);
    std::error_code ec;
    fs::create_directories(folder(), ec);
    if (ec) throw CoreFailure("cannot create the image folder: " + ec.message());
    writeFileAtomically(pathOf(hash), bytes, AtomicWrite::createNew);
    return hash;
}

bool ImageStore::has(std::string_view hash) {
    std::error_code ec;
    return isContentHash(hash) && fs::is_regular_file(pathOf(hash), ec);
}

std::optional<std::vector<std::uint8_t>> ImageStore::get(std::string_view hash) {
    return readSmallFile(pathOf(hash), kMaxStoredBytes);
}

}  // namespace tarvex::corelib
