// The video card playing in place: a clip made by the media tool plays inside its card (frames
// from the player reach the card's view), its control strip seeks, pauses and hands the video to
// the full-screen player, and the one playing slot of the application returns the card to its
// poster when another video or an audio card starts.

#include <gtest/gtest.h>

#include <QFile>
#include <QMediaPlayer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

#include "core/providers/app_state.h"
#include "core/providers/media/audio_playback_provider.h"
#include "core/services/video_thumbnail_service.h"
#include "fake_core_api.h"
#include "ui/chat/panes/video_message_bubble.h"
#include "wait_for.h"

namespace tarvex::testing {
namespace {

AttachmentView videoCard(const QString& fileId, const QString& path) {
    AttachmentView view;
    view.kind = AttachmentKind::video;
    view.fileId = fileId;
    view.fileName = "clip.mp4";
    view.complete = true;
    view.path = path;
    view.box = QSizeF(320, 180);
    return view;
}

class VideoBubble : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto ffmpeg = VideoThumbnailService::findFfmpegBinary();
        if (!ffmpeg) GTEST_SKIP() << "ffmpeg is not installed";
        clip = dir.filePath("clip.mp4");
        QProcess make;
        make.start(*ffmpeg, {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                             "testsrc=size=320x180:rate=15:duration=10", "-pix_fmt", "yuv420p", clip});
        ASSERT_TRUE(make.waitForFinished(60000));
        ASSERT_EQ(make.exitCode(), 0);
        FakeCoreApi::install<FakeCoreApi>();
        cards =
            std::make_unique<VideoMessageBubbles>(app, [this](const QString& path) { fullscreen = path; });
    }
    // The card's view as the list paints it.
    AttachmentView shown(const QString& fileId = "v1") {
        AttachmentView view = videoCard(fileId, clip);
        cards->decorate(view);
        return view;
    }
    bool playsWithPictures() {
        return waitUntil(
            [&] {
                const AttachmentView view = shown();
                return cards->state() == VideoPlaybackState::playing && view.video && view.video->frame &&
                       !view.video->frame->isNull() && view.video->isPlaying;
            },
            20000);
    }

    QTemporaryDir dir;
    QString clip;
    AppState app;
    std::unique_ptr<VideoMessageBubbles> cards;
    QString fullscreen;
};

TEST_F(VideoBubble, ATapPlaysTheVideoInItsCardAndTheStripPausesSeeksAndGoesFullScreen) {
    EXPECT_FALSE(shown().video);
    // The pointer that taps stays over the card, so the strip stays up.
    cards->tap(videoCard("v1", clip), QPointF(160, 90));
    EXPECT_EQ(cards->state(), VideoPlaybackState::preparing);
    EXPECT_TRUE(shown().video->preparing);
    EXPECT_EQ(app.currentlyPlayingVideoProvider().state(), std::optional<std::string>("v1"));
    ASSERT_TRUE(playsWithPictures());
    // Another card's view is not touched.
    EXPECT_FALSE(shown("v2").video);

    const VideoControlsGeometry strip = videoControlsGeometry(QRectF(0, 0, 320, 180));
    cards->tap(videoCard("v1", clip), strip.playPause.center());
    EXPECT_TRUE(waitUntil([&] { return !shown().video->isPlaying; }));
    // Paused, the strip stays; a tap in the picture plays again.
    EXPECT_TRUE(cards->controlsVisible());
    cards->tap(videoCard("v1", clip), QPointF(160, 40));
    EXPECT_TRUE(waitUntil([&] { return shown().video->isPlaying; }));

    cards->tap(videoCard("v1", clip),
               QPointF(strip.seek.left() + strip.seek.width() * 0.9, strip.seek.center().y()));
    EXPECT_TRUE(waitUntil([&] { return shown().video->positionMs >= 2000; }));

    cards->tap(videoCard("v1", clip), strip.fullscreen.center());
    EXPECT_EQ(fullscreen, clip);
    EXPECT_EQ(cards->state(), VideoPlaybackState::thumbnail);
    EXPECT_FALSE(shown().video);
}

TEST_F(VideoBubble, TheStripFadesOneSecondAfterThePointerLeavesAPlayingCard) {
    // Started by a tap of the pointer, which stays over the card.
    cards->tap(videoCard("v1", clip), QPointF(160, 90));
    ASSERT_TRUE(playsWithPictures());
    QTest::qWait(VideoMessageBubbles::kHideMs + 300);
    EXPECT_TRUE(cards->controlsVisible()) << "hidden under the pointer";
    cards->setHovering("v1", false);
    EXPECT_TRUE(
        waitUntil([&] { return !cards->controlsVisible() && shown().video->controlsOpacity == 0; }, 3000));
    // A strip that is not shown takes no taps: a tap there toggles play.
    const VideoControlsGeometry strip = videoControlsGeometry(QRectF(0, 0, 320, 180));
    cards->tap(videoCard("v1", clip), strip.fullscreen.center());
    EXPECT_TRUE(fullscreen.isEmpty());
    EXPECT_TRUE(waitUntil([&] { return !shown().video->isPlaying; }));
}

TEST_F(VideoBubble, AnotherVideoOrAnAudioCardReturnsThePlayingCardToItsPoster) {
    struct Case {
        const char* what;
        std::function<void(AppState&)> start;
    };
    const Case kCases[] = {
        {"another video", [](AppState& a) { startVideoPlayback(a.currentlyPlayingVideoProvider(), "v2"); }},
        {"an audio card",
         [](AppState& a) {
             startAudioPlayback(a.currentlyPlayingAudioProvider(), a.currentlyPlayingVideoProvider(), "a1");
         }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        app.currentlyPlayingAudioProvider().set(std::nullopt);
        cards->tap(videoCard("v1", clip), std::nullopt);
        ASSERT_TRUE(playsWithPictures());
        c.start(app);
        EXPECT_EQ(cards->state(), VideoPlaybackState::thumbnail);
        EXPECT_FALSE(shown().video);
    }
}

TEST_F(VideoBubble, ACardScrolledHalfOutOfViewPausesAndStaysPausedWhenBack) {
    cards->tap(videoCard("v1", clip), std::nullopt);
    ASSERT_TRUE(playsWithPictures());
    cards->setVisibleFraction("v1", 0.4);
    EXPECT_TRUE(waitUntil([&] { return !shown().video->isPlaying; }));
    cards->setVisibleFraction("v1", 1.0);
    QTest::qWait(200);
    EXPECT_FALSE(shown().video->isPlaying);
    EXPECT_EQ(cards->state(), VideoPlaybackState::playing);
}

TEST_F(VideoBubble, AFileThePlayerCannotReadReturnsToThePosterAndCanBeTriedAgain) {
    const QString broken = dir.filePath("broken.mp4");
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a video at all");
    file.close();
    cards->tap(videoCard("v1", broken), std::nullopt);
    EXPECT_TRUE(waitUntil([&] { return cards->state() == VideoPlaybackState::thumbnail; }, 20000));
    cards->tap(videoCard("v1", clip), std::nullopt);
    EXPECT_TRUE(playsWithPictures());
}

}  // namespace
}  // namespace tarvex::testing
