#pragma once
// The microphone as the voice-message recorder reads it: raw signed 16-bit PCM, 16000 samples a
// second, one channel, from a PulseAudio source (GStreamer's pulsesrc) with no gain control, echo
// cancellation or noise suppression, handed over in chunks on the owner's thread. A sound server
// may deliver a source's sound in bursts of up to seconds: the capture's buffer holds several
// seconds, so no burst is refused, and the capture's clock is the sound it got (`capturedMs`), not
// the wall clock. Its amplitude is the loudest sample of the latest 100 ms of that sound, in dB
// relative to full scale. Where the process is told to, a test tone stands in for the device.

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
    // What the sound server may hold for this capture before it is read: a source's burst.
    static constexpr qint64 kBufferUs = 5'000'000;

    explicit MicrophoneCapture(QObject* parent = nullptr);
    ~MicrophoneCapture() override;

    // Desktop Linux asks no permission for a microphone; the sound server decides who records.
    bool hasPermission() const { return true; }
    // Starts capturing from the PulseAudio source `deviceId` (empty: the server's default).
    // Throws `std::runtime_error` with the reason when capture cannot start.
    void start(const QString& deviceId);
    // Ends capture, handing over (`pcm`) what was captured and not yet handed over. Safe to call
    // at any time.
    void stop();
    bool isCapturing() const;
    // How much sound was handed over since the start.
    qint64 capturedMs() const { return _capturedSamples * 1000 / kSampleRate; }
    // The loudest sample of the latest 100 ms handed over, in dBFS (`kSilenceDb` before any).
    double recentAmplitudeDb() const;

    // Which source every capture started afterwards uses, process-wide.
    static void setSource(MicrophoneSource source);
    static MicrophoneSource source();

  signals:
    void pcm(const QByteArray& chunk);

  private:
    struct Pipeline;
    void handOverPending();
    void handOver(const QByteArray& chunk);

    std::unique_ptr<Pipeline> _pipeline;
    qint64 _capturedSamples = 0;
    // The latest 100 ms of samples handed over.
    QByteArray _recent;
};

}  // namespace tarvex
