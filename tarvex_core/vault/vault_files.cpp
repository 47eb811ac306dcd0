/*
 * Provides the base the vault code stands on: where a server's files lie, how its JSON records are
 * read and written, which key serves which purpose, and the sealed file format. Keys start at the
 * server's recovery key, pass through subkey, and go on through namingKey for content ids or
 * through openingKey and fileKey for sealed files. contentIdOf names a file by its plain bytes,
 * seal writes it in authenticated chunks bound to that id, sealVersion tells which key scheme
 * applies, and open turns it back. No state is kept between calls.
 */
#include "vault/vault_files.h"

#include <sodium.h>

#include <array>
#include <chrono>
#include <fstream>
#include <vector>

#include "archive/server_shards.h"
#include "core_failure.h"
#include "core_paths.h"
#include "identity/atomic_file.h"

namespace tarvex::corelib::vault {

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

constexpr std::array<std::uint8_t, 4> kMagic{'T', 'V', 'X', 'V'};

bool knownVersion(int version) {
    return version >= 1 && version <= kChannelVersion;
}

// BLAKE2b-256 of `tag` and `text` under `key`.
SecretBytes keyedHash(const SecretBytes& key, const std::string& tag, const std::string& text) {
    // The tag keeps keys for different uses apart: "name" and "channel" with the same key and
    // channel id give unrelated results. The newline ends the tag, so tag and text cannot run into
    // each other.
    const std::string input = tag + "\n" + text;
    SecretBytes out(32);
    crypto_generichash(out.data(), out.size(), reinterpret_cast<const std::uint8_t*>(input.data()),
                       input.size(), key.data(), key.size());
    return out;
}
// Part of the sealed format: open expects each message but the last to hold exactly this much, so
// another value would make larger files already sealed unreadable.
constexpr std::size_t kChunk = 64 * 1024;
constexpr std::size_t kJsonBytes = 16 * 1024 * 1024;
// Enters into each subkey, so changing it would change all the keys below and leave existing files
// unopenable. libsodium wants exactly 8 bytes; the extra one is the terminator.
constexpr const char kKdfContext[crypto_kdf_CONTEXTBYTES + 1] = "tvxvault";

}  // namespace

std::string hexOf(const std::uint8_t* bytes, std::size_t n) {
    std::string out(n * 2, '\0');
    // The terminating zero that sodium_bin2hex adds falls on the string's own terminator, hence
    // size() + 1.
    sodium_bin2hex(out.data(), out.size() + 1, bytes, n);
    return out;
}

fs::path serverFolder(const std::string& serverId) {
    std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
    // The hash turns a server id of any length and with any characters into a folder name of 64
    // hex digits.
    crypto_hash_sha256(digest.data(), reinterpret_cast<const std::uint8_t*>(serverId.data()),
                       serverId.size());
    return CorePaths::instance().dataDir() / "archive" / "vault" / hexOf(digest.data(), digest.size());
}

fs::path cacheFolder() {
    return CorePaths::instance().dataDir() / "vault_cache";
}

fs::path heldFolder(const std::string& serverId, const std::string& contentId) {
    // The content id goes into the path as it is, so callers must have checked it with
    // VaultStore::isContentId if it came from outside.
    return serverFolder(serverId) / "held" / contentId;
}

fs::path shardPath(const std::string& serverId, const std::string& contentId, unsigned index) {
    return heldFolder(serverId, contentId) / (std::to_string(index) + ".shard");
}

json readJson(const std::string& serverId, const char* name, const json& empty) {
    const auto bytes = readSmallFile(serverFolder(serverId) / name, kJsonBytes);
    if (!bytes) return empty;
    // Parsing without exceptions gives a discarded value on bad JSON, which is not an object and
    // so ends in the same error as a wrong top level.
    auto value = json::parse(bytes->begin(), bytes->end(), nullptr, false);
    if (!value.is_object())
        throw CoreFailure(std::string("the vault ") + name + " of this server is damaged");
    // `empty` is both the default and the required shape: with {"files": {}}, a record lacking
    // "files", or with a list there, is refused instead of being taken for an empty one. Further
    // members are let through.
    for (const auto& [key, part] : empty.items())
        if (!value.contains(key) || value[key].type() != part.type())
            throw CoreFailure(std::string("the vault ") + name + " of this server is damaged");
    return value;
}

