// The media methods on a real engine host: devices and desktop sources answer well-formed lists,
// renderers bound to a captured stream report their first frame and size, key providers and
// cryptors check what they are given, the audio controls answer or refuse as documented, and test
// cameras are there only when asked for.

#include "media/media_devices.h"
#include "media/media_extension.h"
#include "media/video_capture_track.h"
#include "tarvex/media/engine/engine_call.h"
#include "tarvex/media/engine/engine_objects.h"
#include "tarvex/media/engine/media_engine_host.h"
#include "tarvex/media/engine_channels.h"
#include "tarvex/media/video_frames.h"

#include "await_task.h"
#include "wait_for.h"

#include <gst/gst.h>
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

using namespace tarvex::media;
using tarvex::testing::awaitTask;
using tarvex::testing::waitUntil;

namespace {

// Every test makes an instance of its own. The host is constructed on channels, so channels is
// declared first: members are destroyed in reverse order, and the host is gone before the channels
// it was given.
struct Engine {
    EngineChannels channels;
    std::unique_ptr<MediaEngineHost> host;
    Engine() {
        // Installed before the host is constructed, so that no host in these tests starts without
        // the extension.
        installMediaExtension();
        host = std::make_unique<MediaEngineHost>(channels);
    }
    // Waits for the reply and returns it. A refusal leaves as an EngineFailure exception, which
    // GoogleTest reports as a failed test, so a bare engine.call(...) line in a test already
    // asserts success.
    QVariant call(const QString& method, const QVariant& args = QVariantMap{}) {
        return awaitTask(channels.invokeMethod(method, args));
    }
    // The opposite of call(): the method must refuse, and the caught exception is returned so that
    // the test can compare its code or message. Exceptions of other types pass through and fail
    // the test.
    EngineFailure failure(const QString& method, const QVariant& args = QVariantMap{}) {
        try {
            call(method, args);
        } catch (const EngineFailure& f) {
            return f;
        }
        // ADD_FAILURE records the failure without leaving the function, so a blank value is still
        // returned and the test runs on.
        ADD_FAILURE() << method.toStdString() << " did not fail";
        return EngineFailure({}, std::nullopt);
    }
};

// An empty list passes, as a machine may have no device at all. ASSERT_EQ needs a void function,
// and when it fails it leaves this helper only: the calling test continues.
void expectSourceMaps(const QVariantList& list, const QStringList& keys) {
    for (const QVariant& item : list) {
        // Checked before toMap(), which turns any other type into an empty map and would report a
        // wrong type as missing keys.
        ASSERT_EQ(item.typeId(), QMetaType::QVariantMap);
        for (const QString& k : keys) EXPECT_TRUE(item.toMap().contains(k)) << k.toStdString();
    }
}

}  // namespace

TEST(MediaMethods, DeviceAndDesktopListingsAreWellFormed) {
    Engine engine;
    const QVariantMap sources = engine.call("getSources").toMap();
    ASSERT_TRUE(sources.contains("sources"));
    expectSourceMaps(sources.value("sources").toList(), {"deviceId", "kind", "label", "groupId"});
    for (const QVariant& s : sources.value("sources").toList()) {
        // What is listed depends on the machine, so the test fixes the permitted kinds and not the
        // entries.
        EXPECT_TRUE(QStringList({"audioinput", "audiooutput", "videoinput"})
                        .contains(s.toMap().value("kind").toString()));
    }
    const QVariantMap desktop =
        engine.call("getDesktopSources", QVariantMap{{"types", QVariantList{"screen", "window"}}}).toMap();
    ASSERT_TRUE(desktop.contains("sources"));
    expectSourceMaps(desktop.value("sources").toList(), {"id", "name", "type", "thumbnailSize"});
    EXPECT_EQ(
        engine.call("updateDesktopSources", QVariantMap{{"types", QVariantList{"screen", "window"}}}).toMap(),
        (QVariantMap{{"result", true}}));
    // An unknown type is refused outright; it does not come back as an empty list.
    EXPECT_EQ(engine.failure("getDesktopSources", QVariantMap{{"types", QVariantList{"printer"}}}).code(),
              kBadArgumentsCode);
    // The constraints have the same shape as those for "screen:0" further down, so the refusal
    // concerns the source they name. That is why the code differs from the bad arguments above.
    EXPECT_EQ(
        engine
            .failure("getDisplayMedia",
                     QVariantMap{
                         {"constraints",
                          QVariantMap{{"video", QVariantMap{{"deviceId",
                                                             QVariantMap{{"exact", "wayland-portal:1"}}}}}}}})
            .code(),
        kNotSupportedCode);
}

