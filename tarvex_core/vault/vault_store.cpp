#include "vault/vault_store.h"

#include <sodium.h>

#include <array>
#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>

#include "archive/server_shards.h"
#include "core_failure.h"
#include "core_paths.h"
#include "identity/atomic_file.h"
#include "identity/secret_bytes.h"

namespace tarvex::corelib {

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

constexpr std::array<std::uint8_t, 5> kMagic{'T', 'V', 'X', 'V', 1};
constexpr std::size_t kChunk = 64 * 1024;
constexpr std::size_t kIndexBytes = 16 * 1024 * 1024;
constexpr const char kKdfContext[crypto_kdf_CONTEXTBYTES + 1] = "tvxvault";

std::string hexOf(const std::uint8_t* bytes, std::size_t n) {
    std::string out(n * 2, '\0');
    sodium_bin2hex(out.data(), out.size() + 1, bytes, n);
    return out;
}

fs::path serverFolder(const std::string& serverId) {
    std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), reinterpret_cast<const std::uint8_t*>(serverId.data()), serverId.size());
    return CorePaths::instance().dataDir() / "archive" / "vault" / hexOf(digest.data(), digest.size());
}

fs::path cacheFolder() { return CorePaths::instance().dataDir() / "vault_cache"; }

// 1: the sealing key; 2: the key of the content ids.
SecretBytes subkey(const std::string& serverId, std::uint64_t id) {
    const auto root = serverRecoveryKeyOrNew(serverId);
    SecretBytes key(32);
    crypto_kdf_derive_from_key(key.data(), key.size(), id, kKdfContext, root.data());
    return key;
}

json readIndex(const std::string& serverId) {
    const auto bytes = readSmallFile(serverFolder(serverId) / "index.json", kIndexBytes);
    if (!bytes) return json{{"pledge", 0}, {"files", json::object()}};
    auto index = json::parse(bytes->begin(), bytes->end(), nullptr, false);
    if (!index.is_object() || !index.contains("files") || !index["files"].is_object())
        throw CoreFailure("the vault index of this server is damaged");
    return index;
}

void writeIndex(const std::string& serverId, const json& index) {
    const auto folder = serverFolder(serverId);
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) throw CoreFailure("cannot create " + folder.string() + ": " + ec.message());
    const auto text = index.dump();
    writeFileAtomically(folder / "index.json",
                        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// A file name that is one plain component, for the opened copy.
std::string safeName(const std::string& name) {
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
        if (got > 0) crypto_generichash_update(&state, reinterpret_cast<const std::uint8_t*>(buffer.data()), got);
    }
    if (in.bad()) throw CoreFailure("cannot read " + file.string());
    std::array<std::uint8_t, 32> digest{};
    crypto_generichash_final(&state, digest.data(), digest.size());
    return hexOf(digest.data(), digest.size());
}

void seal(const fs::path& from, const fs::path& to, const SecretBytes& key, const std::string& contentId) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    if (!in || !out) throw CoreFailure("cannot write the vault file");
    crypto_secretstream_xchacha20poly1305_state state;
    std::array<std::uint8_t, crypto_secretstream_xchacha20poly1305_HEADERBYTES> header{};
    crypto_secretstream_xchacha20poly1305_init_push(&state, header.data(), key.data());
    out.write(reinterpret_cast<const char*>(kMagic.data()), kMagic.size());
    out.write(reinterpret_cast<const char*>(header.data()), header.size());
    std::vector<std::uint8_t> plain(kChunk);
    std::vector<std::uint8_t> sealed(kChunk + crypto_secretstream_xchacha20poly1305_ABYTES);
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
        const bool last = got < kChunk || (nextGot == 0 && !in);
        unsigned long long length = 0;
        crypto_secretstream_xchacha20poly1305_push(
            &state, sealed.data(), &length, plain.data(), got, ad, contentId.size(),
            last ? crypto_secretstream_xchacha20poly1305_TAG_FINAL : crypto_secretstream_xchacha20poly1305_TAG_MESSAGE);
        out.write(reinterpret_cast<const char*>(sealed.data()), static_cast<std::streamsize>(length));
        if (last) break;
        plain.swap(next);
        got = nextGot;
    }
    if (in.bad()) throw CoreFailure("cannot read " + from.string());
    out.flush();
    if (!out) throw CoreFailure("cannot write the vault file");
}