void writeJson(const std::string& serverId, const char* name, const json& value) {
    const auto folder = serverFolder(serverId);
    std::error_code ec;
    // No error is reported for a folder that already exists, so `ec` means that it really could
    // not be made.
    fs::create_directories(folder, ec);
    if (ec) throw CoreFailure("cannot create " + folder.string() + ": " + ec.message());
    const auto text = value.dump();
    writeFileAtomically(folder / name,
                        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

SecretBytes subkey(const std::string& serverId, std::uint64_t id) {
    const auto root = serverRecoveryKeyOrNew(serverId);
    SecretBytes key(32);
    // The id separates the uses: 1 for sealing, 2 for naming, 4 as the root of the channel keys.
    // The same id gives the same key again, so an id must not be reused for another purpose.
    crypto_kdf_derive_from_key(key.data(), key.size(), id, kKdfContext, root.data());
    return key;
}

int versionFor(const std::string& channelId) {
    return channelId.empty() ? kServerWideVersion : kChannelVersion;
}

SecretBytes namingKey(const std::string& serverId, int version, const std::string& channelId) {
    // Outside kChannelVersion the channel is ignored, so equal contents get one id across the
    // server. With kChannelVersion the same file in two channels gets two ids.
    if (version != kChannelVersion) return subkey(serverId, 2);
    return keyedHash(subkey(serverId, 4), "name", channelId);
}

SecretBytes fileKey(const std::string& serverId, const std::string& contentId, int version,
                    const std::string& channelId) {
    if (version == kChannelVersion) {
        // Two steps, channel and then content id, give each file a key of its own; as the hash is
        // one-way, a file key that is handed on does not reveal the channel key or the keys of
        // other files.
        const auto channelKey = keyedHash(subkey(serverId, 4), "channel", channelId);
        SecretBytes key(32);
        crypto_generichash(key.data(), key.size(), reinterpret_cast<const std::uint8_t*>(contentId.data()),
                           contentId.size(), channelKey.data(), channelKey.size());
        return key;
    }
    // The other versions hash the content id directly under the server's sealing key, and
    // `channelId` plays no part.
    const auto sealing = subkey(serverId, 1);
    SecretBytes key(32);
    crypto_generichash(key.data(), key.size(), reinterpret_cast<const std::uint8_t*>(contentId.data()),
                       contentId.size(), sealing.data(), sealing.size());
    return key;
}

SecretBytes openingKey(const std::string& serverId, const std::string& contentId, int version,
                       const std::string& channelId) {
    // Version 1 files are opened with the server's sealing key itself, so fileKey would give a key
    // that does not fit them.
    return version == 1 ? subkey(serverId, 1) : fileKey(serverId, contentId, version, channelId);
}

std::string safeName(const std::string& name) {
    // Makes a name usable as a single path component. One that could leave its folder, is empty or
    // exceeds 255 bytes is replaced as a whole, so different bad names all become "file".
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos || name.size() > 255)
        return "file";
    return name;
}

std::string contentIdOf(const fs::path& file, const SecretBytes& idKey) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw CoreFailure("cannot read " + file.string());
    crypto_generichash_state state;
    crypto_generichash_init(&state, idKey.data(), idKey.size(), 32);
    std::vector<char> buffer(kChunk);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto got = in.gcount();
        // The last read is usually short and sets the fail bit although it did deliver bytes, so
        // the count decides, not the stream. A file of 150,000 bytes comes as 65,536, 65,536 and
        // 18,928.
        if (got > 0)
            crypto_generichash_update(&state, reinterpret_cast<const std::uint8_t*>(buffer.data()), got);
    }
    // A read error ends the loop just as the end of the file does; without this test the id of a
    // truncated read would be returned.
    if (in.bad()) throw CoreFailure("cannot read " + file.string());
    std::array<std::uint8_t, 32> digest{};
    crypto_generichash_final(&state, digest.data(), digest.size());
    return hexOf(digest.data(), digest.size());
}

