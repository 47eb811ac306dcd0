#pragma once
// The security alerts raised about contacts (a new device, a re-keyed device): "security_alerts.json"
// in the data folder, in the order they were raised. The network side raises them; the user
// acknowledges them per identity.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvex::corelib {

struct SecurityAlert {
    std::string id;
    std::string peerId;  // identity id of the contact
    std::string kind;    // "new_device", or another kind of key change
    std::string detail;
    std::int64_t createdAt = 0;
    std::optional<std::int64_t> acknowledgedAt;

    bool operator==(const SecurityAlert&) const = default;
};

class SecurityAlertStore {
  public:
    static constexpr std::string_view kFileName = "security_alerts.json";

    explicit SecurityAlertStore(std::filesystem::path folder);

    // Throws CoreFailure when the file is damaged.
    std::vector<SecurityAlert> list() const;
    void raise(const SecurityAlert& alert);
    // Stamps every unacknowledged alert of that identity; earlier stamps stay.
    void acknowledgeForPeer(const std::string& identityId, std::int64_t at);

  private:
    void save(const std::vector<SecurityAlert>& alerts) const;

    std::filesystem::path _path;
};

}  // namespace tarvex::corelib
