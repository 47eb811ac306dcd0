/*
 * Builds the ICE configuration map that this notifier publishes as its state. compose() puts it
 * together from the always-relay setting, the relay domain and the TURN credentials held here. It
 * runs at construction, when the setting changes and when credentials arrive or are forgotten. A
 * changed field reaches readers once compose() has run again and setState has published the
 * result.
 */
#include "ice_config_notifier.h"

#include "app/providers/network/network_privacy_provider.h"
#include "tarvex/log_area.h"

namespace tarvex {

QVariantList stunServers(const QString& relayDomain) {
    QVariantList servers;
    if (!relayDomain.isEmpty())
        servers.push_back(QVariantMap{
            {QStringLiteral("urls"), QStringLiteral("stun:") + relayDomain + QStringLiteral(":3478")}});
    servers.push_back(QVariantMap{{QStringLiteral("urls"), kPublicStunPrimary}});
    servers.push_back(QVariantMap{{QStringLiteral("urls"), kPublicStunSecondary}});
    return servers;
}

IceConfigNotifier::IceConfigNotifier(AlwaysRelayCallsNotifier& alwaysRelay,
                                     StateNotifier<QString>& relayDomain, LogLine log, QObject* parent)
    : StateNotifier<QVariantMap>(QVariantMap{}, parent),
      _alwaysRelay(alwaysRelay),
      _relayDomain(relayDomain),
      _log(std::move(log)) {
    // The log function must be callable by now: with always-relay on, compose() finds no TURN
    // servers yet and writes its notice.
    setState(compose());
    QObject::connect(&_alwaysRelay, &StateHolder::changed, this, [this] {
        _log(logs::ice(u"Always-relay toggled → ") +
             (this->alwaysRelay() ? QStringLiteral("true") : QStringLiteral("false")) +
             QStringLiteral("; recomposing config"));
        setState(compose());
    });
}

bool IceConfigNotifier::alwaysRelay() const {
    return _alwaysRelay.state();
}

QVariantList IceConfigNotifier::turnServers() const {
    QVariantList servers;
    // One map per URI, all sharing the same user name and credential: two URIs give two entries.
    for (const QString& uri : _uris) {
        servers.push_back(QVariantMap{{QStringLiteral("urls"), uri},
                                      {QStringLiteral("username"), _username.value_or(QString())},
                                      {QStringLiteral("credential"), _credential.value_or(QString())}});
    }
    return servers;
}

QVariantMap IceConfigNotifier::compose() const {
    const QVariantList turn = turnServers();
    if (alwaysRelay()) {
        if (turn.isEmpty())
            _log(
                logs::ice(u"Always-relay ON but no TURN credentials yet — connections will not form "
                          "until they arrive (failing closed)"));
        // No STUN entry goes in here; without credentials the server list is empty.
        return QVariantMap{{QStringLiteral("iceServers"), turn},
                           {QStringLiteral("iceTransportPolicy"), QStringLiteral("relay")}};
    }
    // The relay domain is read, not followed: a new domain shows at the next composition.
    return QVariantMap{{QStringLiteral("iceServers"), stunServers(_relayDomain.state()) + turn}};
}

void IceConfigNotifier::setTurnCredentials(const QString& credential, const QStringList& uris,
                                           const QString& username) {
    if (uris.isEmpty()) return;
    _username = username;
    _credential = credential;
    _uris = uris;
    // Composed after the three fields are set, because compose() reads them back through
    // turnServers().
    setState(compose());
    // The credential itself never reaches a log.
    _log(logs::ice(u"TURN credentials OK (WS): %1 URIs, username=%2...")
             .arg(uris.size())
             .arg(username.section(QLatin1Char(':'), 0, 0)));
}

void IceConfigNotifier::forgetTurnCredentials() {
    // A non-empty _uris marks that credentials are held, since setTurnCredentials turns an empty
    // list away.
    if (_uris.isEmpty()) return;
    _username.reset();
    _credential.reset();
    _uris.clear();
    setState(compose());
    _log(logs::ice(u"TURN server forgotten; recomposing config"));
}

}  // namespace tarvex
