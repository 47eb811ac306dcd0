// The application's video view paints a 30 fps picture 30 times a second, as a user watching a
// camera or a shared screen sees it: the engine's own preview of a camera (its test pattern) and a
// remote video track over loopback (the path of a watched share). The engine publishes frames on
// its own threads, which run no Qt event loop; the view must still hear of every frame it can paint.

#include "binding/video/rtc_video_renderer.h"
#include "binding/video/rtc_video_view.h"
#include "loopback_pair.h"
#include "media/media_extension.h"
#include "tarvex/media/video_frames.h"

#include "await_task.h"

#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

using namespace tarvex::media;
using tarvex::media::testing::EngineEndpoint;
using tarvex::media::testing::LoopbackPair;
using tarvex::media::testing::waitFor;
using tarvex::testing::awaitTask;

namespace {

constexpr int kFrameRate = 30;

void runEventLoopFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Camera {
    QString streamId;
    QString trackId;
};

// A 30 fps test-pattern camera of `side`.
Camera startCamera(EngineEndpoint& side) {
    const QVariantMap media =
        side.call(
                "getUserMedia",
                QVariantMap{
                    {"constraints",
                     QVariantMap{{"audio", false},
                                 {"video", QVariantMap{{"width", QVariantMap{{"ideal", 320}}},
                                                       {"height", QVariantMap{{"ideal", 240}}},
                                                       {"frameRate", QVariantMap{{"ideal", kFrameRate}}}}}}}})
            .toMap();
    const QVariantList tracks = media.value("videoTracks").toList();
    EXPECT_EQ(tracks.size(), 1);
    return {media.value("streamId").toString(), tracks.value(0).toMap().value("id").toString()};
}

// Paints per second of the application's view of `stream`, over a few seconds once it shows frames.
double paintRate(EngineEndpoint& side, const RendererStream& stream) {
    RTCVideoRenderer renderer(side.invoker(), side.channels());
    awaitTask(renderer.initialize());
    renderer.setSrcObject(stream);
    RTCVideoView view(&renderer, VideoObjectFit::Contain, false);
    view.resize(320, 240);
    view.show();
    const qint64 texture = *renderer.textureId();
    EXPECT_TRUE(waitFor([&] { return !VideoFrames::instance().latest(texture).isNull(); }, 30000));
    runEventLoopFor(500);  // past the first frames' size and first-frame notices

    // The frames are painted on the view's picture surface.
    const qint64 painted = view.paintedFrames();
    QElapsedTimer clock;
    clock.start();
    runEventLoopFor(3000);
    const double rate = (view.paintedFrames() - painted) * 1000.0 / double(clock.elapsed());

    renderer.setSrcObject(std::nullopt);
    awaitTask(renderer.dispose());
    return rate;
}

}  // namespace

TEST(VideoPaintRate, CameraPreviewIsPaintedAtItsFrameRate) {
    installMediaExtension();
    EngineEndpoint side;
    const Camera camera = startCamera(side);
    EXPECT_NEAR(paintRate(side, RendererStream{camera.streamId, "local"}), kFrameRate, kFrameRate * 0.1);
}

TEST(VideoPaintRate, RemoteVideoIsPaintedAtItsFrameRate) {
    installMediaExtension();
    LoopbackPair pair;
    const Camera camera = startCamera(pair.offerer());
    const QVariantMap stream = pair.sendTrack(camera.trackId, camera.streamId);
    ASSERT_FALSE(stream.isEmpty());
    const RendererStream remote{stream.value("streamId").toString(), stream.value("ownerTag").toString()};
    EXPECT_NEAR(paintRate(pair.answerer(), remote), kFrameRate, kFrameRate * 0.1);
}
