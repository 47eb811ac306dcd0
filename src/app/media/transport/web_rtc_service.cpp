#include "app/media/transport/web_rtc_service.h"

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

namespace tarvex {

using media::DataChannelMessage;
using media::RTCDataChannelNative;
using media::RTCDataChannelState;
using media::RTCPeerConnectionNative;
using media::RTCPeerConnectionState;

struct WebRtcService::PeerConn {
    std::shared_ptr<RTCPeerConnectionNative> pc;
    std::shared_ptr<RTCDataChannelNative> channel;
    QString connectionId;
    QString peerId;
    std::unique_ptr<QTimer> idle;
    std::unique_ptr<QTimer> ping;
    std::unique_ptr<QTimer> connectTimeout;
    bool closing = false;
};

namespace {

template <typename P>
auto shared(P&& pointer) {
    using T = typename std::remove_cvref_t<P>::element_type;
    return std::shared_ptr<T>(std::forward<P>(pointer));
}

QString randomConnectionId() {
    QString id;
    id.reserve(32);
    for (int i = 0; i < 16; ++i)
        id += QStringLiteral("%1").arg(QRandomGenerator::global()->bounded(256), 2, 16, QChar(u'0'));
    return id;
}

bool isRelayCandidate(const QString& candidate) {
    return candidate.contains(QLatin1String(" typ relay"));
}

// Reports that nobody waits for; their failures are the core's business, not the transport's.
template <typename T>
void report(QCoro::Task<T> task) {
    startDetached(std::move(task), logs::dc(u"report failed: "));
}

}  // namespace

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
    for (const auto& conn : lane(which).conns)
        if (conn->peerId == peerId) return conn;
    return nullptr;
}

// A connection of the lane with this id, but only one that belongs to the signalling peer's
// identity: another peer's answer or candidate must not reach a connection that is not theirs.
std::shared_ptr<WebRtcService::PeerConn> WebRtcService::connByConnId(DataLane which,
                                                                     const QString& connectionId,
                                                                     const QString& signallingPeer) const {
    const QString identity = _resolveIdentity(signallingPeer);
    for (const auto& conn : lane(which).conns)
        if (conn->connectionId == connectionId && _resolveIdentity(conn->peerId) == identity) return conn;
    return nullptr;
}

bool WebRtcService::channelOpen(const PeerConn& conn) {
    return conn.channel && conn.channel->state() == RTCDataChannelState::Open && !conn.closing;
}

std::shared_ptr<WebRtcService::PeerConn> WebRtcService::openConnForIdentity(const QString& peerId,
                                                                            DataLane which) const {
    if (auto conn = connOf(which, peerId); conn && channelOpen(*conn)) return conn;
    const QString identity = _resolveIdentity(peerId);
    for (const auto& conn : lane(which).conns)
        if (channelOpen(*conn) && _resolveIdentity(conn->peerId) == identity) return conn;
    return nullptr;
}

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

std::size_t WebRtcService::pendingCandidateCount(const QString& connectionId) const {
    std::size_t count = 0;
    for (const PendingIce& pending : _pendingIce)
        if (pending.connectionId == connectionId) count += pending.candidates.size();
    return count;
}

std::optional<std::int64_t> WebRtcService::cachedBufferLevel(const QString& peerId) const {
    if (auto it = _screenAudioBuffered.find(peerId); it != _screenAudioBuffered.end()) return it->second;
    return std::nullopt;
}

bool WebRtcService::hasPeerChannel(const QString& peerId) const {
    return openConnForIdentity(peerId, DataLane::general) != nullptr;
}

bool WebRtcService::hasShareChannel(const QString& peerId) const {
    return openConnForIdentity(peerId, DataLane::share) != nullptr;
}

bool WebRtcService::isPolite(const QString& peerId) const {
    return _resolveIdentity(_selfPeerId) < _resolveIdentity(peerId);
}

QVariantMap WebRtcService::shareConfigFor(const QString& peerId) const {
    if (auto it = _shareIceConfigs.find(peerId); it != _shareIceConfigs.end()) return it->second;
    QVariantList servers;
    servers.append(QVariantMap{
        {QStringLiteral("urls"), QStringLiteral("stun:") + _relayDomain + QStringLiteral(":3478")}});
    for (const std::string_view url : deployment::kPublicStunServers)
        servers.append(
            QVariantMap{{QStringLiteral("urls"), QString::fromUtf8(url.data(), qsizetype(url.size()))}});
    return QVariantMap{{QStringLiteral("iceServers"), servers}};
}

