/*
 * Turns start, packet, gain and stop calls into the life of one child process and the records
 * written to its standard input. Packets and gain share that one pipe, so each is framed with a
 * length, and a packet carrying the gain marker is refused. The running flag can drop while the
 * process object remains, after an exit or a failed write; the next start clears that remainder
 * first. The adapter at the top exposes all this through the platform-neutral receiver interface.
 */
#include "app/media/screen_share/screen_audio_renderer.h"

#include <QtEndian>
#include <algorithm>
#include <cstring>

#include "app/media/screen_share/sidecar_process.h"
#include "tarvex/log_area.h"

namespace tarvex {

namespace {

class DesktopAdapter : public ScreenAudioReceiver {
  public:
    bool start() override { return _renderer.start(); }
    void stop() override { _renderer.stop(); }
    void pushPacket(QByteArrayView packet) override { _renderer.pushPacket(packet); }
    void setGain(double gain) override { _renderer.setGain(gain); }

  private:
    ScreenAudioRenderer _renderer;
};

}  // namespace

std::unique_ptr<ScreenAudioReceiver> ScreenAudioReceiver::forPlatform() {
    return std::make_unique<DesktopAdapter>();
}

ScreenAudioRenderer::ScreenAudioRenderer(QObject* parent) : QObject(parent) {
    findExe = [this] { return findAudioSidecar(kLog, log); };
}

ScreenAudioRenderer::~ScreenAudioRenderer() {
    stop();
}

bool ScreenAudioRenderer::isPlayablePacket(QByteArrayView packet) {
    if (packet.size() < 5 || packet.size() > 0xFFFF) return false;
    static constexpr char kMarker[4] = {'\xFF', '\xFF', '\xFF', '\xFF'};
    return std::memcmp(packet.data(), kMarker, 4) != 0;
}

QByteArray ScreenAudioRenderer::gainFrame(float gain) {
    // The length 7 is passed because the literal holds a zero byte, which would otherwise end it
    // early. The first two bytes are the little-endian record length, 9: four marker bytes, one
    // type byte and the four float bytes appended below. A gain of 0.5 appends 00 00 00 3F.
    QByteArray frame("\x09\x00\xFF\xFF\xFF\xFF\x01", 7);
    char value[4];
    qToLittleEndian(gain, value);
    frame.append(value, 4);
    return frame;
}

bool ScreenAudioRenderer::start() {
    if (_running) return true;
    const std::optional<QString> exe = findExe ? findExe() : std::nullopt;
    if (!exe) {
        if (log) log(kLog(u"ERROR: renderer binary not found"));
        return false;
    }
    // A child that exited or refused a write leaves its object behind with the running flag down;
    // it is retired before a new one takes its place.
    if (_process) stop();
    if (log) log(kLog(u"Spawning: ") + *exe + QStringLiteral(" --mode render"));
    _process = startSidecar(*exe, {QStringLiteral("--mode"), QStringLiteral("render")}, kLog,
                            logs::screenAudioRenderExe, log);
    if (!_process) return false;
    _running = true;
    _pushCount = 0;
    QProcess* raw = _process.get();
    raw->setStandardOutputFile(QProcess::nullDevice());
    connect(raw, &QProcess::finished, this, [this, raw](int code, QProcess::ExitStatus) {
        // A late exit signal from an earlier child must not mark the current one as stopped.
        if (raw != _process.get()) return;
        if (log) log(kLog(u"Process exited with code ") + QString::number(code));
        _running = false;
    });
    if (log) log(kLog(u"Started (PID ") + QString::number(raw->processId()) + ')');
    // The initial gain of -1 means none was set yet, so nothing is sent. A gain set before the
    // start is delivered here, ahead of the first packet.
    if (_gain >= 0) sendGainFrame();
    return true;
}

void ScreenAudioRenderer::pushPacket(QByteArrayView packet) {
    if (!_running || !_process) return;
    if (!isPlayablePacket(packet)) {
        ++_droppedControl;
        if (sampledLog(_droppedControl) && log)
            log(kLog(u"Dropped a packet that is not audio (%1 bytes)").arg(packet.size()));
        return;
    }
    // A helper that stopped reading (or a peer sending faster than real time) must not grow our memory:
    // late audio is worth nothing, so it is dropped.
    constexpr qint64 kMaxPendingBytes = 256 * 1024;
    if (_process->bytesToWrite() > kMaxPendingBytes) {
        ++_droppedLate;
        if (sampledLog(_droppedLate) && log)
            log(kLog(u"Dropped a packet, the player is behind (%1 bytes waiting)")
                    .arg(_process->bytesToWrite()));
        return;
    }
    if (_process->write(lengthPrefixed(packet)) < 0) {
        if (log) log(kLog(u"stdin write failed: ") + _process->errorString());
        _running = false;
        return;
    }
    ++_pushCount;
    if (sampledLog(_pushCount) && log) log(kLog(u"Pushed packet #") + QString::number(_pushCount));
}

void ScreenAudioRenderer::setGain(double gain) {
    const double clamped = std::clamp(gain, 0.0, 1.0);
    // An unchanged gain is skipped only while running; otherwise it is stored for the next start.
    if (clamped == _gain && _running) return;
    _gain = clamped;
    if (_running && _process) sendGainFrame();
}

void ScreenAudioRenderer::sendGainFrame() {
    if (_process->write(gainFrame(float(_gain))) < 0 && log)
        log(kLog(u"gain frame write failed: ") + _process->errorString());
}

void ScreenAudioRenderer::stop() {
    if (!_running && !_process) return;
    _running = false;
    if (log) log(kLog(u"Stopping..."));
    std::unique_ptr<QProcess> process = std::move(_process);
    // Disconnecting first keeps the exit handler from reporting this deliberate end. The callback
    // below copies the log sink, so it does not depend on this object still existing.
    process->disconnect(this);
    // The end of its input tells the player to stop, after what is still queued for it.
    if (process->state() != QProcess::NotRunning) process->closeWriteChannel();
    retireSidecar(std::move(process), [log = log](bool, int) {
        if (log) log(kLog(u"Stopped"));
    });
}

}  // namespace tarvex

#include "moc_screen_audio_renderer.cpp"
