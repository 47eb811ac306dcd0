// Glass to glass for a 30 fps camera picture (320 x 240 unless asked otherwise) on this machine: each
// frame is stamped at its source with the time it was taken (16 bits of a clock in tenths of a
// millisecond, painted as black and white stripes), and the delay is from that time until the frame
// is shown, for
// - the engine: two engines over ICE on 127.0.0.1 (VP8, DTLS-SRTP, webrtcbin's receiving chain),
//   the renderer and the application's video view painting it, measured at the view's paint;
// - the baseline, in the same run: a plain GStreamer sender and receiver of the same picture
//   (vp8enc, RTP over UDP on 127.0.0.1, a jitter buffer, vp8dec), measured at its sink.
// Each frame counts once, when it is first shown; the figures are medians, and their ratio.
//
//   video_latency_bench [--seconds N] [--width W --height H]

// GLib before Qt: gio names members "signals", a word Qt defines.
#include <gio/gio.h>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include "await_task.h"
#include "frame_stamps.h"
#include "binding/video/rtc_video_renderer.h"
#include "binding/video/rtc_video_view.h"
#include "loopback_pair.h"
#include "media/media_extension.h"
#include "tarvex/media/engine/engine_objects.h"
#include "tarvex/media/engine/local_track.h"
#include "tarvex/media/video_frames.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QImage>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <vector>

namespace {

using namespace tarvex::media;
using tarvex::bench::msSince;
using tarvex::bench::nowStamp;
using tarvex::bench::stampProbe;
using tarvex::media::testing::EngineEndpoint;
using tarvex::media::testing::LoopbackPair;
using tarvex::testing::awaitTask;

constexpr int kFps = 30, kBits = 16;
int frameWidth = 320, frameHeight = 240;  // set once, from the arguments, before any pipeline

// A live 30 fps picture whose frames carry their time of taking; one "src" pad.
GstElement* makeStampedSource() {
    GstElement* bin = gst_bin_new(nullptr);
    GstElement* src = gst_element_factory_make("videotestsrc", nullptr);
    GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
    g_object_set(src, "is-live", TRUE, "pattern", 2 /* black */, nullptr);
    GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", "width", G_TYPE_INT,
                                        frameWidth, "height", G_TYPE_INT, frameHeight, "framerate",
                                        GST_TYPE_FRACTION, kFps, 1, nullptr);
    g_object_set(filter, "caps", caps, nullptr);
    gst_caps_unref(caps);
    gst_bin_add_many(GST_BIN(bin), src, filter, nullptr);
    gst_element_link(src, filter);
    GstPad* out = gst_element_get_static_pad(filter, "src");
    gst_pad_add_probe(out, GST_PAD_PROBE_TYPE_BUFFER, stampProbe, nullptr, nullptr);
    gst_element_add_pad(bin, gst_ghost_pad_new("src", out));
    gst_object_unref(out);
    return bin;
}

// Reads a stamp from a 32-bit RGB frame of any size.
unsigned readStamp(const QImage& frame) {
    unsigned value = 0;
    const int stripe = frame.width() / kBits;
    for (int i = 0; i < kBits; ++i)
        value =
            (value << 1) | (qGray(frame.pixel(i * stripe + stripe / 2, frame.height() / 2)) > 128 ? 1u : 0u);
    return value;
}

// The delays of the frames shown, each counted at its first showing.
class Delays {
  public:
    void shown(unsigned stamp) {
        std::lock_guard lock(_mutex);
        if (_last && *_last == stamp) return;
        _last = stamp;
        if (_recording) _ms.push_back(msSince(stamp));
    }
    void record(bool on) {
        std::lock_guard lock(_mutex);
        _recording = on;
    }
    std::vector<double> sorted() {
        std::lock_guard lock(_mutex);
        std::vector<double> out = _ms;
        std::sort(out.begin(), out.end());
        return out;
    }

  private:
    std::mutex _mutex;
    std::optional<unsigned> _last;
    bool _recording = false;
    std::vector<double> _ms;
};

void runEventLoopFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Shown {
    std::vector<double> delaysMs;  // sorted
    double seconds = 0;            // how long they were recorded
};

Shown measure(Delays& delays, int seconds) {
    runEventLoopFor(1000);  // past the start
    QElapsedTimer clock;
    clock.start();
    delays.record(true);
    runEventLoopFor(seconds * 1000);
    delays.record(false);
    return {delays.sorted(), double(clock.elapsed()) / 1000.0};
}

GstFlowReturn onBaselineSample(GstAppSink* sink, gpointer data) {
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample) return GST_FLOW_OK;
    GstVideoInfo info;
    GstVideoFrame frame;
    if (gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) &&
        gst_video_frame_map(&frame, &info, gst_sample_get_buffer(sample), GST_MAP_READ)) {
        const QImage image(static_cast<const uchar*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)), info.width,
                           info.height, GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0), QImage::Format_RGB32);
        static_cast<Delays*>(data)->shown(readStamp(image));
        gst_video_frame_unmap(&frame);
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

