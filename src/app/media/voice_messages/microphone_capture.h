#pragma once
// The microphone as the voice-message recorder reads it: raw signed 16-bit PCM, 16000 samples a
// second, one channel, from a PulseAudio source (GStreamer's pulsesrc) with no gain control, echo
// cancellation or noise suppression, handed over in chunks on the owner's thread; and its
// amplitude: the loudest sample since the last reading, in dB relative to full scale. Where the
// process is told to, a test tone stands in for the device.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>

namespace tarvex {

enum class MicrophoneSource { device, testTone };

class MicrophoneCapture : public QObject {
    Q_OBJECT
  public:
    static constexpr int kSampleRate = 16000;
    // What an amplitude reading gives without any sound.
    static constexpr double kSilenceDb = -160.0;

    explicit MicrophoneCapture(QObject* parent = nullptr);
    ~MicrophoneCapture() override;

    // Desktop Linux asks no permission for a microphone; the sound server decides who records.
    bool hasPermission() const { return true; }
    // Starts capturing from the PulseAudio source `deviceId` (empty: the server's default).
    // Throws `std::runtime_error` with the reason when capture cannot start.
    void start(const QString& deviceId);
    // Ends capture; chunks not yet handed over are dropped. Safe to call at any time.
    void stop();
    bool isCapturing() const;
    // The loudest sample since the last reading (or since the start), in dBFS.
    double takeAmplitudeDb();

    // Which source every capture started afterwards uses, process-wide.
    static void setSource(MicrophoneSource source);
    static MicrophoneSource source();

  signals:
    void pcm(const QByteArray& chunk);

  private:
    struct Pipeline;
    std::unique_ptr<Pipeline> _pipeline;
};

}  // namespace tarvex
