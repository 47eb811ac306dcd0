#pragma once
// The TURN server the user names beside the relay (coturn, for one), through which calls, voice
// channels, screen shares and data connections are relayed where no direct path exists, and
// every one of them while "Always relay calls" is on. The core keeps it: this holder knows the
// address and the username, never the password, which reaches the application only inside the
// core's TURN credentials event (and from there the ICE configuration).

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

#include "app/providers/base/state_holder.h"

namespace tarvex {

class IceConfigNotifier;

struct TurnServerState {
    // The address the core keeps ("turn:host:3478"); empty while none is named.
    QString uri;
    QString username;
    bool loaded = false;
    bool named() const { return !uri.isEmpty(); }
    bool operator==(const TurnServerState&) const = default;
};

// What the always-relay switch says while it is on and no TURN server is named.
QString relayWithoutTurnServerText();

class TurnServerNotifier : public StateNotifier<TurnServerState> {
  public:
    explicit TurnServerNotifier(IceConfigNotifier& ice, QObject* parent = nullptr);

    // Reads what the core keeps; a failure leaves the holder as it was.
    QCoro::Task<void> load();
    // Hands the server to the core, which checks it and raises its credentials. Without a
    // password the stored one is kept. Throws the core's failure, the holder unchanged.
    QCoro::Task<void> name(QString uri, QString username, std::optional<QString> password);
    // The core forgets the server and connections made from now on have no relay.
    QCoro::Task<void> forget();

  private:
    IceConfigNotifier& _ice;
};

}  // namespace tarvex
