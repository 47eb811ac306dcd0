/*
 * Gets a file's length by letting the media tool decode it into nothing and parsing the text it
 * leaves on standard error. A length found goes into one process-wide table keyed by path, which
 * is asked before anything else; a failure is not stored, so the next call runs the tool again.
 */
#include "app/media/voice_messages/audio_probe_service.h"

#include <qcoro/qcoroprocess.h>

#include <QFileInfo>
#include <QHash>
#include <QProcess>

#include "app/services/report_sink.h"
#include "app/services/video_thumbnail_service.h"

namespace tarvex {

namespace {

constexpr std::chrono::seconds kProbeLimit{5};

QHash<QString, qint64>& durations() {
    static QHash<QString, qint64> known;
    return known;
}

void log(const QString& line) {
    sendToCoreLog("[AudioProbe] " + line);
}

}  // namespace

void AudioProbeService::clearCache() {
    durations().clear();
}

QCoro::Task<std::optional<qint64>> AudioProbeService::probeDurationMs(QString path) {
    // A hit needs neither the tool nor the file, since this comes before both checks.
    if (const auto known = durations().constFind(path); known != durations().constEnd()) co_return *known;
    const auto tool = VideoThumbnailService::findFfmpegBinary();
    if (!tool || !QFileInfo(path).isFile()) co_return std::nullopt;
    QProcess process;
    process.setProgram(*tool);
    process.setArguments({"-i", path, "-f", "null", "-"});
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start();
    auto running = qCoro(process);
    if (!co_await running.waitForStarted()) {
        log("probe failed: " + process.errorString());
        co_return std::nullopt;
    }
    if (!co_await running.waitForFinished(std::chrono::milliseconds(kProbeLimit))) {
        // The kill is followed by a short wait so that the process has ended before `process` is
        // destroyed.
        process.kill();
        process.waitForFinished(1000);
        log("ffmpeg timed out on: " + path);
        co_return std::nullopt;
    }
    const qint64 ms = parseFfmpegStderr(QString::fromLatin1(process.readAllStandardError())).durationMs;
    // Returning before the insert keeps a zero or negative length out of the table.
    if (ms < 1) co_return std::nullopt;
    durations().insert(path, ms);
    co_return ms;
}

}  // namespace tarvex
