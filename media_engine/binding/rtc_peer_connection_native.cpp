/*
 * Forwards peer connection operations to the engine and folds the engine's events back into local
 * state. Operations other than dispose go through call(), which adds the connection id, and
 * answers that carry data are decoded into typed results. In the other direction the constructor
 * subscribes, and handleEvent updates the cached states and the remote stream list or runs the
 * application's callbacks. Coroutines that need the connection id after waiting copy it first, so
 * they do not read it from the object once resumed.
 */
#include "binding/rtc_peer_connection_native.h"

#include "binding/engine_error.h"
#include "binding/web_rtc.h"

#include <QDebug>

namespace tarvex::media {

namespace ev = engine_value;

QVariantMap RTCSessionDescription::toMap() const {
    return QVariantMap{{QStringLiteral("sdp"), sdp}, {QStringLiteral("type"), type}};
}

namespace {

// Both fields are required, so an answer lacking "sdp" or "type" raises an error rather than
// giving a half-filled description. The callers pass their method name as `what`, which labels the
// answer for asMap.
RTCSessionDescription descriptionFrom(const QVariant& answer, const QString& what) {
    const QVariantMap m = ev::asMap(answer, what);
    return RTCSessionDescription{ev::text(m, QStringLiteral("sdp")), ev::text(m, QStringLiteral("type"))};
}

// An unset optional becomes an explicit null, not a missing key. The test is on the optional and
// not on its value, so an sdpMLineIndex of 0 is still sent as 0.
QVariant orNull(const auto& optional) {
    return optional ? QVariant::fromValue(*optional) : QVariant::fromValue(nullptr);
}

}  // namespace

QVariantMap RTCIceCandidate::toMap() const {
    return QVariantMap{{QStringLiteral("candidate"), candidate},
                       {QStringLiteral("sdpMid"), orNull(sdpMid)},
                       {QStringLiteral("sdpMLineIndex"), orNull(sdpMLineIndex)}};
}

// Only "candidate" is required. The other two stay unset when absent, and toMap sends them back as
// null.
RTCIceCandidate RTCIceCandidate::fromMap(const QVariantMap& m) {
    return RTCIceCandidate{ev::text(m, QStringLiteral("candidate")), ev::optText(m, QStringLiteral("sdpMid")),
                           ev::optInteger(m, QStringLiteral("sdpMLineIndex"))};
}

QVariantMap RTCDataChannelInit::toMap() const {
    QVariantMap m{{QStringLiteral("ordered"), ordered},
                  {QStringLiteral("protocol"), protocol},
                  {QStringLiteral("negotiated"), negotiated},
                  {QStringLiteral("id"), id}};
    // The two limits are left out unless positive, while the other four keys are always present,
    // even an id of 0. For example, maxRetransmits = 3 with the other defaults gives five keys.
    if (maxPacketLifeTime > 0) m.insert(QStringLiteral("maxPacketLifeTime"), maxPacketLifeTime);
    if (maxRetransmits > 0) m.insert(QStringLiteral("maxRetransmits"), maxRetransmits);
    return m;
}

RTCPeerConnectionNative::RTCPeerConnectionNative(QString peerConnectionId)
    : _peerConnectionId(std::move(peerConnectionId)) {
    // The name uses the member because the parameter has been moved from. The handler captures
    // this, so the subscription must not outlive the object that holds it.
    _events = WebRTC::channels().listen(eventChannelName(_peerConnectionId),
                                        [this](const QVariantMap& e) { handleEvent(e); });
}

QString RTCPeerConnectionNative::eventChannelName(const QString& peerConnectionId) {
    return QStringLiteral("MediaEngine/peerConnectionEvent") + peerConnectionId;
}

// Shared by createOffer and createAnswer: both ask to receive audio and video, whether or not any
// local track has been added.
QVariantMap RTCPeerConnectionNative::defaultSdpConstraints() {
    return QVariantMap{
        {QStringLiteral("mandatory"), QVariantMap{{QStringLiteral("OfferToReceiveAudio"), true},
                                                  {QStringLiteral("OfferToReceiveVideo"), true}}},
        {QStringLiteral("optional"), QVariantList{}}};
}

// Not a coroutine: the id is read from the object before the task is returned, so waiting on that
// task needs no further access here. The label only names the operation, as in
// "RTCPeerConnection::createOffer", while `method` is the engine method to run; the two differ for
// restartIce and close. The arguments come by value, so adding the id does not touch the caller's
// map.
QCoro::Task<QVariant> RTCPeerConnectionNative::call(QString label, QString method, QVariantMap arguments) {
    arguments.insert(QStringLiteral("peerConnectionId"), _peerConnectionId);
    return invokeWrapped(QStringLiteral("RTCPeerConnection::") + label, std::move(method),
                         std::move(arguments));
}

// Only produces the description. Applying it takes a separate setLocalDescription call.
QCoro::Task<RTCSessionDescription> RTCPeerConnectionNative::createOffer() {
    const QVariantMap args{{QStringLiteral("constraints"), defaultSdpConstraints()}};
    const QVariant answer = co_await call(QStringLiteral("createOffer"), QStringLiteral("createOffer"), args);
    co_return descriptionFrom(answer, QStringLiteral("createOffer"));
}

QCoro::Task<RTCSessionDescription> RTCPeerConnectionNative::createAnswer() {
    const QVariantMap args{{QStringLiteral("constraints"), defaultSdpConstraints()}};
    const QVariant answer =
        co_await call(QStringLiteral("createAnswer"), QStringLiteral("createAnswer"), args);
    co_return descriptionFrom(answer, QStringLiteral("createAnswer"));
}

QCoro::Task<void> RTCPeerConnectionNative::setLocalDescription(RTCSessionDescription description) {
    const QVariantMap args{{QStringLiteral("description"), description.toMap()}};
    co_await call(QStringLiteral("setLocalDescription"), QStringLiteral("setLocalDescription"), args);
}

QCoro::Task<void> RTCPeerConnectionNative::setRemoteDescription(RTCSessionDescription description) {
    const QVariantMap args{{QStringLiteral("description"), description.toMap()}};
    co_await call(QStringLiteral("setRemoteDescription"), QStringLiteral("setRemoteDescription"), args);
}

QCoro::Task<std::optional<RTCSessionDescription>> RTCPeerConnectionNative::getLocalDescription() {
    const QVariant answer =
        co_await call(QStringLiteral("getLocalDescription"), QStringLiteral("getLocalDescription"));
    // Null is an ordinary answer here and means there is no local description. It has to be caught
    // before descriptionFrom, which requires a map with both fields.
    if (ev::isNull(answer)) co_return std::nullopt;
    co_return descriptionFrom(answer, QStringLiteral("getLocalDescription"));
}

QCoro::Task<void> RTCPeerConnectionNative::addCandidate(RTCIceCandidate candidate) {
    const QVariantMap args{{QStringLiteral("candidate"), candidate.toMap()}};
    co_await call(QStringLiteral("addCandidate"), QStringLiteral("addCandidate"), args);
}

QCoro::Task<void> RTCPeerConnectionNative::restartIce() {
    // The label keeps the spelling the logs and their readers have always matched on.
    co_await call(QStringLiteral("resartIce"), QStringLiteral("restartIce"));
}

QCoro::Task<RTCRtpSenderPtr> RTCPeerConnectionNative::addTrack(MediaStreamTrackPtr track,
                                                               MediaStreamPtr stream, bool forwardEncoded) {
    // Copied before the wait so that building the sender afterwards does not read the member. The
    // methods below that wrap engine objects do the same.
    const QString id = _peerConnectionId;
    // Both pointers are dereferenced without a test, so track and stream must not be null.
    QVariantMap args{{QStringLiteral("trackId"), track->id()},
                     {QStringLiteral("streamIds"), QVariantList{stream->streamId()}}};
    // The key is sent only when true; by default the engine receives no "forwardEncoded" at all.
    if (forwardEncoded) args.insert(QStringLiteral("forwardEncoded"), true);
    const QVariant answer = co_await call(QStringLiteral("addTrack"), QStringLiteral("addTrack"), args);
    co_return RTCRtpSenderNative::fromMap(ev::asMap(answer, QStringLiteral("addTrack")), id);
}

QCoro::Task<bool> RTCPeerConnectionNative::removeTrack(RTCRtpSenderPtr sender) {
    const QVariantMap args{{QStringLiteral("senderId"), sender->senderId()}};
    const QVariant answer = co_await call(QStringLiteral("removeTrack"), QStringLiteral("removeTrack"), args);
    const bool removed =
        ev::boolean(ev::asMap(answer, QStringLiteral("removeTrack")), QStringLiteral("result"));
    // The local sender changes only after the engine confirms. On false, or if the call throws, it
    // keeps its track and still matches the engine.
    if (removed) sender->clearTrack();
    co_return removed;
}

QCoro::Task<RTCRtpTransceiverNative> RTCPeerConnectionNative::addTransceiver(MediaStreamTrackPtr track,
                                                                             RTCRtpTransceiverInit init) {
    const QString id = _peerConnectionId;
    QVariantList streamIds, encodings;
    // Streams go to the engine as ids, in the caller's order. Empty lists are sent as empty lists,
    // not left out.
    for (const auto& s : init.streams) streamIds.push_back(s->streamId());
    for (const auto& e : init.sendEncodings) encodings.push_back(e.toMap());
    // The direction is fixed to "sendrecv"; RTCRtpTransceiverInit has no field to choose another.
    // The track is dereferenced here and must not be null.
    const QVariantMap args{{QStringLiteral("trackId"), track->id()},
                           {QStringLiteral("transceiverInit"),
                            QVariantMap{{QStringLiteral("direction"), QStringLiteral("sendrecv")},
                                        {QStringLiteral("streamIds"), streamIds},
                                        {QStringLiteral("sendEncodings"), encodings}}}};
    const QVariant answer =
        co_await call(QStringLiteral("addTransceiver"), QStringLiteral("addTransceiver"), args);
    co_return RTCRtpTransceiverNative::fromMap(ev::asMap(answer, QStringLiteral("addTransceiver")), id);
}

QCoro::Task<QList<RTCRtpSenderPtr>> RTCPeerConnectionNative::getSenders() {
    const QString id = _peerConnectionId;
    const QVariant answer = co_await call(QStringLiteral("getSenders"), QStringLiteral("getSenders"));
    QList<RTCRtpSenderPtr> out;
    // Unlike the optional "codecs" list of the factory, "senders" is required: an empty list gives
    // an empty result, but a missing one is an error. One malformed entry fails the whole call,
    // and the entries already decoded are discarded. getReceivers and getTransceivers read their
    // lists the same way.
    for (const QVariant& s :
         ev::list(ev::asMap(answer, QStringLiteral("getSenders")), QStringLiteral("senders")))
        out.push_back(RTCRtpSenderNative::fromMap(ev::asMap(s, QStringLiteral("senders")), id));
    co_return out;
}

QCoro::Task<QList<RTCRtpReceiverNative>> RTCPeerConnectionNative::getReceivers() {
    const QString id = _peerConnectionId;
    const QVariant answer = co_await call(QStringLiteral("getReceivers"), QStringLiteral("getReceivers"));
    QList<RTCRtpReceiverNative> out;
    for (const QVariant& r :
         ev::list(ev::asMap(answer, QStringLiteral("getReceivers")), QStringLiteral("receivers")))
        out.push_back(RTCRtpReceiverNative::fromMap(ev::asMap(r, QStringLiteral("receivers")), id));
    co_return out;
}

QCoro::Task<QList<RTCRtpTransceiverNative>> RTCPeerConnectionNative::getTransceivers() {
    const QString id = _peerConnectionId;
    const QVariant answer =
        co_await call(QStringLiteral("getTransceivers"), QStringLiteral("getTransceivers"));
    QList<RTCRtpTransceiverNative> out;
    for (const QVariant& t :
         ev::list(ev::asMap(answer, QStringLiteral("getTransceivers")), QStringLiteral("transceivers")))
        out.push_back(RTCRtpTransceiverNative::fromMap(ev::asMap(t, QStringLiteral("transceivers")), id));
    co_return out;
}

QCoro::Task<QList<StatsEntry>> RTCPeerConnectionNative::getStats() {
    // The null track id is sent explicitly and asks for no particular track.
    const QVariantMap args{{QStringLiteral("trackId"), QVariant::fromValue(nullptr)}};
    const QVariant answer = co_await call(QStringLiteral("getStats"), QStringLiteral("getStats"), args);
    QList<StatsEntry> out;
    if (ev::isNull(answer)) co_return out;
    for (const QVariant& s :
         ev::list(ev::asMap(answer, QStringLiteral("getStats")), QStringLiteral("stats"))) {
        const QVariantMap m = ev::asMap(s, QStringLiteral("stats"));
        // "id" and "type" are required, the rest has defaults: {"id": "a", "type": "codec"} gives
        // an entry with timestamp 0 and no values.
        out.push_back(StatsEntry{ev::text(m, QStringLiteral("id")), ev::text(m, QStringLiteral("type")),
                                 ev::optReal(m, QStringLiteral("timestamp")).value_or(0),
                                 ev::optMap(m, QStringLiteral("values")).value_or(QVariantMap{})});
    }
    co_return out;
}

QCoro::Task<std::unique_ptr<RTCDataChannelNative>> RTCPeerConnectionNative::createDataChannel(
    QString label, RTCDataChannelInit init) {
    const QString id = _peerConnectionId;
    const QVariantMap args{{QStringLiteral("label"), label},
                           {QStringLiteral("dataChannelDict"), init.toMap()}};
    const QVariant answer =
        co_await call(QStringLiteral("createDataChannel"), QStringLiteral("createDataChannel"), args);
    const QVariantMap m = ev::asMap(answer, QStringLiteral("createDataChannel"));
    // The label comes from the argument, not from the answer. No state is passed, so state() is
    // empty until the channel's first state event; the new object starts listening only here,
    // after the engine has answered.
    co_return std::make_unique<RTCDataChannelNative>(id, label, ev::text(m, QStringLiteral("dataChannelId")));
}

QCoro::Task<void> RTCPeerConnectionNative::close() {
    // The label is "close" but the engine method is "peerConnectionClose". The subscription is
    // left alone on purpose of the final states, so dispose is still needed to end it.
    co_await call(QStringLiteral("close"), QStringLiteral("peerConnectionClose"));
}

QCoro::Task<void> RTCPeerConnectionNative::dispose() {
    // Cancelled before the engine call, so events raised while the engine tears the connection
    // down no longer reach handleEvent. The call goes straight to invokeMethod instead of call(),
    // so the id is added by hand.
    _events.cancel();
    const QVariantMap args{{QStringLiteral("peerConnectionId"), _peerConnectionId}};
    co_await WebRTC::invokeMethod(QStringLiteral("peerConnectionDispose"), args);
}

// Returns null for an unknown id, which onAddStream and onAddTrack use to decide whether to add a
// stream. Those two checks keep the stream ids in the list unique.
MediaStreamPtr RTCPeerConnectionNative::remoteStream(const QString& streamId) const {
    for (const auto& s : _remoteStreams) {
        if (s->streamId() == streamId) return s;
    }
    return nullptr;
}

void RTCPeerConnectionNative::handleEvent(const QVariantMap& e) {
    const QString state = QStringLiteral("state");
    try {
        const QString name = ev::optText(e, QStringLiteral("event")).value_or(QString());
        if (name == QLatin1String("signalingState")) {
            // Signaling changes are only cached; there is no callback for them.
            _signalingState = signalingStateFromText(ev::optText(e, state).value_or(QString()));
        } else if (name == QLatin1String("peerConnectionState")) {
            // Stored before the callback, so a handler that reads connectionState() sees the new
            // value. The two ICE states below follow the same order.
            _connectionState = peerConnectionStateFromText(ev::optText(e, state).value_or(QString()));
            if (onConnectionState) onConnectionState(*_connectionState);
        } else if (name == QLatin1String("iceGatheringState")) {
            _iceGatheringState = iceGatheringStateFromText(ev::optText(e, state).value_or(QString()));
            if (onIceGatheringState) onIceGatheringState(*_iceGatheringState);
        } else if (name == QLatin1String("iceConnectionState")) {
            _iceConnectionState = iceConnectionStateFromText(ev::optText(e, state).value_or(QString()));
            if (onIceConnectionState) onIceConnectionState(*_iceConnectionState);
        } else if (name == QLatin1String("onCandidate")) {
            const RTCIceCandidate candidate =
                RTCIceCandidate::fromMap(ev::map(e, QStringLiteral("candidate")));
            if (onCandidate) onCandidate(candidate);
        } else if (name == QLatin1String("didOpenDataChannel")) {
            // The channel is built, and so already listening, before the handler receives it. A
            // missing label becomes an empty string, but a missing id drops the event.
            auto channel = std::make_unique<RTCDataChannelNative>(
                _peerConnectionId, ev::optText(e, QStringLiteral("label")).value_or(QString()),
                ev::text(e, QStringLiteral("dataChannelId")), RTCDataChannelState::Open);
            if (onDataChannel) onDataChannel(std::move(channel));
        } else if (name == QLatin1String("onTrack")) {
            // Without a handler the event is not decoded at all, since it leaves nothing in the
            // cached state. Remote streams are maintained by the stream and track events below.
            if (!onTrack) return;
            QList<MediaStreamPtr> streams;
            for (const QVariant& s : ev::optList(e, QStringLiteral("streams")).value_or(QVariantList{}))
                streams.push_back(MediaStreamNative::fromMap(ev::asMap(s, QStringLiteral("streams"))));
            RTCTrackEvent event{
                RTCRtpReceiverNative::fromMap(ev::map(e, QStringLiteral("receiver")), _peerConnectionId),
                std::move(streams),
                MediaStreamTrackNative::fromMap(ev::map(e, QStringLiteral("track")), _peerConnectionId)};
            onTrack(event);
        } else if (name == QLatin1String("onAddStream")) {
            // The event itself describes the stream but is const, so the owner tag is added to a
            // copy.
            QVariantMap streamMap = e;
            streamMap.insert(QStringLiteral("ownerTag"), _peerConnectionId);
            auto stream = MediaStreamNative::fromMap(streamMap);
            // A repeated event for a known id is ignored: the stream already held stays, along
            // with its tracks, and the newly decoded one is discarded.
            if (!remoteStream(stream->streamId())) _remoteStreams.push_back(stream);
        } else if (name == QLatin1String("onRemoveStream")) {
            const QString streamId = ev::text(e, QStringLiteral("streamId"));
            // An unknown id removes nothing. Only the list's reference goes; other holders of the
            // shared pointer keep the stream.
            _remoteStreams.removeIf([&](const MediaStreamPtr& s) { return s->streamId() == streamId; });
        } else if (name == QLatin1String("onAddTrack")) {
            const QString streamId = ev::text(e, QStringLiteral("streamId"));
            // Decoded before the stream is looked up or created, so a malformed track drops the
            // event without leaving an empty stream in the list.
            auto track =
                MediaStreamTrackNative::fromMap(ev::map(e, QStringLiteral("track")), _peerConnectionId);
            MediaStreamPtr stream = remoteStream(streamId);
            // A track can arrive for a stream that has not been announced. The stream is then
            // created here, and a later onAddStream with the same id leaves it in place.
            if (!stream) {
                stream = std::make_shared<MediaStreamNative>(streamId, _peerConnectionId);
                _remoteStreams.push_back(stream);
            }
            // Must be a reference, because the changes below have to land in the stream's own
            // list. Any kind other than "audio" is filed under video.
            auto& list =
                track->kind() == QLatin1String("audio") ? stream->audioTracks() : stream->videoTracks();
            // The new track takes the place of the oldest one of its kind: [a] becomes [b], and an
            // empty list becomes [b]. The list therefore does not grow through this event.
            if (!list.isEmpty()) list.removeFirst();
            list.push_back(track);
        } else if (name == QLatin1String("onRemoveTrack")) {
            const QString trackId = ev::text(e, QStringLiteral("trackId"));
            const auto same = [&](const MediaStreamTrackPtr& t) { return t->id() == trackId; };
            // The event is matched by track id alone, so the track is removed from every remote
            // stream that holds it. A stream left without tracks stays in the list until
            // onRemoveStream.
            for (const auto& s : _remoteStreams) {
                s->audioTracks().removeIf(same);
                s->videoTracks().removeIf(same);
            }
        }
    } catch (const MalformedEngineValue& error) {
        // A malformed event costs only itself: it is logged with the connection id, and later
        // events are handled as usual.
        qWarning().noquote() << QStringLiteral("peer connection %1: event dropped: %2")
                                    .arg(_peerConnectionId, QString::fromUtf8(error.what()));
    }
}

}  // namespace tarvex::media
