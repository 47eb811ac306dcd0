#pragma once
// Which candidate pair carries a connection's media, and whether ICE should be restarted to get off
// a relay when both sides offered direct candidates.

#include "binding/rtc_peer_connection_native.h"

#include <qcoro/qcorotask.h>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace tarvex::media {

struct IceRoute {
    QString localType = QStringLiteral("?");
    QString remoteType = QStringLiteral("?");
    QString protocol;

    bool isDirect() const;
    QString detail() const;
    QString label() const;
    // label (detail), e.g. "TURN (relayed) (local=relay remote=host proto=udp)"
    QString toString() const;
    bool operator==(const IceRoute&) const = default;
};

struct IceRepairVerdict {
    std::optional<IceRoute> route;
    bool localDirect = false;
    bool remoteDirect = false;

    bool shouldRepair() const;
    QString detail() const;
};

// The selected route in one statistics read: the first succeeded and nominated pair, else the last
// succeeded one; none without a succeeded pair.
std::optional<IceRoute> selectedIceRoute(const QList<StatsEntry>& stats);

using ConnectionGetter = std::function<RTCPeerConnectionNative*()>;

// Reads the statistics after each delay (1 s, 2 s, 4 s) until a route shows; none when the
// connection is gone, a read fails or no route showed.
QCoro::Task<std::optional<IceRoute>> probeIceRoute(ConnectionGetter getConnection,
                                                   std::vector<std::chrono::milliseconds> delays = {
                                                       std::chrono::seconds(1), std::chrono::seconds(2),
                                                       std::chrono::seconds(4)});
QCoro::Task<std::optional<IceRoute>> probeIceRouteOnce(RTCPeerConnectionNative& connection);
QCoro::Task<std::optional<IceRepairVerdict>> assessIceRepair(RTCPeerConnectionNative& connection);
// Marks the connection for an ICE restart; the caller then sends an offer with the restart flag.
QCoro::Task<bool> restartIceOn(RTCPeerConnectionNative& connection);
// Of two peers exactly one restarts: the one whose id sorts first.
bool shouldInitiateIceRepair(const QString& selfId, const QString& peerId);

}  // namespace tarvex::media
