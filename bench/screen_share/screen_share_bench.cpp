// A window of a private X server shared at 1920 x 1080, 30 frames per second, from one leg to
// another on this process's media engine over 127.0.0.1:
// - glass to glass: a 16-bit time stamp is painted into the window as black and white blocks and
//   read back from the viewer's newest frame; the delay is from the paint to the first frame that
//   shows it;
// - CPU: the process's CPU time while the window changes every frame (both legs run here, so it
//   bounds the sharer's share from above), beside the same window shared by a plain pipeline in
//   the same run (ximagesrc, VP8, SRTP over UDP on 127.0.0.1 to its own receiver and decoder, in a
//   child process; see plain_media.h) while the same painting goes on, and as a ratio to it.
//
//   screen_share_bench [--seconds N] [--samples N]

#include "plain_media.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "await_task.h"
#include "free_udp_port.h"
#include "binding/media_device_native.h"
#include "binding/video/rtc_video_renderer.h"
#include "app/detached_task.h"
#include "app/media/screen_share/screen_share_service.h"
#include "share_test_env.h"
#include "tarvex/media/video_frames.h"
#include "wait_for.h"

namespace {

using namespace tarvex;
using namespace tarvex::testing;

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Paints a new picture into the window every frame for `seconds`; `plain` (when given) is counted
// too. Returns the CPU share of one core of this process and `plain` together.
template <class Paint>
double paintedCpu(int seconds, int fps, Paint paint, const tarvex::bench::PlainProcess* plain) {
    const double before = cpuSeconds() + (plain ? plain->cpuSeconds() : 0);
    QElapsedTimer run;
    run.start();
    unsigned frame = 0;
    while (run.elapsed() < seconds * 1000) {
        paint(++frame * 2654435761u);
        waitUntil([] { return false; }, 1000 / fps);  // one frame's time, not a wait for an event
    }
    return (cpuSeconds() + (plain ? plain->cpuSeconds() : 0) - before) / (run.elapsed() / 1000.0);
}

int argument(const QStringList& args, const QString& name, int fallback) {
    const int at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args[at + 1].toInt() : fallback;
}

}  // namespace

int main(int argc, char** argv) {
    if (const auto plain = tarvex::bench::runPlainChildIfAsked(argc, argv)) return *plain;
    QCoreApplication app(argc, argv);
    const int seconds = argument(app.arguments(), QStringLiteral("--seconds"), 10);
    const int samples = argument(app.arguments(), QStringLiteral("--samples"), 20);
    constexpr int kWidth = 1920, kHeight = 1080, kFps = 30;
    ShareDisplay x(kWidth, kHeight);
    if (!x.ready()) {
        std::fprintf(stderr, "no X server (Xvfb) could be started\n");
        return 1;
    }
    startShareEngine();
    const unsigned long window =
        x.window(static_cast<unsigned long>(QCoreApplication::applicationPid()), kWidth, kHeight);

    ScreenShareService sharer(QVariantMap{});
    ScreenShareService viewer(QVariantMap{});
    sharer.log = viewer.log = [](const QString&) {};
    sharer.onIceCandidate = [&](const LegCandidate& c) {
        startDetached(viewer.handleIceCandidate(c.candidate, c.sdpMid, c.sdpMLineIndex),
                      QStringLiteral("ice "));
    };
    viewer.onIceCandidate = [&](const LegCandidate& c) {
        startDetached(sharer.handleIceCandidate(c.candidate, c.sdpMid, c.sdpMLineIndex),
                      QStringLiteral("ice "));
    };
    const QString source = QStringLiteral("window:%1").arg(window);
    const QVariantMap constraints{
        {"video",
         QVariantMap{{"deviceId", QVariantMap{{"exact", source}}},
                     {"mandatory",
                      QVariantMap{{"frameRate", double(kFps)}, {"width", kWidth}, {"height", kHeight}}}}},
        {"audio", false}};
    const auto stream = awaitTask(media::MediaDeviceNative::instance().getDisplayMedia(constraints));
    const QString offer =
        awaitTask(sharer.createOfferFromStream(stream, kWidth, kHeight, kFps, ScreenContentProfile::motion));
    const QString answer = awaitTask(viewer.handleOffer(offer));
    awaitTask(sharer.handleAnswer(answer));
    if (!waitUntil([&] { return viewer.remoteRenderer() && viewer.remoteRenderer()->value()->width > 0; },
                   30000)) {
        std::fprintf(stderr, "no video reached the viewer\n");
        return 1;
    }
    const qint64 texture = *viewer.remoteRenderer()->textureId();

    // Glass to glass.
    QElapsedTimer clock;
    clock.start();
    std::vector<double> delays;
    for (int i = 0; i < samples; ++i) {
        const unsigned value = unsigned((clock.elapsed() + 1) & 0xFFFF);
        const qint64 painted = clock.nsecsElapsed();
        x.paintBits(window, value, kWidth, kHeight);
        if (!waitUntil(
                [&] {
                    const QImage frame = media::VideoFrames::instance().latest(texture);
                    return !frame.isNull() && readBits(frame) == value;
                },
                5000))
            continue;
        delays.push_back(double(clock.nsecsElapsed() - painted) / 1e6);
        waitUntil([] { return false; }, 100);  // spacing between samples, not a wait for an event
    }
    std::sort(delays.begin(), delays.end());

    // CPU while the window changes every frame.
    const auto paint = [&](unsigned value) { x.paintBits(window, value, kWidth, kHeight); };
    const double cpu = paintedCpu(seconds, kFps, paint, nullptr);
    awaitTask(sharer.close());
    awaitTask(viewer.close());
    awaitTask(stream->dispose());

    double plainCpu = -1;
    {
        bench::PlainProcess plain({QStringLiteral("--plain-video"), QString::number(window),
                                   QString::number(kWidth), QString::number(kHeight), QString::number(kFps),
                                   QString::number(freeUdpPort())});
        if (plain.waitDecoding() >= 0) plainCpu = paintedCpu(seconds, kFps, paint, &plain);
    }

    if (delays.empty()) {
        std::printf("glass to glass: no stamped frame was seen\n");
    } else {
        std::printf("glass to glass at %dx%d@%d: median %.1f ms, min %.1f ms, max %.1f ms over %zu samples\n",
                    kWidth, kHeight, kFps, delays[delays.size() / 2], delays.front(), delays.back(),
                    delays.size());
    }
    std::printf("CPU of sharer and viewer together at %dx%d@%d: %.0f %% of one core over %d s\n", kWidth,
                kHeight, kFps, cpu * 100, seconds);
    if (plainCpu < 0)
        std::printf("plain pipeline: no frame was decoded\n");
    else
        std::printf("plain pipeline, sender and receiver together: %.0f %% of one core; ratio %.2f\n",
                    plainCpu * 100, cpu / plainCpu);
    return 0;
}
