// A screen share through a tree of forwarders, real engines in processes of their own on this
// machine (ICE on 127.0.0.1 only): one sharer sends a stamped 1280x720 picture at 30 fps, moving,
// to two peer forwarders, each of which watches it and sends it on, as it came (no decoding, no
// encoding), to three more consumers (a peer forwarder serves at most three): F2 to three viewers,
// F1 to two viewers and, as a feeder, into the ingest of a third forwarder that stands for the
// infrastructure forwarder, which sends its copy on to three more viewers. Eleven pictures in all
// (the three forwarders' own views, eight viewers), and the sharer sends two copies. Legs are
// negotiated with complete descriptions, as the forwarder legs of the application are.
//
// Figures, each against a baseline measured in the same run:
// - each viewer's picture: frames shown a second;
// - a peer forwarder's CPU per downstream consumer, (CPU with its three consumers - CPU with
//   none) / 3, against a decode plus encode of the same picture (vp8dec, vp8enc, the engine's
//   settings) in a process of its own;
// - glass to glass through one forwarder (a viewer of F1 or F2), and through a feeder and the
//   infrastructure forwarder (a viewer of I), against a direct leg (a peer forwarder's own view):
//   each frame carries the time it was taken, read where it is decoded.
//
//   forwarder_tree_bench [--seconds N]
//
// The parent starts every role as a child of its own (this program with --role) and carries their
// descriptions, one line each: "<to> <what> <base64>".

// GLib before Qt: gio names members "signals", a word Qt defines.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include "frame_stamps.h"
#include "loopback_pair.h"
#include "process_usage.h"
#include "tarvex/media/engine/engine_objects.h"
#include "tarvex/media/engine/local_track.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMap>
#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace {

using namespace tarvex::media;
using tarvex::bench::kStampBits;
using tarvex::bench::msSince;
using tarvex::bench::nowStamp;
using tarvex::bench::stampProbe;
using tarvex::media::testing::CompleteLeg;
using tarvex::media::testing::EngineEndpoint;
using tarvex::media::testing::waitFor;

constexpr int kWidth = 1280, kHeight = 720, kFps = 30, kBand = 16;
constexpr int kForwarders = 2, kFanOut = 3;
const QString kFeeder = QStringLiteral("F1"), kInfra = QStringLiteral("I");

// A moving 720p picture at 30 fps whose frames carry their time of taking.
GstElement* makeStampedSource() {
    GError* error = nullptr;
    GstElement* bin = gst_parse_bin_from_description(
        "videotestsrc is-live=true pattern=smpte horizontal-speed=6 ! video/x-raw,format=I420,width=1280,"
        "height=720,framerate=30/1 ! identity name=stamp",
        TRUE, &error);
    GstElement* stamp = gst_bin_get_by_name(GST_BIN(bin), "stamp");
    GstPad* out = gst_element_get_static_pad(stamp, "src");
    gst_pad_add_probe(out, GST_PAD_PROBE_TYPE_BUFFER, stampProbe, GINT_TO_POINTER(kBand), nullptr);
    gst_object_unref(out);
    gst_object_unref(stamp);
    return bin;
}

// The frames decoded at one place: how many, and each one's delay since it was taken.
struct Shown {
    std::mutex mutex;
    std::vector<double> ms;
    quint64 frames = 0;
    bool recording = false;
};

