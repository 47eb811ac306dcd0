#pragma once
// The viewing side of screen sound: one `audio_sidecar` child in its playback mode that gets the
// received packets and the gain on its standard input. Only this client writes gain frames: a
// received packet that starts like one (FF FF FF FF) is dropped, so a peer can never change the
// viewer's volume, ducking or deafen.

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QProcess>
#include <functional>
#include <memory>
#include <optional>

#include "app/services/report_sink.h"
#include "tarvex/log_area.h"

namespace tarvex {

class ScreenAudioRenderer : public QObject {
    Q_OBJECT
  public:
    static constexpr const LogArea& kLog = logs::screenAudioRender;

    explicit ScreenAudioRenderer(QObject* parent = nullptr);
    ~ScreenAudioRenderer() override;

    bool start();
    // Drops the packet when not running, when it is no audio packet, or when it is a control frame.
    void pushPacket(QByteArrayView packet);
    void setGain(double gain);
    void stop();

    bool running() const { return _running; }
    bool hasProcess() const { return _process != nullptr; }
    qint64 processId() const { return _process ? _process->processId() : 0; }
    quint64 pushCount() const { return _pushCount; }
    quint64 droppedControlFrames() const { return _droppedControl; }
    double gain() const { return _gain; }

    // What may reach the helper as one audio record: a sequence number and at least one byte of
    // Opus, not the control marker, short enough for the 16-bit length.
    static bool isPlayablePacket(QByteArrayView packet);
    // The 11-byte gain record for a gain already clamped to 0..1.
    static QByteArray gainFrame(float gain);

    ReportSink log = &sendToCoreLog;
    std::function<std::optional<QString>()> findExe;

  private:
    void sendGainFrame();

    std::unique_ptr<QProcess> _process;
    bool _running = false;
    quint64 _pushCount = 0;
    quint64 _droppedControl = 0;
    quint64 _droppedLate = 0;
    double _gain = -1;
};

// What the call and voice-channel holders play received screen sound through.
class ScreenAudioReceiver {
  public:
    virtual ~ScreenAudioReceiver() = default;
    virtual bool start() = 0;
    virtual void stop() = 0;
    virtual void pushPacket(QByteArrayView packet) = 0;
    virtual void setGain(double gain) = 0;

    // The desktop receiver: a playback helper process.
    static std::unique_ptr<ScreenAudioReceiver> forPlatform();
};

}  // namespace tarvex
