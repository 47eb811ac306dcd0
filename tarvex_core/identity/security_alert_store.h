#pragma once
// The security alerts raised about contacts (a new device, a re-keyed device): "security_alerts.json"
// in the data folder, one JSON record a line, appended: an alert, or the acknowledgement of an
// identity's alerts raised before it. Raising one writes one line; nothing reads or rewrites the
// file for it. The network side raises them; the user acknowledges them per identity. A file of
// the earlier form (one document listing every alert) is read as it is and rewritten in lines at
// the first change.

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
    // Appends the alert; throws CoreFailure when it cannot be written.
    void raise(const SecurityAlert& alert);
    // Stamps every unacknowledged alert of that identity; earlier stamps stay.
    void acknowledgeForPeer(const std::string& identityId, std::int64_t at);

  private:
    void append(const std::string& line) const;
    // Rewrites a file of the earlier form in lines (nothing for one already in lines).
    void convertEarlierForm() const;

    std::filesystem::path _path;
};

}  // namespace tarvex::corelib
