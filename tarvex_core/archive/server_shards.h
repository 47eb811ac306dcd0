#pragma once
// Shard bundles (".tarvex-shards"): the vault shards this device holds for a server, in one file
// the user hands to another member (vault_network.h keeps and checks them), and the server's
// recovery key: 32 bytes this node keeps for each server ("archive/server_keys" of the data
// folder, named by the SHA-256 of the server id), the root of the keys of its vault.
//
// A bundle is JSON: {"format": "tarvex-shards", "version": 2, "server", "files": [{"content",
// "manifest", "shards": [{"index", "data" (base64)}]}]}. It carries no key: a file's key reaches
// only the members who may read its channel, over the vault's own payloads. The reader takes a
// file of at most kMaxShardBundleBytes and refuses the whole bundle for any field out of place,
// a repeated file or slot, or a shard that does not match its manifest's size and SHA-256.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tarvex/wire/records.h"
#include "vault/vault_network.h"

namespace tarvex::corelib {

inline constexpr std::size_t kMaxShardBundleBytes = 64u << 20;

// A bundle as read: every field checked, every shard matching its manifest. Throws CoreFailure.
struct ShardBundle {
    std::string serverId;
    std::vector<VaultNetwork::BundleFile> files;
};
ShardBundle readShardBundle(const std::filesystem::path& bundle);

// Writes the bundle of the shards this device holds for the server; returns the file's size.
std::uint64_t exportServerShardBundle(const std::string& serverId, const std::filesystem::path& output);
// Adds the bundle's shards to this device's vault; the result counts what changed: files new to
// this device, shards kept, shards it already had, and files that are now recoverable and were
// not before.
wire::ShardImportResultFfi importServerShardBundle(const std::filesystem::path& bundle);

// The recovery key this node holds for the server, made on first use.
class SecretBytes;
SecretBytes serverRecoveryKeyOrNew(const std::string& serverId);

// The recovery key this node holds for the server, when it holds one.
std::optional<std::vector<std::uint8_t>> serverRecoveryKey(const std::string& serverId);

// Takes the recovery key of another of the user's devices for the server when this node holds
// none; returns whether this node's key is now that key.
bool adoptServerRecoveryKey(const std::string& serverId, std::span<const std::uint8_t> key);

}  // namespace tarvex::corelib
