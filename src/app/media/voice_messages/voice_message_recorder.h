#pragma once
// Records one voice message: the microphone's 16 kHz mono PCM is piped into the external media
// tool, which encodes it as Opus (24 kb/s, VBR, voice tuning) in Ogg into a temporary file in the
// data folder's "temp". While recording it reports a level meter and the elapsed time every
// 100 ms; the elapsed time is the length of the sound captured so far, so it is the file's length
// whatever the sound server's pace. One object serves one recording: `start`, then `stop` (the file) or
// `cancel` (no file), and `dispose` once. Always owned through a shared pointer (`create`): an operation
// under way keeps the object alive until it ends, whoever lets go of it meanwhile.

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

#include "app/media/voice_messages/microphone_capture.h"

class QProcess;

namespace tarvex {

struct VoiceRecordingResult {
    QString path;
    bool operator==(const VoiceRecordingResult&) const = default;
};

class RecorderPermissionException : public std::runtime_error {
  public:
    RecorderPermissionException() : std::runtime_error("Microphone permission denied") {}
};

class RecorderFfmpegMissingException : public std::runtime_error {
  public:
    RecorderFfmpegMissingException()
        : std::runtime_error("Bundled ffmpeg binary not found. Reinstall or rebuild Tarvex") {}
};

class VoiceMessageRecorder : public QObject, public std::enable_shared_from_this<VoiceMessageRecorder> {
    Q_OBJECT
  public:
    static constexpr std::chrono::milliseconds kTick{100};
    static constexpr std::chrono::seconds kStopWait{10};
    static constexpr std::chrono::seconds kCancelWait{3};

    // `microphone` none: the platform's microphone.
    static std::shared_ptr<VoiceMessageRecorder> create(std::unique_ptr<MicrophoneCapture> microphone = {});
    ~VoiceMessageRecorder() override;

    // Starts the encoder and the capture from `deviceId` (none or empty: the default device).
    // Throws `RecorderPermissionException`, `RecorderFfmpegMissingException`, or the reason the
    // encoder or the capture could not start.
    QCoro::Task<void> start(std::optional<QString> deviceId);
    // Finishes the file: none when nothing was started, the encoder failed or wrote nothing.
    QCoro::Task<std::optional<VoiceRecordingResult>> stop();
    // Aborts the recording and deletes its file.
    QCoro::Task<void> cancel();
    // Releases everything; only the first call acts. The file is left as it is. While a stop or
    // a cancel is under way, the release waits for its end.
    void dispose();
    // Cancels (deleting the file) and then disposes, without the caller waiting.
    void cancelThenDispose();
    bool isDisposed() const { return _disposed; }
    std::optional<QString> outputPath() const { return _outputPath; }

    // The folder of the recordings: "temp" in the data folder.
    static QString temporaryFolder();
    // A recording this recorder made: an ".ogg" file directly in the temporary folder.
    static bool isTemporaryRecording(const QString& path);
    // A level in dBFS as the meter shows it: clamped to -60..0, then (level + 60) / 60.
    static double meterValue(double levelDb);
    // The encoder's arguments for an output file.
    static QStringList encoderArguments(const QString& outputPath);
    // The encoder program for tests (none: the media tool as it is found; empty: no tool).
    static void setEncoderOverride(std::optional<QString> program);

  signals:
    void amplitude(double level);
    void elapsed(std::chrono::milliseconds sinceStart);

  private:
    explicit VoiceMessageRecorder(std::unique_ptr<MicrophoneCapture> microphone);
    void teardownCapture();
    void tick();
    QString newOutputPath() const;
    static void removeFile(const QString& path);

    std::unique_ptr<MicrophoneCapture> _microphone;
    QTimer _ticks;
    bool _capturing = false;
    std::optional<QString> _outputPath;
    std::unique_ptr<QProcess> _encoder;
    std::optional<int> _exitCode;
    QString _errorOutput;
    bool _disposed = false;
    int _busy = 0;
    bool _disposeRequested = false;
    friend struct RecorderOperation;
};

}  // namespace tarvex
