/*
 * Holds the formats and derivations of a share: sealed chunks, the manifest that lists their
 * hashes, and the link that carries root and key. Chunks are sealed first, leafOf hashes the
 * sealed bytes, sealManifest packs the leaves, and rootOf hashes the sealed manifest into the
 * share's root. Access token and swarm key are derived from that root. The way back is decodeLink,
 * openManifest and decryptChunk, and each returns an absent value for input that does not check
 * out. The functions keep no state, so byte layouts, labels and hash domains must agree between
 * the writing and the reading side.
 */
#include "shares/share_format.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>

namespace tarvex::corelib::shares {

namespace {

constexpr std::uint8_t kManifestVersion = 1;
// The name's length is stored in one byte, so 255 is the most it can tell.
constexpr std::size_t kMaxNameBytes = 255;

void putU32(Bytes& out, std::uint32_t v) {
    // Lowest byte first whatever the machine's own order: 258 is written as 2, 1, 0, 0.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void putU64(Bytes& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
std::uint64_t getLe(const std::uint8_t* p, int n) {
    std::uint64_t v = 0;
    // Widened before the shift, because a shift by 32 or more would be undefined on an int.
    for (int i = 0; i < n; ++i) v |= std::uint64_t(p[i]) << (8 * i);
    return v;
}

// Chunk i's nonce: a label and the index, so no two chunks of one key share a nonce.
std::array<std::uint8_t, crypto_aead_xchacha20poly1305_ietf_NPUBBYTES> chunkNonce(std::uint32_t index) {
    std::array<std::uint8_t, crypto_aead_xchacha20poly1305_ietf_NPUBBYTES> nonce{};
    std::memcpy(nonce.data(), "tvxchunk", 8);
    // The index takes bytes 8 to 11 and the rest stays zero. As the nonce depends on the index
    // alone, a key must not seal two different contents for the same index.
    for (int i = 0; i < 4; ++i) nonce[8 + i] = static_cast<std::uint8_t>(index >> (8 * i));
    return nonce;
}

// The manifest's nonce stands apart from every chunk's.
std::array<std::uint8_t, crypto_aead_xchacha20poly1305_ietf_NPUBBYTES> manifestNonce() {
    std::array<std::uint8_t, crypto_aead_xchacha20poly1305_ietf_NPUBBYTES> nonce{};
    // The nonce is constant, so one key may seal only one manifest content.
    std::memcpy(nonce.data(), "tvxmanif", 8);
    return nonce;
}

// The leading domain byte keeps the uses apart: 0x00 for leaves, 0x01 for inner nodes, 0x02 for
// the root, 0x03 for the swarm key. The same bytes hashed for one use therefore never stand in for
// another. An empty b adds nothing to the hash.
Hash blake(std::uint8_t domain, std::span<const std::uint8_t> a, std::span<const std::uint8_t> b = {}) {
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, 32);
    crypto_generichash_update(&state, &domain, 1);
    crypto_generichash_update(&state, a.data(), a.size());
    crypto_generichash_update(&state, b.data(), b.size());
    Hash out{};
    crypto_generichash_final(&state, out.data(), out.size());
    return out;
}

}  // namespace

std::string hexOf(std::span<const std::uint8_t> bytes) {
    // One byte more than the digits, for the terminator sodium_bin2hex writes; it is popped
    // afterwards.
    std::string out(bytes.size() * 2 + 1, '\0');
    sodium_bin2hex(out.data(), out.size(), bytes.data(), bytes.size());
    out.pop_back();
    return out;
}

std::optional<Hash> hashFromHex(const std::string& hex) {
    if (hex.size() != 64) return std::nullopt;
    Hash out{};
    std::size_t written = 0;
    // No characters are set to be ignored and no end pointer is passed, so any character that is
    // not a hex digit makes the call fail.
    if (sodium_hex2bin(out.data(), out.size(), hex.data(), hex.size(), nullptr, &written, nullptr) != 0 ||
        written != out.size())
        return std::nullopt;
    return out;
}

std::uint32_t chunkCountFor(std::uint64_t size) {
    // Rounds up, with at least one: an empty file has one empty chunk, a file of exactly
    // kChunkBytes has one, and one byte more makes two.
    return static_cast<std::uint32_t>(std::max<std::uint64_t>(1, (size + kChunkBytes - 1) / kChunkBytes));
}

std::uint32_t plainChunkSize(std::uint64_t size, std::uint32_t index) {
    // A file of two and a half chunks gives kChunkBytes for index 0 and 1, half of it for index 2,
    // and 0 from index 3 on.
    const std::uint64_t start = std::uint64_t(index) * kChunkBytes;
    if (start >= size) return 0;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(kChunkBytes, size - start));
}

