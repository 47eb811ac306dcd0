/*
 * Decides by file name whether an audio file must be converted, and if so returns a WAV copy from
 * the cache folder, running the media tool when none is there. The copy's name is worked out from
 * the source alone, so the folder itself is the only index: a non-empty file of that name counts
 * as a finished conversion. For that reason a failed run must not leave its output behind.
 */
#include "app/media/voice_messages/audio_transcode_service.h"

#include <qcoro/qcoroprocess.h>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <stdexcept>

#include "app/data_directory.h"
#include "app/services/video_thumbnail_service.h"

namespace tarvex {

namespace {

QString& cacheFolderOverride() {
    static QString folder;
    return folder;
}

}  // namespace

// Goes by the text after the last dot and does not open the file: "a.b.OGG" gives "ogg", a name
// without a dot gives an empty extension and no conversion.
bool AudioTranscodeService::needsConversion(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    const auto dot = name.lastIndexOf(u'.');
    const QString extension = dot < 0 ? QString() : name.mid(dot + 1).toLower();
    return extension == QLatin1String("ogg") || extension == QLatin1String("opus");
}

QString AudioTranscodeService::copyNameFor(const QString& path, qint64 modifiedMs) {
    const QString key = path + u'|' + QString::number(modifiedMs);
    quint32 hash = 0;
    // The product may wrap in 32 bits, which leaves the 29 bits kept by the mask unchanged. For
    // path "a" and time 0 the key is "a|0": 97, then 97 * 31 + 124 = 3131, then 3131 * 31 + 48 =
    // 97109, so the name is "00017b55_0.wav".
    for (const QChar c : key) hash = (hash * 31 + c.unicode()) & 0x1FFFFFFF;
    return QStringLiteral("%1_%2.wav").arg(hash, 8, 16, QLatin1Char('0')).arg(modifiedMs, 0, 16);
}

QString AudioTranscodeService::cacheFolder() {
    return cacheFolderOverride().isEmpty() ? QDir(tarvexDataDir()).filePath(QStringLiteral("audio_cache"))
                                           : cacheFolderOverride();
}

// An empty folder brings back the default one.
void AudioTranscodeService::setCacheFolder(const QString& folder) {
    cacheFolderOverride() = folder;
}

QCoro::Task<std::optional<QString>> AudioTranscodeService::ensurePlayable(QString path) {
    if (!needsConversion(path)) co_return path;
    const auto tool = VideoThumbnailService::findFfmpegBinary();
    const QFileInfo source(path);
    if (!tool || !source.isFile()) co_return std::nullopt;
    const QString folder = cacheFolder();
    QDir().mkpath(folder);
    const QString copy = QDir(folder).filePath(copyNameFor(path, source.lastModified().toMSecsSinceEpoch()));
    if (const QFileInfo made(copy); made.isFile() && made.size() > 0) co_return copy;

    QProcess process;
    process.setProgram(*tool);
    // "-y" overwrites an empty leftover without asking, as standard input is the null device. "-t"
    // stands after the input and so limits the output: 14400 s of 16 kHz 16-bit mono is about 461
    // MB at most.
    process.setArguments({"-hide_banner", "-loglevel", "error", "-y", "-i", path, "-t",
                          QString::number(kMaxPlayableSeconds), "-c:a", "pcm_s16le", "-ar", "16000", "-ac",
                          "1", copy});
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start();
    auto running = qCoro(process);
    if (!co_await running.waitForStarted())
        throw std::runtime_error("the media tool cannot start: " + process.errorString().toStdString());
    const bool finished = co_await running.waitForFinished(std::chrono::milliseconds(kConversionTimeLimit));
    if (!finished) {
        process.kill();
        process.waitForFinished(1000);
    }
    // A timeout and a crash both become -1, so they share the clean-up of an ordinary failure.
    const int exitCode = finished && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    if (exitCode == 0) co_return copy;
    qDebug().noquote() << QStringLiteral("[AudioTranscode] ffmpeg exit=%1 stderr=%2")
                              .arg(exitCode)
                              .arg(QString::fromLatin1(process.readAllStandardError()));
    // A partial copy left here would pass the size check above on the next call and be played as
    // the whole file.
    QFile::remove(copy);
    co_return std::nullopt;
}

}  // namespace tarvex