QString WebRtcService::stripRelayCandidates(const QString& sdp, DataLane which) {
    if (which != DataLane::share || !sdp.contains(QLatin1String(" typ relay"))) return sdp;
    QStringList kept;
    for (const QString& line : sdp.split(u'\n'))
        if (!(line.startsWith(QLatin1String("a=candidate:")) && line.contains(QLatin1String(" typ relay"))))
            kept << line;
    writeLog(QStringLiteral("Share: stripped relay candidates from SDP"));
    return kept.join(u'\n');
}

// ---- connecting ----

QCoro::Task<void> WebRtcService::connectToPeer(QString peerId) {
    if (peerId.isEmpty() || peerId == _selfPeerId) co_return;
    if (connOf(DataLane::general, peerId)) co_return;
    if (openConnForIdentity(peerId, DataLane::general)) co_return;
    {
        auto awaited = dial(peerId, DataLane::general, _iceConfiguration);
        co_await awaited;
    }
}

QCoro::Task<void> WebRtcService::connectShareToPeer(QString peerId, QVariantMap iceConfiguration) {
    if (peerId.isEmpty() || peerId == _selfPeerId) co_return;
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
    if (!lane(which).dialling.insert(peerId).second) co_return;
    const QString connectionId = randomConnectionId();
    const QString tag = laneTag(which);
    writeLog(QStringLiteral("Connecting to %1 (lane=%2, conn=%3, local=%4)")
                 .arg(peerId, tag, connectionId, _selfPeerId));
    QPointer<WebRtcService> self(this);
    QString failure;
    try {
        auto createdTask = media::createPeerConnection(iceConfiguration);
        auto created = co_await createdTask;
        if (!self) co_return;
        auto conn = std::make_shared<PeerConn>();
        conn->pc = shared(std::move(created));
        conn->connectionId = connectionId;
        conn->peerId = peerId;
        lane(which).dialling.erase(peerId);
        // The peer's own offer got here first and made the lane's connection: keep that one.
        if (connOf(which, peerId)) {
            writeLog(QStringLiteral("Dial to %1 (lane=%2) overtaken by their offer; keeping theirs")
                         .arg(peerId, tag));
            {
                auto awaited = closeConn(conn);
                co_await awaited;
            }
            co_return;
        }
        storeConn(which, conn);
        wireConnection(conn, which);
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
            auto awaited = conn->pc->setLocalDescription(offer);
            co_await awaited;
        }
        if (!self) co_return;
        const QString sdp = stripRelayCandidates(offer.sdp, which);
        {
            auto awaited = api::webrtcSendSignal(
                s(peerId), which == DataLane::share ? std::string("share_offer") : std::string("offer"),
                s(sdp), s(connectionId));
            co_await awaited;
        }
        if (!self) co_return;
        if (isCurrent(which, conn)) startConnectTimeout(conn, which);
        co_return;
    } catch (const std::exception& e) {
        failure = what(e);
    }
    if (!self) co_return;
    lane(which).dialling.erase(peerId);
    writeLog(QStringLiteral("connectToPeer failed for %1 (lane=%2): %3").arg(peerId, tag, failure));
    if (auto conn = connOf(which, peerId); conn && conn->connectionId == connectionId) {
        auto awaited = cleanupConnection(peerId, which);
        co_await awaited;
    }
}

void WebRtcService::startConnectTimeout(const std::shared_ptr<PeerConn>& conn, DataLane which) {
    conn->connectTimeout = std::make_unique<QTimer>();
    conn->connectTimeout->setSingleShot(true);
    std::weak_ptr<PeerConn> weak = conn;
    connect(conn->connectTimeout.get(), &QTimer::timeout, this, [this, weak, which] {
        auto conn = weak.lock();
        if (!conn || !isCurrent(which, conn)) return;
        const bool open =
            which == DataLane::share ? hasShareChannel(conn->peerId) : hasPeerChannel(conn->peerId);
        if (open) return;
        const QString peerId = conn->peerId;
        writeLog(QStringLiteral("Connection timeout for %1 (lane=%2, conn=%3) — no data channel opened")
                     .arg(peerId, laneTag(which), conn->connectionId));
        startDetached(cleanupConnection(peerId, which));
        notifyDisconnected(peerId, which);
    });
    conn->connectTimeout->start(_timings.connectTimeoutMs);
}

