/*
 * Exercises the peer connection binding in both directions against a scripted engine. Calls go out
 * as argument maps and their replies become senders, channels, transceivers or statistics; events
 * come in on a channel whose name ends in the connection id and update cached states, remote
 * streams and callbacks. The engine is declared before the connection in each test, so the
 * connection is destroyed while the engine still exists.
 */
#include "binding/engine_error.h"
#include "binding/rtc_peer_connection_native.h"
#include "scripted_engine.h"

#include <gtest/gtest.h>

using namespace tarvex::media;
using tarvex::media::testing::failureOf;
using tarvex::media::testing::ScriptedEngine;
using tarvex::testing::awaitTask;

namespace {

const QString kPc = QStringLiteral("pc1");
// The suffix is the value of kPc. Both must change together, or posted events would no longer
// reach the connection under test.
const QString kConnectionEvents = QStringLiteral("MediaEngine/peerConnectionEventpc1");

// Holds a complete track description. The malformed-event test writes its own map instead, because
// it needs one without an id.
QVariantMap trackMap(const QString& id, const QString& kind) {
    return {{"id", id}, {"label", id}, {"kind", kind}, {"enabled", true}};
}

// Reduces tracks to their ids in list order, so that tests can compare contents without depending
// on object identity.
QStringList trackIds(const QList<MediaStreamTrackPtr>& tracks) {
    QStringList ids;
    for (const auto& t : tracks) ids << t->id();
    return ids;
}

}  // namespace

TEST(PeerConnection, EngineFailuresBecomeTextsWithTheOperationLabel) {
    struct Case {
        const char* method;
        std::function<QCoro::Task<void>(RTCPeerConnectionNative&)> run;
        const char* expected;
    };
    // The label in the text is the binding's own name for the operation, not the engine's:
    // peerConnectionClose is reported as close. Operations that return a value are wrapped in a
    // coroutine that drops it, so that all cases fit one function type.
    const Case kCases[] = {
        {"createOffer", [](auto& pc) -> QCoro::Task<void> { co_await pc.createOffer(); },
         "Unable to RTCPeerConnection::createOffer: boom"},
        {"restartIce", [](auto& pc) { return pc.restartIce(); },
         "Unable to RTCPeerConnection::resartIce: boom"},
        {"peerConnectionClose", [](auto& pc) { return pc.close(); },
         "Unable to RTCPeerConnection::close: boom"},
        {"getStats", [](auto& pc) -> QCoro::Task<void> { co_await pc.getStats(); },
         "Unable to RTCPeerConnection::getStats: boom"},
        {"setRemoteDescription",
         [](auto& pc) {
             return pc.setRemoteDescription({"v=0", "offer"});
         },
         "Unable to RTCPeerConnection::setRemoteDescription: boom"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.method);
        ScriptedEngine engine;
        RTCPeerConnectionNative pc(kPc);
        engine.fail(c.method, QStringLiteral("boom"));
        // The running task holds a reference to pc, so it has to finish within this iteration;
        // failureOf takes the task and returns its failure text here.
        EXPECT_EQ(failureOf(c.run(pc)), QString::fromLatin1(c.expected));
    }
}

TEST(PeerConnection, DisposeFailuresPassThroughUnwrapped) {
    ScriptedEngine engine;
    RTCPeerConnectionNative pc(kPc);
    engine.fail("peerConnectionDispose", QStringLiteral("boom"));
    // Disposal adds no operation label: the engine's own exception type reaches the caller, who
    // must be ready to catch it.
    EXPECT_THROW(awaitTask(pc.dispose()), EngineFailure);
}

