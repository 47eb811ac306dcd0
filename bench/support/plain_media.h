#pragma once
// The baselines of the media benchmarks: plain GStreamer pipelines doing a call's work without the
// engine (capture, the same noise suppression, Opus or VP8, SRTP, RTP over UDP on 127.0.0.1, a
// jitter buffer of webrtcbin's default latency, decoding), each run in a child process of the
// benchmark program so its CPU, memory and start are its own. A benchmark calls
// `runPlainChildIfAsked` first thing in `main`; `PlainProcess` starts such a child and reads it.
//
// The children:
//   --plain-leg RECV SEND      one side of a one-to-one audio call: sends to port SEND, plays port RECV
//   --plain-video XID W H FPS PORT   a window of the X server in DISPLAY shared to itself in VP8
// Each prints "heard" (or "seen") once every receiving chain has decoded a buffer, and runs until
// its standard input closes.

#include <gst/gst.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSocketNotifier>
#include <QStringList>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <optional>

namespace tarvex::bench {

namespace plain_detail {

inline constexpr const char* kSrtpKey = "2a2a2a2a2a2a2a2a2a2a2a2a2a2a2a2a2a2a2a2a2a2a2a2a2a2a2a2a2a2a";

inline QByteArray srtpCaps(const char* media, int ssrc) {
    const bool audio = std::strcmp(media, "audio") == 0;
    return QByteArray("application/x-srtp,media=") + media + ",clock-rate=" + (audio ? "48000" : "90000") +
           ",encoding-name=" + (audio ? "OPUS" : "VP8") + ",payload=" + (audio ? "111" : "96") +
           ",ssrc=(uint)" + QByteArray::number(ssrc) + ",srtp-key=(buffer)" + kSrtpKey +
           ",srtp-cipher=aes-128-icm,srtp-auth=hmac-sha1-80,srtcp-cipher=aes-128-icm,srtcp-auth=hmac-sha1-80,"
           "roc=(uint)0";
}

// Capture, noise suppression and the engine's level chain, Opus, RTP and SRTP, ending in a tee.
inline QByteArray audioSender(int ssrc, const QByteArray& teeName) {
    return "audiotestsrc is-live=true wave=sine freq=440 volume=0.3 ! audioconvert ! audioresample ! "
           "audio/x-raw,format=S16LE,rate=48000,channels=1,layout=interleaved ! "
           "webrtcdsp echo-cancel=false gain-control=false noise-suppression=true high-pass-filter=true ! "
           "audioconvert ! audiodynamic ! audioconvert ! volume ! queue ! opusenc ! rtpopuspay pt=111 ssrc=" +
           QByteArray::number(ssrc) + " ! srtpenc key=" + kSrtpKey + " ! tee name=" + teeName + " ";
}

inline QByteArray udpSink(const QByteArray& teeName, int port) {
    return teeName +
           ". ! queue ! udpsink host=127.0.0.1 sync=false async=false port=" + QByteArray::number(port) + " ";
}

inline QByteArray audioReceiver(int port, int ssrc, const QByteArray& decoderName) {
    return "udpsrc address=127.0.0.1 port=" + QByteArray::number(port) + " caps=\"" +
           srtpCaps("audio", ssrc) +
           "\" ! srtpdec ! rtpjitterbuffer latency=200 ! rtpopusdepay ! opusdec name=" + decoderName +
           " ! audioconvert ! audioresample ! fakesink sync=true ";
}

struct Heard {
    std::atomic<int> remaining;
    const char* word;
};

inline GstPadProbeReturn firstBuffer(GstPad*, GstPadProbeInfo*, gpointer data) {
    auto* heard = static_cast<Heard*>(data);
    if (heard->remaining.fetch_sub(1) == 1) {
        std::printf("%s\n", heard->word);
        std::fflush(stdout);
    }
    return GST_PAD_PROBE_REMOVE;
}

// Runs `description` until standard input closes; prints `word` once every element named
// dec0, dec1, ... (`decoders` of them) has put out a buffer.
inline int runPipeline(const QByteArray& description, int decoders, const char* word) {
    gst_init(nullptr, nullptr);
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.constData(), &error);
    if (!pipeline || error) {
        std::fprintf(stderr, "plain pipeline: %s\n", error ? error->message : "not made");
        return 1;
    }
    Heard heard{decoders, word};
    for (int i = 0; i < decoders; ++i) {
        GstElement* decoder =
            gst_bin_get_by_name(GST_BIN(pipeline), ("dec" + QByteArray::number(i)).constData());
        GstPad* pad = gst_element_get_static_pad(decoder, "src");
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, firstBuffer, &heard, nullptr);
        gst_object_unref(pad);
        gst_object_unref(decoder);
    }
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        std::fprintf(stderr, "plain pipeline: does not play\n");
        return 1;
    }
    char buffer[64];
    while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return 0;
}

}  // namespace plain_detail

