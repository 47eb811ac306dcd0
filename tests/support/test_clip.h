#pragma once
// A short video made by the media tool from its test picture, for the tests of video cards,
// stills and video sends.

#include <QProcess>
#include <QString>
#include <QStringList>

namespace tarvex::testing {

// Writes an H.264 clip of `size` ("320x240") and `seconds` at 15 frames a second to `path`
// with the tool at `ffmpeg`; false when the tool fails.
inline bool makeTestClip(const QString& ffmpeg, const QString& path, const QString& size, int seconds) {
    QProcess make;
    make.start(ffmpeg, {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                        QStringLiteral("testsrc=size=%1:rate=15:duration=%2").arg(size).arg(seconds),
                        "-pix_fmt", "yuv420p", path});
    return make.waitForFinished(60000) && make.exitStatus() == QProcess::NormalExit && make.exitCode() == 0;
}

}  // namespace tarvex::testing
