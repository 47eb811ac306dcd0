/*
 * Runs one screen recording at a time through two native engine calls and leaves a .webm file in
 * the user's video folder. Starting picks the path and remembers it only once the engine has
 * accepted the call; stopping needs that state and clears it. Whether a recording succeeded is
 * judged by the size of the file, not by the engine's answer to the stop call.
 */
#include "app/media/voice_channels/recording_service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "binding/web_rtc.h"
#include "tarvex/media/engine_channels.h"
#include "app/services/report_sink.h"
#include "tarvex/log_area.h"

namespace tarvex {

namespace {

void recLog(const QString& message) {
    sendToCoreLog(logs::rec() + message);
}

}  // namespace

RecordingService& RecordingService::instance() {
    static RecordingService service;
    return service;
}

QString RecordingService::recordingsFolder() {
    QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    if (videos.isEmpty()) videos = QDir::home().filePath(QStringLiteral("Videos"));
    const QString folder = QDir(videos).filePath(QStringLiteral("Tarvex Recordings"));
    QDir().mkpath(folder);
    return folder;
}

// A start at 14:07:09 gives a name ending in 14-07-09.webm; Windows does not allow colons in file
// names.
QString RecordingService::fileNameFor(const QDateTime& at) {
    return QStringLiteral("Tarvex_") + at.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")) +
           QStringLiteral(".webm");
}

QCoro::Task<void> RecordingService::start(std::optional<QString> captureDeviceId,
                                          std::optional<QString> renderDeviceId) {
    if (_recording) throw std::logic_error("Already recording");
    // Read once, so the file name and the stored start time agree.
    const QDateTime at = clock();
    const QString path = QDir(recordingsFolder()).filePath(fileNameFor(at));
    QVariantMap args{{QStringLiteral("path"), path}};
    // A missing or empty device id leaves its key out of the arguments.
    if (renderDeviceId && !renderDeviceId->isEmpty())
        args.insert(QStringLiteral("renderDeviceId"), *renderDeviceId);
    if (captureDeviceId && !captureDeviceId->isEmpty())
        args.insert(QStringLiteral("captureDeviceId"), *captureDeviceId);
    const auto call = invoke ? invoke : [](QString method, QVariant arguments) {
        return media::WebRTC::invokeMethod(std::move(method), std::move(arguments));
    };
    try {
        const QString method = QStringLiteral("tarvexWinStartScreenRecord");
        const QVariant arguments = args;
        co_await call(method, arguments);
    } catch (const media::EngineFailure& e) {
        throw RecordingException(QStringLiteral("Recording start failed: ") + e.message().value_or(e.code()));
    }
    // Set only after the engine call succeeded, so a failed start leaves nothing to stop and can
    // be tried again.
    _recording = true;
    _outputPath = path;
    _startedAt = at;
}

QCoro::Task<std::optional<RecordingResult>> RecordingService::stop() {
    if (!_outputPath || !_startedAt || !_recording) co_return std::nullopt;
    const auto call = invoke ? invoke : [](QString method, QVariant arguments) {
        return media::WebRTC::invokeMethod(std::move(method), std::move(arguments));
    };
    try {
        const QString method = QStringLiteral("tarvexWinStopScreenRecord");
        const QVariant none;
        co_await call(method, none);
        recLog(QStringLiteral("native stop OK (tarvexWinStopScreenRecord)"));
    } catch (const media::EngineFailure& e) {
        // Logged but not thrown: the file may still be usable, and its size decides below.
        recLog(QStringLiteral("native stop FAILED: %1 %2").arg(e.code(), e.message().value_or(QString())));
    }
    const QString path = *_outputPath;
    // Cleared before the size check, so a new recording can start even when this one throws.
    _recording = false;
    _outputPath.reset();
    _startedAt.reset();
    const QFileInfo info(path);
    // A missing file counts as 0 bytes and fails like one that is too small, except that there is
    // nothing to delete.
    const qint64 size = info.exists() ? info.size() : 0;
    if (size >= kMinimumBytes) co_return RecordingResult{path};
    if (info.exists()) QFile::remove(path);
    throw RecordingException(QStringLiteral("Recording failed (%1B written)").arg(size));
}

}  // namespace tarvex