// Runs the plain child that the arguments ask for and returns its exit code; none for the benchmark.
inline std::optional<int> runPlainChildIfAsked(int argc, char** argv) {
    using namespace plain_detail;
    if (argc < 2) return std::nullopt;
    const QByteArray mode = argv[1];
    const auto number = [&](int i) { return i < argc ? std::atoi(argv[i]) : 0; };
    if (mode == "--plain-leg") {
        const int recv = number(2), send = number(3);
        return runPipeline(
            audioSender(send, "out") + udpSink("out", send) + audioReceiver(recv, recv, "dec0"), 1, "heard");
    }
    if (mode == "--plain-video") {
        const QByteArray xid = argv[2];
        const int width = number(3), height = number(4), fps = number(5), port = number(6);
        const QByteArray description =
            "ximagesrc use-damage=false show-pointer=false xid=" + xid +
            " ! video/x-raw,framerate=" + QByteArray::number(fps) +
            "/1 ! videoconvert ! videoscale ! video/x-raw,format=I420,width=" + QByteArray::number(width) +
            ",height=" + QByteArray::number(height) +
            " ! queue ! vp8enc deadline=1 keyframe-max-dist=60 ! rtpvp8pay pt=96 ssrc=7 ! srtpenc key=" +
            kSrtpKey + " ! udpsink host=127.0.0.1 sync=false async=false port=" + QByteArray::number(port) +
            " udpsrc address=127.0.0.1 port=" + QByteArray::number(port) + " caps=\"" + srtpCaps("video", 7) +
            "\" ! srtpdec ! rtpjitterbuffer latency=200 ! rtpvp8depay ! vp8dec name=dec0 ! videoconvert ! "
            "video/x-raw,format=BGRx ! fakesink sync=true";
        return runPipeline(description, 1, "seen");
    }
    return std::nullopt;
}

// A plain child of this program: started at once, its first "heard" or "seen" timed from the start.
class PlainProcess {
  public:
    explicit PlainProcess(const QStringList& arguments) {
        _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _clock.start();
        _process.start(QCoreApplication::applicationFilePath(), arguments);
    }
    ~PlainProcess() {
        _process.closeWriteChannel();
        if (!_process.waitForFinished(5000)) _process.kill();
        _process.waitForFinished(1000);
    }
    PlainProcess(const PlainProcess&) = delete;
    PlainProcess& operator=(const PlainProcess&) = delete;

    // Milliseconds from the start until the child said it decodes, or a negative number.
    double waitDecoding(int timeoutMs = 20000) {
        QDeadlineTimer deadline(timeoutMs);
        while (!_process.canReadLine()) {
            if (deadline.hasExpired() || !_process.waitForReadyRead(int(deadline.remainingTime()))) return -1;
        }
        _process.readLine();
        return double(_clock.nsecsElapsed()) / 1e6;
    }

    qint64 pid() const { return _process.processId(); }

    // CPU seconds (user and system) and resident MiB of the child, from /proc.
    double cpuSeconds() const {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid()));
        if (!stat.open(QIODevice::ReadOnly)) return 0;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        return fields.size() > 13
                   ? (fields[11].toDouble() + fields[12].toDouble()) / double(sysconf(_SC_CLK_TCK))
                   : 0;
    }
    double rssMiB() const {
        QFile status(QStringLiteral("/proc/%1/status").arg(pid()));
        if (!status.open(QIODevice::ReadOnly)) return 0;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
        return 0;
    }

  private:
    QProcess _process;
    QElapsedTimer _clock;
};

}  // namespace tarvex::bench
