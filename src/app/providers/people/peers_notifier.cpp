/*
 * Tracks seen peers and invisible peers in two separate states and derives the set of online
 * identities from them. Each change copies the current state, edits the copy and publishes it. The
 * derived set is rebuilt in full whenever either source announces a change.
 */
#include "app/providers/people/peers_notifier.h"

namespace tarvex {

void PeersNotifier::addPeer(const QString& peerId, const QStringList& addresses) {
    auto next = state();
    const auto known = next.find(peerId);
    if (known != next.end()) {
        known->second = known->second.withMergedAddresses(addresses);
    } else {
        next.emplace(peerId, PeerInfo{peerId, addresses, false});
    }
    setState(std::move(next));
}

void PeersNotifier::removePeer(const QString& peerId) {
    auto next = state();
    // Removing an unknown peer erases nothing and publishes nothing.
    if (next.erase(peerId)) setState(std::move(next));
}

void PeersNotifier::markEncrypted(const QString& peerId) {
    const auto known = state().find(peerId);
    if (known == state().end()) return;
    auto next = state();
    next[peerId] = known->second.withEncrypted(true);
    setState(std::move(next));
}

void InvisiblePeersNotifier::setInvisible(const QString& peerId) {
    auto next = state();
    next.insert(peerId);
    setState(std::move(next));
}

void InvisiblePeersNotifier::setOnline(const QString& peerId) {
    if (!state().count(peerId)) return;
    auto next = state();
    next.erase(peerId);
    setState(std::move(next));
}

OnlineIdentitiesNotifier::OnlineIdentitiesNotifier(PeersNotifier& peers, InvisiblePeersNotifier& invisible,
                                                   const PeerDirectory& people, QObject* parent)
    : StateNotifier({}, parent), _peers(peers), _invisible(invisible), _people(people) {
    // Fills the state at once, since the connections below only react to later changes. The two
    // sources and the directory are held by reference, so they must outlive this object.
    recompute();
    connect(&peers, &StateHolder::changed, this, &OnlineIdentitiesNotifier::recompute);
    connect(&invisible, &StateHolder::changed, this, &OnlineIdentitiesNotifier::recompute);
}

void OnlineIdentitiesNotifier::recompute() {
    std::set<QString> online;
    for (const auto& [peerId, info] : _peers.state()) {
        // Invisibility is tested per device, before the mapping: an identity with one invisible
        // and one visible device is still online.
        if (!_invisible.state().count(peerId)) online.insert(_people.identityOf(peerId));
    }
    setState(std::move(online));
}

}  // namespace tarvex

#include "moc_peers_notifier.cpp"
