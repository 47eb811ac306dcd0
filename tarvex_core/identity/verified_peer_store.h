#pragma once
// The contacts the user verified by comparing safety numbers: "verified_peers.json" in the data
// folder, each identity id with the time (milliseconds since the epoch) it was first verified.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvex::corelib {

class VerifiedPeerStore {
  public:
    static constexpr std::string_view kFileName = "verified_peers.json";

    explicit VerifiedPeerStore(std::filesystem::path folder);

    // In the order they were verified. Throws CoreFailure when the file is damaged.
    std::vector<std::pair<std::string, std::int64_t>> list() const;
    // Verifying an identity again keeps its first time.
    void add(const std::string& identityId, std::int64_t verifiedAt);
    void remove(const std::string& identityId);

  private:
    void save(const std::vector<std::pair<std::string, std::int64_t>>& peers) const;

    std::filesystem::path _path;
};

}  // namespace tarvex::corelib
