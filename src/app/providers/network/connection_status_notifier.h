#pragma once
// The link to the relay and the stage of the connection to each peer, as the hub reports them,
// and from them and the node's status the one indicator of the user bar (`overallConnection`).

#include <QString>
#include <map>
#include <optional>

#include "app/models/node_status.h"
#include "app/providers/base/state_holder.h"

namespace tarvex {

enum class RelayConnectionStatus { disconnected, connecting, connected, reconnecting };
enum class PeerConnectionStage { connected, keyExchange, encrypted, failed };

struct PeerConnectionStatus {
    QString peerId;
    PeerConnectionStage stage = PeerConnectionStage::connected;
    // During a key exchange, the step the core reported last.
    std::optional<QString> detail;
    bool operator==(const PeerConnectionStatus&) const = default;
};

struct ConnectionStatusState {
    std::map<QString, PeerConnectionStatus> peers;
    RelayConnectionStatus relay = RelayConnectionStatus::connecting;

    ConnectionStatusState copyWithPeer(const QString& peerId, PeerConnectionStatus status) const;
    ConnectionStatusState copyWithRelay(RelayConnectionStatus status) const;
    ConnectionStatusState removePeer(const QString& peerId) const;
    bool operator==(const ConnectionStatusState&) const = default;
};

class ConnectionStatusNotifier : public StateNotifier<ConnectionStatusState> {
    Q_OBJECT
  public:
    using StateNotifier::StateNotifier;

    // Discovery and key-exchange steps leave an encrypted peer as it is.
    void onPeerConnected(const QString& peerId);
    void onPeerDisconnected(const QString& peerId);
    void onSessionEstablished(const QString& peerId);
    void onKeyExchangeStarted(const QString& peerId);
    void onKeyExchangeProgress(const QString& peerId, const QString& stage);
    // "connecting", "connected" or "reconnecting"; any other text is a lost link.
    void onRelayStatusChanged(const QString& status);

  private:
    bool encrypted(const QString& peerId) const;
};

enum class OverallConnection { loading, error, connecting, reconnecting, connected, offline };

OverallConnection overallConnection(NodeStatus node, RelayConnectionStatus relay);
// As above, but a peer the node sees (any stage but failed) also counts as connected: messages
// flow between installations on one network without a reachable relay.
OverallConnection overallConnection(NodeStatus node, const ConnectionStatusState& links);
QString overallConnectionLabel(OverallConnection value);
inline bool isOnline(OverallConnection value) {
    return value == OverallConnection::connected;
}

}  // namespace tarvex
