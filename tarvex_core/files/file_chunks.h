#pragma once
// Files moved between peers as a run of kept payloads, one chunk each: every payload is a JSON
// object of the caller's fields plus "chunk" (0-based), "chunks" (how many in all) and "data"
// (base64 of at most kChunkBytes), so that each one fits one envelope whatever else the caller
// puts beside it. The node delivers kept payloads from one sender once and in order, also across
// restarts, so a receiver appends each chunk to a part file and, after a restart, goes on from
// the whole chunks on disk. Used by the vault's shards and by file transfers.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace tarvex::corelib::chunked {

inline constexpr std::size_t kChunkBytes = 30 * 1024;

// How many chunks carry `bytes` (an empty file still takes one).
std::uint32_t chunksOf(std::uint64_t bytes);

// Hands the whole file to the peer through the peer router as kept payloads of `kind`;
// `fieldsOf(chunk)` gives each payload's own fields. Throws CoreFailure when the file cannot be read.
void sendFile(const std::string& peerId, const std::string& kind, const std::filesystem::path& file,
              const std::function<nlohmann::json(std::uint32_t chunk)>& fieldsOf);

// A file arriving in chunks.
struct Incoming {
    std::filesystem::path path;
    std::uint32_t next = 0;
    std::uint32_t chunks = 0;
};

// Appends the next chunk; true when the file is complete. Throws CoreFailure when it cannot write.
bool appendChunk(Incoming* in, const std::vector<std::uint8_t>& data);

// After a restart: how many chunks of a part file of `chunks` in all are on disk whole. A chunk
// cut short, and the last one, are cut off to arrive again. Absent when the part file is gone
// or cannot be cut.
std::optional<std::uint32_t> wholeChunksOnDisk(const std::filesystem::path& part, std::uint32_t chunks);

}  // namespace tarvex::corelib::chunked
