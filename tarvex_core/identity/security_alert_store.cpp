#include "identity/security_alert_store.h"

#include <nlohmann/json.hpp>

#include "core_failure.h"
#include "identity/atomic_file.h"

namespace tarvex::corelib {

namespace {

constexpr std::size_t kMaxAlertFileBytes = 16 * 1024 * 1024;

}  // namespace

SecurityAlertStore::SecurityAlertStore(std::filesystem::path folder) : _path(std::move(folder) / kFileName) {}

std::vector<SecurityAlert> SecurityAlertStore::list() const {
    const auto bytes = readSmallFile(_path, kMaxAlertFileBytes);
    if (!bytes) return {};
    std::vector<SecurityAlert> alerts;
    try {
        const auto json = nlohmann::json::parse(bytes->begin(), bytes->end());
        for (const auto& entry : json.at("alerts")) {
            SecurityAlert alert{
                entry.at("id").get<std::string>(),         entry.at("peerId").get<std::string>(),
                entry.at("kind").get<std::string>(),       entry.at("detail").get<std::string>(),
                entry.at("createdAt").get<std::int64_t>(), std::nullopt};
            if (entry.contains("acknowledgedAt") && !entry.at("acknowledgedAt").is_null()) {
                alert.acknowledgedAt = entry.at("acknowledgedAt").get<std::int64_t>();
            }
            alerts.push_back(std::move(alert));
        }
    } catch (const nlohmann::json::exception&) {
        // Left in place: overwriting it would drop alerts the user has not seen.
        throw CoreFailure(std::string(kFileName) + " is damaged; the security alerts cannot be read");
    }
    return alerts;
}

void SecurityAlertStore::raise(const SecurityAlert& alert) {
    auto alerts = list();
    alerts.push_back(alert);
    save(alerts);
}

void SecurityAlertStore::acknowledgeForPeer(const std::string& identityId, std::int64_t at) {
    auto alerts = list();
    bool changed = false;
    for (auto& alert : alerts) {
        if (alert.peerId == identityId && !alert.acknowledgedAt) {
            alert.acknowledgedAt = at;
            changed = true;
        }
    }
    if (changed) save(alerts);
}

void SecurityAlertStore::save(const std::vector<SecurityAlert>& alerts) const {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& a : alerts) {
        nlohmann::json entry{{"id", a.id},         {"peerId", a.peerId},       {"kind", a.kind},
                             {"detail", a.detail}, {"createdAt", a.createdAt}, {"acknowledgedAt", nullptr}};
        if (a.acknowledgedAt) entry["acknowledgedAt"] = *a.acknowledgedAt;
        list.push_back(std::move(entry));
    }
    const std::string text = nlohmann::json{{"version", 1}, {"alerts", list}}.dump(2) + "\n";
    writeFileAtomically(_path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace tarvex::corelib