TEST(MediaMethods, RendererBoundToACapturedStreamReportsFirstFrameAndSize) {
    Engine engine;
    VideoCaptureSpec spec;
    spec.width = 160;
    spec.height = 90;
    auto track = std::make_shared<VideoCaptureTrack>(newEngineId(), spec);
    // Track and stream go straight into the host's objects instead of through getUserMedia, so the
    // test chooses the stream id and the exact size. The stream refers to its track by id.
    engine.host->objects().addLocalTrack(track);
    engine.host->objects().addStream(LocalStream{"stream-1", {track->id()}});

    const qint64 texture = engine.call("createVideoRenderer").toMap().value("textureId").toLongLong();
    // A reply without textureId converts to 0, so this also catches a missing key.
    ASSERT_GT(texture, 0);
    QStringList events;
    QVariantMap size;
    // Listening starts before the stream is bound, or the first events could be missed. The
    // callback writes to events and size by reference; both are declared before sub and so outlive
    // it.
    auto sub =
        engine.channels.listen("MediaEngine/Texture" + QString::number(texture), [&](const QVariantMap& e) {
            events << e.value("event").toString();
            if (e.value("event") == "didTextureChangeVideoSize") size = e;
        });
    engine.call("videoRendererSetSrcObject",
                QVariantMap{{"textureId", texture}, {"streamId", "stream-1"}, {"ownerTag", "local"}});
    // Only the first frame is waited for, yet the size is read straight afterwards. The size event
    // must therefore come no later than the first-frame event; otherwise the map is empty and
    // width reads 0.
    ASSERT_TRUE(waitUntil([&] { return events.contains("didFirstFrameRendered"); }));
    EXPECT_EQ(size.value("width").toDouble(), 160.0);
    EXPECT_EQ(size.value("height").toDouble(), 90.0);
    EXPECT_EQ(VideoFrames::instance().latest(texture).size(), QSize(160, 90));

    engine.call("videoRendererSetSrcObject",
                QVariantMap{{"textureId", texture}, {"streamId", ""}, {"ownerTag", ""}});
    engine.call("videoRendererDispose", QVariantMap{{"textureId", texture}});
    // Disposal also removes the texture from the shared VideoFrames, and a second disposal finds
    // no renderer under that id.
    EXPECT_FALSE(VideoFrames::instance().exists(texture));
    EXPECT_EQ(engine.failure("videoRendererDispose", QVariantMap{{"textureId", texture}}).code(),
              kUnknownObjectCode);
    // Neither the texture nor the stream exists, so the expected code holds whichever of them is
    // looked up first.
    EXPECT_EQ(
        engine.failure("videoRendererSetSrcObject", QVariantMap{{"textureId", 999999}, {"streamId", "x"}})
            .code(),
        kUnknownObjectCode);
}