Bytes encryptChunk(const Key& key, std::uint32_t index, std::span<const std::uint8_t> plain) {
    Bytes out(plain.size() + kChunkOverhead);
    // The index goes into the nonce, so a sealed chunk opens only at its own place in the file.
    const auto nonce = chunkNonce(index);
    unsigned long long written = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(out.data(), &written, plain.data(), plain.size(), nullptr, 0,
                                               nullptr, nonce.data(), key.data());
    out.resize(written);
    return out;
}

std::optional<Bytes> decryptChunk(const Key& key, std::uint32_t index, std::span<const std::uint8_t> sealed) {
    // Keeps the subtraction on the next line from wrapping to a huge size.
    if (sealed.size() < kChunkOverhead) return std::nullopt;
    Bytes out(sealed.size() - kChunkOverhead);
    const auto nonce = chunkNonce(index);
    unsigned long long written = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(out.data(), &written, nullptr, sealed.data(),
                                                   sealed.size(), nullptr, 0, nonce.data(), key.data()) != 0)
        return std::nullopt;
    out.resize(written);
    return out;
}

Hash leafOf(std::span<const std::uint8_t> sealedChunk) {
    // Taken over the sealed bytes, so a chunk can be checked against its leaf without the key and
    // before it is decrypted.
    return blake(0x00, sealedChunk);
}

// Hashes neighbours pairwise until one node is left. Five leaves A to E become AB, CD, E, then
// ABCD, E, then the root; a single leaf is its own root. The order of the leaves matters.
Hash treeRoot(const std::vector<Hash>& leaves) {
    if (leaves.empty()) return blake(0x01, {});
    std::vector<Hash> level = leaves;
    while (level.size() > 1) {
        std::vector<Hash> next;
        next.reserve((level.size() + 1) / 2);
        for (std::size_t i = 0; i + 1 < level.size(); i += 2)
            next.push_back(blake(0x01, level[i], level[i + 1]));
        if (level.size() % 2) next.push_back(level.back());  // an odd node rises unchanged
        level = std::move(next);
    }
    return level.front();
}

// Layout: version, name length, name, size in 8 bytes, chunk count in 4, tree root, then 32 bytes
// per leaf. For "a.txt" with one chunk that is 1 + 1 + 5 + 8 + 4 + 32 + 32 = 83 bytes before the
// 16-byte tag. openManifest reads the same order, so a change of layout needs a new version.
Bytes sealManifest(const Key& key, const Manifest& manifest) {
    Bytes plain;
    plain.push_back(kManifestVersion);
    const auto name = manifest.fileName.substr(0, kMaxNameBytes);
    plain.push_back(static_cast<std::uint8_t>(name.size()));
    plain.insert(plain.end(), name.begin(), name.end());
    putU64(plain, manifest.size);
    putU32(plain, manifest.chunkCount());
    const auto tree = treeRoot(manifest.leaves);
    plain.insert(plain.end(), tree.begin(), tree.end());
    for (const auto& leaf : manifest.leaves) plain.insert(plain.end(), leaf.begin(), leaf.end());
    Bytes out(plain.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES);
    const auto nonce = manifestNonce();
    unsigned long long written = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(out.data(), &written, plain.data(), plain.size(), nullptr, 0,
                                               nullptr, nonce.data(), key.data());
    out.resize(written);
    return out;
}

std::optional<Manifest> openManifest(const Key& key, std::span<const std::uint8_t> sealed) {
    if (sealed.size() < crypto_aead_xchacha20poly1305_ietf_ABYTES) return std::nullopt;
    Bytes plain(sealed.size() - crypto_aead_xchacha20poly1305_ietf_ABYTES);
    const auto nonce = manifestNonce();
    unsigned long long written = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(plain.data(), &written, nullptr, sealed.data(),
                                                   sealed.size(), nullptr, 0, nonce.data(), key.data()) != 0)
        return std::nullopt;
    plain.resize(written);
    if (plain.size() < 2 || plain[0] != kManifestVersion) return std::nullopt;
    const std::size_t nameBytes = plain[1];
    std::size_t at = 2;
    // The name length comes from the data, so the name and the 44 fixed bytes after it must fit
    // before anything there is read.
    if (plain.size() < at + nameBytes + 8 + 4 + 32) return std::nullopt;
    Manifest m;
    m.fileName.assign(reinterpret_cast<const char*>(plain.data() + at), nameBytes);
    at += nameBytes;
    m.size = getLe(plain.data() + at, 8);
    at += 8;
    const auto count = static_cast<std::uint32_t>(getLe(plain.data() + at, 4));
    at += 4;
    Hash tree{};
    std::memcpy(tree.data(), plain.data() + at, 32);
    at += 32;
    // The count must match the file size and stay within kMaxChunks before it decides how many
    // leaves are allocated.
    if (count == 0 || count > kMaxChunks || count != chunkCountFor(m.size)) return std::nullopt;
    // An exact match, so neither missing leaves nor trailing bytes pass.
    if (plain.size() != at + std::size_t(count) * 32) return std::nullopt;
    m.leaves.resize(count);
    for (auto& leaf : m.leaves) {
        std::memcpy(leaf.data(), plain.data() + at, 32);
        at += 32;
    }
    if (treeRoot(m.leaves) != tree) return std::nullopt;
    return m;
}

