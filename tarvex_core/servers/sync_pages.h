#pragma once
// A server's version vector as it travels in "server-sync-request": in pages, each a range of
// chain tags (the first 16 bytes of the BLAKE2b of a chain key, `ServerOp::chainKey`) and the
// highest sequence number the asker holds of each chain in the range, so a request fits one
// payload whatever the number of chains. An answerer sends, for every chain of its own whose tag
// lies in the range, what the page does not count; a chain the page lists that it lacks, or counts
// further than it does, means the asker holds more (the exchange asks back).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "servers/server_log.h"

namespace tarvex::corelib::sync_pages {

using Tag = std::array<std::uint8_t, 16>;

Tag tagOf(const std::string& chainKey);

struct Page {
    std::string serverId;
    Tag from{};                                        // the first tag of the range
    std::optional<Tag> until;                          // the first tag after it; absent: to the end
    std::vector<std::pair<Tag, std::uint64_t>> known;  // ascending, all within the range
};

// Chains per page: about 19 bytes each, 25 KiB before Base64, well inside one payload.
constexpr std::size_t kChainsPerPage = 1300;

// The pages of a version vector, covering every tag between them; one (covering all) when empty.
std::vector<Page> pagesOf(const std::string& serverId, const VersionVector& known);

std::vector<std::uint8_t> encode(const Page& page);
// Strict: every field of its type, a table that reads to its end, ascending and in the range, at
// most kChainsPerPage chains; absent when anything is off.
std::optional<Page> decode(std::span<const std::uint8_t> body);

struct Answer {
    // The vector to hand `ServerLog::opsSince`: the page's count for the own chains in range, the
    // own head for every other chain (nothing of those is sent).
    VersionVector sendFrom;
    bool askerHoldsMore = false;
};
Answer compare(const Page& page, const VersionVector& mine);

}  // namespace tarvex::corelib::sync_pages
