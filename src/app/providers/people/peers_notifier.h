#pragma once
// Who is reachable right now: the peers the node sees (`PeersNotifier`), the ones that announced
// themselves invisible (`InvisiblePeersNotifier`), and from both the identities that count as
// online (`OnlineIdentitiesNotifier`). The hub feeds the first two from the peer events; nothing
// is persisted.

#include <QString>
#include <QStringList>
#include <map>
#include <set>

#include "app/models/peer_info.h"
#include "app/providers/people/peer_directory.h"
#include "app/providers/base/state_holder.h"

namespace tarvex {

class PeersNotifier : public StateNotifier<std::map<QString, PeerInfo>> {
    Q_OBJECT
  public:
    using StateNotifier::StateNotifier;

    // A rediscovered peer keeps its encrypted flag and learns the new addresses; a new one takes
    // the given list as it stands.
    void addPeer(const QString& peerId, const QStringList& addresses);
    void removePeer(const QString& peerId);
    // Only for a peer the map holds.
    void markEncrypted(const QString& peerId);
    void clearAll() { setState({}); }
};

class InvisiblePeersNotifier : public StateNotifier<std::set<QString>> {
    Q_OBJECT
  public:
    using StateNotifier::StateNotifier;

    void setInvisible(const QString& peerId);
    void setOnline(const QString& peerId);
};

// The identities of the visible peers, each device mapped through the device links. Announces
// only a change of members.
class OnlineIdentitiesNotifier : public StateNotifier<std::set<QString>> {
    Q_OBJECT
  public:
    OnlineIdentitiesNotifier(PeersNotifier& peers, InvisiblePeersNotifier& invisible,
                             const PeerDirectory& people, QObject* parent = nullptr);

    bool isOnline(const QString& identity) const { return state().count(identity) != 0; }
    // For the device-link holder, whose changes can move a device to another identity.
    void recompute();

  private:
    PeersNotifier& _peers;
    InvisiblePeersNotifier& _invisible;
    const PeerDirectory& _people;
};

}  // namespace tarvex
