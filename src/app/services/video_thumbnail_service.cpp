/*
 * Makes a still picture of a video with the ffmpeg program and keeps it as a WebP file in a cache
 * folder. ensureCachedThumb() is the full path: it works out the cache name, returns an existing
 * still, and otherwise awaits extractVideoThumbnail() and saves the bytes. The extraction also
 * reads the video's length and frame size out of ffmpeg's diagnostics. Expected failures are not
 * thrown but give an empty optional, in most cases with a log line.
 */
#include "video_thumbnail_service.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <qcoro/qcoroprocess.h>

#include "app/data_directory.h"

namespace tarvex {

namespace {

constexpr int kToolTimeoutMs = 10000;

// A static inside a function is built at first use, so it does not depend on the start-up order of
// other globals.
QString& cacheFolderOverride() {
    static QString folder;
    return folder;
}

void log(const QString& line) {
    qInfo().noquote() << "[VideoThumbnail] " + line;
}

// Reads the digits after the decimal point as a fraction of a second, whatever their number: "5"
// gives 500, "05" gives 50, and "123456" gives 123456 * 1000 / 1000000 = 123.
qint64 fractionMs(const QString& digits) {
    const qint64 value = digits.toLongLong();
    if (digits.size() == 2) return value * 10;
    if (digits.size() == 3) return value;
    qint64 scale = 1;
    for (int i = 0; i < digits.size(); ++i) scale *= 10;
    return value * 1000 / scale;
}

}  // namespace

// The two searches are independent, and a part that is not found keeps its default. "Duration:
// 00:01:02.50" gives 60000 + 2000 + 500 = 62500 ms, while "Duration: N/A" does not match.
ParsedProbe parseFfmpegStderr(const QString& text) {
    ParsedProbe probe;
    static const QRegularExpression kDuration(QStringLiteral("Duration:\\s*(\\d+):(\\d+):(\\d+)\\.(\\d+)"));
    // At least two digits are required before the x, so a codec tag such as 0x31637661 is not
    // taken for a frame size.
    static const QRegularExpression kFrame(
        QStringLiteral("Stream #\\d+:\\d+.*?: Video:.*?(\\d{2,5})x(\\d{2,5})"));
    if (const auto m = kDuration.match(text); m.hasMatch()) {
        probe.durationMs = m.captured(1).toLongLong() * 3600000 + m.captured(2).toLongLong() * 60000 +
                           m.captured(3).toLongLong() * 1000 + fractionMs(m.captured(4));
    }
    // ffmpeg describes its input before its output, so the first match is the source's size and
    // not that of the scaled still.
    if (const auto m = kFrame.match(text); m.hasMatch()) {
        probe.width = m.captured(1).toInt();
        probe.height = m.captured(2).toInt();
    }
    return probe;
}

std::optional<QString> VideoThumbnailService::findFfmpegBinary() {
    // The search runs once per process and its result is kept, even a failure: an ffmpeg installed
    // later is noticed after a restart.
    static const std::optional<QString> found = []() -> std::optional<QString> {
        const QString beside =
            QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("ffmpeg"));
        const QString onPath = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
        // This list only feeds the log line, where a readable placeholder stands for a failed PATH
        // search; the loop below tests the real paths.
        const QStringList candidates = {beside, onPath.isEmpty() ? QStringLiteral("ffmpeg (PATH)") : onPath};
        for (const QString& candidate : {beside, onPath}) {
            if (!candidate.isEmpty() && QFileInfo(candidate).isExecutable()) {
                log("ffmpeg binary located: " + candidate);
                return candidate;
            }
        }
        log("ffmpeg binary NOT found. Tried: [" + candidates.join(", ") + "]");
        return std::nullopt;
    }();
    return found;
}

