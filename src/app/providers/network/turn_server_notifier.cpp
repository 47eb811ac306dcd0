/*
 * Mirrors the TURN server settings stored by the core. Reading goes through two separate settings
 * and ends in one setState; writing goes to the core first, and the holder follows only once that
 * succeeded. Each coroutine guards itself with a QPointer, because the holder may be destroyed
 * while a call is awaited.
 */
#include "turn_server_notifier.h"

#include <QPointer>

#include "app/providers/calls/ice_config_notifier.h"
#include "bridge/api/network.h"
#include "bridge/api/storage.h"
#include "app/services/report_sink.h"
#include "tarvex/log_area.h"

namespace tarvex {

namespace {

constexpr const char* kTurnUrisKey = "turn_server_uris";
constexpr const char* kTurnUsernameKey = "turn_server_username";

}  // namespace

QString relayWithoutTurnServerText() {
    return QStringLiteral(
        "No TURN server is named: with every call relayed, calls, voice channels and screen shares "
        "cannot connect. Name one under TURN server in Settings > Network, or turn this off.");
}

// The ICE holder is kept by reference, so it must outlive this one.
TurnServerNotifier::TurnServerNotifier(IceConfigNotifier& ice, QObject* parent)
    : StateNotifier<TurnServerState>(TurnServerState{}, parent), _ice(ice) {}

QCoro::Task<void> TurnServerNotifier::load() {
    QPointer<TurnServerNotifier> self(this);
    std::optional<std::string> uris, username;
    try {
        auto readingUris = api::loadSetting(kTurnUrisKey);
        uris = co_await readingUris;
        auto readingUser = api::loadSetting(kTurnUsernameKey);
        username = co_await readingUser;
    } catch (const std::exception& e) {
        sendToCoreLog(logs::ice(u"TURN server could not be read: ") + QString::fromUtf8(e.what()));
        // Leaving here keeps `loaded` as it was, so a failed first read is not mistaken for "none
        // named".
        co_return;
    }
    if (!self) co_return;
    // The setting may hold several addresses, one per line, and only the first is shown:
    // "turn:a:3478\nturn:b:3478" gives "turn:a:3478". A missing setting gives an empty address.
    const QString first =
        QString::fromStdString(uris.value_or(std::string())).section(QLatin1Char('\n'), 0, 0);
    self->setState(
        TurnServerState{first.trimmed(), QString::fromStdString(username.value_or(std::string())), true});
}

QCoro::Task<void> TurnServerNotifier::name(QString uri, QString username, std::optional<QString> password) {
    QPointer<TurnServerNotifier> self(this);
    // No password stays nullopt, which is distinct from an empty password.
    std::optional<std::string> secret;
    if (password) secret = password->toStdString();
    auto naming = api::webrtcSetTurnServer(wire::List<std::string>({uri.trimmed().toStdString()}),
                                           username.trimmed().toStdString(), std::move(secret));
    co_await naming;
    if (!self) co_return;
    // What the core kept, as it wrote it out.
    auto loading = self->load();
    // A failure to read back is logged inside load and does not make the naming fail.
    co_await loading;
}

QCoro::Task<void> TurnServerNotifier::forget() {
    QPointer<TurnServerNotifier> self(this);
    auto forgetting =
        api::webrtcSetTurnServer(wire::List<std::string>(), std::string(), std::optional<std::string>());
    co_await forgetting;
    if (!self) co_return;
    // Dropped only after the core has forgotten the server; if that call throws, credentials and
    // state both stay.
    self->_ice.forgetTurnCredentials();
    self->setState(TurnServerState{QString(), QString(), true});
}

}  // namespace tarvex
