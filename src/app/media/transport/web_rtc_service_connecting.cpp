// Opening a lane to a peer and negotiating it: dialling, the connect timeout, the local candidates
// and connection states, and the offers, answers and candidates the peer signals.
#include "app/media/transport/web_rtc_service.h"

#include <qcoro/qcorotimer.h>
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
#include "tarvex/log_area.h"
#include "app/models/qt_text.h"
#include "app/media/transport/web_rtc_service_parts.h"

namespace tarvex {

using namespace web_rtc_service_parts;

namespace {

// Takes over an owning pointer, for instance a std::unique_ptr, as a std::shared_ptr to the same
// element type. The pointer has to be an rvalue if it cannot be copied, which is why the callers
// pass std::move(...).
template <typename P>
auto shared(P&& pointer) {
    using T = typename std::remove_cvref_t<P>::element_type;
    return std::shared_ptr<T>(std::forward<P>(pointer));
}

QString randomConnectionId() {
    QString id;
    id.reserve(32);
    // Sixteen random values from 0 to 255, each padded to two hex digits, give 32 characters. A
    // value of 10 becomes "0a"; without the padding, ids would vary in length.
    for (int i = 0; i < 16; ++i)
        id += QStringLiteral("%1").arg(QRandomGenerator::global()->bounded(256), 2, 16, QChar(u'0'));
    return id;
}

bool isRelayCandidate(const QString& candidate) {
    // A candidate line names its type after "typ", so host and server-reflexive candidates do not
    // match. The match is case-sensitive.
    return candidate.contains(QLatin1String(" typ relay"));
}

}  // namespace

// ---- connecting ----

QCoro::Task<void> WebRtcService::connectToPeer(QString peerId) {
    if (peerId.isEmpty() || peerId == _selfPeerId) co_return;
    // A stored connection ends the call even while its channel is still opening, so repeated calls
    // do not dial twice.
    if (connOf(DataLane::general, peerId)) co_return;
    if (openConnForIdentity(peerId, DataLane::general)) co_return;
    {
        auto awaited = dial(peerId, DataLane::general, _iceConfiguration);
        co_await awaited;
    }
}

QCoro::Task<void> WebRtcService::connectShareToPeer(QString peerId, QVariantMap iceConfiguration) {
    if (peerId.isEmpty() || peerId == _selfPeerId) co_return;
    // Noted before the check below, so the newest configuration is kept even when no dial follows.
    // It also has to come before the move into dial, which leaves the parameter empty-handed.
    noteShareIceConfig(peerId, iceConfiguration);
    if (connOf(DataLane::share, peerId) || openConnForIdentity(peerId, DataLane::share)) co_return;
    {
        auto awaited = dial(peerId, DataLane::share, std::move(iceConfiguration));
        co_await awaited;
    }
}

void WebRtcService::noteShareIceConfig(const QString& peerId, QVariantMap iceConfiguration) {
    _shareIceConfigs[peerId] = std::move(iceConfiguration);
}

QCoro::Task<void> WebRtcService::dial(QString peerId, DataLane which, QVariantMap iceConfiguration) {
    // The mark stays while the connection object is being created, when the lane holds nothing for
    // this peer yet. A second dial to the same peer and lane in that time fails the insert and
    // returns at once.
    if (!lane(which).dialling.insert(peerId).second) co_return;
    // The dialling side picks the id. It goes out with the offer and with each local candidate,
    // and handleAnswer takes an answer only if it carries the same id.
    const QString connectionId = randomConnectionId();
    const QString tag = laneTag(which);
    writeLog(QStringLiteral("Connecting to %1 (lane=%2, conn=%3, local=%4)")
                 .arg(peerId, tag, connectionId, _selfPeerId));
    // The service can be destroyed during any wait below. The QPointer then reads null, so it is
    // tested after each co_await before a member is touched.
    QPointer<WebRtcService> self(this);
    // A catch block cannot contain co_await, so the handler only keeps the text and the cleanup,
    // which has to wait, runs after it.
    QString failure;
    try {
        auto createdTask = media::createPeerConnection(iceConfiguration);
        auto created = co_await createdTask;
        if (!self) co_return;
        auto conn = std::make_shared<PeerConn>();
        conn->pc = shared(std::move(created));
        conn->connectionId = connectionId;
        conn->peerId = peerId;
        // No wait lies between this erase and storeConn, so other code on this thread does not
        // find the peer neither dialling nor connected.
        lane(which).dialling.erase(peerId);
        // The peer's own offer got here first and made the lane's connection: keep that one.
        if (connOf(which, peerId)) {
            writeLog(QStringLiteral("Dial to %1 (lane=%2) overtaken by their offer; keeping theirs")
                         .arg(peerId, tag));
            {
                // This connection was not stored in the lane, so it is closed directly and not
                // through the cleanup by peer id, where the peer's own connection is now filed.
                auto awaited = closeConn(conn);
                co_await awaited;
            }
            co_return;
        }
        // Stored and wired before anything is negotiated: onLocalCandidate and onConnectionState
        // discard events from a connection that is not current, so candidates gathered during the
        // steps below would be lost otherwise.
        storeConn(which, conn);
        wireConnection(conn, which);
        // The channel has to exist before createOffer, because an offer describes only what the
        // connection already has; without it the offer would hold no data section.
        auto channelTask = conn->pc->createDataChannel(which == DataLane::share ? kShareLabel : kGeneralLabel,
                                                       media::RTCDataChannelInit{});
        auto channel = co_await channelTask;
        if (!self) co_return;
        conn->channel = shared(std::move(channel));
        setupDataChannel(conn, which);
        auto offerTask = conn->pc->createOffer();
        auto offer = co_await offerTask;
        if (!self) co_return;
        {
            // Setting the local description starts candidate gathering, so a candidate signal may
            // go out ahead of the offer. The receiving side copes by queueing candidates whose
            // connection does not exist yet.
            auto awaited = conn->pc->setLocalDescription(offer);
            co_await awaited;
        }
        if (!self) co_return;
        // The connection keeps the offer as it was created; only the text sent to the peer goes
        // through the stripping.
        const QString sdp = stripRelayCandidates(offer.sdp, which);
        {
            auto awaited = api::webrtcSendSignal(
                s(peerId), which == DataLane::share ? std::string("share_offer") : std::string("offer"),
                s(sdp), s(connectionId));
            co_await awaited;
        }
        if (!self) co_return;
        // The connection may have been replaced or removed while the offer was being sent, so the
        // timer starts only for the current one. The time allowed counts from the sent offer, not
        // from the start of the dial.
        if (isCurrent(which, conn)) startConnectTimeout(conn, which);
        co_return;
    } catch (const std::exception& e) {
        failure = what(e);
    }
    if (!self) co_return;
    // Needed when createPeerConnection throws, since the erase above is not reached then. A mark
    // left behind would make every later dial to this peer on this lane return at once.
    lane(which).dialling.erase(peerId);
    writeLog(QStringLiteral("connectToPeer failed for %1 (lane=%2): %3").arg(peerId, tag, failure));
    // The lane may by now hold a connection made from the peer's offer. Comparing the connection
    // id limits the cleanup to the one this dial stored.
    if (auto conn = connOf(which, peerId); conn && conn->connectionId == connectionId) {
        auto awaited = cleanupConnection(peerId, which);
        co_await awaited;
    }
}

void WebRtcService::startConnectTimeout(const std::shared_ptr<PeerConn>& conn, DataLane which) {
    // The connection owns its timer, and assigning a new one destroys a timer that was still
    // running.
    conn->connectTimeout = std::make_unique<QTimer>();
    conn->connectTimeout->setSingleShot(true);
    // A strong pointer in the handler would form a cycle, from connection to timer to handler and
    // back, and the connection would not be freed.
    std::weak_ptr<PeerConn> weak = conn;
    connect(conn->connectTimeout.get(), &QTimer::timeout, this, [this, weak, which] {
        auto conn = weak.lock();
        // A connection that was replaced before its time ran out must not take down its successor,
        // which is stored under the same peer id.
        if (!conn || !isCurrent(which, conn)) return;
        const bool open =
            which == DataLane::share ? hasShareChannel(conn->peerId) : hasPeerChannel(conn->peerId);
        if (open) return;
        const QString peerId = conn->peerId;
        writeLog(QStringLiteral("Connection timeout for %1 (lane=%2, conn=%3) — no data channel opened")
                     .arg(peerId, laneTag(which), conn->connectionId));
        // A timer handler cannot wait, so the cleanup runs detached with its own copy of the peer
        // id.
        startDetached(cleanupConnection(peerId, which));
        notifyDisconnected(peerId, which);
    });
    conn->connectTimeout->start(_timings.connectTimeoutMs);
}

void WebRtcService::wireConnection(const std::shared_ptr<PeerConn>& conn, DataLane which) {
    // The peer connection holds these callbacks and the PeerConn holds the peer connection, hence
    // the weak pointer. Both the service and the connection are checked because an event may
    // arrive after either is gone.
    std::weak_ptr<PeerConn> weak = conn;
    QPointer<WebRtcService> self(this);
    conn->pc->onCandidate = [self, weak, which](const media::RTCIceCandidate& candidate) {
        auto conn = weak.lock();
        if (!self || !conn) return;
        self->onLocalCandidate(conn, which, {candidate.candidate, candidate.sdpMid, candidate.sdpMLineIndex});
    };
    conn->pc->onConnectionState = [self, weak, which](RTCPeerConnectionState state) {
        auto conn = weak.lock();
        if (!self || !conn) return;
        self->onConnectionState(conn, which, toText(state), state == RTCPeerConnectionState::Failed);
    };
}

void WebRtcService::onLocalCandidate(const std::shared_ptr<PeerConn>& conn, DataLane which,
                                     const Candidate& candidate) {
    // An empty candidate marks the end of gathering and is not signalled.
    if (candidate.candidate.isEmpty() || !isCurrent(which, conn)) return;
    // The general lane sends relay candidates on; the share lane holds back its own here, and
    // handleIce refuses the peer's.
    if (which == DataLane::share && isRelayCandidate(candidate.candidate)) {
        writeLog(
            QStringLiteral(
                "Share: dropping our own relay candidate for %1 (should be unreachable — STUN-only config)")
                .arg(conn->peerId));
        return;
    }
    // An absent sdpMid or sdpMLineIndex is written as JSON null, which handleIce on the other side
    // reads back as absent. A line index of 0 is a real value and stays 0.
    QJsonObject payload{
        {QStringLiteral("candidate"), candidate.candidate},
        {QStringLiteral("sdpMid"), candidate.sdpMid ? QJsonValue(*candidate.sdpMid) : QJsonValue()},
        {QStringLiteral("sdpMLineIndex"),
         candidate.sdpMLineIndex ? QJsonValue(*candidate.sdpMLineIndex) : QJsonValue()}};
    try {
        // The connection id goes along so that the receiver can match the candidate to its
        // connection, or queue it under that id.
        report(api::webrtcSendSignal(
            s(conn->peerId), which == DataLane::share ? std::string("share_ice") : std::string("ice"),
            QJsonDocument(payload).toJson(QJsonDocument::Compact).toStdString(), s(conn->connectionId)));
    } catch (const std::exception& e) {
        writeLog(QStringLiteral("Candidate for %1 not sent: %2").arg(conn->peerId, what(e)));
    }
}

void WebRtcService::onConnectionState(const std::shared_ptr<PeerConn>& conn, DataLane which,
                                      const QString& state, bool failed) {
    if (!isCurrent(which, conn)) return;
    const QString peerId = conn->peerId;
    writeLog(QStringLiteral("PC state: %1 (%2) -> %3").arg(peerId, laneTag(which), state));
    // Of the states, "connected" starts the route probe and a failure closes the lane. The others
    // are just logged, so a passing interruption does not end the connection.
    if (state == QLatin1String("connected")) {
        // The route the lane settled on; the core hears whether a general lane is direct.
        startDetached([](QPointer<WebRtcService> self, std::weak_ptr<PeerConn> weak, DataLane which,
                         QString peerId) -> QCoro::Task<void> {
            // This coroutine gets its values as parameters, which are copied into its frame.
            // Captures would live in the temporary lambda object, which is gone once the coroutine
            // first suspends.
            const QString tag = laneTag(which);
            // The probe is given a function and not a raw pointer, so when the connection is
            // replaced or the service destroyed it receives null in place of a dangling address.
            auto probing = media::probeIceRoute([self, weak, which]() -> media::RTCPeerConnectionNative* {
                auto current = weak.lock();
                return self && current && self->isCurrent(which, current) ? current->pc.get() : nullptr;
            });
            const std::optional<media::IceRoute> route = co_await probing;
            if (!self) co_return;
            if (!route) {
                self->writeLog(QStringLiteral("ICE route to %1 (%2): no succeeded candidate pair found")
                                   .arg(peerId, tag));
                co_return;
            }
            self->writeLog(QStringLiteral("ICE route to %1 (%2): %3").arg(peerId, tag, route->toString()));
            if (which == DataLane::general) {
                // A failed report is dropped on purpose of keeping the lane up: the route is
                // already in the log and nothing below depends on the core having heard it.
                try {
                    report(api::webrtcRouteReport(s(peerId), route->isDirect()));
                } catch (const std::exception&) {
                }
            } else if (!route->isDirect()) {
                self->writeLog(
                    logs::sentinel(u"Share route to %1 is NOT direct (%2) — Share must be STUN-only")
                        .arg(peerId, route->toString()));
            }
        }(QPointer<WebRtcService>(this), conn, which, peerId));
    }
    if (!failed) return;
    writeLog(QStringLiteral("Connection FAILED with %1 (lane=%2) — closing").arg(peerId, laneTag(which)));
    startDetached(cleanupConnection(peerId, which));
    notifyDisconnected(peerId, which);
    // The callback is optional, and calling an empty std::function throws, hence the test.
    if (which == DataLane::share && onShareConnectFailed) onShareConnectFailed(peerId);
}

// ---- signalling ----

QCoro::Task<void> WebRtcService::handleSignal(QString peerId, QString signalType, QString payload,
                                              QString connectionId) {
    QPointer<WebRtcService> self(this);
    try {
        // Thrown and not just returned, so that a malformed signal ends in the same log line as an
        // error from one of the handlers.
        if (peerId.isEmpty() || peerId == _selfPeerId || connectionId.isEmpty())
            throw std::runtime_error("signal without a remote peer or connection id");
        const bool share = signalType.startsWith(QLatin1String("share_"));
        const DataLane which = share ? DataLane::share : DataLane::general;
        // The prefix "share_" is six characters long, so "share_offer" becomes the share lane with
        // kind "offer", while a plain "offer" stays on the general lane.
        const QString kind = share ? signalType.mid(6) : signalType;
        // The conditional calls just the handler it selects. An unknown kind gets a task that
        // finishes at once, so it is dropped without an error.
        QCoro::Task<void> handling =
            kind == QLatin1String("offer")    ? handleOffer(peerId, payload, connectionId, which)
            : kind == QLatin1String("answer") ? handleAnswer(peerId, payload, connectionId, which)
            : kind == QLatin1String("ice")    ? handleIce(peerId, payload, connectionId, which)
                                              : ignoreSignal();
        // Awaited inside the try, so an exception from a handler surfaces here and reaches the
        // log, not the caller.
        co_await handling;
    } catch (const std::exception& e) {
        if (self)
            self->writeLog(QStringLiteral("Signal error (%1 from %2): %3").arg(signalType, peerId, what(e)));
    }
}

QCoro::Task<void> WebRtcService::handleOffer(QString peerId, QString sdp, QString connectionId,
                                             DataLane which) {
    QPointer<WebRtcService> self(this);
    const QString tag = laneTag(which);
    const QString offerSdp = stripRelayCandidates(sdp, which);
    const bool polite = isPolite(peerId);
    // The same id means the peer is renegotiating the connection both sides already have, so it is
    // answered in place. A different id is a separate connection and is settled further down.
    if (auto existing = connOf(which, peerId); existing && existing->connectionId == connectionId) {
        writeLog(
            QStringLiteral("Renegotiation offer from %1 (lane=%2, conn=%3)").arg(peerId, tag, connectionId));
        // A connection offers only once, with an id of its own, so an offer for it while its own
        // offer is open crossed nothing it could answer: webrtcbin cannot roll the own offer back
        // (it refuses "rollback"). Offers that cross come with two ids; the polite side then
        // yields with a new connection (below).
        if (existing->pc->signalingState() == media::RTCSignalingState::HaveLocalOffer) {
            writeLog(QStringLiteral("Renegotiation glare: ignoring theirs"));
            co_return;
        }
        auto answering = answerOffer(existing, offerSdp, which);
        // A true result also means the service still exists, so writing to the log is allowed
        // without another check.
        if (co_await answering) writeLog(QStringLiteral("Sent renegotiation answer to %1").arg(peerId));
        co_return;
    }
    if (auto existing = connOf(which, peerId)) {
        // Two offers crossed. The polite side gives up its connection and answers; the other
        // ignores the offer and waits for an answer to its own. This needs both sides to reach
        // opposite results: two polite sides would both drop theirs, two impolite ones would both
        // wait.
        if (!polite) {
            writeLog(QStringLiteral("Glare (%1): we are impolite, ignoring offer from %2").arg(tag, peerId));
            co_return;
        }
        writeLog(QStringLiteral("Glare (%1): we are polite, dropping our connection to %2").arg(tag, peerId));
        lane(which).locallyClosed.insert(peerId);
        {
            auto awaited = cleanupConnection(peerId, which);
            co_await awaited;
        }
        if (!self) co_return;
    }
    writeLog(QStringLiteral("Handling offer from %1 (lane=%2, conn=%3)").arg(peerId, tag, connectionId));
    // Reached with a connection only after the glare cleanup above, when something else stored one
    // during that wait. Taking it out of the lane before closing makes it no longer current, so
    // its late events are ignored.
    if (auto orphan = connOf(which, peerId)) {
        writeLog(QStringLiteral("Replacing prior %1 connection to %2 (closing orphan)").arg(tag, peerId));
        takeConn(which, peerId);
        {
            auto awaited = closeConn(orphan);
            co_await awaited;
        }
        if (!self) co_return;
    }
    auto createdTask =
        media::createPeerConnection(which == DataLane::share ? shareConfigFor(peerId) : _iceConfiguration);
    auto created = co_await createdTask;
    if (!self) co_return;
    auto conn = std::make_shared<PeerConn>();
    conn->pc = shared(std::move(created));
    conn->connectionId = connectionId;
    conn->peerId = peerId;
    // Creating the connection was another wait, so the lane is checked once more. The close runs
    // detached because awaiting it would open a new gap between this check and storeConn.
    if (auto orphan = connOf(which, peerId)) startDetached(closeConn(orphan));
    storeConn(which, conn);
    std::weak_ptr<PeerConn> weak = conn;
    // The answering side creates no channel itself but receives the dialler's. The handler is set
    // before the offer is applied, so the channel cannot arrive unnoticed.
    conn->pc->onDataChannel = [self, weak, which](auto channel) {
        auto conn = weak.lock();
        if (!self || !conn || !self->isCurrent(which, conn)) return;
        conn->channel = shared(std::move(channel));
        self->writeLog(QStringLiteral("onDataChannel fired for %1 (lane=%2, label=%3)")
                           .arg(conn->peerId, laneTag(which), conn->channel->label()));
        self->setupDataChannel(conn, which);
        // A channel the remote side opened arrives open.
        if (conn->channel->state() == RTCDataChannelState::Open) self->onChannelOpen(conn, which);
    };
    wireConnection(conn, which);
    auto answering = answerOffer(conn, offerSdp, which);
    if (!co_await answering) co_return;
    writeLog(QStringLiteral("Sent answer to %1 (lane=%2, conn=%3)").arg(peerId, tag, connectionId));
    {
        // Candidates can be added only once the remote description is set, which answerOffer has
        // done by now. These are the ones that arrived before the offer.
        auto awaited = flushPendingIce(connectionId, peerId, which);
        co_await awaited;
    }
}

// Applies the offer and sends the answer on the connection's id; false when the service went away.
QCoro::Task<bool> WebRtcService::answerOffer(std::shared_ptr<PeerConn> conn, QString offerSdp,
                                             DataLane which) {
    QPointer<WebRtcService> self(this);
    // The order is fixed: an answer can be created only after the offer is applied, and it is set
    // locally before it is sent. The shared pointer parameter keeps the connection alive through
    // the waits, even if the lane drops it.
    auto remote = conn->pc->setRemoteDescription({offerSdp, QStringLiteral("offer")});
    co_await remote;
    if (!self) co_return false;
    auto answerTask = conn->pc->createAnswer();
    const media::RTCSessionDescription answer = co_await answerTask;
    if (!self) co_return false;
    auto local = conn->pc->setLocalDescription(answer);
    co_await local;
    if (!self) co_return false;
    auto sending =
        api::webrtcSendSignal(s(conn->peerId), which == DataLane::share ? "share_answer" : "answer",
                              s(stripRelayCandidates(answer.sdp, which)), s(conn->connectionId));
    co_await sending;
    co_return bool(self);
}

QCoro::Task<void> WebRtcService::ignoreSignal() {
    co_return;
}

QCoro::Task<void> WebRtcService::handleAnswer(QString peerId, QString sdp, QString connectionId,
                                              DataLane which) {
    const QString tag = laneTag(which);
    auto conn = connOf(which, peerId);
    // The peer id is tried first, then the connection id. If the second search finds nothing, the
    // first result stays and is turned away below as stale.
    if (!conn || conn->connectionId != connectionId)
        if (auto byId = connByConnId(which, connectionId, peerId)) conn = byId;
    if (!conn) {
        writeLog(QStringLiteral("Answer from %1 but no %2 connection exists (conn=%3)")
                     .arg(peerId, tag, connectionId));
        co_return;
    }
    writeLog(QStringLiteral("Handling answer from %1 (lane=%2, conn=%3, ours=%4, key=%5)")
                 .arg(peerId, tag, connectionId, conn->connectionId, conn->peerId));
    // An answer fits only the offer it was made for. If the dial with id A was replaced by a
    // connection with id B, a late answer for A ends here and does not disturb B.
    if (conn->connectionId != connectionId) {
        writeLog(QStringLiteral("Ignoring stale answer from %1 (conn=%2, current=%3)")
                     .arg(peerId, connectionId, conn->connectionId));
        co_return;
    }
    {
        auto awaited =
            conn->pc->setRemoteDescription({stripRelayCandidates(sdp, which), QStringLiteral("answer")});
        co_await awaited;
    }
}

QCoro::Task<void> WebRtcService::handleIce(QString peerId, QString payload, QString connectionId,
                                           DataLane which) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(payload.toUtf8(), &error);
    // A parse error leaves the document null, so this one check covers broken text as well as a
    // valid array.
    if (!doc.isObject()) throw std::runtime_error("candidate payload is not a JSON object");
    const QJsonObject object = doc.object();
    const QJsonValue candidateValue = object.value(QStringLiteral("candidate"));
    const QJsonValue midValue = object.value(QStringLiteral("sdpMid"));
    const QJsonValue indexValue = object.value(QStringLiteral("sdpMLineIndex"));
    if (!candidateValue.isString()) throw std::runtime_error("candidate is not text");
    if (!(midValue.isString() || midValue.isNull() || midValue.isUndefined()))
        throw std::runtime_error("sdpMid is not text");
    // JSON numbers are read as doubles, and toInt gives 0 for a value that is not whole. So 1
    // passes as 1 == 1, while 1.5 is compared with 0 and refused.
    if (!(indexValue.isNull() || indexValue.isUndefined() ||
          (indexValue.isDouble() && indexValue.toDouble() == double(indexValue.toInt()))))
        throw std::runtime_error("sdpMLineIndex is not an integer");
    Candidate candidate{candidateValue.toString(),
                        midValue.isString() ? std::optional<QString>(midValue.toString()) : std::nullopt,
                        indexValue.isDouble() ? std::optional<int>(indexValue.toInt()) : std::nullopt};
    // Checked before the lookup, so a relay candidate for the share lane does not enter the queue
    // either, and flushPendingIce need not test again.
    if (which == DataLane::share && isRelayCandidate(candidate.candidate)) {
        writeLog(
            QStringLiteral("Share: refused a relay ICE candidate from %1 (conn=%2) — Share stays STUN-only")
                .arg(peerId, connectionId));
        co_return;
    }
    auto conn = connOf(which, peerId);
    if (!conn || conn->connectionId != connectionId)
        if (auto byId = connByConnId(which, connectionId, peerId)) conn = byId;
    // The candidate overtook its offer. It waits in the queue until handleOffer has answered under
    // the same connection id and peer.
    if (!conn) {
        queueCandidate(connectionId, peerId, std::move(candidate));
        writeLog(QStringLiteral("Queued ICE candidate for %1 (conn=%2, no connection yet)")
                     .arg(peerId, connectionId));
        co_return;
    }
    {
        auto awaited =
            conn->pc->addCandidate({candidate.candidate, candidate.sdpMid, candidate.sdpMLineIndex});
        co_await awaited;
    }
}

