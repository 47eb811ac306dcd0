/*
 * Derives changed copies of a discovered peer and leaves the original as it was.
 */
#include "app/models/peer_info.h"

namespace tarvex {

PeerInfo PeerInfo::withEncrypted(bool value) const {
    PeerInfo copy = *this;
    copy.encrypted = value;
    return copy;
}

PeerInfo PeerInfo::withMergedAddresses(const QStringList& more) const {
    PeerInfo copy = *this;
    for (const QString& address : more) {
        // Looks in the growing copy, so an address repeated within `more` is also added once.
        if (!copy.addresses.contains(address)) copy.addresses.append(address);
    }
    return copy;
}

}  // namespace tarvex
