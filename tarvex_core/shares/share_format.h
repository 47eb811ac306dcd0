#pragma once
// What a share is made of (docs/core_shares.md): the file cut into fixed-size chunks, each
// encrypted with the share key; a hash tree over the encrypted chunks; a manifest (name, size,
// the chunks' hashes) sealed with the key; the root hash that names the share and commits to the
// sealed manifest; and the link that carries root hash and key. Pure functions, no state.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tarvex::corelib::shares {

using Bytes = std::vector<std::uint8_t>;
using Hash = std::array<std::uint8_t, 32>;
using Key = std::array<std::uint8_t, 32>;

inline constexpr std::uint32_t kChunkBytes = 1u << 20;
// 64 GiB at most, so a manifest stays a few MiB.
inline constexpr std::uint32_t kMaxChunks = 1u << 16;
inline constexpr std::size_t kChunkOverhead = 16;  // the AEAD tag
inline constexpr char kLinkPrefix[] = "tarvex://share/";
inline constexpr std::size_t kLinkBytes = 65;
inline constexpr std::uint8_t kLinkVersion = 1;

struct Manifest {
    std::string fileName;
    std::uint64_t size = 0;
    std::vector<Hash> leaves;  // one per encrypted chunk
    std::uint32_t chunkCount() const { return static_cast<std::uint32_t>(leaves.size()); }
};

struct LinkParts {
    Hash root{};
    Key key{};
};

std::string hexOf(std::span<const std::uint8_t> bytes);
std::optional<Hash> hashFromHex(const std::string& hex);

// Chunks a file of `size` bytes has (at least one: an empty file is one empty chunk).
std::uint32_t chunkCountFor(std::uint64_t size);
std::uint32_t plainChunkSize(std::uint64_t size, std::uint32_t index);

Bytes encryptChunk(const Key& key, std::uint32_t index, std::span<const std::uint8_t> plain);
std::optional<Bytes> decryptChunk(const Key& key, std::uint32_t index, std::span<const std::uint8_t> sealed);
Hash leafOf(std::span<const std::uint8_t> sealedChunk);
Hash treeRoot(const std::vector<Hash>& leaves);

// The manifest sealed with the key, and the root hash that names it.
Bytes sealManifest(const Key& key, const Manifest& manifest);
// Absent when the key does not open it or what it holds is not a manifest.
std::optional<Manifest> openManifest(const Key& key, std::span<const std::uint8_t> sealed);
Hash rootOf(std::span<const std::uint8_t> sealedManifest);

// What a peer shows to prove it knows the key, without the key: derived from key and root.
Hash accessToken(const Key& key, const Hash& root);
// A keyed hash over the parts, with the token as the key; for proofs bound to one exchange.
Hash proofOf(const Hash& token, std::string_view label, std::span<const std::uint8_t> a,
             std::span<const std::uint8_t> b = {});
// The DHT key seeders announce themselves under: a hash of the root, never the key.
std::string swarmKey(const Hash& root);

std::string linkOf(const Hash& root, const Key& key);
// The parts of a "tarvex://share/" link (surrounding blanks ignored); absent for anything else.
std::optional<LinkParts> decodeLink(const std::string& link);

// One plain file-name component for a name a peer gave ("file" when nothing is left).
std::string plainFileName(const std::string& name);

}  // namespace tarvex::corelib::shares
