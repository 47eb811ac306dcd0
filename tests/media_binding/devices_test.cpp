/*
 * Runs the media-device and desktop-capture bindings against a scripted engine and checks both
 * directions: the argument map a call sends, and the objects or errors built from the reply. A
 * test that needs the engine creates it first, scripts a reply by method name, and only then runs
 * the task through awaitTask. Desktop sources also change through events posted on the global
 * channel, which update the same objects a listing handed out. The capturer is reached through
 * instance(), so the steps of its test build on one source table and depend on their order.
 */
#include "binding/desktop_capturer_native.h"
#include "binding/engine_error.h"
#include "binding/helper.h"
#include "binding/media_device_native.h"
#include "binding/navigator_native.h"
#include "binding/rtc_factory_native.h"
#include "scripted_engine.h"

#include <gtest/gtest.h>

using namespace tarvex::media;
using tarvex::media::testing::failureOf;
using tarvex::media::testing::ScriptedEngine;
using tarvex::testing::awaitTask;

namespace {

// Leaves the pid key out entirely when none is given, which is how the listing test reaches the
// default pid of 0. The map also serves as an event body once an "event" key is inserted.
QVariantMap source(const char* id, const char* name, const char* type,
                   std::optional<qint64> pid = std::nullopt) {
    QVariantMap m{{"id", id},
                  {"name", name},
                  {"type", type},
                  {"thumbnailSize", QVariantMap{{"width", 150}, {"height", 150}}}};
    if (pid) m.insert("pid", *pid);
    return m;
}

}  // namespace

TEST(MediaDevices, CaptureReadsLocalStreamsAndFailures) {
    ScriptedEngine engine;
    auto& devices = navigator().mediaDevices();
    const QVariantMap constraints{{"audio", QVariantMap{{"echoCancellation", true}}}, {"video", false}};
    engine.answer("getUserMedia",
                  QVariantMap{{"streamId", "s1"},
                              {"audioTracks",
                               QVariantList{QVariantMap{
                                   {"id", "a1"}, {"label", "mic"}, {"kind", "audio"}, {"enabled", true}}}}});
    auto stream = awaitTask(devices.getUserMedia(constraints));
    EXPECT_EQ(engine.lastArguments(), (QVariantMap{{"constraints", constraints}}));
    // The reply names no owner, so "local" is supplied by the binding for the stream and its
    // tracks. The reply has no videoTracks key either, and user capture reads that as an empty
    // list.
    EXPECT_EQ(stream->ownerTag(), QStringLiteral("local"));
    EXPECT_EQ(stream->audioTracks().size(), 1);
    EXPECT_EQ(stream->audioTracks()[0]->peerConnectionId(), QStringLiteral("local"));
    EXPECT_TRUE(stream->videoTracks().isEmpty());

    // A display capture must name both track lists.
    engine.answer("getDisplayMedia", QVariantMap{{"streamId", "s2"}, {"videoTracks", QVariantList{}}});
    // The presence of the key counts, not its content: the empty videoTracks list is accepted, and
    // the absent audioTracks makes the reply malformed.
    EXPECT_THROW(awaitTask(devices.getDisplayMedia({})), MalformedEngineValue);

    struct Case {
        const char* method;
        std::function<QCoro::Task<void>()> run;
        std::optional<QString> failMessage;  // none: answer null
        const char* expected;
    };
    // A null reply and an engine failure give two different texts. The label in the text need not
    // equal the engine method: updateDesktopSources reports itself as updateSources.
    const Case kCases[] = {
        {"getUserMedia", [&]() -> QCoro::Task<void> { co_await devices.getUserMedia({}); }, std::nullopt,
         "getUserMedia return null, something wrong"},
        {"getDisplayMedia", [&]() -> QCoro::Task<void> { co_await devices.getDisplayMedia({}); },
         std::nullopt, "getDisplayMedia return null, something wrong"},
        {"getUserMedia", [&]() -> QCoro::Task<void> { co_await devices.getUserMedia({}); },
         QStringLiteral("denied"), "Unable to getUserMedia: denied"},
        {"getSources", [&]() -> QCoro::Task<void> { co_await devices.enumerateDevices(); },
         QStringLiteral("busy"), "Unable to getSources: busy"},
        {"getDesktopSources",
         []() -> QCoro::Task<void> { co_await DesktopCapturerNative::instance().getSources(); }, std::nullopt,
         "getDesktopSources return null, something wrong"},
        {"updateDesktopSources",
         []() -> QCoro::Task<void> { co_await DesktopCapturerNative::instance().updateSources(); },
         std::nullopt, "updateSources return null, something wrong"},
    };
    // One engine serves the whole table, so the later getUserMedia failure has to take the place
    // of the null reply scripted for the first case.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.expected);
        if (c.failMessage)
            engine.fail(c.method, c.failMessage);
        else
            engine.answer(c.method, QVariant());
        // QCoro tasks start running as soon as they are called, so the reply must be scripted
        // before c.run().
        EXPECT_EQ(failureOf(c.run()), QString::fromLatin1(c.expected));
    }
}

