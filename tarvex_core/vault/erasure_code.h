#pragma once
// Reed-Solomon shards of a file (ISA-L, Cauchy matrix over GF(2^8)): `needed` data shards and
// `total - needed` parity shards, any `needed` of which give the file back. The file is cut in
// stripes of `needed` pieces of kStripe bytes (the last stripe padded with zeros); shard i holds
// piece i of every stripe, so shards are written and read a stripe at a time. With one shard
// needed every shard is the file itself (whole copies).

#include <cstdint>
#include <filesystem>
#include <map>
#include <vector>

namespace tarvex::corelib::erasure {

inline constexpr std::size_t kStripe = 64 * 1024;
inline constexpr unsigned kMaxTotal = 255;

// The length of every shard of a file of `fileBytes`.
std::uint64_t shardBytes(std::uint64_t fileBytes, unsigned needed);

// Writes `outputs.size()` shards of `file`. Throws CoreFailure on a read or write failure.
void encode(const std::filesystem::path& file, unsigned needed,
            const std::vector<std::filesystem::path>& outputs);

// Rebuilds the first `fileBytes` of the file from at least `needed` shards (by index).
void decode(const std::map<unsigned, std::filesystem::path>& shards, unsigned needed, unsigned total,
            std::uint64_t fileBytes, const std::filesystem::path& output);

}  // namespace tarvex::corelib::erasure
