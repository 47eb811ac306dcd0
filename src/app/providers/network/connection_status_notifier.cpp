/*
 * Turns connection events into an immutable-style state and reduces that state to one overall
 * indicator. Each event handler builds a changed copy of the current state and passes it to
 * setState. The overallConnection functions are pure: the first combines node and relay, and the
 * second calls it and then lets peers improve the result.
 */
#include "app/providers/network/connection_status_notifier.h"

namespace tarvex {

ConnectionStatusState ConnectionStatusState::copyWithPeer(const QString& peerId,
                                                          PeerConnectionStatus status) const {
    ConnectionStatusState next = *this;
    // Inserts the peer or replaces its whole entry, so a detail left from an earlier stage does
    // not survive.
    next.peers[peerId] = std::move(status);
    return next;
}

ConnectionStatusState ConnectionStatusState::copyWithRelay(RelayConnectionStatus status) const {
    ConnectionStatusState next = *this;
    next.relay = status;
    return next;
}

ConnectionStatusState ConnectionStatusState::removePeer(const QString& peerId) const {
    ConnectionStatusState next = *this;
    // Erasing an id that is not in the map does nothing.
    next.peers.erase(peerId);
    return next;
}

// Guards the connected and key-exchange handlers, whose late or repeated events would otherwise
// move an encrypted peer back to an earlier stage.
bool ConnectionStatusNotifier::encrypted(const QString& peerId) const {
    const auto it = state().peers.find(peerId);
    return it != state().peers.end() && it->second.stage == PeerConnectionStage::encrypted;
}

void ConnectionStatusNotifier::onPeerConnected(const QString& peerId) {
    if (encrypted(peerId)) return;
    setState(state().copyWithPeer(peerId, {peerId, PeerConnectionStage::connected, std::nullopt}));
}

// Dropping the entry also lifts the encrypted guard, so a returning peer goes through the stages
// again.
void ConnectionStatusNotifier::onPeerDisconnected(const QString& peerId) {
    setState(state().removePeer(peerId));
}

// Needs no guard, because encrypted is the stage the other handlers protect; it applies even to a
// peer not seen before.
void ConnectionStatusNotifier::onSessionEstablished(const QString& peerId) {
    setState(state().copyWithPeer(peerId, {peerId, PeerConnectionStage::encrypted, std::nullopt}));
}

void ConnectionStatusNotifier::onKeyExchangeStarted(const QString& peerId) {
    onKeyExchangeProgress(peerId, QStringLiteral("fetching_prekey"));
}

void ConnectionStatusNotifier::onKeyExchangeProgress(const QString& peerId, const QString& stage) {
    if (encrypted(peerId)) return;
    setState(state().copyWithPeer(peerId, {peerId, PeerConnectionStage::keyExchange, stage}));
}

void ConnectionStatusNotifier::onRelayStatusChanged(const QString& status) {
    // Starts from disconnected so that unrecognised text ends there. The comparisons are exact, so
    // "Connected" also counts as disconnected.
    RelayConnectionStatus relay = RelayConnectionStatus::disconnected;
    if (status == "connecting") relay = RelayConnectionStatus::connecting;
    if (status == "connected") relay = RelayConnectionStatus::connected;
    if (status == "reconnecting") relay = RelayConnectionStatus::reconnecting;
    setState(state().copyWithRelay(relay));
}

// The node is judged before the relay: a starting node shows connecting even if the relay is
// already connected, and a node error outranks everything.
OverallConnection overallConnection(NodeStatus node, RelayConnectionStatus relay) {
    if (node == NodeStatus::error) return OverallConnection::error;
    if (node == NodeStatus::loading || node == NodeStatus::starting) return OverallConnection::connecting;
    switch (relay) {
        case RelayConnectionStatus::disconnected:
            return OverallConnection::offline;
        case RelayConnectionStatus::connecting:
            return OverallConnection::connecting;
        case RelayConnectionStatus::connected:
            return OverallConnection::connected;
        case RelayConnectionStatus::reconnecting:
            return OverallConnection::reconnecting;
    }
    return OverallConnection::offline;
}

OverallConnection overallConnection(NodeStatus node, const ConnectionStatusState& links) {
    const OverallConnection byRelay = overallConnection(node, links.relay);
    // Connected and error are final; only the three remaining relay results can be improved by a
    // peer.
    if (byRelay != OverallConnection::connecting && byRelay != OverallConnection::reconnecting &&
        byRelay != OverallConnection::offline)
        return byRelay;
    // Peers count only while the node itself is connected. With the relay reconnecting, one peer
    // in key exchange gives connected; if every peer has failed, or there are none, the result
    // stays reconnecting.
    if (node != NodeStatus::connected) return byRelay;
    for (const auto& [peer, status] : links.peers) {
        if (status.stage != PeerConnectionStage::failed) return OverallConnection::connected;
    }
    return byRelay;
}

QString overallConnectionLabel(OverallConnection value) {
    switch (value) {
        case OverallConnection::loading:
            return QStringLiteral("Loading…");
        case OverallConnection::error:
            return QStringLiteral("Error");
        case OverallConnection::connecting:
            return QStringLiteral("Connecting…");
        case OverallConnection::reconnecting:
            return QStringLiteral("Reconnecting…");
        case OverallConnection::connected:
            return QStringLiteral("Connected");
        case OverallConnection::offline:
            return QStringLiteral("No connection");
    }
    // Reached only by a value outside the enumerators, which gets an empty label.
    return {};
}

}  // namespace tarvex

#include "moc_connection_status_notifier.cpp"