void WebRtcService::wireConnection(const std::shared_ptr<PeerConn>& conn, DataLane which) {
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
    if (candidate.candidate.isEmpty() || !isCurrent(which, conn)) return;
    if (which == DataLane::share && isRelayCandidate(candidate.candidate)) {
        writeLog(
            QStringLiteral(
                "Share: dropping our own relay candidate for %1 (should be unreachable — STUN-only config)")
                .arg(conn->peerId));
        return;
    }
    QJsonObject payload{
        {QStringLiteral("candidate"), candidate.candidate},
        {QStringLiteral("sdpMid"), candidate.sdpMid ? QJsonValue(*candidate.sdpMid) : QJsonValue()},
        {QStringLiteral("sdpMLineIndex"),
         candidate.sdpMLineIndex ? QJsonValue(*candidate.sdpMLineIndex) : QJsonValue()}};
    try {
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
    if (state == QLatin1String("connected")) {
        // The route the lane settled on; the core hears whether a general lane is direct.
        startDetached([](QPointer<WebRtcService> self, std::weak_ptr<PeerConn> weak, DataLane which,
                         QString peerId) -> QCoro::Task<void> {
            const QString tag = laneTag(which);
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
    if (which == DataLane::share && onShareConnectFailed) onShareConnectFailed(peerId);
}

// ---- signalling ----

QCoro::Task<void> WebRtcService::handleSignal(QString peerId, QString signalType, QString payload,
                                              QString connectionId) {
    QPointer<WebRtcService> self(this);
    try {
        if (peerId.isEmpty() || peerId == _selfPeerId || connectionId.isEmpty())
            throw std::runtime_error("signal without a remote peer or connection id");
        const bool share = signalType.startsWith(QLatin1String("share_"));
        const DataLane which = share ? DataLane::share : DataLane::general;
        const QString kind = share ? signalType.mid(6) : signalType;
        QCoro::Task<void> handling =
            kind == QLatin1String("offer")    ? handleOffer(peerId, payload, connectionId, which)
            : kind == QLatin1String("answer") ? handleAnswer(peerId, payload, connectionId, which)
            : kind == QLatin1String("ice")    ? handleIce(peerId, payload, connectionId, which)
                                              : ignoreSignal();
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
    if (auto existing = connOf(which, peerId); existing && existing->connectionId == connectionId) {
        writeLog(
            QStringLiteral("Renegotiation offer from %1 (lane=%2, conn=%3)").arg(peerId, tag, connectionId));
        if (existing->pc->signalingState() == media::RTCSignalingState::HaveLocalOffer) {
            if (!polite) {
                writeLog(QStringLiteral("Renegotiation glare: ignoring theirs"));
                co_return;
            }
            writeLog(QStringLiteral("Renegotiation glare: rolling back"));
            {
                auto awaited = existing->pc->setLocalDescription({QString(), QStringLiteral("rollback")});
                co_await awaited;
            }
            if (!self) co_return;
        }
        auto answering = answerOffer(existing, offerSdp, which);
        if (co_await answering) writeLog(QStringLiteral("Sent renegotiation answer to %1").arg(peerId));
        co_return;
    }
    if (auto existing = connOf(which, peerId)) {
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
    if (auto orphan = connOf(which, peerId)) startDetached(closeConn(orphan));
    storeConn(which, conn);
    std::weak_ptr<PeerConn> weak = conn;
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
        auto awaited = flushPendingIce(connectionId, peerId, which);
        co_await awaited;
    }
}

// Applies the offer and sends the answer on the connection's id; false when the service went away.
QCoro::Task<bool> WebRtcService::answerOffer(std::shared_ptr<PeerConn> conn, QString offerSdp,
                                             DataLane which) {
    QPointer<WebRtcService> self(this);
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
    if (!conn || conn->connectionId != connectionId)
        if (auto byId = connByConnId(which, connectionId, peerId)) conn = byId;
    if (!conn) {
        writeLog(QStringLiteral("Answer from %1 but no %2 connection exists (conn=%3)")
                     .arg(peerId, tag, connectionId));
        co_return;
    }
    writeLog(QStringLiteral("Handling answer from %1 (lane=%2, conn=%3, ours=%4, key=%5)")
                 .arg(peerId, tag, connectionId, conn->connectionId, conn->peerId));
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
    if (!doc.isObject()) throw std::runtime_error("candidate payload is not a JSON object");
    const QJsonObject object = doc.object();
    const QJsonValue candidateValue = object.value(QStringLiteral("candidate"));
    const QJsonValue midValue = object.value(QStringLiteral("sdpMid"));
    const QJsonValue indexValue = object.value(QStringLiteral("sdpMLineIndex"));
    if (!candidateValue.isString()) throw std::runtime_error("candidate is not text");
    if (!(midValue.isString() || midValue.isNull() || midValue.isUndefined()))
        throw std::runtime_error("sdpMid is not text");
    if (!(indexValue.isNull() || indexValue.isUndefined() ||
          (indexValue.isDouble() && indexValue.toDouble() == double(indexValue.toInt()))))
        throw std::runtime_error("sdpMLineIndex is not an integer");
    Candidate candidate{candidateValue.toString(),
                        midValue.isString() ? std::optional<QString>(midValue.toString()) : std::nullopt,
                        indexValue.isDouble() ? std::optional<int>(indexValue.toInt()) : std::nullopt};
    if (which == DataLane::share && isRelayCandidate(candidate.candidate)) {
        writeLog(
            QStringLiteral("Share: refused a relay ICE candidate from %1 (conn=%2) — Share stays STUN-only")
                .arg(peerId, connectionId));
        co_return;
    }
    auto conn = connOf(which, peerId);
    if (!conn || conn->connectionId != connectionId)
        if (auto byId = connByConnId(which, connectionId, peerId)) conn = byId;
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
        if (pending.connectionId != connectionId || pending.peerId != peerId) continue;
        if (pending.candidates.size() < kMaxPendingCandidates)
            pending.candidates.push_back(std::move(candidate));
        return;
    }
    if (_pendingIce.size() >= kMaxPendingConnections) _pendingIce.erase(_pendingIce.begin());
    _pendingIce.push_back({connectionId, peerId, {std::move(candidate)}});
}

// Only candidates the connection's own peer sent are added to it.
QCoro::Task<void> WebRtcService::flushPendingIce(QString connectionId, QString peerId, DataLane which) {
    std::vector<Candidate> pending;
    for (auto it = _pendingIce.begin(); it != _pendingIce.end(); ++it) {
        if (it->connectionId == connectionId && it->peerId == peerId) {
            pending = std::move(it->candidates);
            _pendingIce.erase(it);
            break;
        }
    }
    if (pending.empty()) co_return;
    std::shared_ptr<PeerConn> conn = connOf(which, peerId);
    if (!conn || conn->connectionId != connectionId) co_return;
    writeLog(QStringLiteral("Flushing %1 queued ICE candidates for conn=%2")
                 .arg(pending.size())
                 .arg(connectionId));
    auto pc = conn->pc;
    for (const Candidate& candidate : pending) {
        auto awaited = pc->addCandidate({candidate.candidate, candidate.sdpMid, candidate.sdpMLineIndex});
        co_await awaited;
    }
}

// ---- channels ----

void WebRtcService::setupDataChannel(const std::shared_ptr<PeerConn>& conn, DataLane which) {
    std::weak_ptr<PeerConn> weak = conn;
    QPointer<WebRtcService> self(this);
    conn->channel->onMessage = [self, weak, which](const DataChannelMessage& message) {
        auto conn = weak.lock();
        if (!self || !conn) return;
        self->onMessage(conn, which, message.isBinary() ? message.binary() : QByteArray());
    };
    conn->channel->onStateChange = [self, weak, which](RTCDataChannelState state) {
        auto conn = weak.lock();
        if (!self || !conn || !self->isCurrent(which, conn)) return;
        self->writeLog(QStringLiteral("Data channel state: %1 (%2) -> %3")
                           .arg(conn->peerId, laneTag(which), toText(state)));
        if (state == RTCDataChannelState::Open) self->onChannelOpen(conn, which);
        if (state == RTCDataChannelState::Closed) startDetached(self->onChannelClosed(conn, which));
    };
}

void WebRtcService::onChannelOpen(const std::shared_ptr<PeerConn>& conn, DataLane which) {
    if (conn->ping) return;
    const QString peerId = conn->peerId;
    writeLog(QStringLiteral("Data channel OPEN with %1 (lane=%2)").arg(peerId, laneTag(which)));
    conn->connectTimeout.reset();
    armIdleTimer(conn, which);
    conn->ping = std::make_unique<QTimer>();
    std::weak_ptr<PeerConn> weak = conn;
    const QString pingKey = which == DataLane::share ? peerId + QStringLiteral("#share") : peerId;
    connect(conn->ping.get(), &QTimer::timeout, this, [this, weak, pingKey] {
        auto conn = weak.lock();
        if (!conn || !channelOpen(*conn)) return;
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
            notifyDisconnected(peerId, which);
        });
    }
    conn->idle->start(_timings.idleTimeoutMs);
}

QCoro::Task<void> WebRtcService::onChannelClosed(std::shared_ptr<PeerConn> conn, DataLane which) {
    QPointer<WebRtcService> self(this);
    const QString peerId = conn->peerId;
    const QString tag = laneTag(which);
    writeLog(QStringLiteral("Data channel CLOSED with %1 (lane=%2)").arg(peerId, tag));
    const bool expected = lane(which).locallyClosed.erase(peerId) != 0;
    _pingSentUs.erase(which == DataLane::share ? peerId + QStringLiteral("#share") : peerId);
    lane(which).dialling.erase(peerId);
    if (which == DataLane::general) {
        _screenAudioBuffered.erase(peerId);
        _screenAudioQueries.erase(peerId);
    }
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
    if (conn->closing) co_return;
    conn->closing = true;
    conn->idle.reset();
    conn->ping.reset();
    conn->connectTimeout.reset();
    if (conn->channel) {
        conn->channel->onMessage = nullptr;
        conn->channel->onStateChange = nullptr;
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

QCoro::Task<void> WebRtcService::disconnectPeer(QString peerId) {
    lane(DataLane::general).locallyClosed.insert(peerId);
    {
        auto awaited = cleanupConnection(peerId, DataLane::general);
        co_await awaited;
    }
}

QCoro::Task<void> WebRtcService::disconnectSharePeer(QString peerId) {
    lane(DataLane::share).locallyClosed.insert(peerId);
    {
        auto awaited = cleanupConnection(peerId, DataLane::share);
        co_await awaited;
    }
}

void WebRtcService::notifyDisconnected(const QString& peerId, DataLane which) {
    try {
        report(which == DataLane::share ? api::webrtcSharePeerDisconnected(s(peerId))
                                        : api::webrtcPeerDisconnected(s(peerId)));
    } catch (const std::exception&) {
    }
}

QCoro::Task<void> WebRtcService::dispose() {
    QPointer<WebRtcService> self(this);
    // Unfinished receives are deleted without a report: the owner is going away or changing identity.
    _incoming.clear();
    for (DataLane which : {DataLane::general, DataLane::share}) {
        std::vector<QString> peers;
        for (const auto& conn : lane(which).conns) peers.push_back(conn->peerId);
        for (const QString& peerId : peers) {
            {
                auto awaited =
                    (which == DataLane::share ? disconnectSharePeer(peerId) : disconnectPeer(peerId));
                co_await awaited;
            }
            if (!self) co_return;
        }
    }
    _incoming.clear();
    _pendingIce.clear();
    for (Lane& l : _lanes) {
        l.dialling.clear();
        l.locallyClosed.clear();
    }
    _shareIceConfigs.clear();
    _pingSentUs.clear();
    _screenAudioBuffered.clear();
    _screenAudioQueries.clear();
}

// ---- receiving ----

void WebRtcService::onMessage(const std::shared_ptr<PeerConn>& conn, DataLane which,
                              const QByteArray& message) {
    // Only the connection that is current for its peer and lane speaks for that peer.
    if (!isCurrent(which, conn) || message.isEmpty()) return;
    const QString peerId = conn->peerId;
    const FrameReadResult read = readDataFrame(message, which);
    if (const auto* rejected = std::get_if<FrameRejection>(&read)) {
        writeLog(QStringLiteral("Dropped frame from %1 on the %2 lane: %3")
                     .arg(peerId, laneTag(which), rejected->reason));
    } else {
        const DataFrame& frame = std::get<DataFrame>(read);
        if (std::holds_alternative<PingFrame>(frame)) {
            if (channelOpen(*conn)) sendFrame(conn, encodePongFrame(), QStringLiteral("pong"));
        } else if (std::holds_alternative<PongFrame>(frame)) {
            const QString key = which == DataLane::share ? peerId + QStringLiteral("#share") : peerId;
            if (auto it = _pingSentUs.find(key); it != _pingSentUs.end()) {
                const std::int64_t elapsedUs = _clock.nsecsElapsed() / 1000 - it->second;
                _pingSentUs.erase(it);
                if (which == DataLane::general) {
                    try {
                        report(api::webrtcPingReport(
                            s(peerId), std::uint32_t(std::max<std::int64_t>(0, elapsedUs / 1000))));
                    } catch (const std::exception&) {
                    }
                }
            }
        } else if (const auto* start = std::get_if<StartFrame>(&frame)) {
            onStartFrame(peerId, which, *start);
        } else if (const auto* more = std::get_if<ContinuationFrame>(&frame)) {
            onContinuation(peerId, which, *more);
        } else if (const auto* audio = std::get_if<ScreenAudioFrame>(&frame)) {
            if (onScreenAudioPacket) {
                onScreenAudioPacket(peerId, audio->packet);
            } else if (++_screenAudioNoReceiver <= 5) {
                const QString line =
                    logs::auScreen(u"RX audio packet but no callback set! (#%1)").arg(_screenAudioNoReceiver);
                if (log)
                    log(line);
                else
                    report(api::logFromApp(s(line)));
            }
        } else if (const auto* op = std::get_if<GossipOpFrame>(&frame)) {
            try {
                const auto* bytes = reinterpret_cast<const std::uint8_t*>(op->operation.constData());
                report(api::webrtcGossipOpReceived(
                    s(peerId), wire::Bytes(std::vector<std::uint8_t>(bytes, bytes + op->operation.size()))));
            } catch (const std::exception&) {
            }
        }
    }
    if (isCurrent(which, conn)) armIdleTimer(conn, which);
}

void WebRtcService::onStartFrame(const QString& peerId, DataLane which, const StartFrame& frame) {
    const TransferStep step = _incoming.start(peerId, frame);
    if (step.discarded)
        writeLog(
            QStringLiteral("Discarded stale transfer %1 (restarting with new key)").arg(frame.transferId));
    if (step.outcome == TransferStep::Outcome::refused) {
        writeLog(QStringLiteral("Refused %1 %2 from %3: %4")
                     .arg(frame.kind(), frame.transferId, peerId, step.reason));
        startDetached(reportTransferFailed(frame.transferId, peerId, which, step.reason));
        return;
    }
    writeLog(QStringLiteral("Receiving %1 %2 (%3 bytes) from %4")
                 .arg(frame.kind(), frame.transferId)
                 .arg(frame.totalSize)
                 .arg(peerId));
    applyStep(step);
}

void WebRtcService::onContinuation(const QString& peerId, DataLane which, const ContinuationFrame& frame) {
    const TransferStep step = _incoming.append(peerId, which, frame);
    if (step.outcome == TransferStep::Outcome::ignored) {
        writeLog(
            QStringLiteral("Dropped continuation %1 from %2: %3").arg(frame.transferId, peerId, step.note));
        return;
    }
    applyStep(step);
}

void WebRtcService::applyStep(const TransferStep& step) {
    const IncomingTransferInfo& t = step.transfer;
    if (step.reportProgress && onTransferProgress) onTransferProgress(t.transferId, t.received, t.totalSize);
    if (step.outcome == TransferStep::Outcome::completed) {
        writeLog(QStringLiteral("Receive complete: %1 (%2 bytes)").arg(t.transferId).arg(t.received));
        if (onReceiveComplete) onReceiveComplete(t.transferId, t.tempPath, t.peerId, t.kind, t.shardIndex);
        try {
            if (t.kind == QLatin1String("share_chunk"))
                report(
                    api::webrtcShareChunkComplete(s(t.transferId), s(t.tempPath), s(t.peerId), t.chunkIndex));
            else
                report(api::webrtcTransferComplete(s(t.transferId), s(t.tempPath), s(t.peerId), s(t.kind),
                                                   t.shardIndex));
        } catch (const std::exception&) {
        }
    } else if (step.outcome == TransferStep::Outcome::failed) {
        if (step.reason == IncomingTransfers::kIncompleteReason)
            writeLog(QStringLiteral(
                         "Receive INCOMPLETE on disk: %1 (expected %2 bytes) — treating as failed transfer")
                         .arg(t.transferId)
                         .arg(t.totalSize));
        else
            writeLog(QStringLiteral("Receive failed: %1 — %2").arg(t.transferId, step.reason));
        startDetached(reportTransferFailed(t.transferId, t.peerId, t.lane(), step.reason));
    }
}

QCoro::Task<void> WebRtcService::reportTransferFailed(QString transferId, QString peerId, DataLane which,
                                                      QString reason) {
    if (which == DataLane::share) {
        auto awaited = api::webrtcShareTransferFailed(s(transferId), s(peerId), s(reason));
        co_await awaited;
    } else {
        auto awaited = api::webrtcTransferFailed(s(transferId), s(peerId), s(reason));
        co_await awaited;
    }
}

// ---- sending ----

void WebRtcService::sendFrame(const std::shared_ptr<PeerConn>& conn, QByteArray frame, QString what) {
    auto channel = conn->channel;
    if (!channel) return;
    startDetached(channel->send(DataChannelMessage::fromBinary(std::move(frame))),
                  kLog() + what + QStringLiteral(" not sent: "));
}

QCoro::Task<void> WebRtcService::sendFile(QString peerId, QString transferId, QString filePath,
                                          std::uint64_t totalSize, QString kind, std::uint16_t shardIndex,
                                          std::uint32_t chunkIndex) {
    QPointer<WebRtcService> self(this);
    const DataLane which = laneForKind(kind);
    auto conn = openConnForIdentity(peerId, which);
    if (!conn) {
        writeLog(QStringLiteral("No %1 data channel for %2, failing transfer %3")
                     .arg(laneTag(which), peerId, transferId));
        {
            auto awaited =
                reportTransferFailed(transferId, peerId, which, QStringLiteral("No active data channel"));
            co_await awaited;
        }
        co_return;
    }
    QString failure;
    bool handingOver = false;  // frames went to the channel
    try {
        // The receiver reads the cut id and names a file after it: refuse ids it would drop.
        if (!isSafeTransferId(wireTransferId(transferId)))
            throw std::runtime_error("the transfer id cannot name a file on the receiving side");
        armIdleTimer(conn, which);
        QFile file(filePath);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(("cannot read " + filePath + ": " + file.errorString()).toStdString());
        // The frames announce the file's real length, whatever size the request named.
        const std::uint64_t size = std::uint64_t(file.size());
        if (size != totalSize)
            writeLog(QStringLiteral("Send %1: the file holds %2 bytes, not %3; sending its real length")
                         .arg(transferId)
                         .arg(size)
                         .arg(totalSize));
        StartFrame start{.type = startTypeOfKind(kind),
                         .transferId = transferId,
                         .totalSize = size,
                         .shardIndex = shardIndex,
                         .chunkIndex = chunkIndex,
                         .data = {}};
        const auto readExactly = [&file](qint64 count) {
            QByteArray bytes = file.read(count);
            if (bytes.size() != count)
                throw std::runtime_error("short read: the file changed during the send");
            return bytes;
        };
        start.data =
            readExactly(qint64(std::min<std::uint64_t>(size, std::uint64_t(maxStartDataBytes(start.type)))));
        std::uint64_t sent = std::uint64_t(start.data.size());
        auto channel = conn->channel;
        handingOver = true;
        {
            auto awaited = channel->send(DataChannelMessage::fromBinary(encodeStartFrame(start)));
            co_await awaited;
        }
        while (self && sent < size && channelOpen(*conn)) {
            const QByteArray chunk = readExactly(
                qint64(std::min<std::uint64_t>(size - sent, std::uint64_t(kMaxContinuationDataBytes))));
            {
                auto awaited =
                    channel->send(DataChannelMessage::fromBinary(encodeContinuationFrame(transferId, chunk)));
                co_await awaited;
            }
            sent += std::uint64_t(chunk.size());
            while (self && channelOpen(*conn)) {
                auto query = channel->getBufferedAmount();
                const qint64 buffered = co_await query;
                if (!self || buffered <= kBufferHighWater) break;
                QTimer wait;
                wait.setSingleShot(true);
                wait.start(_timings.bufferPollMs);
                co_await wait;
            }
        }
        if (!self) co_return;
        if (!channelOpen(*conn) || sent < size) {
            writeLog(QStringLiteral("Data channel died during send of %1 — triggering WSS fallback")
                         .arg(transferId));
            {
                auto awaited = reportTransferFailed(transferId, peerId, which,
                                                    QStringLiteral("Data channel closed during send"));
                co_await awaited;
            }
            co_return;
        }
        armIdleTimer(conn, which);
        writeLog(QStringLiteral("Send complete: %1 (%2 bytes)").arg(transferId).arg(sent));
        if (onSendComplete) onSendComplete(transferId);
        {
            auto awaited = api::webrtcSendComplete(s(transferId));
            co_await awaited;
        }
        co_return;
    } catch (const std::exception& e) {
        failure = what(e);
    }
    if (!self) co_return;
    // The engine refuses a frame for a channel that started closing a moment before its state
    // change reaches this side: give the state a few poll steps to arrive, so that the close is
    // reported as a close.
    for (int step = 0; handingOver && step < 10 && channelOpen(*conn); ++step) {
        QTimer wait;
        wait.setSingleShot(true);
        wait.start(std::max(1, _timings.bufferPollMs));
        co_await wait;
        if (!self) co_return;
    }
    if (!channelOpen(*conn)) {
        // The lane closed under the send; the engine's refusal of the next frame says no more.
        writeLog(
            QStringLiteral("Data channel died during send of %1 — triggering WSS fallback").arg(transferId));
        {
            auto awaited = reportTransferFailed(transferId, peerId, which,
                                                QStringLiteral("Data channel closed during send"));
            co_await awaited;
        }
        co_return;
    }
    writeLog(QStringLiteral("Send failed: %1 — %2").arg(transferId, failure));
    {
        auto awaited = reportTransferFailed(transferId, peerId, which, failure);
        co_await awaited;
    }
}

QCoro::Task<void> WebRtcService::sendBroadcast(QString peerId, QString broadcastId, QString filePath,
                                               std::uint64_t totalSize, QString kind,
                                               std::uint16_t shardIndex) {
    {
        auto awaited = sendFile(peerId, broadcastId + QStringLiteral("_") + peerId, filePath, totalSize, kind,
                                shardIndex);
        co_await awaited;
    }
}

bool WebRtcService::sendGossipOp(const QString& peerId, const QByteArray& operation) {
    auto conn = connOf(DataLane::general, peerId);
    if (!conn || !channelOpen(*conn) || operation.isEmpty()) return false;
    sendFrame(conn, encodeGossipOpFrame(operation), QStringLiteral("gossip operation"));
    return true;
}

void WebRtcService::refreshScreenAudioBuffer(const std::shared_ptr<PeerConn>& conn) {
    ++_screenAudioCalls;
    const QString peerId = conn->peerId;
    if (_screenAudioCalls % kScreenAudioRefreshEvery != 0 || _screenAudioQueries.count(peerId)) return;
    _screenAudioQueries.insert(peerId);
    QPointer<WebRtcService> self(this);
    auto channel = conn->channel;
    startDetached([](QPointer<WebRtcService> self, std::shared_ptr<RTCDataChannelNative> channel,
                     QString peerId) -> QCoro::Task<void> {
        std::optional<std::int64_t> level;
        try {
            auto levelTask = channel->getBufferedAmount();
            level = co_await levelTask;
        } catch (const std::exception&) {
        }
        if (!self || !self->_screenAudioQueries.erase(peerId)) co_return;
        if (level)
            self->_screenAudioBuffered[peerId] = *level;
        else
            self->_screenAudioBuffered.erase(peerId);
    }(self, channel, peerId));
}

// Only the channel of the peer's own identity carries its screen sound: a packet for a peer no
// channel belongs to is dropped, never sent to whichever channel happens to be open.
void WebRtcService::sendScreenAudio(const QString& peerId, const QByteArray& packet) {
    auto conn = openConnForIdentity(peerId, DataLane::general);
    if (!conn || packet.isEmpty()) return;
    refreshScreenAudioBuffer(conn);
    const auto cached = _screenAudioBuffered.find(conn->peerId);
    const std::int64_t level = cached == _screenAudioBuffered.end() ? 0 : cached->second;
    if (level <= kBufferHighWater) {
        ++_screenAudioSent;
        auto channel = conn->channel;
        QPointer<WebRtcService> self(this);
        startDetached([](QPointer<WebRtcService> self, std::shared_ptr<RTCDataChannelNative> channel,
                         QByteArray frame) -> QCoro::Task<void> {
            try {
                {
                    auto awaited = channel->send(DataChannelMessage::fromBinary(std::move(frame)));
                    co_await awaited;
                }
            } catch (const std::exception& e) {
                if (!self) co_return;
                if (++self->_screenAudioDropped <= 5)
                    self->writeLog(QStringLiteral("screen-audio send failed (dropped): ") + what(e));
            }
        }(self, channel, encodeScreenAudioFrame(packet)));
        return;
    }
    ++_screenAudioDropped;
    if (_screenAudioDropped <= 5 || _screenAudioDropped % 250 == 0)
        writeLog(QStringLiteral("screen-audio backpressure: dropped %1 (buffered=%2B sent=%3)")
                     .arg(_screenAudioDropped)
                     .arg(level)
                     .arg(_screenAudioSent));
}

}  // namespace tarvex

#include "moc_web_rtc_service.cpp"