TEST(PeerConnection, OperationsSendTheirArgumentMaps) {
    ScriptedEngine engine;
    RTCPeerConnectionNative pc(kPc);
    engine.answer("createOffer", QVariantMap{{"sdp", "v=0"}, {"type", "offer"}});
    const auto offer = awaitTask(pc.createOffer());
    EXPECT_EQ(offer, (RTCSessionDescription{"v=0", "offer"}));
    // No constraints were passed to createOffer, so the binding fills in its defaults.
    EXPECT_EQ(engine.lastArguments(),
              (QVariantMap{{"peerConnectionId", kPc},
                           {"constraints", RTCPeerConnectionNative::defaultSdpConstraints()}}));

    awaitTask(pc.addCandidate({"candidate:1", std::nullopt, 0}));
    const QVariantMap candidate = engine.lastArguments().value("candidate").toMap();
    EXPECT_EQ(candidate.value("candidate"), QVariant("candidate:1"));
    // This holds for a null entry and for an absent key alike, since value() returns an invalid
    // QVariant when the key is missing.
    EXPECT_TRUE(candidate.value("sdpMid").isNull());
    EXPECT_EQ(candidate.value("sdpMLineIndex").toLongLong(), 0);

    auto track = std::make_shared<MediaStreamTrackNative>("t1", "mic", "audio", true, "local");
    auto stream = std::make_shared<MediaStreamNative>("s1", "local");
    engine.answer("addTrack",
                  QVariantMap{{"senderId", "snd1"}, {"track", trackMap("t1", "audio")}, {"ownsTrack", true}});
    auto sender = awaitTask(pc.addTrack(track, stream));
    // Only ids cross to the engine: the track becomes its trackId, and the single stream becomes a
    // one-element list.
    EXPECT_EQ(engine.lastArguments(),
              (QVariantMap{{"peerConnectionId", kPc}, {"trackId", "t1"}, {"streamIds", QVariantList{"s1"}}}));
    EXPECT_EQ(sender->senderId(), QStringLiteral("snd1"));
    // The track passed in was tagged "local". The sender's track is built from the reply and
    // belongs to this connection instead.
    EXPECT_EQ(sender->track()->peerConnectionId(), kPc);

    engine.answer("createDataChannel", QVariantMap{{"id", 1}, {"dataChannelId", "dc9"}});
    auto channel = awaitTask(pc.createDataChannel("tarvex-general", RTCDataChannelInit{}));
    // A default-constructed init sends exactly these four entries. The comparison covers the whole
    // map, so an optional setting that is left unset must not appear as an extra key.
    EXPECT_EQ(engine.lastArguments().value("dataChannelDict").toMap(),
              (QVariantMap{{"ordered", true}, {"protocol", "sctp"}, {"negotiated", false}, {"id", 0}}));
    // The channel is identified by dataChannelId, not by the numeric id 1 in the same reply. The
    // label comes from the call, as the reply has none, and the state stays empty because nothing
    // has reported one yet.
    EXPECT_EQ(channel->dataChannelId(), QStringLiteral("dc9"));
    EXPECT_EQ(channel->label(), QStringLiteral("tarvex-general"));
    EXPECT_FALSE(channel->state().has_value());

    awaitTask(pc.getStats());
    // Without a track the key is still sent, holding null. Checking value() alone could not tell
    // that from a missing key, hence the contains() check.
    EXPECT_TRUE(engine.lastArguments().contains("trackId"));
    EXPECT_TRUE(engine.lastArguments().value("trackId").isNull());
}

TEST(PeerConnection, GetStatsReadsEntriesAndTreatsNullAsEmpty) {
    ScriptedEngine engine;
    RTCPeerConnectionNative pc(kPc);
    // Nothing is scripted yet, and the null reply reads as an empty report, not as an error.
    EXPECT_TRUE(awaitTask(pc.getStats()).isEmpty());

    engine.answer(
        "getStats",
        QVariantMap{{"stats", QVariantList{QVariantMap{{"id", "p1"},
                                                       {"type", "candidate-pair"},
                                                       {"timestamp", 12},
                                                       {"values", QVariantMap{{"state", "succeeded"}}}}}}});
    const auto stats = awaitTask(pc.getStats());
    ASSERT_EQ(stats.size(), 1);
    EXPECT_EQ(stats[0].type, QStringLiteral("candidate-pair"));
    // The engine map holds the integer 12; the entry exposes it as a double.
    EXPECT_DOUBLE_EQ(stats[0].timestamp, 12.0);
    EXPECT_EQ(stats[0].values.value("state"), QVariant("succeeded"));
}

TEST(PeerConnection, RemoveTrackClearsTheSenderTrackOnlyWhenTheEngineAgrees) {
    for (bool result : {false, true}) {
        ScriptedEngine engine;
        RTCPeerConnectionNative pc(kPc);
        // Each pass needs a new sender, because a successful removal clears its track.
        auto sender = std::make_shared<RTCRtpSenderNative>(
            kPc, "snd1", std::make_shared<MediaStreamTrackNative>("t1", "", "audio", true, kPc),
            RTCRtpParameters{});
        engine.answer("removeTrack", QVariantMap{{"result", result}});
        EXPECT_EQ(awaitTask(pc.removeTrack(sender)), result);
        // Checks both directions at once: with true the track must be gone, and with false it must
        // still be there.
        EXPECT_EQ(sender->track() == nullptr, result);
    }
}