GstFlowReturn onDecoded(GstAppSink* sink, gpointer data) {
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample) return GST_FLOW_OK;
    GstVideoInfo info;
    GstVideoFrame frame;
    if (gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) &&
        gst_video_frame_map(&frame, &info, gst_sample_get_buffer(sample), GST_MAP_READ)) {
        const auto* luma = static_cast<const guint8*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
        const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
        const int block = info.width / kStampBits;
        unsigned stamp = 0;
        for (int i = 0; i < kStampBits; ++i)
            stamp = (stamp << 1) | (luma[kBand / 2 * stride + i * block + block / 2] > 128);
        auto* shown = static_cast<Shown*>(data);
        std::lock_guard lock(shown->mutex);
        ++shown->frames;
        if (shown->recording) shown->ms.push_back(msSince(stamp));
        gst_video_frame_unmap(&frame);
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

// Every remote picture of this endpoint is decoded into `shown`.
void measureDecoded(EngineEndpoint& side, Shown* shown) {
    side.host().hooks().remoteVideoSink = [shown](const ReceiverInfo&) -> GstElement* {
        GstElement* bin = gst_parse_bin_from_description(
            "videoconvert ! video/x-raw,format=I420 ! appsink name=out sync=false max-buffers=2 drop=true",
            TRUE, nullptr);
        GstElement* out = gst_bin_get_by_name(GST_BIN(bin), "out");
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = onDecoded;
        gst_app_sink_set_callbacks(GST_APP_SINK(out), &callbacks, shown, nullptr);
        gst_object_unref(out);
        return bin;
    };
}

// A leg with its remote video track's id once "onTrack" came.
QString remoteVideoTrack(const CompleteLeg& leg) {
    return leg.first("onTrack").value("track").toMap().value("id").toString();
}

QVariantMap description(const char* type, const QString& sdp) {
    return {{"type", type}, {"sdp", sdp}};
}

double median(std::vector<double> ms) {
    if (ms.empty()) return 0;
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

// ---- the children ----

void say(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

QString b64(const QString& text) {
    return QString::fromLatin1(text.toUtf8().toBase64());
}

QString unb64(const QString& text) {
    return QString::fromUtf8(QByteArray::fromBase64(text.toLatin1()));
}

// Reads the parent's lines and answers them, one at a time; `serve` takes one line's words (a
// line that comes while one is served, which waits on the event loop, is served after it).
int runChild(const std::function<void(const QStringList&)>& serve) {
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    bool serving = false;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char chunk[65536];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0) {
            QCoreApplication::quit();
            return;
        }
        pending.append(chunk, int(n));
        if (serving) return;
        serving = true;
        for (int at; (at = pending.indexOf('\n')) >= 0;) {
            const QString line = QString::fromUtf8(pending.left(at));
            pending.remove(0, at + 1);
            serve(line.split(' '));
        }
        serving = false;
    });
    return QCoreApplication::exec();
}

// Measures over `seconds`: the CPU of this process and the delays of what it decoded.
QString measureLine(const QString& name, Shown& shown, int seconds) {
    {
        std::lock_guard lock(shown.mutex);
        shown.ms.clear();
        shown.recording = true;
    }
    const quint64 frames0 = shown.frames;
    const double cpu0 = tarvex::bench::cpuSeconds();
    QElapsedTimer clock;
    clock.start();
    waitFor([&] { return clock.elapsed() >= seconds * 1000; }, seconds * 1000 + 5000);
    const double cpu = tarvex::bench::cpuSeconds() - cpu0;
    const double wall = double(clock.elapsed()) / 1000.0;
    std::lock_guard lock(shown.mutex);
    shown.recording = false;
    return QStringLiteral("stats %1 %2 %3 %4")
        .arg(name)
        .arg(cpu / wall)
        .arg(double(shown.frames - frames0) / wall)
        .arg(median(shown.ms));
}

int sharer() {
    EngineEndpoint side;
    auto screen = std::make_shared<tarvex::bench::StampedTrack>(&makeStampedSource);
    side.host().objects().addLocalTrack(screen);
    std::map<QString, std::unique_ptr<CompleteLeg>> legs;
    return runChild([&](const QStringList& w) {
        if (w.value(0) == "offer") {  // offer <forwarder>
            auto leg = std::make_unique<CompleteLeg>(side);
            side.call("addTrack",
                      leg->args({{"trackId", screen->id()}, {"streamIds", QVariantList{"share"}}}));
            say(w[1] + " ingest sharer " + b64(leg->describe("createOffer").value("sdp").toString()));
            legs[w[1]] = std::move(leg);
        } else if (w.value(0) == "answer") {  // answer <forwarder> <sdp>
            legs.at(w[1])->accept(description("answer", unb64(w[2])));
        } else if (w.value(0) == "measure") {
            Shown none;
            say("parent " + measureLine("sharer", none, w[1].toInt()));
        }
    });
}