// The path is taken by value because the coroutine still needs it after suspending, when a
// caller's string may be gone.
QCoro::Task<std::optional<VideoThumbnailResult>> VideoThumbnailService::extractVideoThumbnail(
    QString videoPath) {
    const auto tool = findFfmpegBinary();
    if (!tool) {
        log("cannot extract — ffmpeg binary not available");
        co_return std::nullopt;
    }
    if (!QFileInfo::exists(videoPath)) {
        log("source video does not exist: " + videoPath);
        co_return std::nullopt;
    }
    // The folder and everything in it are deleted on every return, which is why the still is read
    // into memory and not returned as a path.
    QTemporaryDir folder(QDir::temp().filePath(QStringLiteral("tarvex_thumb_XXXXXX")));
    if (!folder.isValid()) {
        log("extraction failed: cannot create a temporary folder");
        co_return std::nullopt;
    }
    const QString output = folder.filePath(QStringLiteral("thumb.webp"));
    QProcess process;
    process.setProgram(*tool);
    // Seeking before the input makes ffmpeg jump there instead of decoding up to it. The scale
    // fixes the height at 480 and rounds the width to an even number: 1920x1080 becomes 854x480.
    process.setArguments({"-y",
                          "-ss",
                          "00:00:00.5",
                          "-i",
                          videoPath,
                          "-vf",
                          "scale=-2:480",
                          "-frames:v",
                          "1",
                          "-update",
                          "1",
                          "-c:v",
                          "libwebp",
                          "-lossless",
                          "1",
                          "-compression_level",
                          "6",
                          "-f",
                          "image2",
                          output});
    // ffmpeg listens for keys on its standard input; the null device keeps it from waiting there
    // or taking the application's own input.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start();
    auto running = qCoro(process);
    if (!co_await running.waitForStarted()) {
        log("extraction failed: " + process.errorString());
        co_return std::nullopt;
    }
    if (!co_await running.waitForFinished(std::chrono::milliseconds(kToolTimeoutMs))) {
        // The short wait after the kill lets the process end before `process` and the temporary
        // folder are destroyed. Unlike the waits above, it blocks the thread, for at most a
        // second.
        process.kill();
        process.waitForFinished(1000);
        log("ffmpeg timed out after 10s on: " + videoPath);
        co_return std::nullopt;
    }
    // One character per byte: the diagnostics need not be UTF-8.
    const QString diagnostics = QString::fromLatin1(process.readAllStandardError());
    // Both checks are needed, as the exit code means nothing after a crash.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        const QString tail = diagnostics.size() > 500 ? "..." + diagnostics.right(500) : diagnostics;
        log(QStringLiteral("ffmpeg exit %1: %2").arg(process.exitCode()).arg(tail));
        co_return std::nullopt;
    }
    QFile file(output);
    // A zero exit code does not promise a picture: a clip that ends before the half-second mark
    // may yield no frame.
    if (!file.exists()) {
        log("ffmpeg succeeded but output file missing: " + output);
        co_return std::nullopt;
    }
    if (!file.open(QIODevice::ReadOnly) || file.size() == 0) {
        log("ffmpeg produced empty file");
        co_return std::nullopt;
    }
    VideoThumbnailResult result;
    result.webp = file.readAll();
    const ParsedProbe probe = parseFfmpegStderr(diagnostics);
    result.durationMs = probe.durationMs;
    result.width = probe.width;
    result.height = probe.height;
    log(QStringLiteral("extracted %1 bytes, %2x%3, %4ms")
            .arg(result.webp.size())
            .arg(result.width)
            .arg(result.height)
            .arg(result.durationMs));
    co_return result;
}

void VideoThumbnailService::setCacheFolder(const QString& folder) {
    cacheFolderOverride() = folder;
}

// Creates the cache folder as a side effect, so a returned path can be written to at once.
// "clip.mp4" becomes "clip-", twelve hex digits of the hashed absolute path, then ".thumb.webp". A
// name such as ".mp4" has an empty base and gets no path.
std::optional<QString> VideoThumbnailService::thumbCachePathFor(const QString& videoPath) {
    const QString base = QFileInfo(videoPath).completeBaseName();
    if (base.isEmpty()) return std::nullopt;
    const QString folder = cacheFolderOverride().isEmpty()
                               ? QDir(tarvexDataDir()).filePath(QStringLiteral("files"))
                               : cacheFolderOverride();
    if (!QDir().mkpath(folder)) return std::nullopt;
    // Two videos of one name in different folders keep a still each.
    const QByteArray where =
        QCryptographicHash::hash(QFileInfo(videoPath).absoluteFilePath().toUtf8(), QCryptographicHash::Sha256)
            .toHex()
            .left(12);
    return QDir(folder).filePath(base + u'-' + QString::fromLatin1(where) + QStringLiteral(".thumb.webp"));
}

std::optional<QString> VideoThumbnailService::cachedThumbFor(const QString& videoPath) {
    const auto path = thumbCachePathFor(videoPath);
    if (!path || !QFileInfo::exists(*path)) return std::nullopt;
    return path;
}

QCoro::Task<std::optional<QString>> VideoThumbnailService::ensureCachedThumb(QString videoPath) {
    const auto path = thumbCachePathFor(videoPath);
    if (!path) co_return std::nullopt;
    // Checked before the video itself, so a still already made is served even after its video was
    // deleted.
    if (QFileInfo::exists(*path)) co_return path;
    if (!QFileInfo::exists(videoPath)) co_return std::nullopt;
    auto extracting = extractVideoThumbnail(videoPath);
    const auto still = co_await extracting;
    if (!still) co_return std::nullopt;
    // QSaveFile writes to a temporary file and renames it at commit, so the existence checks here
    // and in cachedThumbFor() never see a half-written still.
    QSaveFile out(*path);
    if (!out.open(QIODevice::WriteOnly) || out.write(still->webp) != still->webp.size() || !out.commit()) {
        log("failed to cache thumbnail: " + out.errorString());
        co_return std::nullopt;
    }
    co_return path;
}

}  // namespace tarvex