TEST(PeerConnection, StateEventsFollowTheirVocabularies) {
    // A null text stands for an event without a state key. The cached field is the state expected
    // after any fallback.
    struct Case {
        const char* event;
        const char* text;
        QString cached;
    };
    // Each kind of state has its own vocabulary and fallback. Unknown text becomes closed, except
    // for ICE gathering, where it becomes new; a missing connection state also reads as closed.
    // "count" belongs to the ICE connection vocabulary, so it is kept as it is.
    const Case kCases[] = {
        {"peerConnectionState", "connected", "connected"},
        {"peerConnectionState", "weird", "closed"},
        {"peerConnectionState", nullptr, "closed"},
        {"iceGatheringState", "complete", "complete"},
        {"iceGatheringState", "weird", "new"},
        {"iceConnectionState", "count", "count"},
        {"iceConnectionState", "weird", "closed"},
        {"signalingState", "have-remote-offer", "have-remote-offer"},
        {"signalingState", "weird", "closed"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.event) + " " + (c.text ? c.text : "(none)"));
        ScriptedEngine engine;
        RTCPeerConnectionNative pc(kPc);
        // All three callbacks write to one list in every case. Comparing it with a single entry
        // proves that the right callback ran once and that the other two stayed silent.
        QStringList calls;
        pc.onConnectionState = [&](RTCPeerConnectionState s) { calls << "connection:" + toText(s); };
        pc.onIceGatheringState = [&](RTCIceGatheringState s) { calls << "gathering:" + toText(s); };
        pc.onIceConnectionState = [&](RTCIceConnectionState s) { calls << "ice:" + toText(s); };
        QVariantMap event{{"event", c.event}};
        if (c.text) event.insert("state", c.text);
        engine.post(kConnectionEvents, event);

        const QString name = QString::fromLatin1(c.event);
        if (name == "peerConnectionState") {
            EXPECT_EQ(toText(*pc.connectionState()), c.cached);
            EXPECT_EQ(calls, QStringList{"connection:" + c.cached});
        } else if (name == "iceGatheringState") {
            EXPECT_EQ(toText(*pc.iceGatheringState()), c.cached);
            EXPECT_EQ(calls, QStringList{"gathering:" + c.cached});
        } else if (name == "iceConnectionState") {
            EXPECT_EQ(toText(*pc.iceConnectionState()), c.cached);
            EXPECT_EQ(calls, QStringList{"ice:" + c.cached});
        } else {
            EXPECT_EQ(toText(*pc.signalingState()), c.cached);
            // A signaling change updates the cached value but must not set off any of the three
            // callbacks registered above.
            EXPECT_TRUE(calls.isEmpty());
        }
    }
}

TEST(PeerConnection, CandidateAndDataChannelEvents) {
    ScriptedEngine engine;
    RTCPeerConnectionNative pc(kPc);
    std::vector<RTCIceCandidate> candidates;
    std::unique_ptr<RTCDataChannelNative> opened;
    pc.onCandidate = [&](const RTCIceCandidate& c) { candidates.push_back(c); };
    // The callback receives ownership of the new channel. Moving it into a local keeps it alive
    // for the checks after the event.
    pc.onDataChannel = [&](std::unique_ptr<RTCDataChannelNative> c) { opened = std::move(c); };

    engine.post(
        kConnectionEvents,
        {{"event", "onCandidate"},
         {"candidate", QVariantMap{{"candidate", "candidate:9"}, {"sdpMid", "0"}, {"sdpMLineIndex", 0}}}});
    engine.post(
        kConnectionEvents,
        {{"event", "didOpenDataChannel"}, {"id", 3}, {"label", "tarvex-share"}, {"dataChannelId", "dc3"}});

    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_EQ(candidates[0], (RTCIceCandidate{"candidate:9", QStringLiteral("0"), 0}));
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->label(), QStringLiteral("tarvex-share"));
    // A channel announced by this event starts out as Open, unlike one made by createDataChannel,
    // whose state is empty at first.
    EXPECT_EQ(opened->state(), std::optional(RTCDataChannelState::Open));
}

