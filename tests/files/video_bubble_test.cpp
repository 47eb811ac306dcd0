// The video card playing in place: a clip made by the media tool plays inside its card (frames
// from the player reach the card's view), its control strip seeks, pauses and hands the video to
// the full-screen player, and the one playing slot of the application returns the card to its
// poster when another video or an audio card starts. A vault video is fetched from the server's
// vault first, and the keep-and-seed chip on a poster asks the core once per tap.

#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include <QFile>
#include <QMediaPlayer>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

#include "app/providers/app_state.h"
#include "app/providers/media/audio_playback_provider.h"
#include "app/services/video_thumbnail_service.h"
#include "fake_core_api.h"
#include "ui/chat/panes/video_message_bubble.h"
#include "wait_for.h"
#include "test_clip.h"

namespace tarvex::testing {
namespace video_bubble_test {

namespace ops = wire::ops;

// The vault answers a path at once, the empty text (a fetch from the members runs), or fails;
// the share operations are counted.
class VaultCore : public FakeCoreApi {
  public:
    std::optional<std::string> answer;  // none: fail
    std::vector<ops::VaultDownloadFile::Args> fetches;
    std::vector<ops::ShareSetSeeding::Args> seeding;
    int kept = 0;
    QCoro::Task<std::string> coreApiCrdtVaultDownloadFile(ops::VaultDownloadFile::Args a) override {
        fetches.push_back(a);
        if (!answer) throw std::runtime_error("unknown vault file");
        co_return std::string(*answer);
    }
    QCoro::Task<wire::Unit> coreApiShareShareSetSeeding(ops::ShareSetSeeding::Args a) override {
        seeding.push_back(a);
        // Answered a little later, as the core does.
        co_await QCoro::sleepFor(std::chrono::milliseconds(50));
        co_return wire::Unit{};
    }
    QCoro::Task<std::string> coreApiShareShareKeepAndSeed(ops::ShareKeepAndSeed::Args) override {
        ++kept;
        co_return "/kept/clip.mp4";
    }
};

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
        ASSERT_TRUE(makeTestClip(*ffmpeg, clip, "320x180", 10));
        core = &FakeCoreApi::install<VaultCore>();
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

    // A vault video's card: the still is the message's file, the video has the content id "cid".
    AttachmentView vaultCard() {
        AttachmentView view = videoCard("v1", QString());
        view.complete = false;
        view.vaultContentId = "cid";
        cards->decorate(view);
        return view;
    }

    QTemporaryDir dir;
    QString clip;
    VaultCore* core = nullptr;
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

TEST_F(VideoBubble, AVaultVideoIsFetchedFromTheSelectedServersVaultThenPlays) {
    app.selectedServerProvider().set(QString("s1"));
    // Already here: it plays at once.
    core->answer = clip.toStdString();
    ASSERT_TRUE(vaultCard().playsVideo());
    EXPECT_FALSE(vaultCard().offersDownload());
    cards->tap(vaultCard(), std::nullopt);
    ASSERT_TRUE(playsWithPictures());
    ASSERT_EQ(core->fetches.size(), 1u);
    EXPECT_EQ(core->fetches[0].serverId, "s1");
    EXPECT_EQ(core->fetches[0].contentId, "cid");

    // Rebuilt from the members: the card shows the fetch's phase until the file is here.
    app.fileTransferProvider().onVaultDownloadComplete("cid", "/gone");  // an older copy
    core->answer = "";
    startVideoPlayback(app.currentlyPlayingVideoProvider(), "other");
    cards->tap(vaultCard(), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return core->fetches.size() == 2; }));
    EXPECT_EQ(cards->state(), VideoPlaybackState::preparing);
    EXPECT_EQ(vaultCard().video->caption, "Preparing video...");
    app.fileTransferProvider().onVaultDownloadProgress("cid", "fetching");
    EXPECT_EQ(vaultCard().video->caption, "fetching");
    app.fileTransferProvider().onVaultDownloadComplete("cid", clip);
    EXPECT_TRUE(playsWithPictures());
}

TEST_F(VideoBubble, AVaultVideoThatCannotBeFetchedReturnsToItsStill) {
    struct Case {
        const char* what;
        std::optional<QString> server;
        std::optional<std::string> answer;
        bool failLater;
    };
    const Case kCases[] = {
        {"no server selected", std::nullopt, std::string(), false},
        {"the vault refuses", QString("s1"), std::nullopt, false},
        {"the members' fetch fails", QString("s1"), std::string(), true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        app.selectedServerProvider().set(c.server);
        core->answer = c.answer;
        cards->tap(vaultCard(), std::nullopt);
        if (c.failLater) {
            ASSERT_TRUE(waitUntil([&] { return !core->fetches.empty(); }));
            EXPECT_EQ(cards->state(), VideoPlaybackState::preparing);
            app.fileTransferProvider().onVaultDownloadFailed("cid",
                                                             "not enough peers online to rebuild the file");
        }
        EXPECT_TRUE(waitUntil([&] { return cards->state() == VideoPlaybackState::thumbnail; }));
        EXPECT_FALSE(vaultCard().video);
        core->fetches.clear();
    }
}

TEST_F(VideoBubble, TheKeepAndSeedChipFollowsTheShareAndSendsOneRequestPerTap) {
    const QString root(64, 'a');
    auto& shares = app.shareTabProvider();
    const auto list = [&](const char* status, const QString& path) {
        const wire::ShareEntry entry{
            root.toStdString(), "clip.mp4",  1, 1, 1, status, true, path.toStdString(), 0, "", 0,
            std::nullopt,       std::nullopt};
        shares.handleShareList(wire::List<wire::ShareEntry>(std::vector{entry}));
    };
    list("completed", clip);
    // Found by the file's place on disk; a downloaded share is kept: the chip pauses it.
    auto chip = shown().seedChip;
    ASSERT_TRUE(chip);
    EXPECT_EQ(chip->rootHash, root);
    EXPECT_EQ(chip->caption(), "Seeding");
    cards->tapSeedChip(*chip);
    cards->tapSeedChip(*shown().seedChip);  // still busy: ignored
    ASSERT_TRUE(waitUntil([&] { return !shown().seedChip->busy; }));
    ASSERT_EQ(core->seeding.size(), 1u);
    EXPECT_FALSE(core->seeding[0].seeding);
    shares.handleShareSeedingChanged(root, false, 0, 0, 0);
    EXPECT_EQ(shown().seedChip->caption(), "Paused");

    // A copy only in the vault cache is kept first; a share still downloading has no chip.
    const QString cachedPath = dir.filePath("vault_cache/cid/clip.mp4");
    list("completed", cachedPath);
    AttachmentView cached = videoCard("v1", cachedPath);
    cards->decorate(cached);
    ASSERT_TRUE(cached.seedChip);
    EXPECT_EQ(cached.seedChip->caption(), "Keep & Seed");
    cards->tapSeedChip(*cached.seedChip);
    EXPECT_TRUE(waitUntil([&] { return core->kept == 1; }));
    list("downloading", clip);
    EXPECT_FALSE(shown().seedChip);
    // Not while it plays.
    list("completed", clip);
    ASSERT_TRUE(shown().seedChip);
    cards->tap(videoCard("v1", clip), std::nullopt);
    ASSERT_TRUE(playsWithPictures());
    EXPECT_FALSE(shown().seedChip);
}

}  // namespace video_bubble_test
}  // namespace tarvex::testing
