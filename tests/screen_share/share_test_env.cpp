/*
 * Runs an X server and a sound server as child processes and points this process at them through
 * the environment: DISPLAY for the one, PULSE_SERVER for the other. The constructors return
 * normally even when a server does not come up, so a caller has to ask ready() first. A Tone needs
 * the sound server to be up before it is created, because its thread connects once and ends
 * quietly if that fails. paintBits and readBits share one block layout, which lets a number
 * painted into a window be read back from a picture of it.
 */
#include "share_test_env.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <unistd.h>

#include "await_task.h"
#include "binding/web_rtc.h"
#include "media/media_extension.h"
#include "tarvex/media/engine/media_engine_host.h"
#include "tarvex/media/engine_channels.h"
#include "test_audio.h"
#include "wait_for.h"

// Xlib last: its macros clash with the toolkit's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <pulse/simple.h>

namespace tarvex::testing {

namespace {
// Painter and reader both divide the width by this count. Higher bits are dropped: 0x1ABCD is
// painted as 0xABCD.
constexpr int kBits = 16;
}

ShareDisplay::ShareDisplay(int width, int height) {
    // Xvfb picks a free display itself and writes its number once it accepts connections: two
    // tests that looked for a free number at once used to meet on one display.
    const QString screen = QStringLiteral("%1x%2x24").arg(width).arg(height);
    _xvfb.setProgram(QStringLiteral("Xvfb"));
    _xvfb.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"), screen});
    _xvfb.start();
    if (!_xvfb.waitForStarted()) return;
    QByteArray number;
    // The number can arrive in pieces, so output is collected up to the newline: "9" may be the
    // start of "99\n", which becomes ":99". An Xvfb that exits ends the wait early.
    waitUntil([&] {
        number += _xvfb.readAllStandardOutput();
        return number.contains('\n') || _xvfb.state() == QProcess::NotRunning;
    });
    if (!number.contains('\n')) return;
    const QByteArray name = ":" + number.trimmed();
    _display = XOpenDisplay(name.constData());
    if (_display) qputenv("DISPLAY", name);
}

ShareDisplay::~ShareDisplay() {
    // The connection closes before its server stops, since Xlib's default handler for a lost
    // connection ends the whole process.
    if (_display) XCloseDisplay(_display);
    _xvfb.terminate();
    _xvfb.waitForFinished(3000);
}

unsigned long ShareDisplay::window(unsigned long pid, int width, int height) {
    Display* d = _display;
    const Window w =
        XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, unsigned(width), unsigned(height), 0, 0, 0x3366CC);
    // Xlib takes 32-bit format properties as an array of long, even where long has 64 bits, so the
    // address of an unsigned long fits here.
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    XStoreName(d, w, "tone window");
    XMapWindow(d, w);
    // PropModeReplace makes this a list of one: after a second call only the newer window is
    // listed.
    const unsigned long list = w;
    XChangeProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_CLIENT_LIST", False), XA_WINDOW, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&list), 1);
    XClearWindow(d, w);
    XSync(d, False);
    return w;
}

void ShareDisplay::paintBits(unsigned long window, unsigned value, int width, int height) {
    Display* d = _display;
    GC gc = XCreateGC(d, window, 0, nullptr);
    const int block = width / kBits;
    for (int i = 0; i < kBits; ++i) {
        // The highest bit goes left: the shift is 15 for the first block and 0 for the last, so
        // 0x8001 paints only the two outer blocks white.
        const bool on = (value >> (kBits - 1 - i)) & 1u;
        XSetForeground(d, gc, on ? 0xFFFFFF : 0x000000);
        XFillRectangle(d, window, gc, i * block, 0, unsigned(block), unsigned(height));
    }
    XFreeGC(d, gc);
    XFlush(d);
}

unsigned readBits(const QImage& frame) {
    unsigned value = 0;
    const int block = frame.width() / kBits;
    for (int i = 0; i < kBits; ++i) {
        // Sampling the middle of a block keeps away from edges blurred by scaling or compression.
        // A frame 640 wide has blocks of 40 and samples at x = 20, 60 and so on up to 620.
        const QRgb pixel = frame.pixel(i * block + block / 2, frame.height() / 2);
        value = (value << 1) | (qGray(pixel) > 128 ? 1u : 0u);
    }
    return value;
}

