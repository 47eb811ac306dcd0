#pragma once
// A PulseAudio server of one test only: its own folder and socket, the modules the test names,
// and PULSE_SERVER pointing at it for everything the process starts or opens afterwards. Sound is
// fed into one of its sinks with `playTone`, a `pacat` child playing raw samples from a file.

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <cmath>
#include <memory>
#include <vector>

#include "wait_for.h"

namespace tarvex::testing {

class PrivateSoundServer {
  public:
    // `modules`: each the text of one "--load=" argument, e.g. "module-null-sink sink_name=mic".
    explicit PrivateSoundServer(const QStringList& modules) {
        _socket = _dir.filePath(QStringLiteral("native"));
        QDir(_dir.path()).mkpath(QStringLiteral("run"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), _dir.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), _dir.filePath(QStringLiteral("run")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), _dir.path());
        _daemon.setProcessEnvironment(env);
        QStringList arguments{"-n",
                              "--daemonize=no",
                              "--use-pid-file=no",
                              "--exit-idle-time=-1",
                              "--disable-shm=yes",
                              "--log-target=stderr",
                              "--log-level=error",
                              "--load=module-native-protocol-unix socket=" + _socket + " auth-anonymous=1"};
        for (const QString& module : modules) arguments << "--load=" + module;
        _daemon.start(QStringLiteral("pulseaudio"), arguments);
        if (!_daemon.waitForStarted()) return;
        qputenv("PULSE_SERVER", ("unix:" + _socket).toUtf8());
        _ready = waitUntil(
            [this] {
                QLocalSocket probe;
                probe.connectToServer(_socket);
                return probe.waitForConnected(200);
            },
            15000);
    }
    ~PrivateSoundServer() {
        for (auto& player : _players) {
            player->kill();
            player->waitForFinished(2000);
        }
        qunsetenv("PULSE_SERVER");
        _daemon.terminate();
        _daemon.waitForFinished(5000);
    }
    PrivateSoundServer(const PrivateSoundServer&) = delete;
    PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

    bool ready() const { return _ready; }

    // Plays a sine of `hz` at `amplitude` (of full scale) for `seconds` into `sink`, 48 kHz mono.
    // Returns whether the player started.
    bool playTone(const QString& sink, double hz, double amplitude, double seconds) {
        constexpr int kRate = 48000;
        std::vector<qint16> samples(size_t(seconds * kRate));
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] =
                qint16(std::lround(amplitude * 32767.0 * std::sin(2.0 * M_PI * hz * double(i) / kRate)));
        return playSamples(sink, samples);
    }

    // Plays 48 kHz mono samples into `sink` once. Returns whether the player started.
    bool playSamples(const QString& sink, const std::vector<qint16>& samples) {
        const QString path = _dir.filePath(QStringLiteral("sound_%1.raw").arg(_players.size()));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) return false;
        file.write(reinterpret_cast<const char*>(samples.data()), qint64(samples.size() * 2));
        file.close();
        auto player = std::make_unique<QProcess>();
        player->start(QStringLiteral("pacat"), {"--playback", "--raw", "--format=s16le", "--rate=48000",
                                                "--channels=1", "--device=" + sink, path});
        const bool started = player->waitForStarted();
        _players.push_back(std::move(player));
        return started;
    }

  private:
    QTemporaryDir _dir;
    QString _socket;
    QProcess _daemon;
    std::vector<std::unique_ptr<QProcess>> _players;
    bool _ready = false;
};

}  // namespace tarvex::testing