constexpr const char* kDamaged = "the vault file is damaged or was altered";

void open(const fs::path& from, const fs::path& to, const SecretBytes& key, const std::string& contentId) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    if (!in || !out) throw CoreFailure("cannot open the vault file");
    std::array<std::uint8_t, kMagic.size()> magic{};
    std::array<std::uint8_t, crypto_secretstream_xchacha20poly1305_HEADERBYTES> header{};
    in.read(reinterpret_cast<char*>(magic.data()), magic.size());
    in.read(reinterpret_cast<char*>(header.data()), header.size());
    if (!in || magic != kMagic) throw CoreFailure(kDamaged);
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
        if (got < crypto_secretstream_xchacha20poly1305_ABYTES ||
            crypto_secretstream_xchacha20poly1305_pull(&state, plain.data(), &length, &tag, sealed.data(), got, ad,
                                                       contentId.size()) != 0)
            throw CoreFailure(kDamaged);
        out.write(reinterpret_cast<const char*>(plain.data()), static_cast<std::streamsize>(length));
        if (tag == crypto_secretstream_xchacha20poly1305_TAG_FINAL) break;
        if (got < sealed.size()) throw CoreFailure(kDamaged);  // cut short before the final message
    }
    if (in.peek() != std::char_traits<char>::eof()) throw CoreFailure(kDamaged);
    out.flush();
    if (!out) throw CoreFailure("cannot write the opened vault file");
}

std::uint64_t sizeOf(const fs::path& path) {
    std::error_code ec;
    const auto n = fs::file_size(path, ec);
    return ec ? 0 : n;
}

std::int64_t nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

VaultStore& VaultStore::instance() {
    static VaultStore store;
    return store;
}

bool VaultStore::isContentId(const std::string& text) {
    return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

VaultStore::Stored VaultStore::upload(const std::string& serverId, const std::string& channelId,
                                      const fs::path& file, const std::string& fileId) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) throw CoreFailure("cannot read " + file.string() + ": not a file");
    std::lock_guard lock(_mutex);
    const auto contentId = contentIdOf(file, subkey(serverId, 2));
    auto index = readIndex(serverId);
    const auto folder = serverFolder(serverId);
    const auto sealedFile = folder / (contentId + ".sealed");
    const bool fresh = !index["files"].contains(contentId) || !fs::exists(sealedFile, ec);
    if (fresh) {
        fs::create_directories(folder, ec);
        if (ec) throw CoreFailure("cannot create " + folder.string() + ": " + ec.message());
        const fs::path partial = sealedFile.string() + ".partial";
        try {
            seal(file, partial, subkey(serverId, 1), contentId);
            fs::rename(partial, sealedFile);
        } catch (...) {
            fs::remove(partial, ec);
            throw;
        }
        index["files"][contentId] = {{"name", file.filename().string()}, {"size", sizeOf(file)},
                                     {"channel", channelId},          {"fileId", fileId},
                                     {"uploadedAt", nowSeconds()}};
        writeIndex(serverId, index);
    }
    return {contentId, fresh};
}

fs::path VaultStore::download(const std::string& serverId, const std::string& contentId) {
    if (!isContentId(contentId)) throw CoreFailure("not a vault content id: " + contentId);
    std::lock_guard lock(_mutex);
    const auto index = readIndex(serverId);
    if (!index["files"].contains(contentId)) throw CoreFailure("unknown vault file: " + contentId);
    const auto& meta = index["files"][contentId];
    const auto name = safeName(meta.value("name", std::string("file")));
    const auto target = cacheFolder() / contentId / name;
    std::error_code ec;
    if (fs::is_regular_file(target, ec)) return target;
    const auto sealedFile = serverFolder(serverId) / (contentId + ".sealed");
    if (!fs::is_regular_file(sealedFile, ec)) throw CoreFailure("this device holds no copy of the vault file");
    fs::create_directories(target.parent_path(), ec);
    if (ec) throw CoreFailure("cannot create " + target.parent_path().string() + ": " + ec.message());
    const fs::path partial = target.string() + ".partial";
    try {
        open(sealedFile, partial, subkey(serverId, 1), contentId);
        if (contentIdOf(partial, subkey(serverId, 2)) != contentId) throw CoreFailure(kDamaged);
        fs::rename(partial, target);
    } catch (...) {
        fs::remove(partial, ec);
        throw;
    }
    return target;
}

