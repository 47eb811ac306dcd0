/*
 * Checks how streams, tracks, senders and transceivers are built from engine maps and what they
 * send back to the engine. Tests that reach the engine create a ScriptedEngine first, because its
 * constructor points the shared WebRTC state at the scripted channels and its destructor resets
 * it. They then script an answer or a failure by method name, run the task through awaitTask or
 * failureOf, and compare the object's own state with the recorded arguments.
 */
#include "binding/engine_error.h"
#include "binding/helper.h"
#include "binding/media_stream_native.h"
#include "binding/rtc_rtp_sender_native.h"
#include "binding/rtc_rtp_transceiver_native.h"
#include "scripted_engine.h"

#include <gtest/gtest.h>

using namespace tarvex::media;
using tarvex::media::testing::failureOf;
using tarvex::media::testing::ScriptedEngine;
using tarvex::testing::awaitTask;

namespace {
// The label, the enabled flag and "pc1" are fixed here, and later checks on toString() and on the
// sent peerConnectionId depend on them.
MediaStreamTrackPtr track(const char* id, const char* kind) {
    return std::make_shared<MediaStreamTrackNative>(id, "label", kind, true, "pc1");
}
}  // namespace

TEST(Streams, TracksListAudioFirstAndAddTrackAppendsBeforeTheEngine) {
    ScriptedEngine engine;
    auto stream = MediaStreamNative::fromMap(
        {{"streamId", "s1"},
         {"ownerTag", "pc9"},
         {"audioTracks", QVariantList{QVariantMap{{"id", "a1"}, {"kind", "audio"}, {"enabled", true}},
                                      QVariantMap{{"id", "a2"}, {"kind", "audio"}, {"enabled", true}}}},
         {"videoTracks", QVariantList{QVariantMap{{"id", "v1"},
                                                  {"kind", "video"},
                                                  {"enabled", true},
                                                  {"settings", QVariantMap{{"width", 1280}}}}}}});
    QStringList ids;
    for (const auto& t : stream->getTracks()) ids << t->id();
    EXPECT_EQ(ids, (QStringList{"a1", "a2", "v1"}));
    // The track maps name no peer connection, so the id comes from the stream's ownerTag.
    EXPECT_EQ(stream->videoTracks()[0]->peerConnectionId(), QStringLiteral("pc9"));
    EXPECT_EQ(stream->videoTracks()[0]->getSettings().value("width").toInt(), 1280);
    // A track map without "settings" gives empty settings, not a failure.
    EXPECT_TRUE(stream->audioTracks()[0]->getSettings().isEmpty());

    engine.fail("mediaStreamAddTrack", QStringLiteral("no"));
    EXPECT_THROW(awaitTask(stream->addTrack(track("v2", "video"))), EngineFailure);
    // The refused call does not undo the local append: v1 from the map plus v2 makes two.
    EXPECT_EQ(stream->videoTracks().size(), 2);
    EXPECT_EQ(engine.lastArguments(), (QVariantMap{{"streamId", "s1"}, {"trackId", "v2"}}));
}

TEST(Tracks, EnablingMutesAudioOnlyAndIsNotAwaited) {
    ScriptedEngine engine;
    // Nobody awaits the call that setEnabled starts, so this failure must not surface from it.
    engine.fail("mediaStreamTrackSetEnable", QStringLiteral("gone"));
    auto audio = track("a1", "audio");
    auto video = track("v1", "video");
    audio->setEnabled(false);
    video->setEnabled(false);
    EXPECT_TRUE(audio->muted());
    EXPECT_FALSE(video->muted());
    EXPECT_FALSE(audio->enabled());
    // setEnabled does not hand back the engine's result, so the test waits for both calls to be
    // recorded. calls() leaves out "initialize", so two means one call for each track.
    tarvex::testing::waitUntil([&] { return engine.calls().size() == 2; });
    EXPECT_EQ(engine.calls()[0].arguments.toMap(),
              (QVariantMap{{"trackId", "a1"}, {"enabled", false}, {"peerConnectionId", "pc1"}}));
    EXPECT_EQ(audio->toString(),
              QStringLiteral("Track(id: a1, kind: audio, label: label, enabled: false, muted: true)"));
}

