/*
 * Turns one read of a connection's statistics into a route, and decides from such routes whether a
 * relayed connection is worth an ICE restart. The probes and the repair assessment all read
 * through readStats, which turns a thrown std::exception into an empty result, and pick the pair
 * with selectedIceRoute. A caller would assess first, ask the verdict whether to repair, let
 * shouldInitiateIceRepair choose the side that acts, and then call restartIceOn. Nothing is kept
 * between calls.
 */
#include "binding/ice_route.h"
#include "tarvex/log_area.h"

#include <qcoro/qcorotimer.h>
#include <QDebug>
#include <QPointer>
#include <QTimer>

namespace tarvex::media {

namespace {

const QString kRelay = QStringLiteral("relay");

// Text only when the value really is a QString. A missing key gives an invalid variant and so an
// empty string, and a number is not converted, so callers need to test for emptiness only.
QString valueText(const QVariantMap& values, const char* key) {
    const QVariant v = values.value(QLatin1String(key));
    return v.metaType().id() == QMetaType::QString ? v.toString() : QString();
}

bool valueTrue(const QVariantMap& values, const char* key) {
    const QVariant v = values.value(QLatin1String(key));
    return v.metaType().id() == QMetaType::Bool && v.toBool();
}

// Statistics of the connection, or none when the read fails.
QCoro::Task<std::optional<QList<StatsEntry>>> readStats(RTCPeerConnectionNative& connection) {
    // The co_await has to stand inside the try: an exception from the awaited read is rethrown at
    // that point, and would pass this handler if the task were returned unawaited.
    try {
        co_return co_await connection.getStats();
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

QCoro::Task<void> wait(std::chrono::milliseconds delay) {
    QTimer timer;
    timer.setSingleShot(true);
    // Started before the await because QCoro does not suspend on an inactive timer; the timer
    // lives in the coroutine frame until it fires.
    timer.start(delay);
    co_await timer;
}

}  // namespace

// A side still at "?" counts as direct, since only "relay" is ruled out. An unknown route
// therefore never leads to a repair.
bool IceRoute::isDirect() const {
    return localType != kRelay && remoteType != kRelay;
}

QString IceRoute::detail() const {
    return QStringLiteral("local=") + localType + QStringLiteral(" remote=") + remoteType +
           QStringLiteral(" proto=") + protocol;
}

QString IceRoute::label() const {
    // The tests run from the most to the least restrictive kind, so one relayed side decides the
    // label whatever the other is. For example host/srflx reads "STUN (direct P2P)", while
    // prflx/host matches none of the three and reads "P2P (prflx/host)".
    if (localType == kRelay || remoteType == kRelay) return QStringLiteral("TURN (relayed)");
    if (localType == QLatin1String("srflx") || remoteType == QLatin1String("srflx"))
        return QStringLiteral("STUN (direct P2P)");
    if (localType == QLatin1String("host") && remoteType == QLatin1String("host"))
        return QStringLiteral("LAN (direct)");
    return QStringLiteral("P2P (") + localType + QStringLiteral("/") + remoteType + QStringLiteral(")");
}

QString IceRoute::toString() const {
    return label() + QStringLiteral(" (") + detail() + QStringLiteral(")");
}

bool IceRepairVerdict::shouldRepair() const {
    // A restart can only help if the media is relayed now and each side has shown some candidate
    // that is not a relay. Without a route there is nothing to judge, and the answer is false.
    return route && !route->isDirect() && localDirect && remoteDirect;
}

QString IceRepairVerdict::detail() const {
    if (!route) return QStringLiteral("no succeeded pair");
    const auto b = [](bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); };
    return route->detail() + QStringLiteral(" localDirect=") + b(localDirect) +
           QStringLiteral(" remoteDirect=") + b(remoteDirect);
}

std::optional<IceRoute> selectedIceRoute(const QList<StatsEntry>& stats) {
    const StatsEntry* pair = nullptr;
    for (const auto& e : stats) {
        if (e.type != QLatin1String("candidate-pair") ||
            valueText(e.values, "state") != QLatin1String("succeeded"))
            continue;
        pair = &e;
        // With succeeded pairs A, B and C of which only B is nominated, A is stored, then B, and
        // the loop stops; with none nominated it runs on and ends with C.
        if (valueTrue(e.values, "nominated")) break;
    }
    if (!pair) return std::nullopt;
    const QString localId = valueText(pair->values, "localCandidateId");
    const QString remoteId = valueText(pair->values, "remoteCandidateId");
    IceRoute route;
    // A second pass, because the candidates may stand before or after the pair that names them. A
    // candidate that is absent or has no type leaves "?" on its side.
    for (const auto& e : stats) {
        if (e.type == QLatin1String("local-candidate") && e.id == localId) {
            const QString type = valueText(e.values, "candidateType");
            if (!type.isEmpty()) route.localType = type;
            // The protocol is taken from the local candidate alone; the remote one is not
            // consulted for it.
            route.protocol = valueText(e.values, "protocol");
        } else if (e.type == QLatin1String("remote-candidate") && e.id == remoteId) {
            const QString type = valueText(e.values, "candidateType");
            if (!type.isEmpty()) route.remoteType = type;
        }
    }
    return route;
}

QCoro::Task<std::optional<IceRoute>> probeIceRoute(ConnectionGetter getConnection,
                                                   std::vector<std::chrono::milliseconds> delays) {
    for (const auto delay : delays) {
        co_await wait(delay);
        // Asked anew after each wait, since the connection may have gone or been replaced
        // meanwhile; a pointer kept from an earlier round could dangle.
        RTCPeerConnectionNative* connection = getConnection();
        if (!connection) co_return std::nullopt;
        const auto stats = co_await readStats(*connection);
        // A failed read ends the probing at once; only a good read without a succeeded pair moves
        // on to the next delay. With the default delays the last read comes after about 7 s of
        // waiting.
        if (!stats) co_return std::nullopt;
        if (auto route = selectedIceRoute(*stats)) co_return route;
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<IceRoute>> probeIceRouteOnce(RTCPeerConnectionNative& connection) {
    const auto stats = co_await readStats(connection);
    if (!stats) co_return std::nullopt;
    co_return selectedIceRoute(*stats);
}

QCoro::Task<std::optional<IceRepairVerdict>> assessIceRepair(RTCPeerConnectionNative& connection) {
    // Becomes null if the connection is destroyed during the first read, which keeps the second
    // read from touching it.
    QPointer<RTCPeerConnectionNative> guard(&connection);
    const auto stats = co_await readStats(connection);
    if (!stats) co_return std::nullopt;
    IceRepairVerdict verdict;
    // The route comes from a second read, as the probes see it; a connection gone by now has none.
    if (guard) verdict.route = co_await probeIceRouteOnce(*guard);
    // Looks at every gathered candidate, not just those of the selected pair: a relayed pair can
    // stand next to unused host or srflx candidates, and those are what make a repair worthwhile.
    for (const auto& e : *stats) {
        const QString type = valueText(e.values, "candidateType");
        if (type.isEmpty() || type == kRelay) continue;
        if (e.type == QLatin1String("local-candidate")) verdict.localDirect = true;
        if (e.type == QLatin1String("remote-candidate")) verdict.remoteDirect = true;
    }
    co_return verdict;
}

QCoro::Task<bool> restartIceOn(RTCPeerConnectionNative& connection) {
    try {
        co_await connection.restartIce();
        co_return true;
    } catch (const std::exception& e) {
        logs::iceRepair.debug() << QStringLiteral("restartIce failed: ") + QString::fromUtf8(e.what());
    }
    co_return false;
}

bool shouldInitiateIceRepair(const QString& selfId, const QString& peerId) {
    // Both sides must pass the same two ids in the same spelling. For "alice" and "bob" the first
    // gets true and the second false; equal ids give false on both sides. The order is by
    // character code, so "Bob" comes before "alice".
    return QString::compare(selfId, peerId, Qt::CaseSensitive) < 0;
}

}  // namespace tarvex::media