// The plain pipelines: the receiver first (it picks its port), then the sender.
Shown baseline(int seconds) {
    Delays delays;
    GError* error = nullptr;
    GstElement* receiver = gst_parse_launch(
        "udpsrc name=in address=127.0.0.1 port=0 "
        "caps=application/x-rtp,media=video,encoding-name=VP8,payload=96,clock-rate=90000 "
        "! rtpjitterbuffer ! rtpvp8depay ! vp8dec ! videoconvert ! video/x-raw,format=BGRx "
        "! appsink name=out sync=false max-buffers=1 drop=true",
        &error);
    if (!receiver) {
        std::fprintf(stderr, "baseline receiver: %s\n", error ? error->message : "?");
        std::exit(1);
    }
    GstElement* out = gst_bin_get_by_name(GST_BIN(receiver), "out");
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = onBaselineSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(out), &callbacks, &delays, nullptr);
    gst_object_unref(out);
    gst_element_set_state(receiver, GST_STATE_PLAYING);
    GstElement* in = gst_bin_get_by_name(GST_BIN(receiver), "in");
    GSocket* socket = nullptr;
    g_object_get(in, "used-socket", &socket, nullptr);
    gst_object_unref(in);
    GSocketAddress* address = socket ? g_socket_get_local_address(socket, nullptr) : nullptr;
    const guint16 port = address ? g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(address)) : 0;
    if (address) g_object_unref(address);
    if (socket) g_object_unref(socket);
    if (port == 0) {
        std::fprintf(stderr, "baseline receiver has no port\n");
        std::exit(1);
    }

    GstElement* sender = gst_pipeline_new(nullptr);
    GstElement* source = makeStampedSource();
    GstElement* chain = gst_parse_bin_from_description(
        QStringLiteral("videoconvert ! vp8enc deadline=1 keyframe-max-dist=60 ! rtpvp8pay pt=96 "
                       "! udpsink host=127.0.0.1 port=%1 sync=false async=false")
            .arg(port)
            .toUtf8()
            .constData(),
        TRUE, &error);
    gst_bin_add_many(GST_BIN(sender), source, chain, nullptr);
    gst_element_link(source, chain);
    gst_element_set_state(sender, GST_STATE_PLAYING);

    const Shown shown = measure(delays, seconds);
    gst_element_set_state(sender, GST_STATE_NULL);
    gst_element_set_state(receiver, GST_STATE_NULL);
    gst_object_unref(sender);
    gst_object_unref(receiver);
    return shown;
}

// Feeds the frame the view is about to paint to the delays.
class PaintStamps : public QObject {
  public:
    PaintStamps(qint64 texture, Delays& delays) : _texture(texture), _delays(delays) {}

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            const QImage frame = VideoFrames::instance().latest(_texture);
            if (!frame.isNull()) _delays.shown(readStamp(frame));
        }
        return false;
    }

  private:
    const qint64 _texture;
    Delays& _delays;
};

Shown engine(int seconds) {
    installMediaExtension();
    LoopbackPair pair;
    EngineEndpoint& a = pair.offerer();
    auto camera = std::make_shared<tarvex::bench::StampedTrack>(&makeStampedSource);
    a.host().objects().addLocalTrack(camera);
    const QString streamId = newEngineId();
    a.host().objects().addStream(LocalStream{streamId, {camera->id()}});
    const QVariantMap stream = pair.sendTrack(camera->id(), streamId);
    if (stream.isEmpty()) {
        std::fprintf(stderr, "the engines did not connect\n");
        std::exit(1);
    }
    RTCVideoRenderer renderer(pair.answerer().invoker(), pair.answerer().channels());
    awaitTask(renderer.initialize());
    renderer.setSrcObject(
        RendererStream{stream.value("streamId").toString(), stream.value("ownerTag").toString()});
    RTCVideoView view(&renderer, VideoObjectFit::Contain, false);
    view.resize(frameWidth, frameHeight);
    view.show();
    Delays delays;
    PaintStamps stamps(*renderer.textureId(), delays);
    view.installEventFilter(&stamps);

    const Shown shown = measure(delays, seconds);
    renderer.setSrcObject(std::nullopt);
    awaitTask(renderer.dispose());
    return shown;
}

double median(const std::vector<double>& ms) {
    return ms.empty() ? 0 : ms[ms.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    gst_init(nullptr, nullptr);
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const auto argument = [&args](const char* name, int fallback) {
        const int at = args.indexOf(QLatin1String(name));
        return at >= 0 && at + 1 < args.size() ? args[at + 1].toInt() : fallback;
    };
    const int seconds = argument("--seconds", 5);
    frameWidth = argument("--width", 320) / kBits * kBits;
    frameHeight = argument("--height", 240) / 2 * 2;

    const Shown plain = baseline(seconds);
    const Shown ours = engine(seconds);
    if (plain.delaysMs.empty() || ours.delaysMs.empty()) {
        std::printf("glass to glass: no stamped frame was shown (plain %zu, engine %zu)\n",
                    plain.delaysMs.size(), ours.delaysMs.size());
        return 1;
    }
    const auto report = [](const char* what, const Shown& shown) {
        std::printf("%-34s median %.1f ms (min %.1f, max %.1f), %.1f frames shown a second\n", what,
                    median(shown.delaysMs), shown.delaysMs.front(), shown.delaysMs.back(),
                    double(shown.delaysMs.size()) / shown.seconds);
    };
    std::printf("a stamped %dx%d picture at %d fps, %d s each:\n", frameWidth, frameHeight, kFps, seconds);
    report("plain GStreamer sender and receiver:", plain);
    report("engines to the video view:", ours);
    std::printf("glass to glass, engine / plain pipeline: %.2f\n",
                median(ours.delaysMs) / median(plain.delaysMs));
    return 0;
}