int forwarder(const QString& name) {
    EngineEndpoint side;
    Shown shown;
    measureDecoded(side, &shown);
    std::unique_ptr<CompleteLeg> ingest;
    std::map<QString, std::unique_ptr<CompleteLeg>> egress;
    return runChild([&](const QStringList& w) {
        if (w.value(0) == "ingest") {  // ingest <from> <sdp>: the sharer's copy or a feeder's
            ingest = std::make_unique<CompleteLeg>(side);
            say(w[1] + " answer " + name + " " +
                b64(ingest->answer(description("offer", unb64(w[2]))).value("sdp").toString()));
            waitFor([&] { return !remoteVideoTrack(*ingest).isEmpty() && shown.frames > 10; }, 30000);
            say("parent ready " + name);
        } else if (w.value(0) == "egress") {  // egress <viewer>: the ingest's picture sent on as it came
            auto leg = std::make_unique<CompleteLeg>(side);
            side.call("addTrack", leg->args({{"trackId", remoteVideoTrack(*ingest)},
                                             {"streamIds", QVariantList{"share"}}}));
            say("viewers offer " + w[1] + " " + name + " " +
                b64(leg->describe("createOffer").value("sdp").toString()));
            egress[w[1]] = std::move(leg);
        } else if (w.value(0) == "feed") {  // feed <forwarder>: the same copy into its ingest
            auto leg = std::make_unique<CompleteLeg>(side);
            side.call("addTrack", leg->args({{"trackId", remoteVideoTrack(*ingest)},
                                             {"streamIds", QVariantList{"share"}}}));
            say(w[1] + " ingest " + name + " " + b64(leg->describe("createOffer").value("sdp").toString()));
            egress[w[1]] = std::move(leg);
        } else if (w.value(0) == "answer") {  // answer <viewer or fed forwarder> <sdp>
            egress.at(w[1])->accept(description("answer", unb64(w[2])));
        } else if (w.value(0) == "measure") {
            say("parent " + measureLine(name, shown, w[1].toInt()));
        }
    });
}

int viewers() {
    struct Viewer {
        EngineEndpoint side;
        Shown shown;
        std::unique_ptr<CompleteLeg> leg;
    };
    std::map<QString, std::unique_ptr<Viewer>> all;
    return runChild([&](const QStringList& w) {
        if (w.value(0) == "offer") {  // offer <viewer> <forwarder> <sdp>
            auto v = std::make_unique<Viewer>();
            measureDecoded(v->side, &v->shown);
            v->leg = std::make_unique<CompleteLeg>(v->side);
            say(w[2] + " answer " + w[1] + " " +
                b64(v->leg->answer(description("offer", unb64(w[3]))).value("sdp").toString()));
            // Told once its picture shows.
            auto* poll = new QTimer(&v->side.channels());
            QObject::connect(poll, &QTimer::timeout, [poll, shown = &v->shown, name = w[1]] {
                if (shown->frames <= 10) return;
                say("parent shown " + name);
                poll->stop();
            });
            poll->start(50);
            all[w[1]] = std::move(v);
        } else if (w.value(0) == "measure") {
            // One process for all of them: the delays of each, the CPU of none.
            for (auto& [name, v] : all) {
                std::lock_guard lock(v->shown.mutex);
                v->shown.ms.clear();
                v->shown.recording = true;
            }
            std::map<QString, quint64> before;
            for (auto& [name, v] : all) before[name] = v->shown.frames;
            QElapsedTimer clock;
            clock.start();
            waitFor([&] { return clock.elapsed() >= w[1].toInt() * 1000; }, w[1].toInt() * 1000 + 5000);
            const double wall = double(clock.elapsed()) / 1000.0;
            for (auto& [name, v] : all) {
                std::lock_guard lock(v->shown.mutex);
                v->shown.recording = false;
                say(QStringLiteral("parent stats %1 0 %2 %3")
                        .arg(name)
                        .arg(double(v->shown.frames - before[name]) / wall)
                        .arg(median(v->shown.ms)));
            }
        }
    });
}