std::vector<wire::VaultFileStatusFfi> VaultStore::statuses(const std::string& serverId) {
    std::lock_guard lock(_mutex);
    const auto index = readIndex(serverId);
    std::vector<wire::VaultFileStatusFfi> out;
    const auto folder = serverFolder(serverId);
    for (const auto& [contentId, meta] : index["files"].items()) {
        std::error_code ec;
        const bool held = fs::is_regular_file(folder / (contentId + ".sealed"), ec);
        wire::VaultFileStatusFfi s{};
        s.contentId = contentId;
        s.fileName = meta.value("name", std::string("file"));
        s.sizeBytes = meta.value("size", std::uint64_t{0});
        s.totalShards = 1;
        s.neededShards = 1;
        s.availableShards = held ? 1 : 0;
        s.recoverable = held;
        s.uploadedAt = meta.value("uploadedAt", std::int64_t{0});
        out.push_back(std::move(s));
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        return std::tie(a.uploadedAt, a.contentId) < std::tie(b.uploadedAt, b.contentId);
    });
    return out;
}

wire::StorageStatsFfi VaultStore::stats(const std::string& serverId) {
    std::lock_guard lock(_mutex);
    const auto index = readIndex(serverId);
    const auto folder = serverFolder(serverId);
    std::uint64_t used = 0;
    std::uint32_t count = 0;
    for (const auto& [contentId, meta] : index["files"].items()) {
        used += sizeOf(folder / (contentId + ".sealed"));
        ++count;
    }
    const auto pledge = index.value("pledge", std::uint64_t{0});
    return {pledge, used, pledge, used, count, 0};
}

void VaultStore::setPledge(const std::string& serverId, std::uint64_t bytes) {
    std::lock_guard lock(_mutex);
    auto index = readIndex(serverId);
    index["pledge"] = bytes;
    writeIndex(serverId, index);
}

VaultStore::Counts VaultStore::counts(const std::string& serverId) {
    Counts c;
    for (const auto& s : statuses(serverId)) {
        ++c.total;
        if (s.recoverable) ++c.recoverable;
        else ++c.missing;
    }
    return c;
}

std::uint64_t VaultStore::cacheBytes() {
    std::lock_guard lock(_mutex);
    std::uint64_t total = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(cacheFolder(), ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file(ec)) total += sizeOf(it->path());
    return total;
}

std::uint64_t VaultStore::clearCache() {
    const auto freed = cacheBytes();
    std::lock_guard lock(_mutex);
    std::error_code ec;
    fs::remove_all(cacheFolder(), ec);
    return ec ? 0 : freed;
}

std::uint64_t VaultStore::enforceCacheCap(std::uint64_t capBytes) {
    std::lock_guard lock(_mutex);
    struct Entry {
        fs::file_time_type time;
        fs::path folder;
        std::uint64_t bytes = 0;
    };
    std::vector<Entry> entries;
    std::uint64_t total = 0;
    std::error_code ec;
    for (auto it = fs::directory_iterator(cacheFolder(), ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        Entry entry{fs::file_time_type::min(), it->path(), 0};
        std::error_code inner;
        for (auto f = fs::directory_iterator(it->path(), inner); !inner && f != fs::directory_iterator(); f.increment(inner)) {
            if (!f->is_regular_file(inner)) continue;
            entry.bytes += sizeOf(f->path());
            entry.time = std::max(entry.time, fs::last_write_time(f->path(), inner));
        }
        total += entry.bytes;
        entries.push_back(std::move(entry));
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.time < b.time; });
    std::uint64_t freed = 0;
    for (const auto& entry : entries) {
        if (total <= capBytes) break;
        std::error_code removed;
        fs::remove_all(entry.folder, removed);
        if (removed) continue;
        total -= entry.bytes;
        freed += entry.bytes;
    }
    return freed;
}

}  // namespace tarvex::corelib
