/*
 * Records a short microphone take, has it rendered through an injected renderer and plays the
 * result back. Audio flows from readChunk into _pcm, then stop hands the buffer to
 * finishRecording, which writes a raw WAV, awaits the renderer and opens the review state. Views
 * learn of progress through changed and derive what to show from the recording, processing and
 * review flags. The two temporary files belong to this object and are removed by discard, which
 * also runs before a new take and on destruction.
 */
#include "microphone_test.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QAudioSource>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QPointer>
#include <QUrl>
#include <QtEndian>
#include <cmath>
#include <cstring>

#include "app/data_directory.h"
#include "app/detached_task.h"
#include "tarvex/log_area.h"

namespace tarvex {

namespace {

constexpr LogArea kMicTestLog{"MIC-TEST"};

// Converts explicitly, so the bytes come out in WAV order on a big-endian host too.
void appendLe32(QByteArray& out, quint32 v) {
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}
void appendLe16(QByteArray& out, quint16 v) {
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}

}  // namespace

// Prepends a 44-byte header for 48 kHz, mono, 16-bit PCM. The RIFF size leaves out its own first 8
// bytes, hence n + 36: one second of sound is 96000 bytes and gives 96036.
QByteArray wavFromPcm16(const QByteArray& pcm) {
    QByteArray out;
    out.reserve(44 + pcm.size());
    const auto n = static_cast<quint32>(pcm.size());
    out.append("RIFF", 4);
    appendLe32(out, n + 36);
    out.append("WAVEfmt ", 8);
    appendLe32(out, 16);
    appendLe16(out, 1);
    appendLe16(out, 1);
    appendLe32(out, 48000);
    appendLe32(out, 96000);
    appendLe16(out, 2);
    appendLe16(out, 16);
    out.append("data", 4);
    appendLe32(out, n);
    out.append(pcm);
    return out;
}

// Peak level relative to full scale: a largest sample of 16384 gives about -6 dB, and -32768 gives
// 0. Empty or silent input returns the floor of -100, as the logarithm of zero has no finite
// value. An odd last byte is ignored.
double pcm16PeakDbfs(const QByteArray& pcm) {
    int peak = 0;
    for (qsizetype i = 0; i + 1 < pcm.size(); i += 2) {
        qint16 s;
        std::memcpy(&s, pcm.constData() + i, 2);
        s = qFromLittleEndian(s);
        // Widened to int first, because the magnitude of -32768 does not fit in 16 bits.
        peak = std::max(peak, std::abs(static_cast<int>(s)));
    }
    if (peak == 0) return -100;
    return std::max(-100.0, 20 * std::log10(peak / 32768.0));
}

// Processing wins over review and review over recording, so overlapping flags still give one view.
MicTestView micTestView(bool recording, bool processing, bool review) {
    if (processing) return MicTestView::processing;
    if (review) return MicTestView::review;
    return recording ? MicTestView::recording : MicTestView::idle;
}

QString micTestHint(MicTestView view) {
    switch (view) {
        case MicTestView::recording:
            return QStringLiteral(
                "Recording through your full voice processing. Speak a sentence, then press Stop (auto-stops "
                "at 10s).");
        case MicTestView::review:
            return QStringLiteral(
                "Play it back to hear exactly what others hear in a call (noise suppression, "
                "enhancement and gain included).");
        default:
            return {};
    }
}

MicrophoneTest::MicrophoneTest(QObject* parent) : QObject(parent) {
    _stopTimer.setSingleShot(true);
    _stopTimer.setInterval(kMaxMs);
    connect(&_stopTimer, &QTimer::timeout, this, &MicrophoneTest::stop);
}

MicrophoneTest::~MicrophoneTest() {
    discard();
}

bool MicrophoneTest::start(const QByteArray& deviceId, QString* error) {
    // A take in progress is left alone and reported as success, without starting another.
    if (_recording || _processing) return true;
    discard();
    QAudioDevice device = QMediaDevices::defaultAudioInput();
    for (const QAudioDevice& d : QMediaDevices::audioInputs()) {
        // An empty or unmatched id keeps the system default, so a chosen microphone that was
        // unplugged does not block the test.
        if (!deviceId.isEmpty() && d.id() == deviceId) device = d;
    }
    if (device.isNull()) {
        if (error) *error = QStringLiteral("No microphone found");
        return false;
    }
    QAudioFormat format;
    format.setSampleRate(48000);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    _source = std::make_unique<QAudioSource>(device, format);
    _pcm.clear();
    _peak = _level = -100;
    // The returned device belongs to the audio source, so _input is cleared wherever the source is
    // released.
    _input = _source->start();
    if (!_input || _source->error() != QAudio::NoError) {
        _source.reset();
        _input = nullptr;
        if (error) *error = QStringLiteral("The microphone could not be opened");
        return false;
    }
    kMicTestLog.info() << QStringLiteral("start: input=") +
                              (deviceId.isEmpty() ? QStringLiteral("default") : QString::fromUtf8(deviceId)) +
                              QStringLiteral(" rawRate=48000");
    connect(_input, &QIODevice::readyRead, this, &MicrophoneTest::readChunk);
    _recording = true;
    _stopTimer.start();
    emit changed();
    return true;
}

void MicrophoneTest::readChunk() {
    if (!_input) return;
    const QByteArray chunk = _input->readAll();
    if (chunk.isEmpty()) return;
    _pcm.append(chunk);
    // The level covers this chunk alone, while the peak is the loudest chunk of the take so far.
    _level = pcm16PeakDbfs(chunk);
    _peak = std::max(_peak, _level);
    emit changed();
    // At most ten seconds of 48 kHz 16-bit mono are kept.
    if (_pcm.size() >= 48000 * 2 * (kMaxMs / 1000)) stop();
}

void MicrophoneTest::stop() {
    if (!_recording) return;
    _stopTimer.stop();
    // Fetches what is still buffered before the source goes, or the end of the take would be lost.
    if (_input) readChunk();
    if (_source) _source->stop();
    _source.reset();
    _input = nullptr;
    _recording = false;
    QByteArray pcm = std::move(_pcm);
    _pcm.clear();
    emit changed();
    startDetached(finishRecording(std::move(pcm)), kMicTestLog(u"finish failed: "));
}

// Takes the samples by value, so the coroutine owns them while it is suspended.
QCoro::Task<void> MicrophoneTest::finishRecording(QByteArray pcm) {
    kMicTestLog.info()
        << QStringLiteral("finish: rawBytes=%1 peakDb=%2").arg(pcm.size()).arg(_peak, 0, 'f', 1);
    if (pcm.size() < kMinBytes) {
        emit noAudio();
        co_return;
    }
    const QString folder = QDir(tarvexDataDir()).filePath(QStringLiteral("temp"));
    QDir().mkpath(folder);
    // Must run before the paths are reassigned, as they are the only record of the previous pair.
    deleteFiles();
    const qint64 n = QDateTime::currentMSecsSinceEpoch();
    _rawPath = QDir(folder).filePath(QStringLiteral("mic_test_%1_raw.wav").arg(n));
    _processedPath = QDir(folder).filePath(QStringLiteral("mic_test_%1.wav").arg(n));
    QFile file(_rawPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(wavFromPcm16(pcm)) < 0) {
        kMicTestLog.warning() << "the recording could not be saved: " + file.errorString();
        _rawPath.clear();
        _processedPath.clear();
        co_return;
    }
    file.close();
    _processing = true;
    emit changed();
    QPointer<MicrophoneTest> self(this);
    // Copies, because discard can clear the members while the render is awaited.
    const QString raw = _rawPath, processed = _processedPath;
    bool rendered = false;
    try {
        if (_renderer) {
            auto rendering = _renderer(raw, processed);
            rendered = co_await rendering;
        }
    } catch (const std::exception& e) {
        kMicTestLog.warning() << "render failed: " + QString::fromUtf8(e.what());
    }
    if (!self) co_return;
    // More than a bare header, or it holds nothing to hear.
    _processedAvailable = rendered && QFileInfo(processed).size() > 44;
    kMicTestLog.info() << QStringLiteral("render: ok=") +
                              (_processedAvailable ? QLatin1String("true") : QLatin1String("false"));
    _processing = false;
    // Review opens after a failed render too, or with no renderer set; processingFailed then tells
    // the two outcomes apart.
    _review = true;
    emit changed();
    if (!_processedAvailable) emit processingFailed();
}

void MicrophoneTest::play(const QString& path) {
    if (path.isEmpty()) return;
    stopPlayback();
    _output = std::make_unique<QAudioOutput>();
    _player = std::make_unique<QMediaPlayer>();
    _player->setAudioOutput(_output.get());
    connect(_player.get(), &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::EndOfMedia || status == QMediaPlayer::InvalidMedia) {
            // Queued, because stopPlayback destroys the player, which must not happen while that
            // player is still emitting this signal.
            QMetaObject::invokeMethod(
                this, [this] { stopPlayback(); }, Qt::QueuedConnection);
        }
    });
    _player->setSource(QUrl::fromLocalFile(path));
    _player->play();
    _playingPath = path;
    emit changed();
}

void MicrophoneTest::stopPlayback() {
    if (_player) _player->stop();
    // The player goes before the output it points to.
    _player.reset();
    _output.reset();
    if (!_playingPath.isEmpty()) {
        _playingPath.clear();
        emit changed();
    }
}

void MicrophoneTest::deleteFiles() {
    if (!_rawPath.isEmpty()) QFile::remove(_rawPath);
    if (!_processedPath.isEmpty()) QFile::remove(_processedPath);
    _rawPath.clear();
    _processedPath.clear();
}

// Drops everything without passing through finishRecording, so an unfinished take is neither saved
// nor rendered. It announces a change only when a review was open.
void MicrophoneTest::discard() {
    _stopTimer.stop();
    if (_source) _source->stop();
    _source.reset();
    _input = nullptr;
    _recording = false;
    if (_player) _player->stop();
    _player.reset();
    _output.reset();
    _playingPath.clear();
    deleteFiles();
    const bool wasReview = _review;
    _review = false;
    _processedAvailable = false;
    if (wasReview) emit changed();
}

}  // namespace tarvex

#include "moc_microphone_test.cpp"