TEST(MediaMethods, KeyProvidersAndCryptorsCheckTheirArguments) {
    Engine engine;
    // keyRingSize sets the range of key indexes: with 16 they run from 0 to 15, so index 3 is
    // accepted below and index 16 is refused.
    const QVariantMap options{{"sharedKey", true},          {"ratchetSalt", QByteArray("salt")},
                              {"ratchetWindowSize", 16},    {"failureTolerance", -1},
                              {"keyRingSize", 16},          {"discardFrameWhenCryptorNotReady", false},
                              {"keyDerivationAlgorithm", 0}};
    const QString provider =
        engine.call("frameCryptorFactoryCreateKeyProvider", QVariantMap{{"keyProviderOptions", options}})
            .toMap()
            .value("keyProviderId")
            .toString();
    ASSERT_FALSE(provider.isEmpty());
    engine.call("keyProviderSetSharedKey",
                QVariantMap{{"keyProviderId", provider}, {"keyIndex", 3}, {"key", QByteArray("k")}});
    struct Case {
        const char* method;
        QVariantMap args;
        QString code;
    };
    // The refusals vary one point at a time. The second row has a valid index but an empty key,
    // the third a valid key but an unknown provider. The cryptor row passes the real provider, so
    // its unknown object is on the connection side.
    const Case kCases[] = {
        {"keyProviderSetSharedKey",
         {{"keyProviderId", provider}, {"keyIndex", 16}, {"key", QByteArray("k")}},
         kBadArgumentsCode},
        {"keyProviderSetSharedKey",
         {{"keyProviderId", provider}, {"keyIndex", 0}, {"key", QByteArray()}},
         kBadArgumentsCode},
        {"keyProviderSetSharedKey",
         {{"keyProviderId", "nope"}, {"keyIndex", 0}, {"key", QByteArray("k")}},
         kUnknownObjectCode},
        {"frameCryptorFactoryCreateFrameCryptor",
         {{"peerConnectionId", "nope"},
          {"rtpSenderId", "s"},
          {"participantId", "p"},
          {"keyProviderId", provider},
          {"algorithm", 0},
          {"type", "sender"}},
         kUnknownObjectCode},
        {"frameCryptorSetEnabled", {{"frameCryptorId", "nope"}, {"enabled", true}}, kUnknownObjectCode},
        {"frameCryptorFactoryCreateKeyProvider",
         {{"keyProviderOptions", QVariantMap{{"sharedKey", false}}}},
         kNotSupportedCode},
    };
    // The method name is printed with a mismatch, since all rows share this one line.
    for (const auto& c : kCases) EXPECT_EQ(engine.failure(c.method, c.args).code(), c.code) << c.method;
    // This disposal must succeed, which shows that the refused calls left the provider in place.
    // The next one finds it gone.
    engine.call("keyProviderDispose", QVariantMap{{"keyProviderId", provider}});
    EXPECT_EQ(engine.failure("keyProviderDispose", QVariantMap{{"keyProviderId", provider}}).code(),
              kUnknownObjectCode);
}

