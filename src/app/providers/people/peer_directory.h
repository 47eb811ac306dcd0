#pragma once
// How the messaging holders name people without owning the records behind the names: the
// device-to-identity map of the device links, the display names of the profile map, and the
// server nicknames of the member lists. The holders of those records install the functions; until
// then a device is its own identity, a person's name is their peer id and nobody has a nickname.

#include <QString>
#include <functional>
#include <optional>

namespace tarvex {

struct PeerDirectory {
    std::function<QString(const QString& devicePeerId)> identityOf = [](const QString& id) { return id; };
    std::function<QString(const QString& peerId)> displayNameFor = [](const QString& id) { return id; };
    std::function<std::optional<QString>(const QString& serverId, const QString& peerId)> serverNickname =
        [](const QString&, const QString&) { return std::optional<QString>(); };
};

}  // namespace tarvex
