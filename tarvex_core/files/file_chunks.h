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
#include <string_view>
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

// A folder of the program's own, `name` under `parent`: made (private) when missing, taken when a
// folder of this user's stands there. Throws CoreFailure when a link or anything else is in the way.
std::filesystem::path ownFolder(const std::filesystem::path& parent, const std::string& name);

// Writes the bytes to a new file, never through a link: what stood at the path is removed first.
// Throws CoreFailure when it cannot write.
void writeNewFile(const std::filesystem::path& path, std::string_view bytes);

// Appends the next chunk; true when the file is complete. The first chunk creates the file anew,
// the others append to the file it made; neither follows a link. Throws CoreFailure when it cannot
// write.
bool appendChunk(Incoming* in, const std::vector<std::uint8_t>& data);

// After a restart: how many chunks of a part file of `chunks` in all are on disk whole. A chunk
// cut short, and the last one, are cut off to arrive again. Absent when the part file is gone
// or cannot be cut.
std::optional<std::uint32_t> wholeChunksOnDisk(const std::filesystem::path& part, std::uint32_t chunks);

}  // namespace tarvex::corelib::chunked
