/*
 * Keeps image bytes in files named by the hash of their content, so the same bytes lead to the
 * same path. Callers pass a hash, and pathOf checks it and turns it into a path for storing,
 * reading and deleting. Nothing is cached in memory: each call goes to the folder again.
 */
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

// Each byte gives two characters, high half first: 0xA7 splits into 10 and 7 and becomes "a7". The
// 32 digest bytes thus make the 64 characters isContentHash asks for.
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

fs::path ImageStore::folder() {
    return CorePaths::instance().dataDir() / "media" / "images";
}

// Text that passes the check holds no separators or dots, so the path cannot leave the folder.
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
    // The check comes first because pathOf throws for other text, where this answers false.
    return isContentHash(hash) && fs::is_regular_file(pathOf(hash), ec);
}

std::optional<std::vector<std::uint8_t>> ImageStore::get(std::string_view hash) {
    return readSmallFile(pathOf(hash), kMaxStoredBytes);
}

std::vector<ImageStore::Entry> ImageStore::list() {
    std::vector<Entry> entries;
    std::error_code ec;
    // A folder that does not exist yet sets ec, which gives an empty list and no exception.
    for (fs::directory_iterator it(folder(), ec), end; !ec && it != end; it.increment(ec)) {
        const auto name = it->path().filename().string();
        std::error_code statError;
        if (!isContentHash(name) || !it->is_regular_file(statError)) continue;
        const auto size = it->file_size(statError);
        const auto at = it->last_write_time(statError);
        if (!statError) entries.push_back({name, size, at});
    }
    return entries;
}

std::uint64_t ImageStore::remove(std::string_view hash) {
    const auto path = pathOf(hash);
    std::error_code ec;
    // Read before the deletion, since the size cannot be had afterwards.
    const auto size = fs::file_size(path, ec);
    if (ec) return 0;
    return fs::remove(path, ec) && !ec ? size : 0;
}

}  // namespace tarvex::corelib