Hash rootOf(std::span<const std::uint8_t> sealedManifest) {
    // Any change to the sealed manifest changes the root. It can be checked before decryption, as
    // no key is needed.
    return blake(0x02, sealedManifest);
}

Hash accessToken(const Key& key, const Hash& root) {
    Hash out{};
    static constexpr char kLabel[] = "tarvex share access";
    crypto_generichash_state state;
    // The file key keys the hash, so only a holder of the key can derive the token, while the
    // token does not give away the key.
    crypto_generichash_init(&state, key.data(), key.size(), out.size());
    crypto_generichash_update(&state, reinterpret_cast<const std::uint8_t*>(kLabel), sizeof kLabel - 1);
    crypto_generichash_update(&state, root.data(), root.size());
    crypto_generichash_final(&state, out.data(), out.size());
    return out;
}

Hash proofOf(const Hash& token, std::string_view label, std::span<const std::uint8_t> a,
             std::span<const std::uint8_t> b) {
    Hash out{};
    crypto_generichash_state state;
    crypto_generichash_init(&state, token.data(), token.size(), out.size());
    // The label keeps a "hello" proof from serving as a "welcome" proof. The parts are joined
    // without lengths, so callers pass values of fixed size, such as the 16-byte ticket and the
    // 32-byte nonces.
    crypto_generichash_update(&state, reinterpret_cast<const std::uint8_t*>(label.data()), label.size());
    crypto_generichash_update(&state, a.data(), a.size());
    crypto_generichash_update(&state, b.data(), b.size());
    crypto_generichash_final(&state, out.data(), out.size());
    return out;
}

std::string swarmKey(const Hash& root) {
    // The root is hashed once more, so the swarm's name does not show the root itself.
    return "tarvex/share/" + hexOf(blake(0x03, root));
}

std::string linkOf(const Hash& root, const Key& key) {
    std::array<std::uint8_t, kLinkBytes> raw{};
    // Byte 0 is the version, 1 to 32 the root, 33 to 64 the key. The link thus contains the key
    // itself, and whoever has the link can open the share.
    raw[0] = kLinkVersion;
    std::memcpy(raw.data() + 1, root.data(), root.size());
    std::memcpy(raw.data() + 33, key.data(), key.size());
    const auto length = sodium_base64_encoded_len(raw.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    std::string text(length, '\0');
    sodium_bin2base64(text.data(), text.size(), raw.data(), raw.size(),
                      sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    // The encoded length includes the terminator, which is cut off here so that it does not end up
    // in the link.
    text.resize(std::strlen(text.c_str()));
    sodium_memzero(raw.data(), raw.size());
    return kLinkPrefix + text;
}

std::optional<LinkParts> decodeLink(const std::string& link) {
    const auto first = link.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::nullopt;
    const auto last = link.find_last_not_of(" \t\r\n");
    const std::string_view text(link.data() + first, last - first + 1);
    const std::string_view prefix(kLinkPrefix);
    if (text.substr(0, prefix.size()) != prefix) return std::nullopt;
    const auto payload = text.substr(prefix.size());
    // One spare byte lets a payload that is one byte too long decode and then fail the length
    // check; a longer one does not fit and fails in the decoder.
    std::array<std::uint8_t, kLinkBytes + 1> raw{};
    std::size_t written = 0;
    if (sodium_base642bin(raw.data(), raw.size(), payload.data(), payload.size(), nullptr, &written, nullptr,
                          sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0 ||
        written != kLinkBytes || raw[0] != kLinkVersion) {
        sodium_memzero(raw.data(), raw.size());
        return std::nullopt;
    }
    LinkParts parts;
    std::memcpy(parts.root.data(), raw.data() + 1, 32);
    std::memcpy(parts.key.data(), raw.data() + 33, 32);
    sodium_memzero(raw.data(), raw.size());
    return parts;
}

std::string plainFileName(const std::string& name) {
    std::string out;
    // Unsigned, so the bytes of UTF-8 letters count as 0x80 and above and are kept; as signed
    // values they would fall below 0x20 and be dropped.
    for (const unsigned char c : name)
        if (c >= 0x20 && c != '/' && c != '\\' && c != 0x7f) out.push_back(static_cast<char>(c));
    // With the separators gone, "../../a.txt" has become "....a.txt", and dropping the leading
    // dots leaves "a.txt". A name made only of dots and spaces ends as "file".
    const auto start = out.find_first_not_of(". ");
    out = start == std::string::npos ? std::string() : out.substr(start);
    while (!out.empty() && (out.back() == ' ' || out.back() == '.')) out.pop_back();
    if (out.size() > 200) out.resize(200);
    return out.empty() ? "file" : out;
}

}  // namespace tarvex::corelib::shares
