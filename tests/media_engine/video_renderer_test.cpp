// Video renderers: the engine's renderer sink fed by a test source, the frame registry's notices,
// the application's renderer over a scripted engine, and the view's box and painting.

#include "binding/video/rtc_video_renderer.h"
#include "binding/video/rtc_video_view.h"
#include "media/video_renderer_sink.h"
#include "tarvex/media/engine_channels.h"
#include "tarvex/media/video_frames.h"

#include "await_task.h"
#include "wait_for.h"

#include <gst/gst.h>
#include <gtest/gtest.h>
#include <qcoro/qcorosignal.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QWidget>
#include <QThread>
#include <QTimer>

#include <mutex>
#include <thread>

using namespace tarvex::media;
using tarvex::testing::awaitTask;
using tarvex::testing::waitUntil;

TEST(VideoRendererSink, ReportsFirstFrameAndSizeAndPublishesFrames) {
    // The registry is shared by the whole process, so each test works on its own id and releases
    // it at the end.
    const qint64 texture = VideoFrames::instance().allocate();
    std::mutex mutex;
    std::vector<QVariantMap> events;
    // The callback runs while the pipeline plays, on a streaming thread rather than the one
    // waiting at the bus, so the list is filled and read under the mutex.
    VideoRendererSink sink(texture, [&](const QVariantMap& e) {
        std::lock_guard lock(mutex);
        events.push_back(e);
    });
    GstElement* pipeline = gst_pipeline_new(nullptr);
    GstElement* src = gst_element_factory_make("videotestsrc", nullptr);
    GstElement* caps = gst_element_factory_make("capsfilter", nullptr);
    GstCaps* c = gst_caps_from_string("video/x-raw,width=320,height=180,format=I420");
    g_object_set(caps, "caps", c, nullptr);
    // The capsfilter's property holds its own reference to the caps, so the local one is given up
    // here.
    gst_caps_unref(c);
    // Five buffers and then end of stream: without a limit the source would run on and the wait on
    // the bus would time out.
    g_object_set(src, "num-buffers", 5, nullptr);
    GstElement* bin = sink.makeBin();
    gst_bin_add_many(GST_BIN(pipeline), src, caps, bin, nullptr);
    gst_element_link_many(src, caps, bin, nullptr);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    // A wait that runs out returns null, and an error message ends it early, so a broken pipeline
    // cannot hang the test.
    GstMessage* msg =
        gst_bus_timed_pop_filtered(bus, 10 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(GST_MESSAGE_TYPE(msg), GST_MESSAGE_EOS);
    gst_message_unref(msg);
    gst_object_unref(bus);
    // Back to NULL before the last reference goes: GStreamer requires it of an element being
    // freed, and it stops the streaming threads that call into the sink.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);

    // Only a lower bound, so the test does not depend on how many of the five buffers get
    // rendered.
    EXPECT_GE(sink.framesRendered(), 1u);
    const QImage frame = VideoFrames::instance().latest(texture);
    EXPECT_EQ(frame.size(), QSize(320, 180));
    std::lock_guard lock(mutex);
    QStringList names;
    for (const auto& e : events) names << e.value("event").toString();
    // Comparing the whole list fixes the order, size before first frame, and shows that five
    // frames of one size report each event once.
    EXPECT_EQ(names, (QStringList{"didTextureChangeVideoSize", "didFirstFrameRendered"}));
    EXPECT_EQ(events[0].value("width").toDouble(), 320.0);
    EXPECT_EQ(events[0].value("height").toDouble(), 180.0);
    VideoFrames::instance().release(texture);
}

TEST(VideoFrames, NoticesReachTheApplicationThreadOnceWithTheNewestFrame) {
    // Made and fed on a thread without a Qt event loop, as the engine's threads make and feed it.
    qint64 texture = 0;
    // Joined at once, so the id is written before this thread reads it.
    std::thread([&] { texture = VideoFrames::instance().allocate(); }).join();
    std::vector<QThread*> noticeThreads;
    QObject receiver;
    // With a direct connection the lambda runs on whatever thread emits the signal, which is what
    // it records. The default connection would queue the call to the receiver's thread and so hide
    // an emission from the wrong one.
    QObject::connect(
        &VideoFrames::instance(), &VideoFrames::frameArrived, &receiver,
        [&](qint64 id) {
            if (id == texture) noticeThreads.push_back(QThread::currentThread());
        },
        Qt::DirectConnection);
    // The publishing thread has finished before events are processed, so the whole batch arrives
    // while this thread cannot take a notice. That makes the number of notices exact rather than a
    // matter of timing.
    const auto publishShades = [texture](int count) {
        std::thread([=] {
            for (int shade = 0; shade < count; ++shade) {
                QImage frame(1, 1, QImage::Format_RGB32);
                frame.setPixel(0, 0, qRgb(shade, 0, 0));
                VideoFrames::instance().publish(texture, frame);
            }
        }).join();
        QCoreApplication::processEvents();  // delivers whatever was posted
    };

    // A hundred frames while the application's thread was busy: one notice, the last frame shown.
    publishShades(100);
    // One comparison checks both the count, a single notice, and the thread it came on.
    ASSERT_EQ(noticeThreads, std::vector<QThread*>{QCoreApplication::instance()->thread()});
    // Shades run from 0 to 99, so a red of 99 can only be the last frame.
    EXPECT_EQ(qRed(VideoFrames::instance().latest(texture).pixel(0, 0)), 99);
    // A frame after the notice was delivered sends the next one.
    publishShades(1);
    EXPECT_EQ(noticeThreads.size(), 2u);
    // A released texture takes no frames and sends no notices.
    VideoFrames::instance().release(texture);
    publishShades(1);
    EXPECT_EQ(noticeThreads.size(), 2u);
    EXPECT_TRUE(VideoFrames::instance().latest(texture).isNull());
}

namespace {

// A scripted engine: records calls, answers from a function, and can hold the next answer back.
struct ScriptedEngine {
    EngineChannels channels;
    QStringList calls;
    QList<QVariantMap> arguments;
    // By default only creation has an answer, texture 7, which is the channel that post() writes
    // to; other methods get an invalid QVariant. Tests replace the function midway to make later
    // calls fail.
    std::function<QVariant(const QString&)> answer = [](const QString& m) -> QVariant {
        if (m == "createVideoRenderer") return QVariantMap{{"textureId", 7}};
        return {};
    };
    bool holdCreate = false;
    QTimer gate;  // the held answer goes when it fires

    // The lambda uses this object through its pointer, so the engine must outlive the renderer.
    // The tests declare it first, which destroys it last.
    RTCVideoRenderer::Invoke invoke() {
        // Arguments are taken by value so that they live in the coroutine's frame across the wait.
        // The captured pointer does not: it stays in the closure, which must therefore outlive a
        // call held at the gate.
        return [this](QString method, QVariant args) -> QCoro::Task<QVariant> {
            // Noted before any wait or failure, so held and failing calls are counted too.
            calls << method;
            arguments << args.toMap();
            if (method == "createVideoRenderer" && holdCreate) {
                co_await qCoro(&gate, &QTimer::timeout);
            }
            const QVariant a = answer(method);
            // The text "fail" stands for an engine error. A map converts to an empty string, so
            // ordinary answers pass.
            if (a.toString() == "fail") throw EngineFailure("Error", QStringLiteral("engine said no"));
            co_return a;
        };
    }
    void post(const QVariantMap& e) { channels.postEvent("MediaEngine/Texture7", e); }
};

// A QCoro task starts running when called, so this gets as far as the first real wait before
// returning. The flag is set only once initialize() has completed, and both pointers must stay
// valid until then.
QCoro::Task<void> initializeAndNote(RTCVideoRenderer* renderer, bool* done) {
    co_await renderer->initialize();
    *done = true;
}

}  // namespace

TEST(RTCVideoRenderer, InitialisesOnceForConcurrentCallers) {
    ScriptedEngine engine;
    engine.holdCreate = true;
    RTCVideoRenderer renderer(engine.invoke(), engine.channels);
    bool firstDone = false, secondDone = false;
    auto first = initializeAndNote(&renderer, &firstDone);
    // Started while the first call is still held at the gate, so the renderer has no texture yet
    // and must join the creation under way.
    auto second = initializeAndNote(&renderer, &secondDone);
    EXPECT_FALSE(secondDone);
    engine.gate.setSingleShot(true);
    // Even a zero timeout fires only from the event loop, so nothing completes before the wait
    // below.
    engine.gate.start(0);
    ASSERT_TRUE(waitUntil([&] { return firstDone && secondDone; }));
    EXPECT_EQ(engine.calls, QStringList{"createVideoRenderer"});
    EXPECT_EQ(renderer.textureId(), 7);
}

TEST(RTCVideoRenderer, BindingChecksAndValueUpdates) {
    ScriptedEngine engine;
    RTCVideoRenderer renderer(engine.invoke(), engine.channels);
    try {
        renderer.setSrcObject(RendererStream{"s1", "local"});
        // Reached only if setSrcObject did not throw.
        ADD_FAILURE();
    } catch (const RendererError& e) {
        EXPECT_EQ(e.text(), "Call initialize before setting the stream");
    }
    awaitTask(renderer.initialize());
    int notes = 0;
    QObject::connect(&renderer, &RTCVideoRenderer::valueChanged, [&] { ++notes; });

    engine.post({{"event", "didTextureChangeVideoSize"}, {"width", 1280}, {"height", 720}});
    ASSERT_TRUE(waitUntil([&] { return notes == 1; }));
    // 1280 by 720 gives about 1.78; after the quarter turn below the same size counts as 720 by
    // 1280, or 0.5625.
    EXPECT_DOUBLE_EQ(renderer.value()->aspectRatio(), 1280.0 / 720.0);
    engine.post({{"event", "didTextureChangeRotation"}, {"rotation", 90}});
    engine.post({{"event", "didFirstFrameRendered"}});
    // Rotation and first frame each add one notification to the one for the size.
    ASSERT_TRUE(waitUntil([&] { return notes == 3; }));
    EXPECT_DOUBLE_EQ(renderer.value()->aspectRatio(), 720.0 / 1280.0);

    renderer.setSrcObject(RendererStream{"s1", "video-12D3KooWpeer"});
    ASSERT_TRUE(waitUntil([&] { return notes == 4; }));
    EXPECT_EQ(engine.arguments.last(),
              (QVariantMap{{"textureId", 7}, {"streamId", "s1"}, {"ownerTag", "video-12D3KooWpeer"}}));
    // Binding a stream keeps the size already reported; only unbinding, below, resets the value.
    EXPECT_EQ(renderer.value()->width, 1280.0);

    // Unbinding is still a call to the engine, with empty texts for the stream and its owner.
    renderer.setSrcObject(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return notes == 5; }));
    EXPECT_EQ(engine.arguments.last(), (QVariantMap{{"textureId", 7}, {"streamId", ""}, {"ownerTag", ""}}));
    EXPECT_EQ(renderer.value(), RTCVideoRenderer::emptyValue());

    // A failing binding is only logged and leaves the value.
    engine.answer = [](const QString&) -> QVariant { return QStringLiteral("fail"); };
    renderer.setSrcObject(RendererStream{"s2", "local"});
    // The calls so far are one creation, two bindings and this failing one. Processing events
    // afterwards gives a stray notification the chance to show up before the count is checked.
    ASSERT_TRUE(waitUntil([&] { return engine.calls.size() == 4; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(notes, 5);
}

TEST(RTCVideoRenderer, DisposeOnceAndIgnoreLaterEvents) {
    ScriptedEngine engine;
    RTCVideoRenderer renderer(engine.invoke(), engine.channels);
    awaitTask(renderer.initialize());
    awaitTask(renderer.dispose());
    // The second dispose must complete quietly without reaching the engine again.
    awaitTask(renderer.dispose());
    EXPECT_EQ(engine.calls.count("videoRendererDispose"), 1);
    EXPECT_TRUE(renderer.disposed());
    EXPECT_FALSE(renderer.textureId());
    engine.post({{"event", "didTextureChangeVideoSize"}, {"width", 640}, {"height", 480}});
    QCoreApplication::processEvents();
    EXPECT_EQ(renderer.value(), RTCVideoRenderer::emptyValue());
    try {
        // The texture id is empty here as well, yet the error names the disposal and not the
        // missing initialize.
        renderer.setSrcObject(std::nullopt);
        ADD_FAILURE();
    } catch (const RendererError& e) {
        EXPECT_EQ(e.text(), "Can't set srcObject: The RTCVideoRenderer is disposed");
    }
}

TEST(RTCVideoRenderer, FailedDisposeKeepsTheRendererAlive) {
    ScriptedEngine engine;
    RTCVideoRenderer renderer(engine.invoke(), engine.channels);
    awaitTask(renderer.initialize());
    // Swapped only after initialize(), so creation succeeds and the dispose call is the one that
    // fails.
    engine.answer = [](const QString&) -> QVariant { return QStringLiteral("fail"); };
    try {
        awaitTask(renderer.dispose());
        ADD_FAILURE();
    } catch (const RendererError& e) {
        EXPECT_EQ(e.text(), "Failed to RTCVideoRenderer::dispose: engine said no");
    }
    // The state changes only when the engine agrees: after a failure the renderer still holds
    // texture 7.
    EXPECT_FALSE(renderer.disposed());
    EXPECT_EQ(renderer.textureId(), 7);
}

TEST(RTCVideoView, VideoBoxFollowsFitAndAspect) {
    struct Case {
        double aspect;
        VideoObjectFit fit;
        QRectF box;
    };
    // The view of 200 by 156.25 has an aspect of 1.28. Containing 16:9 uses the full width: 200 /
    // (16/9) = 112.5 high, leaving (156.25 - 112.5) / 2 = 21.875 above. Covering uses the full
    // height instead: 277.7778 wide, so x is (200 - 277.7778) / 2 = -38.8889.
    const Case kCases[] = {
        {16.0 / 9.0, VideoObjectFit::Contain, QRectF(0, 21.875, 200, 112.5)},
        {16.0 / 9.0, VideoObjectFit::Cover, QRectF(-38.8889, 0, 277.7778, 156.25)},
        {0.5, VideoObjectFit::Cover, QRectF(0, -121.875, 200, 400)},
        {1.0, VideoObjectFit::Contain, QRectF(21.875, 0, 156.25, 156.25)},
    };
    for (const auto& c : kCases) {
        const QRectF box = RTCVideoView::videoBox(QSizeF(200, 156.25), c.aspect, c.fit);
        EXPECT_NEAR(box.x(), c.box.x(), 1e-3);
        EXPECT_NEAR(box.y(), c.box.y(), 1e-3);
        EXPECT_NEAR(box.width(), c.box.width(), 1e-3);
        EXPECT_NEAR(box.height(), c.box.height(), 1e-3);
    }
}

TEST(RTCVideoView, PaintsTheNewestFrameMirroredWhenAsked) {
    ScriptedEngine engine;
    const qint64 texture = VideoFrames::instance().allocate();
    // The engine hands out a real registry id, so the view finds the frames published under it.
    engine.answer = [texture](const QString& m) -> QVariant {
        if (m == "createVideoRenderer") return QVariantMap{{"textureId", texture}};
        return {};
    };
    RTCVideoRenderer renderer(engine.invoke(), engine.channels);
    awaitTask(renderer.initialize());
    renderer.setSrcObject(RendererStream{"s", "local"});
    // post() is tied to texture 7, so the channel name is built from the allocated id.
    engine.channels.postEvent("MediaEngine/Texture" + QString::number(texture),
                              {{"event", "didTextureChangeVideoSize"}, {"width", 2}, {"height", 1}});
    ASSERT_TRUE(waitUntil([&] { return renderer.value()->width == 2; }));
    QImage frame(2, 1, QImage::Format_RGB32);
    frame.setPixel(0, 0, qRgb(255, 0, 0));
    frame.setPixel(1, 0, qRgb(0, 0, 255));
    VideoFrames::instance().publish(texture, frame);

    for (bool mirror : {false, true}) {
        RTCVideoView view(&renderer, VideoObjectFit::Contain, mirror);
        // The 2:1 picture fills this size exactly, with no letterbox, and each source pixel covers
        // a 100 by 100 half.
        view.resize(200, 100);
        EXPECT_TRUE(view.showsTexture());
        const QImage shot = view.grab().toImage();
        // Sampled near the outer edges, away from the middle where scaling may blend red and blue.
        const QRgb left = shot.pixel(10, 50), right = shot.pixel(190, 50);
        EXPECT_EQ(qRed(left) > 200, !mirror);
        EXPECT_EQ(qBlue(right) > 200, !mirror);
        EXPECT_EQ(qBlue(left) > 200, mirror);
    }
    // Never initialised, so it has no texture to show.
    RTCVideoRenderer unbound(engine.invoke(), engine.channels);
    EXPECT_FALSE(RTCVideoView(&unbound, VideoObjectFit::Cover, false).showsTexture());
    VideoFrames::instance().release(texture);
}

namespace {

// Counts the paints a widget gets.
class WidgetPaints : public QObject {
  public:
    // The filter sits on the watched widget alone: paint events of its children go to the children
    // and are not counted.
    explicit WidgetPaints(QWidget* watched) { watched->installEventFilter(this); }
    int paints = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        // Returning true would swallow the event, and the widget would never paint.
        return false;
    }
};

}  // namespace

// A frame repaints the picture's own rectangle: the window around the view is not painted again
// (the view lies opaque over it), the letterbox keeps what lies under the view, and a view held to
// a few frames a second paints no more often than that however fast frames come.
TEST(RTCVideoView, AFrameRepaintsThePictureAloneAndAHeldViewPaintsAFewTimesASecond) {
    ScriptedEngine engine;
    const qint64 texture = VideoFrames::instance().allocate();
    engine.answer = [texture](const QString& m) -> QVariant {
        if (m == "createVideoRenderer") return QVariantMap{{"textureId", texture}};
        return {};
    };
    RTCVideoRenderer renderer(engine.invoke(), engine.channels);
    awaitTask(renderer.initialize());
    renderer.setSrcObject(RendererStream{"s", "remote"});
    engine.channels.postEvent("MediaEngine/Texture" + QString::number(texture),
                              {{"event", "didTextureChangeVideoSize"}, {"width", 2}, {"height", 1}});
    ASSERT_TRUE(waitUntil([&] { return renderer.value()->width == 2; }));
    const auto frameOf = [](QRgb colour) {
        QImage frame(2, 1, QImage::Format_RGB32);
        frame.fill(colour);
        return frame;
    };

    QWidget window;
    window.resize(300, 300);
    window.setAutoFillBackground(true);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, Qt::green);
    window.setPalette(palette);
    // A child on the stack must be declared after its parent, so that it is destroyed first;
    // otherwise the parent would delete it.
    RTCVideoView view(&renderer, VideoObjectFit::Contain, false, &window);
    view.setGeometry(50, 50, 200, 200);
    // Installed before show() so that the first paint is counted.
    WidgetPaints around(&window);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return around.paints > 0; }));
    EXPECT_EQ(view.surface(), nullptr) << "a surface before any frame";
    VideoFrames::instance().publish(texture, frameOf(qRgb(255, 0, 0)));
    ASSERT_TRUE(waitUntil([&] { return view.paintedFrames() > 0; }));
    ASSERT_TRUE(view.surface());
    EXPECT_EQ(view.surface()->geometry(), QRect(0, 50, 200, 100));  // the 2:1 picture, contained
    // The condition never holds, so this simply runs events for 100 ms and lets late paints settle
    // before the counts are taken.
    waitUntil([] { return false; }, 100);
    const int aroundBefore = around.paints;
    const qint64 paintedBefore = view.paintedFrames();
    // Each frame is waited for before the next is published, since frames arriving together would
    // share one notice and one paint. The last index, 9, is odd, so the picture ends red.
    for (int i = 0; i < 10; ++i) {
        VideoFrames::instance().publish(texture, frameOf(i % 2 ? qRgb(255, 0, 0) : qRgb(0, 0, 255)));
        const qint64 painted = view.paintedFrames();
        waitUntil([&] { return view.paintedFrames() > painted; }, 1000);
    }
    EXPECT_GE(view.paintedFrames(), paintedBefore + 10);
    EXPECT_EQ(around.paints, aroundBefore) << "the window around the video was painted again";
    // Grabbing paints the window itself, so it has to follow the check of the paint count.
    const QImage shot = window.grab().toImage();
    // The picture covers x 50 to 250 and y 100 to 200 of the window. The point (150, 150) is its
    // centre, while (150, 60) lies in the view but above the picture.
    EXPECT_EQ(shot.pixel(150, 150), qRgb(255, 0, 0));         // the last frame
    EXPECT_EQ(shot.pixel(150, 60), QColor(Qt::green).rgb());  // the letterbox shows the window

    // Held to 5 a second: 30 frames over a second are painted at most 5 times (and the first).
    view.setMaxFramesPerSecond(5);
    const qint64 heldFrom = view.paintedFrames();
    QElapsedTimer clock;
    clock.start();
    // Thirty waits of 33 ms take about a second, and the shades climb to 29 * 8 = 232, within a
    // colour channel.
    for (int i = 0; i < 30; ++i) {
        VideoFrames::instance().publish(texture, frameOf(qRgb(0, 0, i * 8)));
        waitUntil([] { return false; }, 33);
    }
    // The limit follows the time really taken, since waits can run long on a busy machine: exactly
    // one second allows 5 + 2 = 7 paints.
    const double seconds = clock.elapsed() / 1000.0;
    EXPECT_LE(view.paintedFrames() - heldFrom, int(5 * seconds) + 2) << "over " << seconds << " s";
    // A view that stopped painting altogether would pass the upper limit, so a lower one is needed
    // too.
    EXPECT_GE(view.paintedFrames() - heldFrom, 2);
    // The newest frame is painted once its time has come.
    EXPECT_TRUE(waitUntil([&] { return qBlue(window.grab().toImage().pixel(150, 150)) == 29 * 8; }, 1000));
    VideoFrames::instance().release(texture);
}
