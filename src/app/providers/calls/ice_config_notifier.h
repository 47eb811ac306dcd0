#pragma once
// The ICE configurations every peer connection is created with: the main one (STUN plus the
// core's TURN servers, or TURN only with relay policy while the always-relay setting is on), and
// the share-lane and stream ones (STUN only, never a relay).

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <optional>

#include "app/providers/base/derived_value.h"
#include "app/providers/base/state_holder.h"
#include "tarvex/deployment.h"

namespace tarvex {

class AlwaysRelayCallsNotifier;

// The two public STUN endpoints beside the relay's own: deployment values, like the relay.
inline const QString kPublicStunPrimary = QString::fromUtf8(deployment::kPublicStunServers[0].data(),
                                                            int(deployment::kPublicStunServers[0].size()));
inline const QString kPublicStunSecondary = QString::fromUtf8(deployment::kPublicStunServers[1].data(),
                                                              int(deployment::kPublicStunServers[1].size()));

// "stun:<relay>:3478", then the two public endpoints; the relay's entry waits for a known domain.
QVariantList stunServers(const QString& relayDomain);

class IceConfigNotifier : public StateNotifier<QVariantMap> {
  public:
    using LogLine = std::function<void(const QString& line)>;

    IceConfigNotifier(AlwaysRelayCallsNotifier& alwaysRelay, StateNotifier<QString>& relayDomain, LogLine log,
                      QObject* parent = nullptr);

    // The core's TURN credentials event; an empty URI list changes nothing.
    void setTurnCredentials(const QString& credential, const QStringList& uris, const QString& username);
    // The user removed the TURN server: connections made from now on have no relay.
    void forgetTurnCredentials();

    const std::optional<QString>& username() const { return _username; }
    const QStringList& uris() const { return _uris; }

  private:
    QVariantMap compose() const;
    QVariantList turnServers() const;
    bool alwaysRelay() const;

    AlwaysRelayCallsNotifier& _alwaysRelay;
    StateNotifier<QString>& _relayDomain;
    LogLine _log;
    std::optional<QString> _username;
    std::optional<QString> _credential;
    QStringList _uris;
};

}  // namespace tarvex