TEST(PeerConnection, MalformedEventIsNotAppliedAndLaterEventsAre) {
    ScriptedEngine engine;
    RTCPeerConnectionNative pc(kPc);
    int candidates = 0;
    pc.onCandidate = [&](const RTCIceCandidate&) { ++candidates; };
    // Three malformed shapes follow: a candidate that is not a map, a state that is a number, and
    // a track without an id. Each event is dropped whole, so the last one does not even leave an
    // empty stream s1 behind.
    engine.post(kConnectionEvents, {{"event", "onCandidate"}, {"candidate", "not a map"}});
    // A value of the wrong type is rejected, whereas unknown text falls back to closed. That is
    // why the cached state below is still empty and not closed.
    engine.post(kConnectionEvents, {{"event", "peerConnectionState"}, {"state", 5}});
    engine.post(kConnectionEvents,
                {{"event", "onAddTrack"}, {"streamId", "s1"}, {"track", QVariantMap{{"kind", "audio"}}}});
    EXPECT_EQ(candidates, 0);
    EXPECT_FALSE(pc.connectionState().has_value());
    EXPECT_TRUE(pc.remoteStreams().isEmpty());

    // A valid event afterwards shows that the earlier errors did not end the subscription.
    engine.post(kConnectionEvents, {{"event", "peerConnectionState"}, {"state", "connected"}});
    EXPECT_EQ(pc.connectionState(), std::optional(RTCPeerConnectionState::Connected));
}

TEST(PeerConnection, RemoteStreamsKeepTheNewestTrackOfEachKind) {
    ScriptedEngine engine;
    RTCPeerConnectionNative pc(kPc);
    // The first event creates stream s1 with a1, the second adds v1 beside it, and the third
    // replaces a1 with a2, as a stream keeps one track per kind. The result is audio a2 and video
    // v1 in a single stream.
    engine.post(kConnectionEvents,
                {{"event", "onAddTrack"}, {"streamId", "s1"}, {"track", trackMap("a1", "audio")}});
    engine.post(kConnectionEvents,
                {{"event", "onAddTrack"}, {"streamId", "s1"}, {"track", trackMap("v1", "video")}});
    engine.post(kConnectionEvents,
                {{"event", "onAddTrack"}, {"streamId", "s1"}, {"track", trackMap("a2", "audio")}});
    ASSERT_EQ(pc.remoteStreams().size(), 1);
    // Holding the shared stream object lets the test see the later removal through it, without
    // fetching the stream again.
    const auto stream = pc.remoteStreams().front();
    EXPECT_EQ(stream->ownerTag(), kPc);
    EXPECT_EQ(trackIds(stream->audioTracks()), QStringList{"a2"});
    EXPECT_EQ(trackIds(stream->videoTracks()), QStringList{"v1"});
    EXPECT_EQ(stream->audioTracks().front()->peerConnectionId(), kPc);

    // The event names only the track, so the connection has to find the stream that holds it. The
    // video track must survive.
    engine.post(kConnectionEvents, {{"event", "onRemoveTrack"}, {"trackId", "a2"}});
    EXPECT_TRUE(stream->audioTracks().isEmpty());
    EXPECT_EQ(trackIds(stream->videoTracks()), QStringList{"v1"});
}

TEST(PeerConnection, RemoteStreamsAddOnceAndRemoveById) {
    ScriptedEngine engine;
    RTCPeerConnectionNative pc(kPc);
    const QVariantMap add{{"event", "onAddStream"},
                          {"streamId", "s1"},
                          {"audioTracks", QVariantList{trackMap("a1", "audio")}},
                          {"videoTracks", QVariantList{}}};
    engine.post(kConnectionEvents, add);
    // Repeating the same event must neither add a second stream nor double the tracks of the
    // first.
    engine.post(kConnectionEvents, add);
    ASSERT_EQ(pc.remoteStreams().size(), 1);
    EXPECT_EQ(trackIds(pc.remoteStreams().front()->audioTracks()), QStringList{"a1"});
    EXPECT_EQ(pc.remoteStreams().front()->ownerTag(), kPc);

    engine.post(kConnectionEvents, {{"event", "onRemoveStream"}, {"streamId", "s1"}});
    EXPECT_TRUE(pc.remoteStreams().isEmpty());
}

