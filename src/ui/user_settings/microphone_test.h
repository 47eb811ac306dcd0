#pragma once
// Records up to ten seconds from the chosen microphone through the sound server, shows its level
// while it records, keeps the recording as a WAV file in the data folder's "temp" folder, has the
// call's voice processing render a second file from it, and plays either back.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <qcoro/qcorotask.h>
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

// What the test row shows: processing wins over the review, the review over recording.
enum class MicTestView { idle, recording, processing, review };
MicTestView micTestView(bool recording, bool processing, bool review);
// The line under the row, empty where there is none.
QString micTestHint(MicTestView view);

class MicrophoneTest : public QObject {
    Q_OBJECT
  public:
    static constexpr int kMaxMs = 10000;
    // A tenth of a second of 48 kHz 16-bit mono: less than this means no audio arrived.
    static constexpr int kMinBytes = 9600;
    // Writes the processed copy of the raw recording through the call's voice processing; true
    // when it was written.
    using Renderer = std::function<QCoro::Task<bool>(QString rawPath, QString processedPath)>;

    explicit MicrophoneTest(QObject* parent = nullptr);
    ~MicrophoneTest() override;

    void setRenderer(Renderer renderer) { _renderer = std::move(renderer); }
    bool recording() const { return _recording; }
    bool processing() const { return _processing; }
    // The review: a recording was kept and both files are offered.
    bool hasRecording() const { return _review; }
    bool processedAvailable() const { return _processedAvailable; }
    bool playing() const { return !_playingPath.isEmpty(); }
    const QString& playingPath() const { return _playingPath; }
    // The level of the latest chunk and the peak of this capture, in dBFS.
    double level() const { return _level; }
    double peak() const { return _peak; }
    QString rawPath() const { return _rawPath; }
    QString processedPath() const { return _processedPath; }

    // Starts recording from the device with that id (the default input when none matches);
    // false with `error` set when it cannot start.
    bool start(const QByteArray& deviceId, QString* error = nullptr);
    // Ends the capture and goes on with what arrived.
    void stop();
    // What a finished capture does: too little is refused (`noAudio`), else the raw file is
    // written and the processed one rendered.
    QCoro::Task<void> finishRecording(QByteArray pcm);
    void play(const QString& path);
    void stopPlayback();
    // Stops everything and deletes the test files.
    void discard();

  signals:
    void changed();
    void noAudio();
    void processingFailed();

  private:
    void readChunk();
    void deleteFiles();

    std::unique_ptr<QAudioSource> _source;
    QIODevice* _input = nullptr;
    QByteArray _pcm;
    QTimer _stopTimer;
    Renderer _renderer;
    bool _recording = false;
    bool _processing = false;
    bool _review = false;
    bool _processedAvailable = false;
    double _level = -100;
    double _peak = -100;
    QString _rawPath;
    QString _processedPath;
    QString _playingPath;
    std::unique_ptr<QMediaPlayer> _player;
    std::unique_ptr<QAudioOutput> _output;
};

}  // namespace tarvex
