#pragma once
// Shard bundles (".tarvex-shards") of a server's recovery key: the 32-byte key that this node
// keeps for each server ("archive/server_keys" of the data folder, named by the SHA-256 of the
// server id), split 3 of 5 with Shamir sharing so that members who hold any three shards can
// restore it. The polynomial is derived from the key itself (keyed BLAKE2b), so every export of
// one key gives the same shards and re-importing one reports it as already held.
//
// A bundle is JSON: {"format": "tarvex-shards", "version": 1, "server", "manifests": [{"id",
// "threshold", "total"}], "shards": [{"manifest", "index", "data"}]}. A manifest's id is the hex
// SHA-256 of "tarvex-shard-key\n" and the key, which also confirms a restored key. Imported
// shards are kept in "archive/shards/<manifest id>/"; names there come only from checked hex ids
// and numbers.

#include <filesystem>
#include <span>
#include <string>

#include "tarvex/wire/records.h"

namespace tarvex::corelib {

inline constexpr unsigned kShardThreshold = 3;
inline constexpr unsigned kShardTotal = 5;

// Writes the server's bundle (creating its key on first use); returns the file's size.
std::uint64_t exportServerShardBundle(const std::string& serverId, const std::filesystem::path& output);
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
