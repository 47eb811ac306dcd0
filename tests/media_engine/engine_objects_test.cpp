// The engine's refusals and its RTP objects: malformed argument maps and unknown ids fail as
// engine failures, features webrtcbin lacks fail as not supported, and senders, transceivers and
// the hooks around the codecs behave as the application relies on.

#include "loopback_pair.h"
#include "qstring_printer.h"

#include "tarvex/media/engine/engine_call.h"
#include "tarvex/media/engine/engine_hooks.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <atomic>

namespace tarvex::media {
namespace engine_objects_test {

using testing::EngineEndpoint;
using testing::LoopbackPair;
using testing::waitFor;
using testing::withPc;

// Sends method names and argument maps into one endpoint, or into a connected pair, and judges the
// engine by the maps that come back and the codes of thrown EngineFailures. microphoneTrack
// supplies the audio track that each test builds on. failureOf turns an expected throw into a
// value; if the call succeeds it records a test failure and returns an empty one, so the remaining
// checks still run. Ids taken from one answer are fed into later calls, so the order of steps
// within a test matters.
EngineFailure failureOf(EngineEndpoint& side, const QString& method, const QVariant& arguments) {
    try {
        side.call(method, arguments);
    } catch (const EngineFailure& failure) {
        return failure;
    }
    ADD_FAILURE() << "the call of " << method.toStdString() << " did not fail";
    return EngineFailure(QString(), std::nullopt);
}

// Captures audio alone and returns the id of the first audio track. The stream's id goes to
// streamId when the caller passes a pointer. An answer without tracks does not crash here:
// value(0) on an empty list gives an invalid QVariant, which converts step by step to an empty
// string.
QString microphoneTrack(EngineEndpoint& side, QString* streamId = nullptr) {
    const QVariantMap media =
        side.call(QStringLiteral("getUserMedia"),
                  QVariantMap{{QStringLiteral("constraints"), QVariantMap{{QStringLiteral("audio"), true},
                                                                          {QStringLiteral("video"), false}}}})
            .toMap();
    if (streamId) *streamId = media.value(QStringLiteral("streamId")).toString();
    return media.value(QStringLiteral("audioTracks"))
        .toList()
        .value(0)
        .toMap()
        .value(QStringLiteral("id"))
        .toString();
}

TEST(EngineRefusalTest, MalformedCallsAndMissingFeaturesFailAsEngineFailures) {
    EngineEndpoint side;
    side.createPeerConnection();
    // Rows that test a bad direction, several layers or a non-boolean flag need a track that
    // exists. With an unknown id they could fail for the wrong reason, with kUnknownObjectCode.
    const QString trackId = microphoneTrack(side);
    // One refused call: the name labels a failed check, and code is the failure code expected for
    // the method and arguments.
    struct Case {
        const char* name;
        QString method;
        QVariant arguments;
        QString code;
    };
    // The rows fall into three groups by code: kBadArgumentsCode for a missing, mistyped or
    // unreadable value, kUnknownObjectCode for a well-formed id that names nothing, and
    // kNotSupportedCode for a valid request this engine cannot serve. For example, createOffer
    // without a connection id is a bad argument, but with the id "nope" it is an unknown object.
    const Case kCases[] = {
        {"argument not a map", QStringLiteral("createOffer"), QStringLiteral("text"), kBadArgumentsCode},
        {"missing connection id", QStringLiteral("createOffer"), QVariantMap{}, kBadArgumentsCode},
        {"connection id not a text", QStringLiteral("getStats"),
         QVariantMap{{QStringLiteral("peerConnectionId"), 7}}, kBadArgumentsCode},
        {"unknown connection", QStringLiteral("createOffer"),
         QVariantMap{{QStringLiteral("peerConnectionId"), QStringLiteral("nope")}}, kUnknownObjectCode},
        {"description missing", QStringLiteral("setRemoteDescription"), withPc(side, {}), kBadArgumentsCode},
        {"unreadable description", QStringLiteral("setRemoteDescription"),
         withPc(side, {{QStringLiteral("description"),
                        QVariantMap{{QStringLiteral("sdp"), QStringLiteral("garbage")},
                                    {QStringLiteral("type"), QStringLiteral("offer")}}}}),
         kBadArgumentsCode},
        {"unknown description type", QStringLiteral("setLocalDescription"),
         withPc(side, {{QStringLiteral("description"),
                        QVariantMap{{QStringLiteral("sdp"), QStringLiteral("v=0")},
                                    {QStringLiteral("type"), QStringLiteral("x")}}}}),
         kBadArgumentsCode},
        {"unknown ICE server scheme", QStringLiteral("createPeerConnection"),
         QVariantMap{{QStringLiteral("configuration"),
                      QVariantMap{{QStringLiteral("iceServers"),
                                   QVariantList{
                                       QVariantMap{{QStringLiteral("urls"), QStringLiteral("http://x")}}}}}}},
         kBadArgumentsCode},
        {"unknown track", QStringLiteral("addTrack"),
         withPc(side, {{QStringLiteral("trackId"), QStringLiteral("nope")},
                       {QStringLiteral("streamIds"), QVariantList{}}}),
         kUnknownObjectCode},
        {"unknown direction", QStringLiteral("addTransceiver"),
         withPc(side, {{QStringLiteral("trackId"), trackId},
                       {QStringLiteral("transceiverInit"),
                        QVariantMap{{QStringLiteral("direction"), QStringLiteral("up")}}}}),
         kBadArgumentsCode},
        {"simulcast layers", QStringLiteral("addTransceiver"),
         withPc(side,
                {{QStringLiteral("trackId"), trackId},
                 {QStringLiteral("transceiverInit"),
                  QVariantMap{{QStringLiteral("sendEncodings"),
                               QVariantList{QVariantMap{{QStringLiteral("rid"), QStringLiteral("h")}},
                                            QVariantMap{{QStringLiteral("rid"), QStringLiteral("l")}}}}}}}),
         kNotSupportedCode},
        {"ICE restart", QStringLiteral("restartIce"), withPc(side, {}), kNotSupportedCode},
        {"camera without a video capture", QStringLiteral("getUserMedia"),
         QVariantMap{{QStringLiteral("constraints"), QVariantMap{{QStringLiteral("audio"), false},
                                                                 {QStringLiteral("video"), QVariantMap{}}}}},
         kNotSupportedCode},
        {"nothing requested", QStringLiteral("getUserMedia"),
         QVariantMap{{QStringLiteral("constraints"), QVariantMap{{QStringLiteral("audio"), false}}}},
         kBadArgumentsCode},
        {"unknown data channel", QStringLiteral("dataChannelSend"),
         withPc(side, {{QStringLiteral("dataChannelId"), QStringLiteral("nope")},
                       {QStringLiteral("type"), QStringLiteral("text")},
                       {QStringLiteral("data"), QStringLiteral("hi")}}),
         kUnknownObjectCode},
        {"enable without a boolean", QStringLiteral("mediaStreamTrackSetEnable"),
         QVariantMap{{QStringLiteral("trackId"), trackId},
                     {QStringLiteral("enabled"), QStringLiteral("yes")}},
         kBadArgumentsCode},
        {"unknown stream", QStringLiteral("streamDispose"),
         QVariantMap{{QStringLiteral("streamId"), QStringLiteral("nope")}}, kUnknownObjectCode},
    };
    // All rows run against the same endpoint and connection, so a refusal that left state behind
    // could disturb the rows after it or the offer at the end.
    for (const Case& c : kCases) {
        const EngineFailure failure = failureOf(side, c.method, c.arguments);
        EXPECT_EQ(failure.code(), c.code) << c.name;
        // A failure has to carry a text as well as a code. The message is optional, so its
        // presence is tested before it is dereferenced.
        EXPECT_TRUE(failure.message().has_value() && !failure.message()->isEmpty()) << c.name;
    }
    // The refusals left the connection usable.
    const QVariantMap offer = side.call(QStringLiteral("createOffer"),
                                        withPc(side, {{QStringLiteral("constraints"), QVariantMap{}}}))
                                  .toMap();
    // An EngineFailure from createOffer would already have escaped the call and failed the test;
    // this checks that the answer really is an offer.
    EXPECT_EQ(offer.value(QStringLiteral("type")).toString(), QStringLiteral("offer"));
}

TEST(EngineRtpObjectsTest, SendersAndTransceiversFollowAddRemoveAndParameters) {
    EngineEndpoint side;
    side.createPeerConnection();
    QString streamId;
    const QString trackId = microphoneTrack(side, &streamId);
    // The answer describes the new transceiver with its sender nested inside. Both ids used in the
    // rest of the test, senderId and transceiverId, are read from this one map.
    const QVariantMap transceiver =
        side.call(QStringLiteral("addTransceiver"),
                  withPc(side,
                         {{QStringLiteral("trackId"), trackId},
                          {QStringLiteral("transceiverInit"),
                           QVariantMap{{QStringLiteral("direction"), QStringLiteral("sendrecv")},
                                       {QStringLiteral("streamIds"), QVariantList{streamId}},
                                       {QStringLiteral("sendEncodings"),
                                        QVariantList{QVariantMap{{QStringLiteral("active"), true},
                                                                 {QStringLiteral("maxBitrate"), 32000}}}}}}}))
            .toMap();
    EXPECT_EQ(transceiver.value(QStringLiteral("direction")).toString(), QStringLiteral("sendrecv"));
    // These maps are values copied out of the answer. They do not follow later changes, which is
    // why the state after removal and after stopping is fetched again with getTransceivers.
    const QVariantMap sender = transceiver.value(QStringLiteral("sender")).toMap();
    const QString senderId = sender.value(QStringLiteral("senderId")).toString();
    const QVariantMap encoding = sender.value(QStringLiteral("rtpParameters"))
                                     .toMap()
                                     .value(QStringLiteral("encodings"))
                                     .toList()
                                     .value(0)
                                     .toMap();
    // The bitrate given in sendEncodings must come back in the sender's parameters: 32000 goes in
    // and encodings[0].maxBitrate reads 32000.
    EXPECT_EQ(encoding.value(QStringLiteral("maxBitrate")).toInt(), 32000);
    // The init map names no priority, so "low" here is the value the engine fills in by itself.
    EXPECT_EQ(encoding.value(QStringLiteral("priority")).toString(), QStringLiteral("low"));

    const QVariantList senders = side.call(QStringLiteral("getSenders"), withPc(side, {}))
                                     .toMap()
                                     .value(QStringLiteral("senders"))
                                     .toList();
    // An assertion rather than an expectation, because first() on an empty list is undefined. A
    // size of exactly one also shows that addTransceiver made no extra sender.
    ASSERT_EQ(senders.size(), 1);
    EXPECT_EQ(
        senders.first().toMap().value(QStringLiteral("track")).toMap().value(QStringLiteral("id")).toString(),
        trackId);
    const QVariantList receivers = side.call(QStringLiteral("getReceivers"), withPc(side, {}))
                                       .toMap()
                                       .value(QStringLiteral("receivers"))
                                       .toList();
    // The transceiver has a receiver before any remote description was applied, and its track
    // already knows its kind, which follows from the audio track the transceiver was made for.
    ASSERT_EQ(receivers.size(), 1);
    EXPECT_EQ(receivers.first()
                  .toMap()
                  .value(QStringLiteral("track"))
                  .toMap()
                  .value(QStringLiteral("kind"))
                  .toString(),
              QStringLiteral("audio"));

    // The encoding carries just the active flag, without the bitrate set earlier, so a partial map
    // has to be accepted. Success is reported in the result field.
    EXPECT_TRUE(
        side.call(
                QStringLiteral("rtpSenderSetParameters"),
                withPc(side, {{QStringLiteral("rtpSenderId"), senderId},
                              {QStringLiteral("parameters"),
                               QVariantMap{{QStringLiteral("encodings"),
                                            QVariantList{QVariantMap{{QStringLiteral("active"), false}}}}}}}))
            .toMap()
            .value(QStringLiteral("result"))
            .toBool());
    const QString transceiverId = transceiver.value(QStringLiteral("transceiverId")).toString();
    // A codec the engine does not offer is refused with a failure instead of being skipped
    // silently. The same method is then called with Opus on the same transceiver, so the refusal
    // must not leave it unusable.
    EXPECT_EQ(failureOf(side, QStringLiteral("setCodecPreferences"),
                        withPc(side, {{QStringLiteral("transceiverId"), transceiverId},
                                      {QStringLiteral("codecs"),
                                       QVariantList{QVariantMap{
                                           {QStringLiteral("mimeType"), QStringLiteral("audio/G722")}}}}}))
                  .code(),
              kNotSupportedCode);
    // The answer is not looked at: acceptance shows in the call returning at all, since a refusal
    // would be thrown as an EngineFailure and end the test.
    side.call(
        QStringLiteral("setCodecPreferences"),
        withPc(side, {{QStringLiteral("transceiverId"), transceiverId},
                      {QStringLiteral("codecs"),
                       QVariantList{QVariantMap{{QStringLiteral("mimeType"), QStringLiteral("audio/opus")},
                                                {QStringLiteral("clockRate"), 48000}}}}}));

    // Removing the track leaves the transceiver receiving; a second removal has nothing to remove.
    EXPECT_TRUE(
        side.call(QStringLiteral("removeTrack"), withPc(side, {{QStringLiteral("senderId"), senderId}}))
            .toMap()
            .value(QStringLiteral("result"))
            .toBool());
    // The sender id is still known after its track is gone, so the repeated call answers false
    // instead of throwing kUnknownObjectCode.
    EXPECT_FALSE(
        side.call(QStringLiteral("removeTrack"), withPc(side, {{QStringLiteral("senderId"), senderId}}))
            .toMap()
            .value(QStringLiteral("result"))
            .toBool());
    // Fetches the state again after the removal. The list holds the single transceiver made above,
    // so index 0 is that one.
    QVariantMap after = side.call(QStringLiteral("getTransceivers"), withPc(side, {}))
                            .toMap()
                            .value(QStringLiteral("transceivers"))
                            .toList()
                            .value(0)
                            .toMap();
    // Taking the sending half away from "sendrecv" leaves "recvonly".
    EXPECT_EQ(after.value(QStringLiteral("direction")).toString(), QStringLiteral("recvonly"));
    // The sender loses its track but the lookup stays harmless if a key is absent: each missing
    // step yields an empty map, so both an absent and an empty track pass this check.
    EXPECT_TRUE(
        after.value(QStringLiteral("sender")).toMap().value(QStringLiteral("track")).toMap().isEmpty());

    // Stopping comes after the checks of the direction, because it replaces "recvonly" with a
    // final state.
    side.call(QStringLiteral("rtpTransceiverStop"),
              withPc(side, {{QStringLiteral("transceiverId"), transceiverId}}));
    after = side.call(QStringLiteral("getTransceivers"), withPc(side, {}))
                .toMap()
                .value(QStringLiteral("transceivers"))
                .toList()
                .value(0)
                .toMap();
    // A stopped transceiver stays in the list and reports its state through the direction field.
    // If it were dropped from the list, value(0) would give an empty map and the comparison would
    // fail.
    EXPECT_EQ(after.value(QStringLiteral("direction")).toString(), QStringLiteral("stopped"));

    // The capabilities are asked for by kind alone, without a connection id, and Opus has to come
    // first in the list for audio.
    const QVariantMap caps = side.call(QStringLiteral("getRtpSenderCapabilities"),
                                       QVariantMap{{QStringLiteral("kind"), QStringLiteral("audio")}})
                                 .toMap();
    EXPECT_EQ(caps.value(QStringLiteral("codecs"))
                  .toList()
                  .value(0)
                  .toMap()
                  .value(QStringLiteral("mimeType"))
                  .toString(),
              QStringLiteral("audio/opus"));

    // A stream made for a track, then the track's and the stream's end.
    const QString made = side.call(QStringLiteral("createLocalMediaStream"))
                             .toMap()
                             .value(QStringLiteral("streamId"))
                             .toString();
    // The track is still alive here although removeTrack took it off its sender: removing it from
    // the connection does not dispose of it, so it can join another stream.
    side.call(QStringLiteral("mediaStreamAddTrack"),
              QVariantMap{{QStringLiteral("streamId"), made}, {QStringLiteral("trackId"), trackId}});
    // The track goes first, while the stream still lists it. Disposing of the stream afterwards
    // must cope with a member that no longer exists.
    side.call(QStringLiteral("trackDispose"), QVariantMap{{QStringLiteral("trackId"), trackId}});
    side.call(QStringLiteral("streamDispose"), QVariantMap{{QStringLiteral("streamId"), made}});
    // The id was released by the first disposal, so a second one meets an unknown object. This
    // differs from removeTrack, where the repetition is answered with false.
    EXPECT_EQ(
        failureOf(side, QStringLiteral("trackDispose"), QVariantMap{{QStringLiteral("trackId"), trackId}})
            .code(),
        kUnknownObjectCode);
}

// The hooks put their elements into the media path: encoded audio passes both, and the remote
// side still decodes it.
TEST(EngineHooksTest, TransformsSitBetweenCodecAndPacketiserOnBothSides) {
    LoopbackPair pair;
    // The counters are atomic so that counting is correct whichever thread the engine calls the
    // hooks on.
    std::atomic<int> senderHooks{0};
    std::atomic<int> receiverHooks{0};
    // Both hooks are installed before the track is added and the pair negotiates, so they are in
    // place when the media path is built. Each hands over a new identity element, which passes
    // buffers on unchanged, so the audio must still decode at the far end.
    pair.offerer().host().hooks().senderTransform = [&](const SenderInfo& info) -> GstElement* {
        EXPECT_EQ(info.kind, QStringLiteral("audio"));
        ++senderHooks;
        return gst_element_factory_make("identity", nullptr);
    };
    // The answerer's id is read when the hook runs, not when it is installed, so the comparison
    // uses the id its connection has by then.
    pair.answerer().host().hooks().receiverTransform = [&](const ReceiverInfo& info) -> GstElement* {
        EXPECT_EQ(info.peerConnectionId, pair.answerer().peerConnectionId());
        ++receiverHooks;
        return gst_element_factory_make("identity", nullptr);
    };
    QString streamId;
    const QString trackId = microphoneTrack(pair.offerer(), &streamId);
    // Only the offerer adds a track, so audio flows one way: its sender hook and the answerer's
    // receiver hook are the two that matter.
    pair.offerer().call(QStringLiteral("addTrack"),
                        withPc(pair.offerer(), {{QStringLiteral("trackId"), trackId},
                                                {QStringLiteral("streamIds"), QVariantList{streamId}}}));
    pair.negotiate();
    ASSERT_TRUE(pair.waitConnected());
    ASSERT_TRUE(waitFor(
        [&] {
            // Polls the answerer's statistics until some entry shows an audible level. Entries
            // without an audioLevel convert to 0.0 and are passed over. A level above 0.01 needs
            // decoded sound that is not silence, so being connected or merely receiving packets
            // would not satisfy it.
            for (const QVariant& entry : pair.answerer()
                                             .call(QStringLiteral("getStats"), withPc(pair.answerer(), {}))
                                             .toMap()
                                             .value(QStringLiteral("stats"))
                                             .toList()) {
                const QVariantMap values = entry.toMap().value(QStringLiteral("values")).toMap();
                if (values.value(QStringLiteral("audioLevel")).toDouble() > 0.01) return true;
            }
            return false;
        },
        30000));
    // One track in one direction means one transform on each side. A count of 0 would mean the
    // audio went around the hook, and 2 that an element was requested again for the same track.
    EXPECT_EQ(senderHooks.load(), 1);
    EXPECT_EQ(receiverHooks.load(), 1);
}

}  // namespace engine_objects_test
}  // namespace tarvex::media