ShareSoundServer::ShareSoundServer() {
    const QString socket = _dir.filePath(QStringLiteral("native"));
    QDir(_dir.path()).mkpath(QStringLiteral("run"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), _dir.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), _dir.filePath(QStringLiteral("run")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), _dir.path());
    _daemon.setProcessEnvironment(env);
    _daemon.setProgram(QStringLiteral("pulseaudio"));
    _daemon.setArguments(
        {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--use-pid-file=no"),
         QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--disable-shm=yes"),
         QStringLiteral("--log-target=stderr"), QStringLiteral("--log-level=error"),
         QStringLiteral("--load=module-native-protocol-unix socket=%1 auth-anonymous=1").arg(socket),
         QStringLiteral("--load=module-null-sink sink_name=share_test rate=48000 channels=2")});
    _daemon.start();
    if (!_daemon.waitForStarted()) return;
    qputenv("PULSE_SERVER", ("unix:" + socket).toUtf8());
    // A started daemon may not listen yet, so a playback stream is tried until one opens. The null
    // server argument makes the client library use PULSE_SERVER, which therefore has to be set
    // before.
    _ready = waitUntil([] {
        const pa_sample_spec spec{PA_SAMPLE_S16LE, 48000, 2};
        pa_simple* probe = pa_simple_new(nullptr, "probe", PA_STREAM_PLAYBACK, nullptr, "probe", &spec,
                                         nullptr, nullptr, nullptr);
        if (!probe) return false;
        pa_simple_free(probe);
        return true;
    });
}

ShareSoundServer::~ShareSoundServer() {
    _daemon.terminate();
    _daemon.waitForFinished(3000);
}

Tone::Tone(double hz) {
    _thread = std::thread([this, hz] {
        const pa_sample_spec spec{PA_SAMPLE_S16LE, 48000, 2};
        pa_simple* out = pa_simple_new(nullptr, "tone", PA_STREAM_PLAYBACK, nullptr, "tone", &spec, nullptr,
                                       nullptr, nullptr);
        if (!out) return;
        for (size_t block = 0; _running.load(); ++block) {
            const std::vector<int16_t> tone = audio_sidecar::test::Tone(hz, 480, 12000, block * 480);
            // The size is given in bytes, two per sample. The call blocks while the server's
            // buffer is full, which paces this loop without a timer.
            pa_simple_write(out, tone.data(), tone.size() * 2, nullptr);
        }
        pa_simple_free(out);
    });
}

Tone::~Tone() {
    _running = false;
    _thread.join();
}

void startShareEngine() {
    static std::unique_ptr<media::MediaEngineHost> host;
    if (host) return;
    media::installMediaExtension();
    host = std::make_unique<media::MediaEngineHost>(media::EngineChannels::instance());
    awaitTask(media::WebRTC::initialize(QVariantMap{{QStringLiteral("logSeverity"), QStringLiteral("none")},
                                                    {QStringLiteral("iceLoopbackOnly"), true},
                                                    {QStringLiteral("audioSource"), QStringLiteral("test")},
                                                    {QStringLiteral("audioSink"), QStringLiteral("fake")}}));
}

// The helper processes this process started that still run.
QList<qint64> runningHelpers() {
    QList<qint64> out;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number) continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QString line = QString::fromUtf8(stat.readAll());
        // A stat line such as "412 (audio_sidecar) S 400 ..." gives the name audio_sidecar, then
        // rest[0] = "S" as the state and rest[1] = "400" as the parent.
        const QString name = line.section('(', 1).section(')', 0, 0);
        const QStringList rest = line.section(") ", 1).split(' ');
        // State Z is a child that has ended but was not yet reaped, so it does not count as
        // running.
        if (rest.size() > 1 && rest[0] != QLatin1String("Z") && rest[1].toLongLong() == ::getpid() &&
            name == QLatin1String("audio_sidecar"))
            out << pid;
    }
    return out;
}

}  // namespace tarvex::testing
