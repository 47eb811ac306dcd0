/*
 * Keeps a list of identity ids and times in one JSON file. Nothing is cached: add and remove both
 * read the whole file through list, change that copy in memory and pass it to save, which writes
 * the complete list back. Since both start from list, a damaged file stops them with its
 * CoreFailure before anything is written.
 */
#include "identity/verified_peer_store.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "core_failure.h"
#include "identity/atomic_file.h"

namespace tarvex::corelib {

namespace {

constexpr std::size_t kMaxVerifiedFileBytes = 16 * 1024 * 1024;

}  // namespace

VerifiedPeerStore::VerifiedPeerStore(std::filesystem::path folder) : _path(std::move(folder) / kFileName) {}

std::vector<std::pair<std::string, std::int64_t>> VerifiedPeerStore::list() const {
    const auto bytes = readSmallFile(_path, kMaxVerifiedFileBytes);
    // No bytes to read counts as nobody verified, so the first add starts from an empty list.
    if (!bytes) return {};
    std::vector<std::pair<std::string, std::int64_t>> peers;
    try {
        const auto json = nlohmann::json::parse(bytes->begin(), bytes->end());
        for (const auto& entry : json.at("peers")) {
            peers.emplace_back(entry.at("id").get<std::string>(), entry.at("verifiedAt").get<std::int64_t>());
        }
    } catch (const nlohmann::json::exception&) {
        // Left in place: overwriting it would lose every verification it still holds.
        throw CoreFailure(std::string(kFileName) + " is damaged; the verified contacts cannot be read");
    }
    return peers;
}

void VerifiedPeerStore::add(const std::string& identityId, std::int64_t verifiedAt) {
    auto peers = list();
    if (std::any_of(peers.begin(), peers.end(), [&](const auto& p) { return p.first == identityId; })) return;
    peers.emplace_back(identityId, verifiedAt);
    save(peers);
}

void VerifiedPeerStore::remove(const std::string& identityId) {
    auto peers = list();
    const auto kept =
        std::remove_if(peers.begin(), peers.end(), [&](const auto& p) { return p.first == identityId; });
    // An id that is not in the list leaves the file unwritten.
    if (kept == peers.end()) return;
    peers.erase(kept, peers.end());
    save(peers);
}

// Writes the entries in the order given, which is how list can return them in the order they were
// added. The version member is written here, while list reads just the peers.
void VerifiedPeerStore::save(const std::vector<std::pair<std::string, std::int64_t>>& peers) const {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& [id, at] : peers) list.push_back({{"id", id}, {"verifiedAt", at}});
    const std::string text = nlohmann::json{{"version", 1}, {"peers", list}}.dump(2) + "\n";
    writeFileAtomically(_path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace tarvex::corelib