// A decode and an encode of the same picture, as a forwarder that transcodes would spend them:
// the CPU of the encoder alone, then of encode, decode and encode again; the difference.
int transcode() {
    // CPU a second for 30 frames a second (a loaded machine makes the realtime encoder drop some).
    const auto cpuOf = [](const char* tail, int seconds) {
        GstElement* pipeline = gst_pipeline_new(nullptr);
        GstElement* source = makeStampedSource();
        GError* error = nullptr;
        GstElement* chain = gst_parse_bin_from_description(tail, TRUE, &error);
        gst_bin_add_many(GST_BIN(pipeline), source, chain, nullptr);
        gst_element_link(source, chain);
        std::atomic<quint64> frames{0};
        GstElement* out = gst_bin_get_by_name(GST_BIN(chain), "out");
        GstPad* in = gst_element_get_static_pad(out, "sink");
        gst_pad_add_probe(
            in, GST_PAD_PROBE_TYPE_BUFFER,
            [](GstPad*, GstPadProbeInfo*, gpointer count) {
                ++*static_cast<std::atomic<quint64>*>(count);
                return GST_PAD_PROBE_OK;
            },
            &frames, nullptr);
        gst_object_unref(in);
        gst_object_unref(out);
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
        g_usleep(1000000);
        const double cpu0 = tarvex::bench::cpuSeconds();
        const quint64 frames0 = frames;
        g_usleep(gulong(seconds) * 1000000);
        const double cpu = (tarvex::bench::cpuSeconds() - cpu0) / seconds;
        const double fps = double(frames - frames0) / seconds;
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
        return fps > 0 ? cpu * kFps / fps : cpu;
    };
    return runChild([&](const QStringList& w) {
        if (w.value(0) != "measure") return;
        const int seconds = w[1].toInt();
        const char* encode = "vp8enc deadline=1 keyframe-max-dist=60 ! fakesink name=out sync=false";
        const char* again =
            "vp8enc deadline=1 keyframe-max-dist=60 ! vp8dec ! videoconvert ! vp8enc deadline=1 "
            "keyframe-max-dist=60 ! fakesink name=out sync=false";
        const double once = cpuOf(encode, seconds);
        const double twice = cpuOf(again, seconds);
        say(QStringLiteral("parent stats transcode %1 0 0").arg(twice - once));
    });
}

// ---- the parent ----

struct Figures {
    double cpu = 0, fps = 0, medianMs = 0;
};

class Tree {
  public:
    explicit Tree(const QString& program) : _program(program) {}

    void start(const QString& role, const QString& name = {}) {
        auto* child = new QProcess;
        child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(child, &QProcess::readyReadStandardOutput, [this, child] {
            while (child->canReadLine()) route(QString::fromUtf8(child->readLine()).trimmed());
        });
        child->start(_program, {"--role", role, name});
        child->waitForStarted();
        _children[name.isEmpty() ? role : name] = child;
    }
    void tell(const QString& to, const QString& line) { _children.value(to)->write((line + "\n").toUtf8()); }
    bool until(const std::function<bool()>& done, int ms = 60000) { return waitFor(done, ms); }
    std::map<QString, Figures> stats;
    QStringList ready;
    QStringList shown;

  private:
    void route(const QString& line) {
        const QStringList w = line.split(' ');
        if (w.value(0) != "parent") {
            tell(w.value(0), w.mid(1).join(' '));
            return;
        }
        if (w.value(1) == "ready") ready << w.value(2);
        if (w.value(1) == "shown") shown << w.value(2);
        if (w.value(1) == "stats")
            stats[w.value(2)] = {w.value(3).toDouble(), w.value(4).toDouble(), w.value(5).toDouble()};
    }
    QString _program;
    QMap<QString, QProcess*> _children;
};