TEST(MediaMethods, AudioControlsAnswerOrRefuseAsDocumented) {
    Engine engine;
    // QVariant() sends a null argument in place of the default empty map; methods that need no
    // arguments must accept it.
    const QVariantMap level = engine.call("getCaptureLevel", QVariant()).toMap();
    EXPECT_TRUE(level.contains("levelDb"));
    EXPECT_TRUE(level.contains("vad"));
    const QVariantMap ai = engine.call("getNoiseSuppressAiActive", QVariant()).toMap();
    // Compared as a QVariant and not through toBool(): a missing key gives an invalid QVariant,
    // which does not equal false, so the key has to be there.
    EXPECT_EQ(ai.value("available"), false);
    engine.call("setCaptureMuted", QVariantMap{{"muted", true}});
    // A muted capture reads exactly -100 dB. A missing levelDb would convert to 0 and fail here.
    EXPECT_EQ(engine.call("getCaptureLevel", QVariant()).toMap().value("levelDb").toDouble(), -100.0);
    engine.call("setCaptureMuted", QVariantMap{{"muted", false}});
    engine.call("setCaptureGain", QVariantMap{{"gain", 1.5}});
    engine.call("setVoiceEnhance", QVariantMap{{"enabled", true}, {"makeupDb", 3.0}, {"dynamic", true}});
    // Accepted although the engine has just answered that AI suppression is not available: the
    // setting is not refused for that.
    engine.call(
        "setNoiseSuppressAi",
        QVariantMap{{"enabled", true}, {"engine", 1}, {"attenLimDb", 100.0}, {"postFilterBeta", 0.0}});
    EXPECT_EQ(engine.failure("setCaptureServoHold", QVariantMap{{"hold", true}}).code(), kNotSupportedCode);
    // Nothing to redirect: no helper starts and the answer says so.
    EXPECT_EQ(engine.call("voiceRedirectStart", QVariantMap{{"trackIds", QVariantList{"none"}}}).toMap(),
              (QVariantMap{{"pid", 0}}));
    // trackIds must be a list. A single string is refused, not taken as a list of one.
    EXPECT_EQ(engine.failure("voiceRedirectStart", QVariantMap{{"trackIds", "a1"}}).code(),
              kBadArgumentsCode);
    // Stopping is accepted even though no helper was started.
    engine.call("voiceRedirectStop", QVariant());
    // The type is checked strictly: QVariant's own conversion would turn the string "yes" into
    // true.
    EXPECT_EQ(engine.failure("setCaptureMuted", QVariantMap{{"muted", "yes"}}).code(), kBadArgumentsCode);
    EXPECT_EQ(
        engine.failure("setVolume", QVariantMap{{"trackId", "t"}, {"volume", 0.5}, {"peerConnectionId", "p"}})
            .code(),
        kUnknownObjectCode);
    engine.call("setVoiceEnhance", QVariantMap{{"enabled", false}, {"makeupDb", 0.0}, {"dynamic", false}});
    engine.call("setCaptureGain", QVariantMap{{"gain", 1.0}});
}

