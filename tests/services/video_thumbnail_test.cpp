// Video stills through the external media tool: the diagnostics it prints give duration and frame
// size; a real short video gets a WebP still 480 pixels high, cached once per video; a file that
// is no video gets none.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include "await_task.h"
#include "app/services/video_thumbnail_service.h"
#include "qstring_printer.h"

namespace tarvex {
namespace video_thumbnail_test {

TEST(VideoThumbnail, TheDiagnosticsGiveDurationAndFrameSize) {
    struct Case {
        const char* text;
        // Expected values stand in the order duration in milliseconds, width, height; a part the
        // text does not give is expected as 0.
        ParsedProbe probe;
    };
    // Digits after the point are a decimal fraction of a second, not a count of milliseconds: .50
    // and .5 both mean 500, so 00:01:02.50 is 62 * 1000 + 500 = 62500, and .123456 is cut to 123.
    const Case kCases[] = {
        {"  Duration: 00:01:02.50, start: 0.000000\n  Stream #0:0(und): Video: h264 (High), yuv420p, "
         "1280x720 [SAR 1:1]",
         {62500, 1280, 720}},
        {"Duration: 01:00:00.123", {3600123, 0, 0}},
        {"Duration: 00:00:01.5 Stream #0:1: Video: vp9, 640x360", {1500, 640, 360}},
        {"Duration: 00:00:02.123456", {2123, 0, 0}},
        {"nothing useful", {0, 0, 0}},
    };
    for (const Case& c : kCases) EXPECT_EQ(parseFfmpegStderr(QString::fromLatin1(c.text)), c.probe) << c.text;
}

TEST(VideoThumbnail, ARealVideoGetsAStill) {
    const auto tool = VideoThumbnailService::findFfmpegBinary();
    if (!tool) GTEST_SKIP() << "ffmpeg is not installed";
    QTemporaryDir dir;
    const QString video = dir.filePath("clip.mp4");
    QProcess make;
    // The tool draws the clip itself, so no sample file is needed; ten frames a second for one
    // second give the 1000 ms expected below.
    make.start(*tool, {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                       "testsrc=size=320x240:rate=10:duration=1", "-pix_fmt", "yuv420p", video});
    ASSERT_TRUE(make.waitForFinished(30000));
    ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().toStdString();

    const auto still = testing::awaitTask(VideoThumbnailService::extractVideoThumbnail(video));
    ASSERT_TRUE(still);
    // Size and duration describe the source video, not the still, which is scaled to 480 high with
    // its proportions kept: 320 * 480 / 240 = 640 wide.
    EXPECT_EQ(still->width, 320);
    EXPECT_EQ(still->height, 240);
    EXPECT_EQ(still->durationMs, 1000);
    const QImage image = QImage::fromData(still->webp);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.height(), 480);
    EXPECT_EQ(image.width(), 640);

    VideoThumbnailService::setCacheFolder(dir.filePath("files"));
    // A lookup creates nothing, and the extraction above left no cached copy; only
    // ensureCachedThumb fills the folder.
    EXPECT_FALSE(VideoThumbnailService::cachedThumbFor(video));
    const auto cached = testing::awaitTask(VideoThumbnailService::ensureCachedThumb(video));
    ASSERT_TRUE(cached);
    EXPECT_TRUE(QFile::exists(*cached));
    EXPECT_EQ(VideoThumbnailService::cachedThumbFor(video), cached);
    // Another video of the same name elsewhere keeps its own still.
    EXPECT_NE(VideoThumbnailService::thumbCachePathFor(dir.filePath("other/clip.mp4")), cached);

    const QString notVideo = dir.filePath("fake.mp4");
    QFile junk(notVideo);
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a video at all");
    // Closing flushes the buffered text, so the tool reads the junk and not an empty file.
    junk.close();
    EXPECT_FALSE(testing::awaitTask(VideoThumbnailService::extractVideoThumbnail(notVideo)));
    EXPECT_FALSE(
        testing::awaitTask(VideoThumbnailService::extractVideoThumbnail(dir.filePath("missing.mp4"))));
    // The folder is static state that outlives this test, while the temporary directory is deleted
    // at its end.
    VideoThumbnailService::setCacheFolder({});
}

}  // namespace video_thumbnail_test
}  // namespace tarvex