// Bounded: a connection id keeps at most kMaxPendingCandidates, and only the newest
// kMaxPendingConnections ids keep theirs, so candidates for connections that never come cannot
// grow without end.
void WebRtcService::queueCandidate(const QString& connectionId, const QString& peerId, Candidate candidate) {
    for (PendingIce& pending : _pendingIce) {
        // Both parts must match: the same connection id named by a different peer gets an entry of
        // its own, so it cannot fill up or add to this one.
        if (pending.connectionId != connectionId || pending.peerId != peerId) continue;
        // With 64 candidates held, the 65th is dropped and the earlier ones stay.
        if (pending.candidates.size() < kMaxPendingCandidates)
            pending.candidates.push_back(std::move(candidate));
        return;
    }
    // The front entry is the id first seen longest ago; further candidates for it do not move it
    // back. With 32 ids held, a 33rd pushes out the first and the size stays 32.
    if (_pendingIce.size() >= kMaxPendingConnections) _pendingIce.erase(_pendingIce.begin());
    _pendingIce.push_back({connectionId, peerId, {std::move(candidate)}});
}

// Only candidates the connection's own peer sent are added to it.
QCoro::Task<void> WebRtcService::flushPendingIce(QString connectionId, QString peerId, DataLane which) {
    std::vector<Candidate> pending;
    for (auto it = _pendingIce.begin(); it != _pendingIce.end(); ++it) {
        if (it->connectionId == connectionId && it->peerId == peerId) {
            // The candidates are moved out and the entry erased before the first wait, so no
            // iterator is held across a suspension and the same candidates are not added twice.
            // The break is needed because erase invalidates the iterator.
            pending = std::move(it->candidates);
            _pendingIce.erase(it);
            break;
        }
    }
    if (pending.empty()) co_return;
    std::shared_ptr<PeerConn> conn = connOf(which, peerId);
    // The connection may have been replaced while the answer was being sent. The queued candidates
    // belong to the old id and are discarded with the local vector.
    if (!conn || conn->connectionId != connectionId) co_return;
    writeLog(QStringLiteral("Flushing %1 queued ICE candidates for conn=%2")
                 .arg(pending.size())
                 .arg(connectionId));
    // This copy keeps the peer connection alive while the loop waits, even if the lane lets go of
    // it. The loop uses no member of the service, so it needs no check that the service still
    // exists.
    auto pc = conn->pc;
    for (const Candidate& candidate : pending) {
        auto awaited = pc->addCandidate({candidate.candidate, candidate.sdpMid, candidate.sdpMLineIndex});
        co_await awaited;
    }
}

}  // namespace tarvex