TEST(MediaMethods, RendersAVoiceSampleIntoAWavFile) {
    Engine engine;
    QTemporaryDir dir;
    const QString in = dir.filePath("sample.wav"), out = dir.filePath("processed.wav");
    GError* error = nullptr;
    // Makes the input on the spot: 20 buffers of 1024 samples, the default size of audiotestsrc,
    // are 20480 samples, or about 0.43 s at 48000 Hz.
    GstElement* make = gst_parse_launch(
        "audiotestsrc num-buffers=20 freq=300 ! audio/x-raw,rate=48000,channels=1 ! wavenc ! filesink name=f",
        &error);
    ASSERT_EQ(error, nullptr);
    GstElement* file = gst_bin_get_by_name(GST_BIN(make), "f");
    // Set as a property and not written into the pipeline text, where a path with spaces or quotes
    // would need escaping.
    g_object_set(file, "location", QFile::encodeName(in).constData(), nullptr);
    // gst_bin_get_by_name returns a reference of its own, which has to be given back.
    gst_object_unref(file);
    gst_element_set_state(make, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(make);
    // The file is complete only at the end of the stream, because wavenc then goes back and writes
    // the final sizes into the header.
    gst_message_unref(gst_bus_timed_pop_filtered(bus, 10 * GST_SECOND,
                                                 GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
    gst_object_unref(bus);
    // An element must be in the NULL state before its last reference goes. This also closes the
    // file before the engine reads it.
    gst_element_set_state(make, GST_STATE_NULL);
    gst_object_unref(make);

    const QVariantMap args{{"inPath", in},    {"outPath", out},   {"gain", 1.2},   {"enhance", true},
                           {"makeupDb", 2.0}, {"dynamic", false}, {"aiNs", false}, {"engine", 0}};
    EXPECT_EQ(engine.call("tarvexRenderVoiceWav", args), QVariant(true));
    QFile rendered(out);
    ASSERT_TRUE(rendered.open(QIODevice::ReadOnly));
    const QByteArray bytes = rendered.readAll();
    EXPECT_TRUE(bytes.startsWith("RIFF"));
    // A plain WAV header takes 44 bytes, so more than 1000 means that samples were written too.
    EXPECT_GT(bytes.size(), 1000);

    // Each refusal changes one key in a copy of the arguments that have just worked, so that key
    // must be the cause.
    QVariantMap missing = args;
    missing["inPath"] = dir.filePath("none.wav");
    EXPECT_EQ(engine.failure("tarvexRenderVoiceWav", missing).code(), kEngineErrorCode);
    QVariantMap relative = args;
    relative["outPath"] = "processed.wav";
    EXPECT_EQ(engine.failure("tarvexRenderVoiceWav", relative).code(), kEngineErrorCode);
}

namespace {

// An X server of the test's own; DISPLAY points at it for the rest of this process.
struct OwnXServer {
    QProcess process;
    bool start() {
        // With -displayfd 1 the server picks a free display itself and writes its number to
        // standard output once it accepts connections, so it cannot collide with a running one.
        process.start("Xvfb", {"-displayfd", "1", "-screen", "0", "800x600x24", "-nolisten", "tcp"});
        if (!process.waitForStarted(5000)) return false;
        QByteArray number;
        if (!waitUntil([&] {
                // The number may arrive in pieces, so output is collected until the line ends:
                // "99\n" gives the display ":99".
                number += process.readAllStandardOutput();
                return number.contains('\n');
            }))
            return false;
        qputenv("DISPLAY", ":" + number.trimmed());
        return true;
    }
    ~OwnXServer() {
        process.terminate();
        process.waitForFinished(5000);
    }
};

}  // namespace

TEST(MediaMethods, ScreenIsListedWithThumbnailAndItsCaptureRenders) {
    // Declared before the engine, so that the X server is still running while the engine is
    // destroyed.
    OwnXServer x;
    if (!x.start()) GTEST_SKIP() << "Xvfb is not available";
    Engine engine;
    const QVariantList sources =
        engine.call("getDesktopSources", QVariantMap{{"types", QVariantList{"screen", "window"}}})
            .toMap()
            .value("sources")
            .toList();
    ASSERT_FALSE(sources.isEmpty());
    const QVariantMap screen = sources.first().toMap();
    EXPECT_EQ(screen.value("id"), "screen:0");
    EXPECT_EQ(screen.value("type"), "screen");
    // These four bytes open every PNG file. The hex escape ends at P, which is not a hex digit.
    EXPECT_TRUE(screen.value("thumbnail").toByteArray().startsWith("\x89PNG"));

    // Asks for 400x300 from a screen of 800x600. The frame size checked at the end therefore shows
    // that the constraints were applied and the picture scaled down.
    const QVariantMap constraints{
        {"video",
         QVariantMap{{"deviceId", QVariantMap{{"exact", "screen:0"}}},
                     {"mandatory", QVariantMap{{"frameRate", 10.0}, {"width", 400}, {"height", 300}}}}},
        {"audio", false}};
    const QVariantMap stream =
        engine.call("getDisplayMedia", QVariantMap{{"constraints", constraints}}).toMap();
    ASSERT_EQ(stream.value("videoTracks").toList().size(), 1);
    EXPECT_TRUE(stream.value("audioTracks").toList().isEmpty());
    EXPECT_EQ(stream.value("videoTracks").toList().first().toMap().value("kind"), "video");

    const qint64 texture = engine.call("createVideoRenderer").toMap().value("textureId").toLongLong();
    bool first = false;
    auto sub =
        engine.channels.listen("MediaEngine/Texture" + QString::number(texture), [&](const QVariantMap& e) {
            if (e.value("event") == "didFirstFrameRendered") first = true;
        });
    engine.call(
        "videoRendererSetSrcObject",
        QVariantMap{{"textureId", texture}, {"streamId", stream.value("streamId")}, {"ownerTag", "local"}});
    ASSERT_TRUE(waitUntil([&] { return first; }));
    EXPECT_EQ(VideoFrames::instance().latest(texture).size(), QSize(400, 300));
    engine.call("videoRendererDispose", QVariantMap{{"textureId", texture}});
}

// Without a camera the application sends no picture: only a test engine makes a pattern up.
TEST(MediaMethods, WithoutACameraOnlyATestEngineMakesAPicture) {
    if (!MediaDevices::cameraPaths().isEmpty()) GTEST_SKIP() << "this machine has a camera";
    Engine engine;
    // The same request is sent before and after initialize, so the videoSource option alone makes
    // the difference.
    const QVariantMap request{{"constraints", QVariantMap{{"audio", false}, {"video", QVariantMap{}}}}};
    EXPECT_TRUE(engine.failure("getUserMedia", request).message().value_or("").contains("no camera"));
    engine.call("initialize", QVariantMap{{"options", QVariantMap{{"videoSource", "test"}}}});
    const QVariantMap stream = engine.call("getUserMedia", request).toMap();
    EXPECT_EQ(stream.value("videoTracks").toList().size(), 1);
}

// Test cameras exist only when the engine is asked for them; each is listed as a video input and
// films its own pattern (the second one plain blue), and a named one is the one opened.
TEST(MediaMethods, TestCamerasAreListedOnlyWhenAskedAndFilmTheirOwnPattern) {
    if (qEnvironmentVariableIsSet("TARVEX_TEST_CAMERAS"))
        GTEST_SKIP() << "the environment asks for test cameras";
    Engine engine;
    // Asks the engine anew on each call and filters by device id, so real cameras on the machine
    // do not disturb the comparison.
    const auto testCameras = [&] {
        QStringList out;
        for (const QVariant& d : engine.call("getSources").toMap().value("sources").toList())
            if (d.toMap().value("deviceId").toString().startsWith("test-camera-"))
                out << d.toMap().value("label").toString() + "/" + d.toMap().value("kind").toString();
        return out;
    };
    EXPECT_TRUE(testCameras().isEmpty()) << "a user's engine lists no test camera";
    engine.call("initialize", QVariantMap{{"options", QVariantMap{{"testCameras", 2}}}});
    EXPECT_EQ(testCameras(), QStringList({"Test camera 1/videoinput", "Test camera 2/videoinput"}));

    // The camera is named through the "optional" list. The second of the two is chosen because the
    // first would not show that the name was followed.
    const QVariantMap video{{"width", QVariantMap{{"ideal", 320}}},
                            {"height", QVariantMap{{"ideal", 240}}},
                            {"optional", QVariantList{QVariantMap{{"sourceId", "test-camera-2"}}}}};
    const QVariantMap stream =
        engine
            .call("getUserMedia",
                  QVariantMap{{"constraints", QVariantMap{{"audio", false}, {"video", video}}}})
            .toMap();
    ASSERT_EQ(stream.value("videoTracks").toList().size(), 1);
    const qint64 texture = engine.call("createVideoRenderer").toMap().value("textureId").toLongLong();
    engine.call(
        "videoRendererSetSrcObject",
        QVariantMap{{"textureId", texture}, {"streamId", stream.value("streamId")}, {"ownerTag", "local"}});
    ASSERT_TRUE(waitUntil([&] { return !VideoFrames::instance().latest(texture).isNull(); }));
    const QImage frame = VideoFrames::instance().latest(texture);
    EXPECT_EQ(frame.size(), QSize(320, 240));
    // The middle of a 320x240 frame. The limits leave room for losses in colour conversion: pure
    // blue (0, 0, 255) passes, and so does a slightly shifted blue.
    const QColor centre = frame.pixelColor(160, 120);
    EXPECT_TRUE(centre.blue() > 200 && centre.red() < 50 && centre.green() < 50)
        << centre.name().toStdString();
    engine.call("videoRendererDispose", QVariantMap{{"textureId", texture}});

    // A later count replaces the earlier one.
    engine.call("initialize", QVariantMap{{"options", QVariantMap{{"testCameras", 1}}}});
    EXPECT_EQ(testCameras(), QStringList({"Test camera 1/videoinput"}));
}