// No key is involved, unlike in contentIdOf, so devices that share no key still get the same
// digest for the same bytes.
std::string sha256Of(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw CoreFailure("cannot read " + file.string());
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    std::vector<char> buffer(kChunk);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto got = in.gcount();
        if (got > 0)
            crypto_hash_sha256_update(&state, reinterpret_cast<const std::uint8_t*>(buffer.data()), got);
    }
    std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256_final(&state, digest.data());
    return hexOf(digest.data(), digest.size());
}

void seal(const fs::path& from, const fs::path& to, const SecretBytes& key, const std::string& contentId,
          int version) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    if (!in || !out) throw CoreFailure("cannot write the vault file");
    crypto_secretstream_xchacha20poly1305_state state;
    std::array<std::uint8_t, crypto_secretstream_xchacha20poly1305_HEADERBYTES> header{};
    crypto_secretstream_xchacha20poly1305_init_push(&state, header.data(), key.data());
    // Layout: 4 magic bytes, the version byte, the 24-byte stream header, then the chunks, each 17
    // bytes longer than its plain text. 100,000 bytes become 29 + 65,553 + 34,481 = 100,063.
    out.write(reinterpret_cast<const char*>(kMagic.data()), kMagic.size());
    out.put(static_cast<char>(version));
    out.write(reinterpret_cast<const char*>(header.data()), header.size());
    std::vector<std::uint8_t> plain(kChunk);
    std::vector<std::uint8_t> sealed(kChunk + crypto_secretstream_xchacha20poly1305_ABYTES);
    // The content id is authenticated with each chunk but not stored, so a sealed file opens only
    // under the id it was sealed for.
    const auto* ad = reinterpret_cast<const std::uint8_t*>(contentId.data());
    // Read one chunk ahead, so the last one (possibly empty) carries the final tag.
    in.read(reinterpret_cast<char*>(plain.data()), kChunk);
    std::size_t got = static_cast<std::size_t>(in.gcount());
    for (;;) {
        std::vector<std::uint8_t> next(kChunk);
        std::size_t nextGot = 0;
        if (got == kChunk) {
            in.read(reinterpret_cast<char*>(next.data()), kChunk);
            nextGot = static_cast<std::size_t>(in.gcount());
        }
        // A short chunk ends the file; a full one is last only if the read ahead found nothing. So
        // 65,536 bytes make one final message, 65,546 make a full message and a final one of 10
        // bytes, and an empty file makes one empty final message.
        const bool last = got < kChunk || (nextGot == 0 && !in);
        unsigned long long length = 0;
        crypto_secretstream_xchacha20poly1305_push(&state, sealed.data(), &length, plain.data(), got, ad,
                                                   contentId.size(),
                                                   last ? crypto_secretstream_xchacha20poly1305_TAG_FINAL
                                                        : crypto_secretstream_xchacha20poly1305_TAG_MESSAGE);
        out.write(reinterpret_cast<const char*>(sealed.data()), static_cast<std::streamsize>(length));
        if (last) break;
        plain.swap(next);
        got = nextGot;
    }
    // The loop takes a failed read for the end of the file, so the result counts only after this
    // test.
    if (in.bad()) throw CoreFailure("cannot read " + from.string());
    // Write errors may show only when the buffer is flushed, so the stream is tested after that.
    out.flush();
    if (!out) throw CoreFailure("cannot write the vault file");
}

