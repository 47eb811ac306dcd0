/*
 * Checks the static calls of NativeAudioManagement in both directions: the argument map that goes
 * to the engine, and what is made of the answer. A ScriptedEngine has to exist before the first
 * call. A test then scripts an answer or a failure under the engine's method name, runs the task
 * with awaitTask and reads back the result or lastArguments(). Failures go two ways here: the
 * queries and voiceRedirectStart fall back to an empty map or 0, while setCaptureMuted and
 * setCaptureGain throw to the caller.
 */
#include "binding/native_audio_management.h"
#include "scripted_engine.h"

#include <gtest/gtest.h>

using namespace tarvex::media;
using tarvex::media::testing::ScriptedEngine;
using tarvex::testing::awaitTask;

TEST(AudioControls, QueriesCopyMapsAndAnswerEmptyOnFailure) {
    ScriptedEngine engine;
    engine.answer("getCaptureLevel", QVariantMap{{"levelDb", -32.5}, {"vad", 0.8}});
    EXPECT_EQ(awaitTask(NativeAudioManagement::getCaptureLevel()),
              (QVariantMap{{"levelDb", -32.5}, {"vad", 0.8}}));
    // An answer that is not a map, here a null variant, reads as an empty map and not as a
    // failure.
    engine.answer("getCaptureLevel", QVariant());
    EXPECT_TRUE(awaitTask(NativeAudioManagement::getCaptureLevel()).isEmpty());
    engine.fail("getNoiseSuppressAiActive", QStringLiteral("no model"));
    EXPECT_TRUE(awaitTask(NativeAudioManagement::getNoiseSuppressAiActive()).isEmpty());

    // Channels without handlers take the engine's place from here on, so the calls below find
    // nobody to answer. The query, start and stop absorb that, and only setCaptureMuted passes it
    // on, as MissingHandlerFailure and not EngineFailure.
    EngineChannels empty;
    WebRTC::useChannels(empty);
    EXPECT_TRUE(awaitTask(NativeAudioManagement::getNoiseSuppressAiActive()).isEmpty());
    EXPECT_EQ(awaitTask(NativeAudioManagement::voiceRedirectStart({"a1"})), 0);
    EXPECT_NO_THROW(awaitTask(NativeAudioManagement::voiceRedirectStop()));
    EXPECT_THROW(awaitTask(NativeAudioManagement::setCaptureMuted(true)), MissingHandlerFailure);
}

TEST(AudioControls, VoiceRedirectPid) {
    struct Case {
        const char* name;
        QVariant answer;
        bool fails;
        qint64 expected;
    };
    // Only a numeric pid inside a map counts. A real one is cut, not rounded (4321.9 gives 4321),
    // and the text "4321" gives 0 although QVariant could convert it.
    const Case kCases[] = {{"integer", QVariantMap{{"pid", 4321}}, false, 4321},
                           {"real", QVariantMap{{"pid", 4321.9}}, false, 4321},
                           {"empty map", QVariantMap{}, false, 0},
                           {"list", QVariantList{4321}, false, 0},
                           {"text pid", QVariantMap{{"pid", "4321"}}, false, 0},
                           {"engine failure", {}, true, 0}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ScriptedEngine engine;
        if (c.fails)
            engine.fail("voiceRedirectStart", QStringLiteral("no"));
        else
            engine.answer("voiceRedirectStart", c.answer);
        EXPECT_EQ(awaitTask(NativeAudioManagement::voiceRedirectStart({"a1", "a2"})), c.expected);
        // Holds for the failing case too, because the arguments are recorded even when the engine
        // refuses the call.
        EXPECT_EQ(engine.lastArguments(), (QVariantMap{{"trackIds", QVariantList{"a1", "a2"}}}));
    }
}

TEST(AudioControls, OperationsSendTheirArgumentMaps) {
    ScriptedEngine engine;
    awaitTask(NativeAudioManagement::setNoiseSuppressAi(true, 1));
    // The call passes only the first two values; 100.0 and 0.0 are filled in as defaults and still
    // sent.
    EXPECT_EQ(
        engine.lastArguments(),
        (QVariantMap{{"enabled", true}, {"engine", 1}, {"attenLimDb", 100.0}, {"postFilterBeta", 0.0}}));
    awaitTask(NativeAudioManagement::setVoiceEnhance(true, false, 6.0));
    EXPECT_EQ(engine.lastArguments(),
              (QVariantMap{{"enabled", true}, {"makeupDb", 6.0}, {"dynamic", false}}));

    auto video = std::make_shared<MediaStreamTrackNative>("v1", "", "video", true, "pc1");
    auto audio = std::make_shared<MediaStreamTrackNative>("a1", "", "audio", true, "pc1");
    // The number of calls is compared because lastArguments() would still show the setVoiceEnhance
    // call. An unchanged count proves that a video track sends nothing.
    const auto before = engine.calls().size();
    awaitTask(NativeAudioManagement::setVolume(video, 0.5));
    EXPECT_EQ(engine.calls().size(), before);
    awaitTask(NativeAudioManagement::setVolume(audio, 0.5));
    EXPECT_EQ(engine.lastArguments(),
              (QVariantMap{{"trackId", "a1"}, {"volume", 0.5}, {"peerConnectionId", "pc1"}}));

    engine.fail("setCaptureGain", QStringLiteral("no"));
    EXPECT_THROW(awaitTask(NativeAudioManagement::setCaptureGain(1.5)), EngineFailure);
}

TEST(AudioControls, RenderVoiceWavIsTrueOnlyForBooleanTrue) {
    // QVariant("true").toBool() would be true, so the text case makes sure that the answer's type
    // is checked and not just converted.
    for (const auto& [answer, expected] : std::vector<std::pair<QVariant, bool>>{{QVariant(true), true},
                                                                                 {QVariant("true"), false},
                                                                                 {QVariant(), false},
                                                                                 {QVariant(false), false}}) {
        ScriptedEngine engine;
        engine.answer("tarvexRenderVoiceWav", answer);
        EXPECT_EQ(awaitTask(NativeAudioManagement::renderVoiceWav("/tmp/in.wav", "/tmp/out.wav", 1.0, true,
                                                                  3.0, false, true, 0)),
                  expected);
        EXPECT_EQ(engine.lastArguments().value("aiNs"), QVariant(true));
    }
}
