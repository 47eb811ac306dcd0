/*
 * Answers the media engine's method calls from in-memory tables and posts the resulting events to
 * per-connection and per-channel streams. A description carries the id of the connection that made
 * it, and setRemoteDescription reads that id to pair two connections. Applying an answer runs
 * connectPair, which creates the far ends of the offerer's data channels and reports both ends.
 * Sent messages wait in the sending channel's queue until drain posts them to its partner.
 * Partners refer to each other by id, so a disposed end is found missing and leaves no stale
 * pointer.
 */
#include "loopback_engine.h"

#include <QTimer>

#include "binding/web_rtc.h"

namespace tarvex::testing {

using media::EngineFailure;

namespace {
// Stream name prefixes. The ids are appended with no separator, as in
// "MediaEngine/dataChannelEventpc1dc2".
const QString kPcChannel = QStringLiteral("MediaEngine/peerConnectionEvent");
const QString kDcChannel = QStringLiteral("MediaEngine/dataChannelEvent");
}  // namespace

LoopbackEngine::LoopbackEngine() {
    // The handler is in place before the bindings are pointed at these channels, so the first call
    // already finds it.
    _channels.setMethodHandler([this](QString method, QVariant arguments) {
        return handle(std::move(method), std::move(arguments));
    });
    media::WebRTC::useChannels(_channels);
}

LoopbackEngine::~LoopbackEngine() {
    // The handler captures this, so it is removed before the members go. The bindings then return
    // to EngineChannels::instance(), not to whatever was set before, so two engines should not
    // overlap in one test.
    _channels.setMethodHandler({});
    media::WebRTC::useChannels(media::EngineChannels::instance());
}

QCoro::Task<QVariant> LoopbackEngine::handle(QString method, QVariant arguments) {
    // dispatch runs to its end without suspending. An EngineFailure it throws is kept in the task
    // and rethrown to the caller that awaits it.
    co_return dispatch(method, arguments.toMap());
}

void LoopbackEngine::postPc(const QString& pc, QVariantMap event) {
    _channels.postEvent(kPcChannel + pc, std::move(event));
}

void LoopbackEngine::postDc(const QString& pc, const QString& dc, QVariantMap event) {
    _channels.postEvent(kDcChannel + pc + dc, std::move(event));
}

// The pointer stays valid while other channels are added, since std::map does not move its nodes;
// erasing the channel ends it. An empty id, as in an unpaired channel's partner, gives null.
LoopbackEngine::Dc* LoopbackEngine::dc(const QString& id) {
    auto it = _dcs.find(id);
    return it == _dcs.end() ? nullptr : &it->second;
}

// The second line, such as "o=loopback offer pc1", is what setRemoteDescription parses: the
// connection id must remain its third space-separated word.
QString LoopbackEngine::describe(const QString& type, const QString& pc) const {
    QString sdp = QStringLiteral("v=0\no=loopback %1 %2\n").arg(type, pc);
    sdp += QStringLiteral("a=candidate:1 1 udp 2122260223 127.0.0.1 9 typ host\n");
    if (gatherRelayCandidates)
        sdp += QStringLiteral("a=candidate:2 1 udp 41885439 10.9.9.9 3478 typ relay raddr 0.0.0.0 rport 0\n");
    return sdp;
}

// The candidate texts repeat those in describe, so the other side can meet the same candidate in
// the description and as a separate signal. Keep the two in step.
void LoopbackEngine::gather(const QString& pc) {
    const auto candidate = [](const QString& text) {
        return QVariantMap{{QStringLiteral("candidate"), text},
                           {QStringLiteral("sdpMid"), QStringLiteral("0")},
                           {QStringLiteral("sdpMLineIndex"), 0}};
    };
    postPc(pc, {{QStringLiteral("event"), QStringLiteral("onCandidate")},
                {QStringLiteral("candidate"),
                 candidate(QStringLiteral("candidate:1 1 udp 2122260223 127.0.0.1 9 typ host"))}});
    if (gatherRelayCandidates)
        postPc(pc, {{QStringLiteral("event"), QStringLiteral("onCandidate")},
                    {QStringLiteral("candidate"),
                     candidate(QStringLiteral(
                         "candidate:2 1 udp 41885439 10.9.9.9 3478 typ relay raddr 0.0.0.0 rport 0"))}});
}

// Called with the connection that received the answer, after both partner fields are set. With
// openChannels off it stops here, so the pair is recorded but no state change or channel event
// follows.
void LoopbackEngine::connectPair(const QString& offerer) {
    Pc& a = _pcs.at(offerer);
    auto partner = _pcs.find(a.partner);
    if (partner == _pcs.end() || !openChannels) return;
    Pc& b = partner->second;
    for (const QString& pcId : {a.id, b.id}) {
        postPc(pcId, {{QStringLiteral("event"), QStringLiteral("peerConnectionState")},
                      {QStringLiteral("state"), QStringLiteral("connecting")}});
        postPc(pcId, {{QStringLiteral("event"), QStringLiteral("peerConnectionState")},
                      {QStringLiteral("state"), QStringLiteral("connected")}});
    }
    for (const QString& localId : a.channels) {
        Dc* local = dc(localId);
        // Skips channels that were disposed, closed or already paired, so applying a further
        // answer does not create a second far end.
        if (!local || local->closed || !local->partner.isEmpty()) continue;
        // Connections and channels share one counter. If pc1 creates dc2 and pc3 answers, the far
        // end becomes dc4.
        const QString remoteId = QStringLiteral("dc%1").arg(++_next);
        Dc remote{.id = remoteId, .pc = b.id, .label = local->label, .partnerPc = a.id, .partner = localId};
        local->partner = remoteId;
        local->partnerPc = b.id;
        // The far end is not added to b.channels, which lists channels created on that side. If b
        // later offers, this channel is not considered again.
        _dcs.emplace(remoteId, remote);
        // The two sides learn of the channel differently: the answerer gets a new channel on its
        // connection stream, while the offerer sees its existing channel turn open.
        postPc(b.id, {{QStringLiteral("event"), QStringLiteral("didOpenDataChannel")},
                      {QStringLiteral("id"), 0},
                      {QStringLiteral("label"), local->label},
                      {QStringLiteral("dataChannelId"), remoteId}});
        postDc(a.id, localId,
               {{QStringLiteral("event"), QStringLiteral("dataChannelStateChanged")},
                {QStringLiteral("id"), 0},
                {QStringLiteral("state"), QStringLiteral("open")}});
    }
}

// Drops unsent messages and tells the other end, but posts nothing to the end that closes. Both
// flags are set, so closing the other end later does nothing. Messages still queued there are
// discarded by drain.
void LoopbackEngine::closeChannel(Dc& channel) {
    if (channel.closed) return;
    channel.closed = true;
    channel.queued.clear();
    if (Dc* other = dc(channel.partner); other && !other->closed) {
        other->closed = true;
        postDc(other->pc, other->id,
               {{QStringLiteral("event"), QStringLiteral("dataChannelStateChanged")},
                {QStringLiteral("id"), 0},
                {QStringLiteral("state"), QStringLiteral("closed")}});
    }
}

void LoopbackEngine::holdDelivery(bool hold) {
    _held = hold;
    // Delivers the backlog right away instead of waiting for a timer, because sends made while
    // held did not schedule one.
    if (!hold) drain();
}

void LoopbackEngine::drain() {
    // Cleared before the hold check. If a hold begins while a timer is pending, the timer ends
    // here with the queues intact, and sends after the release can schedule a new one.
    _drainScheduled = false;
    if (_held) return;
    for (auto& [id, channel] : _dcs) {
        while (!channel.queued.empty()) {
            // A message whose partner is unpaired, closed or disposed is dropped, and the buffer
            // still empties.
            if (Dc* other = dc(channel.partner); other && !other->closed)
                postDc(other->pc, other->id, channel.queued.front());
            channel.queued.pop_front();
        }
        channel.buffered = 0;
    }
}

// Bypasses the queues, so a hold does not delay the event and the message counters do not change.
void LoopbackEngine::injectInto(const QString& peerConnectionId, const QVariantMap& event) {
    for (const auto& [id, channel] : _dcs)
        if (channel.pc == peerConnectionId && !channel.closed) postDc(channel.pc, id, event);
}

// Posts the state and nothing more: the tables stay as they were, and the id is not checked.
void LoopbackEngine::failConnection(const QString& peerConnectionId) {
    postPc(peerConnectionId, {{QStringLiteral("event"), QStringLiteral("peerConnectionState")},
                              {QStringLiteral("state"), QStringLiteral("failed")}});
}

// The order of the checks matters. The first two methods need no connection, those up to
// peerConnectionDispose need a known one, and the rest also need a channel that belongs to it. An
// unknown method therefore fails on a missing connection or channel before it reaches
// notImplemented.
QVariant LoopbackEngine::dispatch(const QString& method, const QVariantMap& a) {
    const QString pcId = a.value(QStringLiteral("peerConnectionId")).toString();
    if (method == QLatin1String("initialize")) return {};
    if (method == QLatin1String("createPeerConnection")) {
        const QString id = QStringLiteral("pc%1").arg(++_next);
        _pcs.emplace(id, Pc{.id = id});
        // Entries here and in configurations outlive the connection, so tests can count dials
        // after a dispose, while livePeerConnections shrinks.
        _order.push_back(id);
        configurations.push_back(a.value(QStringLiteral("configuration")).toMap());
        return QVariantMap{{QStringLiteral("peerConnectionId"), id}};
    }
    auto pc = _pcs.find(pcId);
    if (pc == _pcs.end())
        throw EngineFailure(QStringLiteral("noPeerConnection"), QStringLiteral("no such connection"));
    if (method == QLatin1String("createOffer") || method == QLatin1String("createAnswer")) {
        const QString type =
            method == QLatin1String("createOffer") ? QStringLiteral("offer") : QStringLiteral("answer");
        return QVariantMap{{QStringLiteral("sdp"), describe(type, pcId)}, {QStringLiteral("type"), type}};
    }
    if (method == QLatin1String("setLocalDescription")) {
        const QString type =
            a.value(QStringLiteral("description")).toMap().value(QStringLiteral("type")).toString();
        // An answer and a rollback both end in stable; a rollback also gathers no candidates.
        const QString state =
            type == QLatin1String("offer") ? QStringLiteral("have-local-offer") : QStringLiteral("stable");
        postPc(pcId, {{QStringLiteral("event"), QStringLiteral("signalingState")},
                      {QStringLiteral("state"), state}});
        if (type != QLatin1String("rollback")) gather(pcId);
        return {};
    }
    if (method == QLatin1String("setRemoteDescription")) {
        const QVariantMap description = a.value(QStringLiteral("description")).toMap();
        const QString sdp = description.value(QStringLiteral("sdp")).toString();
        const QString type = description.value(QStringLiteral("type")).toString();
        // Recorded before the check below, so a refused description is listed too.
        remoteDescriptions.push_back(sdp);
        const QString other = sdp.section(u'\n', 1, 1).section(u' ', 2, 2);
        if (!_pcs.count(other))
            throw EngineFailure(QStringLiteral("badDescription"),
                                QStringLiteral("unknown remote connection"));
        pc->second.partner = other;
        postPc(pcId,
               {{QStringLiteral("event"), QStringLiteral("signalingState")},
                {QStringLiteral("state"), type == QLatin1String("offer") ? QStringLiteral("have-remote-offer")
                                                                         : QStringLiteral("stable")}});
        // An offer sets the partner on the receiving side alone. The answer completes the pair in
        // both directions, and pcId is then the offerer, as connectPair expects.
        if (type == QLatin1String("answer")) {
            _pcs.at(other).partner = pcId;
            connectPair(pcId);
        }
        return {};
    }
    if (method == QLatin1String("addCandidate")) {
        // Candidates are noted for the tests and have no effect on whether a pair connects.
        addedCandidates.push_back(
            a.value(QStringLiteral("candidate")).toMap().value(QStringLiteral("candidate")).toString());
        return {};
    }
    if (method == QLatin1String("getStats")) {
        // Every paired connection runs over one succeeded pair of host candidates.
        const auto entry = [](const QString& id, const QString& type, QVariantMap values) {
            return QVariantMap{{QStringLiteral("id"), id},
                               {QStringLiteral("type"), type},
                               {QStringLiteral("timestamp"), 0.0},
                               {QStringLiteral("values"), values}};
        };
        // The pair refers to its candidates by id, so "l" and "r" must match the two entries after
        // it.
        return QVariantMap{
            {QStringLiteral("stats"),
             QVariantList{entry(QStringLiteral("p"), QStringLiteral("candidate-pair"),
                                {{QStringLiteral("state"), QStringLiteral("succeeded")},
                                 {QStringLiteral("nominated"), true},
                                 {QStringLiteral("localCandidateId"), QStringLiteral("l")},
                                 {QStringLiteral("remoteCandidateId"), QStringLiteral("r")}}),
                          entry(QStringLiteral("l"), QStringLiteral("local-candidate"),
                                {{QStringLiteral("candidateType"), QStringLiteral("host")},
                                 {QStringLiteral("protocol"), QStringLiteral("udp")}}),
                          entry(QStringLiteral("r"), QStringLiteral("remote-candidate"),
                                {{QStringLiteral("candidateType"), QStringLiteral("host")}})}}};
    }
    if (method == QLatin1String("createDataChannel")) {
        const QString id = QStringLiteral("dc%1").arg(++_next);
        // Starts without a partner. It opens when an answer is next applied to this connection, so
        // a channel created after the answer stays unopened until another one.
        _dcs.emplace(id, Dc{.id = id, .pc = pcId, .label = a.value(QStringLiteral("label")).toString()});
        pc->second.channels.push_back(id);
        return QVariantMap{{QStringLiteral("id"), 0}, {QStringLiteral("dataChannelId"), id}};
    }
    if (method == QLatin1String("peerConnectionClose")) {
        // Closing changes flags and queues but erases nothing, so the loop stays valid. The remote
        // side hears of it through its channels; the closed connection state goes to this side
        // alone.
        for (auto& [id, channel] : _dcs)
            if (channel.pc == pcId) closeChannel(channel);
        pc->second.closed = true;
        postPc(pcId, {{QStringLiteral("event"), QStringLiteral("peerConnectionState")},
                      {QStringLiteral("state"), QStringLiteral("closed")}});
        return {};
    }
    if (method == QLatin1String("peerConnectionDispose")) {
        // Erased without an event to the partners; a close has to come first if the far end should
        // notice.
        std::erase_if(_dcs, [&](const auto& entry) { return entry.second.pc == pcId; });
        _pcs.erase(pc);
        return {};
    }
    Dc* channel = dc(a.value(QStringLiteral("dataChannelId")).toString());
    if (!channel || channel->pc != pcId)
        throw EngineFailure(QStringLiteral("noDataChannel"), QStringLiteral("no such channel"));
    if (method == QLatin1String("dataChannelSend")) {
        if (channel->closed)
            throw EngineFailure(QStringLiteral("closed"), QStringLiteral("the channel is closed"));
        const QByteArray data = a.value(QStringLiteral("data")).toByteArray();
        ++messagesSent;
        largestMessage = std::max(largestMessage, data.size());
        QVariantMap event{{QStringLiteral("event"), QStringLiteral("dataChannelReceiveMessage")},
                          {QStringLiteral("id"), 0},
                          {QStringLiteral("type"), a.value(QStringLiteral("type"))},
                          {QStringLiteral("data"), a.value(QStringLiteral("data"))}};
        channel->queued.push_back(event);
        // The size counts as buffered until the next drain. Two 16-byte sends under a hold leave
        // 32 here and raise highestBuffered to at least 32.
        channel->buffered += data.size();
        highestBuffered = std::max(highestBuffered, channel->buffered);
        // One timer serves the sends made before the loop turns. Its context is _channels, so it
        // cannot fire into a destroyed engine.
        if (!_held && !_drainScheduled) {
            _drainScheduled = true;
            QTimer::singleShot(0, &_channels, [this] { drain(); });
        }
        return {};
    }
    if (method == QLatin1String("dataChannelGetBufferedAmount")) {
        ++bufferQueries;
        return QVariantMap{{QStringLiteral("bufferedAmount"), channel->buffered}};
    }
    if (method == QLatin1String("dataChannelClose")) {
        closeChannel(*channel);
        return {};
    }
    throw EngineFailure(QStringLiteral("notImplemented"), method);
}

}  // namespace tarvex::testing