int sealVersion(const fs::path& sealedFile) {
    std::ifstream in(sealedFile, std::ios::binary);
    std::array<std::uint8_t, 5> start{};
    in.read(reinterpret_cast<char*>(start.data()), start.size());
    // Returns 0 for a file that is too short, has another magic or an unknown version. Only the
    // first five bytes are looked at; whether the rest is intact shows in open.
    if (!in || !std::equal(kMagic.begin(), kMagic.end(), start.begin())) return 0;
    return knownVersion(start[4]) ? start[4] : 0;
}

void open(const fs::path& from, const fs::path& to, const SecretBytes& key, const std::string& contentId) {
    std::ifstream in(from, std::ios::binary);
    // Chunks are written as they open, so after a throw this file may hold the first part of the
    // contents; the caller has to remove it, as installOwn does.
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    if (!in || !out) throw CoreFailure("cannot open the vault file");
    std::array<std::uint8_t, 5> magic{};
    std::array<std::uint8_t, crypto_secretstream_xchacha20poly1305_HEADERBYTES> header{};
    in.read(reinterpret_cast<char*>(magic.data()), magic.size());
    in.read(reinterpret_cast<char*>(header.data()), header.size());
    if (!in || !std::equal(kMagic.begin(), kMagic.end(), magic.begin()) || !knownVersion(magic[4]))
        throw CoreFailure(kDamaged);
    crypto_secretstream_xchacha20poly1305_state state;
    if (crypto_secretstream_xchacha20poly1305_init_pull(&state, header.data(), key.data()) != 0)
        throw CoreFailure(kDamaged);
    std::vector<std::uint8_t> sealed(kChunk + crypto_secretstream_xchacha20poly1305_ABYTES);
    std::vector<std::uint8_t> plain(kChunk);
    const auto* ad = reinterpret_cast<const std::uint8_t*>(contentId.data());
    for (;;) {
        in.read(reinterpret_cast<char*>(sealed.data()), static_cast<std::streamsize>(sealed.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        unsigned long long length = 0;
        unsigned char tag = 0;
        // Fewer than 17 bytes cannot be a message. The pull fails for changed or reordered chunks,
        // a wrong key or a wrong content id.
        if (got < crypto_secretstream_xchacha20poly1305_ABYTES ||
            crypto_secretstream_xchacha20poly1305_pull(&state, plain.data(), &length, &tag, sealed.data(),
                                                       got, ad, contentId.size()) != 0)
            throw CoreFailure(kDamaged);
        out.write(reinterpret_cast<const char*>(plain.data()), static_cast<std::streamsize>(length));
        if (tag == crypto_secretstream_xchacha20poly1305_TAG_FINAL) break;
        if (got < sealed.size()) throw CoreFailure(kDamaged);  // cut short before the final message
    }
    // Nothing may follow the final message, so a file with bytes appended is refused.
    if (in.peek() != std::char_traits<char>::eof()) throw CoreFailure(kDamaged);
    out.flush();
    if (!out) throw CoreFailure("cannot write the opened vault file");
}

std::uint64_t sizeOf(const fs::path& path) {
    std::error_code ec;
    const auto n = fs::file_size(path, ec);
    // 0 can mean an empty file as well as one that is absent or cannot be read.
    return ec ? 0 : n;
}

// Wall-clock time since the Unix epoch, which can jump when the system clock is set; not meant for
// measuring durations.
std::int64_t nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void commit(const fs::path& partial, const fs::path& target) {
    std::error_code ec;
    // Replaces a target that is already there. Both paths must be on one filesystem, since a
    // rename does not copy.
    fs::rename(partial, target, ec);
    if (ec) {
        // A failed rename leaves no partial file behind if it can be removed; `ec` is overwritten
        // here, so the error names just the target.
        fs::remove(partial, ec);
        throw CoreFailure("cannot write " + target.string());
    }
}

}  // namespace tarvex::corelib::vault