TEST(Tracks, SwitchCameraNeedsAVideoTrack) {
    ScriptedEngine engine;
    const auto audio = track("a1", "audio");
    const QString failure = failureOf(Helper::switchCamera(audio));
    EXPECT_EQ(failure, "The is not a video track => " + audio->toString());
    EXPECT_TRUE(failure.contains("=> Track(id: "));
    // The track's kind is checked before anything is sent, so not even a refused call is recorded.
    EXPECT_TRUE(engine.calls().empty());

    EXPECT_FALSE(awaitTask(Helper::switchCamera(track("v1", "video"))));  // null answer
    engine.answer("mediaStreamTrackSwitchCamera", true);
    EXPECT_TRUE(awaitTask(Helper::switchCamera(track("v1", "video"))));
}

TEST(RtpObjects, SenderWithoutTrackAndParametersDefaults) {
    auto sender = RTCRtpSenderNative::fromMap(
        {{"senderId", "snd1"},
         {"track", QVariantMap{}},
         {"rtpParameters",
          QVariantMap{{"codecs", QVariantList{QVariantMap{{"payloadType", 111}, {"name", "opus"}}}}}}},
        "pc1");
    // An empty track map stands for a sender without a track. A value that is not a map, such as
    // the "x" below, is malformed instead.
    EXPECT_EQ(sender->track(), nullptr);
    ASSERT_EQ(sender->parameters().codecs.size(), 1);
    // The codec map has no channel count, so the default of 2 applies.
    EXPECT_EQ(sender->parameters().codecs[0].numChannels, 2);
    EXPECT_EQ(sender->parameters().degradationPreference, QStringLiteral("balanced"));
    EXPECT_THROW(RTCRtpSenderNative::fromMap({{"senderId", "snd1"}, {"track", "x"}}, "pc1"),
                 MalformedEngineValue);

    RTCRtpEncoding encoding;
    encoding.maxBitrate = 800000;
    // Optional fields that are unset stay out of the map, while active and priority are sent with
    // their defaults.
    EXPECT_EQ(encoding.toMap(), (QVariantMap{{"active", true}, {"maxBitrate", 800000}, {"priority", "low"}}));
    EXPECT_EQ(RTCRtpEncoding::fromMap(encoding.toMap()), encoding);
}

TEST(RtpObjects, SenderKeepsRefusedParametersAndTransceiverFailureTexts) {
    ScriptedEngine engine;
    RTCRtpSenderNative sender("pc1", "snd1", nullptr, {});
    RTCRtpParameters parameters;
    parameters.encodings.push_back(RTCRtpEncoding{});
    engine.fail("rtpSenderSetParameters", QStringLiteral("bad"));
    EXPECT_EQ(failureOf(sender.setParameters(parameters)),
              QStringLiteral("Unable to RTCRtpSenderNative::setParameters: bad"));
    // The new parameters are kept locally even though the engine refused them.
    EXPECT_EQ(sender.parameters(), parameters);
    EXPECT_EQ(engine.lastArguments().value("rtpSenderId"), QVariant("snd1"));

    RTCRtpTransceiverNative transceiver("pc1", "tr1", nullptr);
    engine.fail("setCodecPreferences", QStringLiteral("bad"));
    // A failure without a message ends in the word "null", as the last check of this test expects.
    engine.fail("rtpTransceiverStop", std::nullopt);
    EXPECT_EQ(failureOf(transceiver.setCodecPreferences({{"video/VP8", 90000, std::nullopt, std::nullopt}})),
              QStringLiteral("Unable to RTCRtpTransceiver::setCodecPreferences: bad"));
    // The two unset codec fields are left out of the map and not sent as nulls.
    EXPECT_EQ(engine.lastArguments().value("codecs"),
              QVariant(QVariantList{QVariantMap{{"mimeType", "video/VP8"}, {"clockRate", 90000.0}}}));
    EXPECT_EQ(failureOf(transceiver.stop()), QStringLiteral("Unable to RTCRtpTransceiver::stop: null"));
}
