/*
 * Captures sound through a separate sidecar process and hands it on packet by packet. start()
 * picks the arguments, launches the process and connects its output; each readable chunk then goes
 * through onOutput(), which lets drainFrames() cut it into packets and keeps an unfinished rest in
 * _buffer. stop() detaches the process and leaves its ending to retireSidecar(). _process tells
 * which capture is current, while _running turns false as soon as the output closes, so the two
 * can differ for a while.
 */
#include "app/media/screen_share/screen_audio_capturer.h"

#include <QCoreApplication>
#include <QPointer>

#include <utility>

#include "app/media/screen_share/sidecar_process.h"
#include "tarvex/log_area.h"

namespace tarvex {

ScreenAudioCapturer::ScreenAudioCapturer(QObject* parent) : QObject(parent) {
    findExe = [this] { return findAudioSidecar(kLog, log); };
}

ScreenAudioCapturer::~ScreenAudioCapturer() {
    stop();
}

QStringList ScreenAudioCapturer::captureArguments(qint64 excludePid, qint64 windowPid, qint64 windowHandle,
                                                  qint64 ownPid) {
    QStringList args{QStringLiteral("--mode"), QStringLiteral("pipe"), QStringLiteral("--duration"),
                     QStringLiteral("0")};
    // A window handle wins over a window's process id, and without either one process is excluded.
    // With all three at 0 and ownPid 4120 the result ends in "--exclude-pid 4120".
    if (windowHandle != 0)
        args << QStringLiteral("--window-hwnd") << QString::number(windowHandle);
    else if (windowPid != 0)
        args << QStringLiteral("--window-pid") << QString::number(windowPid);
    else
        args << QStringLiteral("--exclude-pid") << QString::number(excludePid != 0 ? excludePid : ownPid);
    return args;
}

// Each frame is a two-byte length, low byte first, and that many bytes. From 03 00 A B C 05 00 D
// it delivers A B C, sees that 5 bytes are announced but 1 is there, leaves 05 00 D in the buffer
// and returns 1. The view points into the buffer, so it is valid only during the callback, which
// must not change the buffer.
int ScreenAudioCapturer::drainFrames(QByteArray& buffer,
                                     const std::function<void(QByteArrayView)>& onPacket) {
    qsizetype offset = 0;
    int frames = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(buffer.constData());
    while (buffer.size() - offset >= 2) {
        const qsizetype length = bytes[offset] | (bytes[offset + 1] << 8);
        if (buffer.size() - offset - 2 < length) break;
        onPacket(QByteArrayView(buffer.constData() + offset + 2, length));
        ++frames;
        offset += 2 + length;
    }
    buffer.remove(0, offset);
    return frames;
}

bool ScreenAudioCapturer::start(qint64 excludePid, PacketCallback onPacket, qint64 windowPid,
                                qint64 windowHandle) {
    // A running capture stays as it is, with its first callback and target.
    if (_running) return true;
    const std::optional<QString> exe = findExe ? findExe() : std::nullopt;
    if (!exe) {
        if (log) log(kLog(u"ERROR: audio_sidecar not found"));
        return false;
    }
    // A process whose output has closed is still held here although _running is false; it is
    // retired before a new one starts.
    if (_process) stop();
    const QStringList args =
        captureArguments(excludePid, windowPid, windowHandle, QCoreApplication::applicationPid());
    if (log) log(kLog(u"Spawning: ") + *exe + QLatin1Char(' ') + args.join(QLatin1Char(' ')));
    _process = startSidecar(*exe, args, kLog, logs::screenAudioExe, log);
    if (!_process) return false;
    _onPacket = std::move(onPacket);
    _running = true;
    _packetCount = 0;
    _buffer.clear();
    QProcess* raw = _process.get();
    connect(raw, &QProcess::readyReadStandardOutput, this, &ScreenAudioCapturer::onOutput);
    connect(raw, &QProcess::readChannelFinished, this, [this, raw] {
        // A late signal of an earlier process must not end the present capture.
        if (raw != _process.get()) return;
        if (log) log(kLog(u"Process stdout closed"));
        _running = false;
    });
    connect(raw, &QProcess::finished, this, [this, raw](int code, QProcess::ExitStatus) {
        if (raw != _process.get()) return;
        if (log) log(kLog(u"Process exited with code ") + QString::number(code));
        _running = false;
    });
    if (log) log(kLog(u"Capture started (PID ") + QString::number(raw->processId()) + ')');
    return true;
}

void ScreenAudioCapturer::onOutput() {
    if (!_process) return;
    // The receiver of a packet may stop the capture or delete this capturer: the frames are read
    // from a buffer of this call, the callback runs from a copy of its own, and nothing more is
    // delivered (or touched) once the capture it came from is over.
    QByteArray pending = std::exchange(_buffer, QByteArray());
    pending.append(_process->readAllStandardOutput());
    QPointer<ScreenAudioCapturer> self(this);
    const QProcess* source = _process.get();
    const auto live = [&] { return self && _process.get() == source; };
    drainFrames(pending, [&](QByteArrayView packet) {
        if (!live()) return;
        ++_packetCount;
        if (sampledLog(_packetCount) && log)
            log(kLog(u"RX packet #%1 (%2 bytes)").arg(_packetCount).arg(packet.size()));
        if (const PacketCallback deliver = _onPacket) deliver(packet);
    });
    // The rest goes back only to the capture it came from; otherwise a new one would start in the
    // middle of a frame.
    if (live()) _buffer = std::move(pending);
}

void ScreenAudioCapturer::stop() {
    if (!_running && !_process) return;
    _running = false;
    if (log) log(kLog(u"Stopping capture..."));
    std::unique_ptr<QProcess> process = std::move(_process);
    // Disconnected before it is handed over, so its last output and its exit no longer reach this
    // object.
    process->disconnect(this);
    if (process->state() != QProcess::NotRunning) process->write("Q", 1);
    _onPacket = nullptr;
    _buffer.clear();
    // The log function is copied, because the process may end after this capturer is gone.
    retireSidecar(std::move(process), [log = log](bool clean, int code) {
        if (!log) return;
        log(clean ? kLog(u"Process exited cleanly with code ") + QString::number(code)
                  : kLog(u"Force killing process"));
        log(kLog(u"Stopped"));
    });
}

}  // namespace tarvex

#include "moc_screen_audio_capturer.cpp"
