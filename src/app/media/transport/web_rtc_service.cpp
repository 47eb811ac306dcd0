/*
 * Looks after the data-channel connections to other peers in two lanes, general and share, from
 * the opening of a channel to its teardown. An opened channel gets its idle and ping timers and is
 * announced to the owner and the core. At the end the connection first leaves its lane, then the
 * owner's callback runs, unfinished receives are failed, and the engine objects are closed last,
 * across suspensions. State changes and idle timeouts are checked against the lane's current
 * connection, since a replaced one can still report. Both lanes share the code; the lane argument
 * picks the list and the core call.
 */
#include "app/media/transport/web_rtc_service.h"

#include <array>

#include <qcoro/qcorotimer.h>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>

#include <exception>
#include <stdexcept>

#include "binding/ice_route.h"
#include "binding/rtc_data_channel_native.h"
#include "binding/rtc_factory_native.h"
#include "binding/rtc_peer_connection_native.h"
#include "binding/rtc_states.h"
#include "bridge/api/network.h"
#include "app/detached_task.h"
#include "tarvex/deployment.h"
#include "tarvex/log_area.h"
#include "app/models/qt_text.h"
#include "app/media/transport/web_rtc_service_parts.h"

namespace tarvex {

using namespace web_rtc_service_parts;

// Without a resolver each peer id is its own identity, and the lookups by identity come down to
// comparing ids.
WebRtcService::WebRtcService(QVariantMap iceConfiguration, QString selfPeerId, QString relayDomain,
                             IdentityResolver resolveIdentity, std::function<QString()> filesFolder,
                             WebRtcTimings timings, IncomingTransferLimits limits, QObject* parent)
    : QObject(parent),
      _iceConfiguration(std::move(iceConfiguration)),
      _selfPeerId(std::move(selfPeerId)),
      _relayDomain(std::move(relayDomain)),
      _resolveIdentity(resolveIdentity ? std::move(resolveIdentity) : [](const QString& id) { return id; }),
      _timings(timings),
      _incoming(std::move(filesFolder), limits) {
    _clock.start();
}

// Does not go through closeConn(), which suspends. Timers and channel handlers are dropped here so
// that none of them calls into a service that is being destroyed.
WebRtcService::~WebRtcService() {
    // The engine objects go with their proxies; nothing is reported from a destructor.
    for (Lane& l : _lanes) {
        for (auto& conn : l.conns) {
            conn->idle.reset();
            conn->ping.reset();
            conn->connectTimeout.reset();
            if (conn->channel) conn->channel->onMessage = nullptr, conn->channel->onStateChange = nullptr;
        }
    }
}

void WebRtcService::writeLog(const QString& line) const {
    const QString full = kLog(line);
    if (log) {
        log(full);
        return;
    }
    try {
        report(api::logFromApp(s(full)));
    } catch (const std::exception&) {
        // No core to log to (not initialised): the line is lost, as any log line then.
    }
}

// ---- lookups ----

std::shared_ptr<WebRtcService::PeerConn> WebRtcService::connOf(DataLane which, const QString& peerId) const {
    // Matches the exact peer id; storeConn() keeps at most one connection per id in a lane.
    for (const auto& conn : lane(which).conns)
        if (conn->peerId == peerId) return conn;
    return nullptr;
}

// A connection of the lane with this id, but only one that belongs to the signalling peer's
// identity: another peer's answer or candidate must not reach a connection that is not theirs.
std::shared_ptr<WebRtcService::PeerConn> WebRtcService::connByConnId(DataLane which,
                                                                     const QString& connectionId,
                                                                     const QString& signallingPeer) const {
    // Both ids are resolved, so a peer that signals under another id of the same identity still
    // finds its connection.
    const QString identity = _resolveIdentity(signallingPeer);
    for (const auto& conn : lane(which).conns)
        if (conn->connectionId == connectionId && _resolveIdentity(conn->peerId) == identity) return conn;
    return nullptr;
}

// closeConn() sets `closing` before the channel's own state changes, so a connection being torn
// down already counts as not open.
bool WebRtcService::channelOpen(const PeerConn& conn) {
    return conn.channel && conn.channel->state() == RTCDataChannelState::Open && !conn.closing;
}

// The exact id wins if its channel is open; otherwise an open connection of the same identity
// serves. One that is still opening is passed over even when its id matches.
std::shared_ptr<WebRtcService::PeerConn> WebRtcService::openConnForIdentity(const QString& peerId,
                                                                            DataLane which) const {
    if (auto conn = connOf(which, peerId); conn && channelOpen(*conn)) return conn;
    const QString identity = _resolveIdentity(peerId);
    for (const auto& conn : lane(which).conns)
        if (channelOpen(*conn) && _resolveIdentity(conn->peerId) == identity) return conn;
    return nullptr;
}

// The replaced connection is only dropped from the list, not closed. isCurrent() is false for it
// from here on, so its late state changes are ignored.
void WebRtcService::storeConn(DataLane which, std::shared_ptr<PeerConn> conn) {
    auto& conns = lane(which).conns;
    for (auto& existing : conns) {
        if (existing->peerId == conn->peerId) {
            existing = std::move(conn);
            return;
        }
    }
    conns.push_back(std::move(conn));
}

// Hands the lane's reference to the caller. Lookups miss the connection from then on, although it
// may still be closing.
std::shared_ptr<WebRtcService::PeerConn> WebRtcService::takeConn(DataLane which, const QString& peerId) {
    auto& conns = lane(which).conns;
    for (auto it = conns.begin(); it != conns.end(); ++it) {
        if ((*it)->peerId == peerId) {
            auto conn = std::move(*it);
            conns.erase(it);
            return conn;
        }
    }
    return nullptr;
}

// Compares the object and not just the id: after a reconnect the same peer id belongs to another
// PeerConn.
bool WebRtcService::isCurrent(DataLane which, const std::shared_ptr<PeerConn>& conn) const {
    return conn && connOf(which, conn->peerId) == conn;
}

std::optional<QString> WebRtcService::connectionIdOf(const QString& peerId, DataLane which) const {
    if (auto conn = connOf(which, peerId)) return conn->connectionId;
    return std::nullopt;
}

bool WebRtcService::isDialling(const QString& peerId, DataLane which) const {
    return lane(which).dialling.count(peerId) != 0;
}

// Counts a peer that is in `dialling` and also has an unopened connection once. With A and B
// dialling and unopened connections to A and C, the loop counts C and the sum is 1 + 2 = 3.
std::size_t WebRtcService::lanesOpening(DataLane which) const {
    std::size_t opening = 0;
    for (const auto& conn : lane(which).conns)
        if (!channelOpen(*conn) && !conn->closing && !lane(which).dialling.contains(conn->peerId)) ++opening;
    return opening + lane(which).dialling.size();
}

std::size_t WebRtcService::pendingCandidateCount(const QString& connectionId) const {
    std::size_t count = 0;
    for (const PendingIce& pending : _pendingIce)
        if (pending.connectionId == connectionId) count += pending.candidates.size();
    return count;
}

// None means that no level is stored, which is not the same as a stored level of 0.
std::optional<std::int64_t> WebRtcService::cachedBufferLevel(const QString& peerId) const {
    if (auto it = _screenAudioBuffered.find(peerId); it != _screenAudioBuffered.end()) return it->second;
    return std::nullopt;
}

// Also true when the open channel was made under another peer id of the same identity.
bool WebRtcService::hasPeerChannel(const QString& peerId) const {
    return openConnForIdentity(peerId, DataLane::general) != nullptr;
}

bool WebRtcService::hasShareChannel(const QString& peerId) const {
    return openConnForIdentity(peerId, DataLane::share) != nullptr;
}

// Where both ends resolve ids alike, exactly one of two different identities is polite: "a" is
// towards "b", and "b" is not towards "a". Equal identities give false.
bool WebRtcService::isPolite(const QString& peerId) const {
    return _resolveIdentity(_selfPeerId) < _resolveIdentity(peerId);
}

// A configuration stored for this exact peer id is used whole, with nothing merged in. The default
// names the relay domain's STUN server on the standard port 3478, then the deployment's list.
QVariantMap WebRtcService::shareConfigFor(const QString& peerId) const {
    if (auto it = _shareIceConfigs.find(peerId); it != _shareIceConfigs.end()) return it->second;
    QVariantList servers;
    servers.append(QVariantMap{
        {QStringLiteral("urls"), QStringLiteral("stun:") + _relayDomain + QStringLiteral(":3478")}});
    // A string_view need not end in a null character, so the length is passed along.
    for (const std::string_view url : deployment::kPublicStunServers)
        servers.append(
            QVariantMap{{QStringLiteral("urls"), QString::fromUtf8(url.data(), qsizetype(url.size()))}});
    return QVariantMap{{QStringLiteral("iceServers"), servers}};
}

QString WebRtcService::stripRelayCandidates(const QString& sdp, DataLane which) {
    if (which != DataLane::share || !sdp.contains(QLatin1String(" typ relay"))) return sdp;
    // Splitting and joining at the line feed alone leaves the carriage return on each kept line,
    // so CRLF endings survive.
    QStringList kept;
    for (const QString& line : sdp.split(u'\n'))
        if (!(line.startsWith(QLatin1String("a=candidate:")) && line.contains(QLatin1String(" typ relay"))))
            kept << line;
    writeLog(QStringLiteral("Share: stripped relay candidates from SDP"));
    return kept.join(u'\n');
}

// ---- channels ----

void WebRtcService::setupDataChannel(const std::shared_ptr<PeerConn>& conn, DataLane which) {
    // The channel that `conn` holds stores these handlers. A shared_ptr captured in them would
    // form a cycle and keep the connection alive; the QPointer covers the service going first.
    std::weak_ptr<PeerConn> weak = conn;
    QPointer<WebRtcService> self(this);
    conn->channel->onMessage = [self, weak, which](const DataChannelMessage& message) {
        auto conn = weak.lock();
        if (!self || !conn) return;
        // A text message is passed on as an empty array; its text is not read.
        self->onMessage(conn, which, message.isBinary() ? message.binary() : QByteArray());
    };
    conn->channel->onStateChange = [self, weak, which](RTCDataChannelState state) {
        auto conn = weak.lock();
        // A connection that was replaced or taken out of its lane must not open or close the lane
        // of its successor.
        if (!self || !conn || !self->isCurrent(which, conn)) return;
        self->writeLog(QStringLiteral("Data channel state: %1 (%2) -> %3")
                           .arg(conn->peerId, laneTag(which), toText(state)));
        if (state == RTCDataChannelState::Open) self->onChannelOpen(conn, which);
        if (state == RTCDataChannelState::Closed) startDetached(self->onChannelClosed(conn, which));
    };
}

void WebRtcService::onChannelOpen(const std::shared_ptr<PeerConn>& conn, DataLane which) {
    // The ping timer doubles as the mark of an opened connection: a second Open state returns
    // here, so timers and reports are not repeated.
    if (conn->ping) return;
    const QString peerId = conn->peerId;
    writeLog(QStringLiteral("Data channel OPEN with %1 (lane=%2)").arg(peerId, laneTag(which)));
    // The channel opened in time, so this timer must not fire any more.
    conn->connectTimeout.reset();
    armIdleTimer(conn, which);
    conn->ping = std::make_unique<QTimer>();
    std::weak_ptr<PeerConn> weak = conn;
    // One peer can have both lanes open, so their send times are kept apart: peer "p" pings under
    // "p" and "p#share". onChannelClosed() has to build the same key to erase the entry.
    const QString pingKey = which == DataLane::share ? peerId + QStringLiteral("#share") : peerId;
    connect(conn->ping.get(), &QTimer::timeout, this, [this, weak, pingKey] {
        auto conn = weak.lock();
        if (!conn || !channelOpen(*conn)) return;
        // Nanoseconds become microseconds: 2500000 ns is stored as 2500. Each ping overwrites the
        // time of the one before it on this lane.
        _pingSentUs[pingKey] = _clock.nsecsElapsed() / 1000;
        sendFrame(conn, encodePingFrame(), QStringLiteral("ping"));
    });
    conn->ping->start(_timings.pingIntervalMs);
    if (onLaneOpened) onLaneOpened(peerId, which);
    try {
        report(which == DataLane::share ? api::webrtcSharePeerConnected(s(peerId))
                                        : api::webrtcPeerConnected(s(peerId)));
    } catch (const std::exception&) {
    }
}

// Each call restarts the full idle period; the timer and its handler are made once per connection.
// At expiry the handler checks that the connection is still current, so an old timer cannot
// disconnect its successor.
void WebRtcService::armIdleTimer(const std::shared_ptr<PeerConn>& conn, DataLane which) {
    if (!conn->idle) {
        conn->idle = std::make_unique<QTimer>();
        conn->idle->setSingleShot(true);
        std::weak_ptr<PeerConn> weak = conn;
        connect(conn->idle.get(), &QTimer::timeout, this, [this, weak, which] {
            auto conn = weak.lock();
            if (!conn || !isCurrent(which, conn)) return;
            const QString peerId = conn->peerId;
            writeLog(QStringLiteral("Idle timeout for %1 (%2)").arg(peerId, laneTag(which)));
            startDetached(which == DataLane::share ? disconnectSharePeer(peerId) : disconnectPeer(peerId));
            // The disconnect calls tell the core nothing, so this path reports for itself.
            notifyDisconnected(peerId, which);
        });
    }
    conn->idle->start(_timings.idleTimeoutMs);
}

// The connection is taken by value and so outlives its removal from the lane. Bookkeeping and
// reports are done before the first suspension; what follows is closeConn(), which works on the
// connection alone.
QCoro::Task<void> WebRtcService::onChannelClosed(std::shared_ptr<PeerConn> conn, DataLane which) {
    QPointer<WebRtcService> self(this);
    const QString peerId = conn->peerId;
    const QString tag = laneTag(which);
    writeLog(QStringLiteral("Data channel CLOSED with %1 (lane=%2)").arg(peerId, tag));
    // erase() tells whether the mark was there and clears it at once. The answer decides only
    // about the log line below.
    const bool expected = lane(which).locallyClosed.erase(peerId) != 0;
    _pingSentUs.erase(which == DataLane::share ? peerId + QStringLiteral("#share") : peerId);
    lane(which).dialling.erase(peerId);
    // Buffer levels and queries are dropped with the general lane; a closing share lane leaves
    // them as they are.
    if (which == DataLane::general) {
        _screenAudioBuffered.erase(peerId);
        _screenAudioQueries.erase(peerId);
    }
    // Done before the owner's callback, so that a lookup made from there no longer finds this
    // connection.
    if (isCurrent(which, conn)) takeConn(which, peerId);
    if (onLaneClosed) onLaneClosed(peerId, which);
    failLaneTransfers(peerId, which);
    notifyDisconnected(peerId, which);
    if (!expected)
        writeLog(QStringLiteral("Unexpected close with %1 (lane=%2); the core drives a reconnect if needed")
                     .arg(peerId, tag));
    {
        auto awaited = closeConn(conn);
        co_await awaited;
    }
}

// No frame of a lane that ended can arrive any more: what it was bringing is failed.
void WebRtcService::failLaneTransfers(const QString& peerId, DataLane which) {
    // The transfers have left the map and their files are deleted before the first report starts.
    // The reports run detached, so the teardown does not wait for the core.
    for (const IncomingTransferInfo& transfer : _incoming.failLane(peerId, which)) {
        writeLog(QStringLiteral("Transfer %1 from %2 incomplete (%3/%4 bytes); telling the core")
                     .arg(transfer.transferId, peerId)
                     .arg(transfer.received)
                     .arg(transfer.totalSize));
        startDetached(reportTransferFailed(transfer.transferId, peerId, which,
                                           QStringLiteral("Data channel closed mid-transfer")));
    }
}

// A lane closed here (a disconnect, an idle or connect timeout, a failed connection, a glare
// drop) reports no closed state afterwards, so its unfinished receives are failed here too.
QCoro::Task<void> WebRtcService::cleanupConnection(QString peerId, DataLane which) {
    lane(which).dialling.erase(peerId);
    // Taking the connection out comes first: a second call, even while the first is suspended,
    // finds nothing, so the owner's callback and the failed receives are not repeated.
    if (auto conn = takeConn(which, peerId)) {
        if (onLaneClosed) onLaneClosed(peerId, which);
        failLaneTransfers(peerId, which);
        {
            auto awaited = closeConn(conn);
            co_await awaited;
        }
    }
}

QCoro::Task<void> WebRtcService::closeConn(std::shared_ptr<PeerConn> conn) {
    // Set before the first suspension. A second caller returns at once and does not wait for the
    // first to finish closing.
    if (conn->closing) co_return;
    conn->closing = true;
    conn->idle.reset();
    conn->ping.reset();
    conn->connectTimeout.reset();
    if (conn->channel) {
        // The handlers go before close(), so the closing is not reported back. onChannelClosed()
        // therefore does not run for it, and cleanupConnection() fails the receives itself.
        conn->channel->onMessage = nullptr;
        conn->channel->onStateChange = nullptr;
        // Each engine call has its own try: a channel that fails to close must not keep the peer
        // connection from being closed and disposed.
        try {
            {
                auto awaited = conn->channel->close();
                co_await awaited;
            }
        } catch (const std::exception&) {
        }
    }
    if (conn->pc) {
        conn->pc->onCandidate = nullptr;
        conn->pc->onConnectionState = nullptr;
        conn->pc->onDataChannel = nullptr;
        try {
            {
                auto awaited = conn->pc->close();
                co_await awaited;
            }
        } catch (const std::exception&) {
        }
        try {
            {
                auto awaited = conn->pc->dispose();
                co_await awaited;
            }
        } catch (const std::exception&) {
        }
    }
}

// Ends the general lane only and does not tell the core; a caller that needs the core to know also
// calls notifyDisconnected(), as the idle timer does.
QCoro::Task<void> WebRtcService::disconnectPeer(QString peerId) {
    lane(DataLane::general).locallyClosed.insert(peerId);
    {
        auto awaited = cleanupConnection(peerId, DataLane::general);
        co_await awaited;
    }
}

// The same for the share lane; a general connection to the peer stays up.
QCoro::Task<void> WebRtcService::disconnectSharePeer(QString peerId) {
    lane(DataLane::share).locallyClosed.insert(peerId);
    {
        auto awaited = cleanupConnection(peerId, DataLane::share);
        co_await awaited;
    }
}

// An exception from the core call is swallowed, so the teardown goes on when the core cannot be
// told.
void WebRtcService::notifyDisconnected(const QString& peerId, DataLane which) {
    try {
        report(which == DataLane::share ? api::webrtcSharePeerDisconnected(s(peerId))
                                        : api::webrtcPeerDisconnected(s(peerId)));
    } catch (const std::exception&) {
    }
}

// Closes the connections one after another. The owner's onLaneClosed runs for each, but the core
// gets no disconnect notice.
QCoro::Task<void> WebRtcService::dispose() {
    QPointer<WebRtcService> self(this);
    // Unfinished receives are deleted without a report: the owner is going away or changing identity.
    _incoming.clear();
    // A named range: a loop's temporary range is not kept across a suspension by every compiler.
    const std::array<DataLane, 2> lanes{DataLane::general, DataLane::share};
    for (DataLane which : lanes) {
        // The ids are copied first, because each disconnect erases from the list that a direct
        // loop would be walking.
        std::vector<QString> peers;
        for (const auto& conn : lane(which).conns) peers.push_back(conn->peerId);
        for (const QString& peerId : peers) {
            {
                auto awaited =
                    (which == DataLane::share ? disconnectSharePeer(peerId) : disconnectPeer(peerId));
                co_await awaited;
            }
            // The service may have been destroyed during the wait; from then on no member may be
            // touched.
            if (!self) co_return;
        }
    }
    // Cleared again: connections waiting for their turn still had their handlers, so a frame may
    // have started a transfer since the first clear.
    _incoming.clear();
    _pendingIce.clear();
    // The disconnects above add their peers to `locallyClosed`, so it is emptied only after them.
    for (Lane& l : _lanes) {
        l.dialling.clear();
        l.locallyClosed.clear();
    }
    _shareIceConfigs.clear();
    _pingSentUs.clear();
    _screenAudioBuffered.clear();
    _screenAudioQueries.clear();
}

}  // namespace tarvex

#include "moc_web_rtc_service.cpp"
