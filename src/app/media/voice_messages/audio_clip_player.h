#pragma once
// The player of an audio attachment: one file through GStreamer's playbin to a PulseAudio output
// (the chosen device, else the system's default), with play, pause, resume, seek and stop, its
// position every 100 ms, its duration once known, and its end. A level meter in the pipeline
// follows what reaches the output; `loudestLevelDb` is the loudest 100 ms of this playback.

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>
#include <optional>

namespace tarvex {

class AudioClipPlayer : public QObject {
    Q_OBJECT
  public:
    static constexpr double kSilenceDb = -160.0;

    // `outputDevice` none or empty: the default output.
    explicit AudioClipPlayer(std::optional<QString> outputDevice = std::nullopt, QObject* parent = nullptr);
    ~AudioClipPlayer() override;

    // Plays the file from its start; completes once it plays. Throws the reason it cannot.
    QCoro::Task<void> play(QString path);
    void pause();
    void resume();
    void seek(qint64 positionMs);
    void stop();
    bool isPlaying() const { return _playing; }
    qint64 positionMs() const { return _positionMs; }
    qint64 durationMs() const { return _durationMs; }
    double loudestLevelDb() const { return _loudestDb; }

    // The GStreamer sink every player made afterwards uses instead of the PulseAudio output
    // ("fakesink" paces and measures without a sound server); none restores it.
    static void setSinkOverride(std::optional<QString> element);

  signals:
    void positionChanged(qint64 positionMs);
    void durationChanged(qint64 durationMs);
    void completed();
    // Playback went wrong after it had started.
    void failed(const QString& reason);
    // The pipeline reached playing, or failed on its way there.
    void settled(bool ok, const QString& reason);

  private:
    struct Pipeline;
    void poll();
    void build();

    std::optional<QString> _outputDevice;
    std::unique_ptr<Pipeline> _pipeline;
    QTimer _poll;
    bool _playing = false;
    bool _starting = false;
    qint64 _positionMs = 0;
    qint64 _durationMs = 0;
    double _loudestDb = kSilenceDb;
};

}  // namespace tarvex
