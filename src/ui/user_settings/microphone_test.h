#pragma once
// Records up to ten seconds from the chosen microphone through the sound server, shows its level
// while it records, keeps the recording as a WAV file in the data folder's "temp" folder and
// plays it back. Refused while a call is running.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>
#include <optional>

class QAudioSource;
class QIODevice;
class QMediaPlayer;
class QAudioOutput;

namespace tarvex {

// The 44-byte header of 48 kHz mono 16-bit PCM, then the bytes as they are.
QByteArray wavFromPcm16(const QByteArray& pcm);
// The level of 16-bit samples in dBFS (-100 for silence or nothing).
double pcm16PeakDbfs(const QByteArray& pcm);

class MicrophoneTest : public QObject {
    Q_OBJECT
  public:
    static constexpr int kMaxMs = 10000;

    explicit MicrophoneTest(QObject* parent = nullptr);
    ~MicrophoneTest() override;

    bool recording() const { return _recording; }
    bool hasRecording() const { return !_rawPath.isEmpty(); }
    bool playing() const { return _playing; }
    // The level of the latest chunk and the peak of this capture, in dBFS.
    double level() const { return _level; }
    double peak() const { return _peak; }
    QString rawPath() const { return _rawPath; }

    // Starts recording from the device with that id (the default input when none matches);
    // false with `error` set when it cannot start.
    bool start(const QByteArray& deviceId, QString* error = nullptr);
    void stop();
    void play();
    void stopPlayback();
    // Stops everything and deletes the test file.
    void discard();

  signals:
    void changed();

  private:
    void readChunk();
    void finish();

    std::unique_ptr<QAudioSource> _source;
    QIODevice* _input = nullptr;
    QByteArray _pcm;
    QTimer _stopTimer;
    bool _recording = false;
    bool _playing = false;
    double _level = -100;
    double _peak = -100;
    QString _rawPath;
    std::unique_ptr<QMediaPlayer> _player;
    std::unique_ptr<QAudioOutput> _output;
};

}  // namespace tarvex