TEST(MediaDevices, EnumerateDevicesAndSelectOutput) {
    ScriptedEngine engine;
    engine.answer(
        "getSources",
        QVariantMap{{"sources", QVariantList{QVariantMap{{"deviceId", "cam0"},
                                                         {"kind", "videoinput"},
                                                         {"label", "Cam"},
                                                         {"groupId", "g"}},
                                             QVariantMap{{"deviceId", "x"}, {"label", "no kind"}}}}});
    const auto list = awaitTask(MediaDeviceNative::instance().enumerateDevices());
    // A device without a kind stays in the list with an empty optional; it is neither dropped nor
    // given a made-up kind.
    EXPECT_EQ(list, (QList<MediaDeviceInfo>{{"cam0", QStringLiteral("videoinput"), "Cam"},
                                            {"x", std::nullopt, "no kind"}}));
    EXPECT_EQ(engine.lastArguments(), QVariantMap{});
    awaitTask(Helper::selectAudioOutput("spk1"));
    EXPECT_EQ(engine.calls().back().method, QStringLiteral("selectAudioOutput"));
    EXPECT_EQ(engine.lastArguments(), (QVariantMap{{"deviceId", "spk1"}}));
}

TEST(DesktopCapturer, ListingReadsSourcesAndEventsKeepThemCurrent) {
    ScriptedEngine engine;
    auto& capturer = DesktopCapturerNative::instance();
    engine.answer("getDesktopSources",
                  QVariantMap{{"sources", QVariantList{source("screen:0", "Screen 1", "screen"),
                                                       source("win:1", "Editor", "window", 4242),
                                                       source("win:2", "Player", "monitor")}}});
    const auto listed = awaitTask(capturer.getSources());
    // Calling getSources() without arguments asks for both source types.
    EXPECT_EQ(engine.lastArguments(), (QVariantMap{{"types", QVariantList{"screen", "window"}}}));
    ASSERT_EQ(listed.size(), 3);
    EXPECT_EQ(listed[0]->type(), DesktopSourceType::Screen);
    EXPECT_EQ(listed[0]->pid(), 0);
    EXPECT_EQ(listed[1]->type(), DesktopSourceType::Window);
    EXPECT_EQ(listed[1]->pid(), 4242);
    // "monitor" is neither of the two requested type names, and it reads as Screen instead of
    // failing the listing.
    EXPECT_EQ(listed[2]->type(), DesktopSourceType::Screen);

    const QString channel = kGlobalEventChannelName;
    engine.post(channel,
                {{"event", "desktopSourceNameChanged"}, {"id", "win:1"}, {"name", "Editor - notes"}});
    // The event finds the source by id and changes the shared object, so the pointer from the
    // earlier listing shows the new name.
    EXPECT_EQ(listed[1]->name(), QStringLiteral("Editor - notes"));

    QVariantMap again = source("win:1", "Other", "window");
    again.insert("event", "desktopSourceAdded");
    engine.post(channel, again);
    // Adding an id that is already known keeps the existing object and its current name; "Other"
    // is discarded. The pointer comparison shows that the entry was not rebuilt.
    EXPECT_EQ(capturer.sources()[1], listed[1]);
    EXPECT_EQ(capturer.sources()[1]->name(), QStringLiteral("Editor - notes"));

    engine.post(
        channel,
        {{"event", "desktopSourceThumbnailChanged"}, {"id", "win:1"}, {"thumbnail", QByteArray("png")}});
    EXPECT_EQ(listed[1]->thumbnail(), std::optional(QByteArray("png")));
    engine.post(channel, {{"event", "desktopSourceThumbnailChanged"}, {"id", "win:1"}});
    // A thumbnail event without image data clears the stored thumbnail instead of leaving the old
    // one in place.
    EXPECT_FALSE(listed[1]->thumbnail().has_value());

    // An unknown id is ignored, so the count stays at 3 until screen:0 is removed.
    engine.post(channel, {{"event", "desktopSourceRemoved"}, {"id", "nope"}});
    EXPECT_EQ(capturer.sources().size(), 3);
    engine.post(channel, {{"event", "desktopSourceRemoved"}, {"id", "screen:0"}});
    EXPECT_EQ(capturer.sources().size(), 2);

    QVariantMap added = source("win:3", "Chat", "window", 7);
    added.insert("event", "desktopSourceAdded");
    engine.post(channel, added);
    ASSERT_EQ(capturer.sources().size(), 3);
    // Two sources were left, so win:3 makes three and goes to the end, with its pid read from the
    // event as it is from a listing.
    EXPECT_EQ(capturer.sources().back()->pid(), 7);

    engine.answer("updateDesktopSources", QVariantMap{{"result", true}});
    EXPECT_TRUE(awaitTask(capturer.updateSources()));

    // A failed listing leaves the table empty.
    engine.fail("getDesktopSources", QStringLiteral("x"));
    // Three sources are held before this call, so the check below shows that old entries go even
    // when no new ones arrive.
    EXPECT_THROW(awaitTask(capturer.getSources()), EngineFailure);
    EXPECT_TRUE(capturer.sources().isEmpty());
}

TEST(DesktopCapturer, PortalSourceIds) {
    EXPECT_TRUE(DesktopCaptureSupport::isPortalSourceId("wayland-portal:12"));
    EXPECT_FALSE(DesktopCaptureSupport::isPortalSourceId("screen:0"));
}