int parent(const QString& program, int seconds) {
    Tree tree(program);
    tree.start("sharer");
    tree.start("viewers");
    tree.start("transcode");
    QStringList forwarders;
    for (int f = 1; f <= kForwarders; ++f) {
        forwarders << QStringLiteral("F%1").arg(f);
        tree.start("forwarder", forwarders.back());
    }
    for (const QString& f : forwarders) tree.tell("sharer", "offer " + f);
    if (!tree.until([&] { return tree.ready.size() == kForwarders; })) {
        std::printf("the forwarders did not receive the share\n");
        return 1;
    }
    // With their own view only.
    for (const QString& f : forwarders) tree.tell(f, "measure " + QString::number(seconds));
    if (!tree.until([&] {
            return std::all_of(forwarders.begin(), forwarders.end(),
                               [&](const QString& f) { return tree.stats.count(f); });
        }))
        return 1;
    std::map<QString, Figures> alone;
    for (const QString& f : forwarders) alone[f] = tree.stats[f];
    tree.stats.clear();
    // The feeder's copy into the infrastructure forwarder, then three consumers for each forwarder,
    // served as the picture came.
    tree.start("forwarder", kInfra);
    tree.tell(kFeeder, "feed " + kInfra);
    if (!tree.until([&] { return tree.ready.contains(kInfra); })) {
        std::printf("the infrastructure forwarder did not receive the feed\n");
        return 1;
    }
    QStringList viewers, fedViewers;
    for (const QString& f : forwarders + QStringList{kInfra})
        for (int v = 0; v < kFanOut - (f == kFeeder ? 1 : 0); ++v) {
            const QString viewer = QStringLiteral("V%1").arg(viewers.size() + fedViewers.size() + 1);
            (f == kInfra ? fedViewers : viewers) << viewer;
            tree.tell(f, "egress " + viewer);
        }
    if (!tree.until([&] { return tree.shown.size() == viewers.size() + fedViewers.size(); })) {
        std::printf("not every viewer's picture arrived\n");
        return 1;
    }
    for (const QString& f : forwarders + QStringList{kInfra})
        tree.tell(f, "measure " + QString::number(seconds));
    tree.tell("viewers", "measure " + QString::number(seconds));
    tree.tell("sharer", "measure " + QString::number(seconds));
    tree.tell("transcode", "measure " + QString::number(seconds));
    if (!tree.until(
            [&] {
                return tree.stats.size() == size_t(kForwarders + 1 + viewers.size() + fedViewers.size() + 2);
            },
            120000)) {
        QStringList got;
        for (const auto& [name, figures] : tree.stats) got << name;
        std::printf("the measures did not come back (%s)\n", got.join(' ').toUtf8().constData());
        return 1;
    }

    std::printf(
        "one sharer, %dx%d at %d fps, %d peer forwarders (%s feeding the infrastructure forwarder "
        "%s), %d pictures in all, %d s each:\n",
        kWidth, kHeight, kFps, kForwarders, kFeeder.toUtf8().constData(), kInfra.toUtf8().constData(),
        int(kForwarders + 1 + viewers.size() + fedViewers.size()), seconds);
    std::printf("the sharer sends %d copies (fan-out %d a peer forwarder), %.1f%% of a core\n", kForwarders,
                kFanOut, tree.stats["sharer"].cpu * 100);
    std::vector<double> direct, forwarded, fed;
    for (const QString& f : forwarders) {
        const Figures& s = tree.stats[f];
        std::printf("  forwarder %s (direct leg): %.1f frames a second, glass to glass median %.1f ms\n",
                    f.toUtf8().constData(), s.fps, s.medianMs);
        direct.push_back(s.medianMs);
    }
    for (const QString& v : viewers) {
        const Figures& s = tree.stats[v];
        std::printf(
            "  viewer %s (through a forwarder): %.1f frames a second, glass to glass median %.1f ms\n",
            v.toUtf8().constData(), s.fps, s.medianMs);
        forwarded.push_back(s.medianMs);
    }
    std::printf("  forwarder %s (fed by %s): %.1f frames a second, glass to glass median %.1f ms\n",
                kInfra.toUtf8().constData(), kFeeder.toUtf8().constData(), tree.stats[kInfra].fps,
                tree.stats[kInfra].medianMs);
    for (const QString& v : fedViewers) {
        const Figures& s = tree.stats[v];
        std::printf(
            "  viewer %s (through the feeder and %s): %.1f frames a second, glass to glass median "
            "%.1f ms\n",
            v.toUtf8().constData(), kInfra.toUtf8().constData(), s.fps, s.medianMs);
        fed.push_back(s.medianMs);
    }
    const double transcodeCpu = tree.stats["transcode"].cpu;
    for (const QString& f : forwarders) {
        const double perViewer = (tree.stats[f].cpu - alone[f].cpu) / kFanOut;
        std::printf(
            "forwarder %s: %.1f%% of a core alone, %.1f%% with %d consumers: %.2f%% per downstream "
            "consumer\n",
            f.toUtf8().constData(), alone[f].cpu * 100, tree.stats[f].cpu * 100, kFanOut, perViewer * 100);
        std::printf(
            "  per downstream consumer / a decode plus encode of the picture (%.1f%% of a core): %.3f\n",
            transcodeCpu * 100, perViewer / transcodeCpu);
    }
    std::printf("glass to glass, through one forwarder / direct leg: %.2f (medians %.1f / %.1f ms)\n",
                median(forwarded) / median(direct), median(forwarded), median(direct));
    std::printf(
        "glass to glass, through the feeder and the infrastructure forwarder / direct leg: %.2f (medians "
        "%.1f / %.1f ms)\n",
        median(fed) / median(direct), median(fed), median(direct));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    gst_init(nullptr, nullptr);
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int at = args.indexOf("--role");
    const QString role = at >= 0 ? args.value(at + 1) : QString();
    if (role == "sharer") return sharer();
    if (role == "forwarder") return forwarder(args.value(at + 2));
    if (role == "viewers") return viewers();
    if (role == "transcode") return transcode();
    const int s = args.indexOf("--seconds");
    return parent(app.applicationFilePath(), s >= 0 ? args.value(s + 1).toInt() : 5);
}
