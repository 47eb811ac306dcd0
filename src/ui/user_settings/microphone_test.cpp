#include "microphone_test.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QAudioSource>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QUrl>
#include <QtEndian>
#include <cmath>
#include <cstring>

#include "app/data_directory.h"
#include "tarvex/log_area.h"

namespace tarvex {

namespace {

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

double pcm16PeakDbfs(const QByteArray& pcm) {
    int peak = 0;
    for (qsizetype i = 0; i + 1 < pcm.size(); i += 2) {
        qint16 s;
        std::memcpy(&s, pcm.constData() + i, 2);
        s = qFromLittleEndian(s);
        peak = std::max(peak, std::abs(static_cast<int>(s)));
    }
    if (peak == 0) return -100;
    return std::max(-100.0, 20 * std::log10(peak / 32768.0));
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
    if (_recording) return true;
    stopPlayback();
    QAudioDevice device = QMediaDevices::defaultAudioInput();
    for (const QAudioDevice& d : QMediaDevices::audioInputs()) {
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
    _input = _source->start();
    if (!_input || _source->error() != QAudio::NoError) {
        _source.reset();
        _input = nullptr;
        if (error) *error = QStringLiteral("The microphone could not be opened");
        return false;
    }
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
    _level = pcm16PeakDbfs(chunk);
    _peak = std::max(_peak, _level);
    emit changed();
    // At most ten seconds of 48 kHz 16-bit mono are kept.
    if (_pcm.size() >= 48000 * 2 * (kMaxMs / 1000)) stop();
}

void MicrophoneTest::stop() {
    if (!_recording) return;
    _stopTimer.stop();
    if (_input) readChunk();
    if (_source) _source->stop();
    _source.reset();
    _input = nullptr;
    _recording = false;
    finish();
    emit changed();
}

void MicrophoneTest::finish() {
    if (_pcm.isEmpty()) return;
    const QString folder = QDir(tarvexDataDir()).filePath(QStringLiteral("temp"));
    QDir().mkpath(folder);
    if (!_rawPath.isEmpty()) QFile::remove(_rawPath);
    _rawPath =
        QDir(folder).filePath(QStringLiteral("mic_test_%1_raw.wav").arg(QDateTime::currentMSecsSinceEpoch()));
    QFile file(_rawPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(wavFromPcm16(_pcm)) < 0) {
        logs::app.warning() << "Microphone test could not be saved: " + file.errorString();
        _rawPath.clear();
    }
    _pcm.clear();
}

void MicrophoneTest::play() {
    if (_rawPath.isEmpty()) return;
    stopPlayback();
    _output = std::make_unique<QAudioOutput>();
    _player = std::make_unique<QMediaPlayer>();
    _player->setAudioOutput(_output.get());
    connect(_player.get(), &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::EndOfMedia || status == QMediaPlayer::InvalidMedia) {
            QMetaObject::invokeMethod(
                this, [this] { stopPlayback(); }, Qt::QueuedConnection);
        }
    });
    _player->setSource(QUrl::fromLocalFile(_rawPath));
    _player->play();
    _playing = true;
    emit changed();
}

void MicrophoneTest::stopPlayback() {
    if (_player) _player->stop();
    _player.reset();
    _output.reset();
    if (_playing) {
        _playing = false;
        emit changed();
    }
}

void MicrophoneTest::discard() {
    _stopTimer.stop();
    if (_source) _source->stop();
    _source.reset();
    _input = nullptr;
    _recording = false;
    if (_player) _player->stop();
    _player.reset();
    _output.reset();
    _playing = false;
    if (!_rawPath.isEmpty()) QFile::remove(_rawPath);
    _rawPath.clear();
}

}  // namespace tarvex

#include "moc_microphone_test.cpp"
