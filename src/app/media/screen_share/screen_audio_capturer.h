#pragma once
// The sharing side of screen sound: one `audio_sidecar` child in its capture mode, started with
// exactly one target (a window, a window's process tree, or everything but one process), whose
// standard output carries length-prefixed Opus packets that are handed to the caller one by one.

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "app/services/report_sink.h"
#include "tarvex/log_area.h"

namespace tarvex {

class ScreenAudioCapturer : public QObject {
    Q_OBJECT
  public:
    static constexpr const LogArea& kLog = logs::screenAudio;
    // One packet: the 4-byte sequence number and the Opus data, valid during the call only.
    using PacketCallback = std::function<void(QByteArrayView packet)>;

    explicit ScreenAudioCapturer(QObject* parent = nullptr);
    ~ScreenAudioCapturer() override;

    // Ids are 0 when absent; an exclude id of 0 excludes this application's own process.
    bool start(qint64 excludePid, PacketCallback onPacket, qint64 windowPid, qint64 windowHandle);
    void stop();

    bool running() const { return _running; }
    bool hasProcess() const { return _process != nullptr; }
    qint64 processId() const { return _process ? _process->processId() : 0; }
    quint64 packetCount() const { return _packetCount; }

    // "--mode pipe --duration 0" and one target.
    static QStringList captureArguments(qint64 excludePid, qint64 windowPid, qint64 windowHandle,
                                        qint64 ownPid);
    // Hands every whole frame of `buffer` to `onPacket` and keeps the unread tail; the frame count.
    static int drainFrames(QByteArray& buffer, const std::function<void(QByteArrayView)>& onPacket);

    ReportSink log = &sendToCoreLog;
    std::function<std::optional<QString>()> findExe;

  private:
    void onOutput();

    std::unique_ptr<QProcess> _process;
    PacketCallback _onPacket;
    QByteArray _buffer;
    bool _running = false;
    quint64 _packetCount = 0;
};

}  // namespace tarvex