TEST(PeerConnection, TrackEventBuildsFreshProxies) {
    ScriptedEngine engine;
    RTCPeerConnectionNative pc(kPc);
    // The stream map brings its own owner tag while the track maps have none. The event's stream
    // therefore keeps "remote-tag", and its top-level track takes the connection id.
    const QVariantMap streamMap{{"streamId", "s1"},
                                {"ownerTag", "remote-tag"},
                                {"audioTracks", QVariantList{trackMap("a1", "audio")}},
                                {"videoTracks", QVariantList{}}};
    const QVariantMap event{
        {"event", "onTrack"},
        {"streams", QVariantList{streamMap}},
        {"receiver", QVariantMap{{"receiverId", "r1"}, {"track", trackMap("a1", "audio")}}},
        {"track", trackMap("a1", "audio")}};
    engine.post(kConnectionEvents, event);  // no callback: nothing changes
    EXPECT_TRUE(pc.remoteStreams().isEmpty());

    std::vector<RTCTrackEvent> seen;
    pc.onTrack = [&](const RTCTrackEvent& e) { seen.push_back(e); };
    engine.post(kConnectionEvents, event);
    engine.post(kConnectionEvents, event);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].receiver.receiverId, QStringLiteral("r1"));
    EXPECT_EQ(seen[0].track->peerConnectionId(), kPc);
    ASSERT_EQ(seen[0].streams.size(), 1);
    EXPECT_EQ(seen[0].streams[0]->ownerTag(), QStringLiteral("remote-tag"));
    // Two identical events give different stream objects, so code that handles track events must
    // match streams by id and not by pointer.
    EXPECT_NE(seen[0].streams[0], seen[1].streams[0]);
    // Track events are passed to the callback only; even with one registered, they add nothing to
    // the connection's own stream list.
    EXPECT_TRUE(pc.remoteStreams().isEmpty());
}

TEST(PeerConnection, AfterDisposeNoCallbackFires) {
    ScriptedEngine engine;
    RTCPeerConnectionNative pc(kPc);
    int calls = 0;
    pc.onConnectionState = [&](RTCPeerConnectionState) { ++calls; };
    // The event is queued before dispose and delivered after it.
    engine.channels.postEvent(kConnectionEvents, {{"event", "peerConnectionState"}, {"state", "connected"}});
    // Events sent with engine.post have taken effect by the time it returns. This one went through
    // postEvent on the channels, which leaves room for the disposal before delivery.
    awaitTask(pc.dispose());
    // Forces delivery of whatever is still queued. Without it the count could be 0 simply because
    // the event had not arrived yet.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(engine.calls().back().method, QStringLiteral("peerConnectionDispose"));
}

TEST(PeerConnection, AfterCloseEventsStillArrive) {
    ScriptedEngine engine;
    RTCPeerConnectionNative pc(kPc);
    int calls = 0;
    pc.onConnectionState = [&](RTCPeerConnectionState) { ++calls; };
    awaitTask(pc.close());
    // Closing leaves the event subscription in place, unlike dispose, so the closing state change
    // still reaches the callback.
    engine.post(kConnectionEvents, {{"event", "peerConnectionState"}, {"state", "closed"}});
    EXPECT_EQ(calls, 1);
}

TEST(PeerConnection, TransceiverReadsDefaultIdAndRejectsUnknownDirection) {
    ScriptedEngine engine;
    RTCPeerConnectionNative pc(kPc);
    auto track = std::make_shared<MediaStreamTrackNative>("v1", "cam", "video", true, "local");
    // An empty track map means that the sender has no track; it reads as a null pointer and not as
    // a malformed reply.
    const QVariantMap sender{{"senderId", "snd1"}, {"track", QVariantMap{}}};
    engine.answer("addTransceiver", QVariantMap{{"direction", "sendrecv"}, {"sender", sender}});
    RTCRtpEncoding encoding;
    encoding.maxBitrate = 800000;
    auto transceiver = awaitTask(
        pc.addTransceiver(track, {{std::make_shared<MediaStreamNative>("s1", "local")}, {encoding}}));
    // The reply carries no transceiver id, and that is accepted: the id reads as an empty string.
    EXPECT_EQ(transceiver.transceiverId(), QString(""));
    EXPECT_EQ(transceiver.sender()->track(), nullptr);
    // The caller set only the bitrate. The direction, the active flag and the low priority are
    // defaults, and encoding fields left unset are not sent.
    EXPECT_EQ(engine.lastArguments().value("transceiverInit").toMap(),
              (QVariantMap{
                  {"direction", "sendrecv"},
                  {"streamIds", QVariantList{"s1"}},
                  {"sendEncodings", QVariantList{QVariantMap{
                                        {"active", true}, {"maxBitrate", 800000LL}, {"priority", "low"}}}}}));

    engine.answer("addTransceiver", QVariantMap{{"direction", "sideways"}, {"sender", sender}});
    // An unknown direction in a reply throws, whereas unknown state text in an event falls back to
    // a default.
    EXPECT_THROW(awaitTask(pc.addTransceiver(track, {})), MalformedEngineValue);
}
