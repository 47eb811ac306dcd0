#pragma once
// A peer the node has discovered.

#include <QString>
#include <QStringList>

namespace tarvex {

struct PeerInfo {
    QString peerId{};
    QStringList addresses{};
    // An encrypted session exists; a rediscovered peer keeps it.
    bool encrypted = false;

    PeerInfo withEncrypted(bool value) const;
    // A copy that also knows the given addresses: new ones are appended in their order, ones
    // already known keep their place, so the list stays in first-seen order without repeats.
    PeerInfo withMergedAddresses(const QStringList& more) const;

    bool operator==(const PeerInfo&) const = default;
};

}  // namespace tarvex
