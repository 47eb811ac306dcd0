#pragma once
// Stills of videos made by the external media tool (`ffmpeg`, beside the executable or on PATH):
// a frame half a second in, 480 pixels high, as lossless WebP, with the video's duration and
// frame size read from the tool's diagnostics; and the cache of those stills beside the
// downloaded files. The tool is started directly with an argument list, never through a shell.

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QString>
#include <optional>

namespace tarvex {

struct VideoThumbnailResult {
    QByteArray webp;
    qint64 durationMs = 0;
    int width = 0;
    int height = 0;
    bool operator==(const VideoThumbnailResult&) const = default;
};

struct ParsedProbe {
    qint64 durationMs = 0;
    int width = 0;
    int height = 0;
    bool operator==(const ParsedProbe&) const = default;
};

// Duration ("Duration: 00:01:02.50") and the first video stream's frame size from the tool's
// diagnostic text; 0 where they are missing.
ParsedProbe parseFfmpegStderr(const QString& text);

class VideoThumbnailService {
  public:
    // Found once per process and remembered, also when there is none.
    static std::optional<QString> findFfmpegBinary();
    static QCoro::Task<std::optional<VideoThumbnailResult>> extractVideoThumbnail(QString videoPath);
    // "<data>/files/<video's base name>-<hash of its path>.thumb.webp", whether or not it exists.
    static std::optional<QString> thumbCachePathFor(const QString& videoPath);
    static std::optional<QString> cachedThumbFor(const QString& videoPath);
    // The cached still, made first when missing; none when it cannot be made.
    static QCoro::Task<std::optional<QString>> ensureCachedThumb(QString videoPath);

    // Where the stills go; the data folder's "files" unless a test moves it.
    static void setCacheFolder(const QString& folder);
};

}  // namespace tarvex
