/*
 * Pipes microphone chunks into an encoder process and turns its exit into a finished file or none.
 * Starting connects the two, and a timer reports level and length while capture runs. Every ending
 * goes through the same teardown first, which flushes the last sound into the encoder before its
 * input is closed. Stopping and cancelling are coroutines that hold a shared pointer to the
 * recorder and count themselves as busy; a dispose arriving meanwhile is only noted, and the last
 * of them to end carries it out.
 */
#include "app/media/voice_messages/voice_message_recorder.h"

#include <qcoro/qcoroprocess.h>

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <algorithm>

#include "app/data_directory.h"
#include "app/detached_task.h"
#include "app/media/voice_messages/microphone_capture.h"
#include "app/services/video_thumbnail_service.h"

namespace tarvex {

namespace {

std::optional<QString>& encoderOverride() {
    static std::optional<QString> program;
    return program;
}

// The exit code as the recorder reports it: -1 for a process that crashed or was killed.
int exitCodeOf(const QProcess& process) {
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

}  // namespace

// Marks a stop or cancel under way, so a dispose meanwhile waits for its end.
struct RecorderOperation {
    explicit RecorderOperation(VoiceMessageRecorder& r) : recorder(r) { ++recorder._busy; }
    ~RecorderOperation() {
        // The count drops first, because `dispose` only postpones itself again while it is above
        // 0. With one stop running, a dispose sees 1 and sets the flag; here the count reaches 0
        // and the release happens.
        if (--recorder._busy == 0 && recorder._disposeRequested) recorder.dispose();
    }
    VoiceMessageRecorder& recorder;
};

std::shared_ptr<VoiceMessageRecorder> VoiceMessageRecorder::create(
    std::unique_ptr<MicrophoneCapture> microphone) {
    // The constructor is private, which `std::make_shared` could not reach.
    return std::shared_ptr<VoiceMessageRecorder>(new VoiceMessageRecorder(std::move(microphone)));
}

VoiceMessageRecorder::VoiceMessageRecorder(std::unique_ptr<MicrophoneCapture> microphone)
    : _microphone(microphone ? std::move(microphone) : std::make_unique<MicrophoneCapture>()) {
    _ticks.setInterval(kTick);
    connect(&_ticks, &QTimer::timeout, this, [this] { tick(); });
}

VoiceMessageRecorder::~VoiceMessageRecorder() {
    // A stop or cancel under way holds a shared pointer, so the count is 0 by now and the release
    // is not postponed.
    dispose();
}

QString VoiceMessageRecorder::temporaryFolder() {
    return QDir(tarvexDataDir()).filePath(QStringLiteral("temp"));
}

bool VoiceMessageRecorder::isTemporaryRecording(const QString& path) {
    const QFileInfo file(path);
    // Compares cleaned absolute paths as text, so the file need not exist. A file in a subfolder
    // does not match, nor does an ".OGG" ending.
    return path.endsWith(QLatin1String(".ogg")) &&
           QDir::cleanPath(file.absolutePath()) ==
               QDir::cleanPath(QFileInfo(temporaryFolder()).absoluteFilePath());
}

double VoiceMessageRecorder::meterValue(double levelDb) {
    // -30 dB gives 0.5; the -160 dB reported for silence is clamped to -60 and gives 0.
    return (std::clamp(levelDb, -60.0, 0.0) + 60.0) / 60.0;
}

QStringList VoiceMessageRecorder::encoderArguments(const QString& outputPath) {
    // Raw PCM carries no header, so the format, rate and channel options before "-i" describe the
    // input and must agree with what `MicrophoneCapture` delivers. Those after it shape the
    // output.
    return {"-hide_banner", "-loglevel", "error", "-f",           "s16le", "-ar",     "16000",
            "-ac",          "1",         "-i",    "pipe:0",       "-c:a",  "libopus", "-b:a",
            "24k",          "-vbr",      "on",    "-application", "voip",  "-y",      outputPath};
}

void VoiceMessageRecorder::setEncoderOverride(std::optional<QString> program) {
    encoderOverride() = std::move(program);
}

QString VoiceMessageRecorder::newOutputPath() const {
    const QString name = QStringLiteral("voice_%1_%2.ogg")
                             .arg(QDateTime::currentMSecsSinceEpoch())
                             .arg(QRandomGenerator::global()->bounded(1 << 30));
    return QDir(temporaryFolder()).filePath(name);
}

void VoiceMessageRecorder::removeFile(const QString& path) {
    QFile::remove(path);
}

QCoro::Task<void> VoiceMessageRecorder::start(std::optional<QString> deviceId) {
    if (_disposed) throw std::runtime_error("the recorder was released");
    if (!_microphone->hasPermission()) throw RecorderPermissionException();
    QDir().mkpath(temporaryFolder());
    // Set before the steps that can throw, so after a failed start the path may name a file that
    // was never made.
    _outputPath = newOutputPath();
    const std::optional<QString> tool =
        encoderOverride() ? encoderOverride() : VideoThumbnailService::findFfmpegBinary();
    if (!tool || tool->isEmpty()) throw RecorderFfmpegMissingException();

    _exitCode.reset();
    _encoder = std::make_unique<QProcess>();
    QProcess* encoder = _encoder.get();
    encoder->setProgram(*tool);
    encoder->setArguments(encoderArguments(*_outputPath));
    encoder->setStandardOutputFile(QProcess::nullDevice());
    // Collected as it arrives, for the warning `stop` writes when the encoding fails.
    connect(encoder, &QProcess::readyReadStandardError, this,
            [this, encoder] { _errorOutput += QString::fromLocal8Bit(encoder->readAllStandardError()); });
    connect(encoder, &QProcess::finished, this, [this, encoder] {
        if (!_exitCode) _exitCode = exitCodeOf(*encoder);
    });
    encoder->start();
    // Starting a child is a fork and an exec: quick, and waiting here leaves no half-started
    // recording for a stop or cancel that comes before the start would have completed.
    if (!encoder->waitForStarted(5000))
        throw std::runtime_error("the voice encoder cannot start: " + encoder->errorString().toStdString());

    // Connected before the capture starts so that no early chunk is lost. `QProcess` buffers what
    // is written, so a slow encoder does not hold up this thread.
    connect(_microphone.get(), &MicrophoneCapture::pcm, this, [this](const QByteArray& chunk) {
        // A write to an encoder that has gone is dropped.
        if (_encoder && _encoder->state() == QProcess::Running) _encoder->write(chunk);
    });
    // The encoder is already running if this throws; `cancel` or `dispose` then ends it. The flag
    // and the timer are set only once the capture has started.
    _microphone->start(deviceId.value_or(QString()));
    _capturing = true;
    _ticks.start();
    co_return;
}

void VoiceMessageRecorder::tick() {
    if (_disposed || !_microphone || !_capturing) return;
    emit amplitude(meterValue(_microphone->recentAmplitudeDb()));
    // The length of what was captured, which is the length of the file.
    emit elapsed(std::chrono::milliseconds(_microphone->capturedMs()));
}

void VoiceMessageRecorder::teardownCapture() {
    _ticks.stop();
    _capturing = false;
    // The microphone is gone after a dispose, but a later stop or cancel still comes through here.
    if (!_microphone) return;
    // What was captured and not yet handed over still goes to the encoder.
    _microphone->stop();
    // Must follow the microphone's stop, which emits the last chunk through this very connection.
    disconnect(_microphone.get(), &MicrophoneCapture::pcm, this, nullptr);
}

QCoro::Task<std::optional<VoiceRecordingResult>> VoiceMessageRecorder::stop() {
    // Declared before `operation` and so destroyed after it: the recorder is still alive when the
    // operation's end runs a postponed dispose.
    const auto keep = shared_from_this();
    const RecorderOperation operation(*this);
    teardownCapture();
    if (!_encoder) co_return std::nullopt;
    // The end of input tells the encoder to finish the file; `QProcess` closes the channel only
    // after the buffered sound is written.
    _encoder->closeWriteChannel();
    // An encoder that ended early has already left its code, so there is nothing to wait for.
    // Otherwise the handler connected in `start` records it during the wait.
    if (!_exitCode) {
        auto finishing = qCoro(_encoder.get()).waitForFinished(std::chrono::milliseconds(kStopWait));
        co_await finishing;
    }
    int exitCode = _exitCode.value_or(-1);
    // Still running after the 10 s: its file may be incomplete, so it counts as failed and is
    // deleted below.
    if (_encoder->state() != QProcess::NotRunning) {
        _encoder->kill();
        _encoder->waitForFinished(1000);
        exitCode = -1;
    }
    _encoder.reset();
    if (exitCode != 0 || !_outputPath) {
        qWarning().noquote()
            << QStringLiteral("[VoiceRecorder] ffmpeg exit=%1 stderr=%2").arg(exitCode).arg(_errorOutput);
        if (_outputPath) removeFile(*_outputPath);
        co_return std::nullopt;
    }
    const QFileInfo file(*_outputPath);
    if (file.exists() && file.size() > 0) co_return VoiceRecordingResult{*_outputPath};
    co_return std::nullopt;
}

QCoro::Task<void> VoiceMessageRecorder::cancel() {
    const auto keep = shared_from_this();
    const RecorderOperation operation(*this);
    teardownCapture();
    if (_encoder) {
        _encoder->closeWriteChannel();
        // The file is to be deleted, so the encoder gets no time to finish it.
        _encoder->kill();
        // A kill only asks for the end. Waiting for it keeps the encoder from still writing when
        // the file is removed.
        if (_encoder->state() != QProcess::NotRunning) {
            auto ending = qCoro(_encoder.get()).waitForFinished(std::chrono::milliseconds(kCancelWait));
            co_await ending;
        }
        _encoder.reset();
    }
    if (_outputPath && QFileInfo::exists(*_outputPath)) removeFile(*_outputPath);
}

void VoiceMessageRecorder::cancelThenDispose() {
    // The recorder is passed as a parameter, not captured: parameters live in the coroutine's
    // frame, while the lambda object is gone once this statement ends.
    startDetached([](std::shared_ptr<VoiceMessageRecorder> recorder) -> QCoro::Task<void> {
        auto cancelling = recorder->cancel();
        co_await cancelling;
        recorder->dispose();
    }(shared_from_this()));
}

void VoiceMessageRecorder::dispose() {
    if (_disposed) return;
    if (_busy > 0) {
        _disposeRequested = true;
        return;
    }
    _disposed = true;
    teardownCapture();
    if (_encoder) {
        _encoder->closeWriteChannel();
        _encoder->kill();
        // A blocking wait of at most 1 s, since this also runs from the destructor, where nothing
        // can be awaited.
        _encoder->waitForFinished(1000);
        _encoder.reset();
    }
    _microphone.reset();
}

}  // namespace tarvex

#include "moc_voice_message_recorder.cpp"
