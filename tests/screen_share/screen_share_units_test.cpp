// The plain rules of a screen share: the bitrate ladder and encodings, codec order, quality
// labels, the viewer's cap, the offered resolutions, the helper's arguments and frames, and the
// share sound's gain.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "app/media/screen_share/screen_audio_capturer.h"
#include "app/media/screen_share/screen_audio_renderer.h"
#include "app/media/screen_share/screen_share_quality.h"
#include "app/media/screen_share/screen_share_service.h"
#include "app/media/screen_share/share_audio_level.h"
#include "wait_for.h"

namespace tarvex {
namespace screen_share_units_test {

using testing::waitUntil;

// A row's upper pixel bound belongs to that row: 640 x 360 = 230400 pixels still gives 800/300
// kbps, and one pixel more moves to 1500/500. The 1920 x 1081 case does the same just above the
// 1080p bound.
TEST(ScreenShareRules, BitrateLadderBoundsAreInclusive) {
    struct Case {
        qint64 pixels;
        int maxKbps;
        int minKbps;
    };
    const Case kCases[] = {{640 * 360, 800, 300},     {640 * 360 + 1, 1500, 500}, {1280 * 720, 3000, 800},
                           {1920 * 1080, 6000, 1500}, {1920 * 1081, 9000, 2000},  {3840 * 2160, 15000, 2500}};
    for (const Case& c : kCases) {
        EXPECT_EQ(maxBitrateKbpsFor(c.pixels), c.maxKbps) << c.pixels;
        EXPECT_EQ(minBitrateKbpsFor(c.pixels), c.minKbps) << c.pixels;
    }
}

TEST(ScreenShareRules, EncodingScalesDownToTheTargetAndTakesItsLadderRow) {
    media::RTCRtpEncoding base;
    // The scale is capture side over target side, 1920 / 1280 = 1.5. The bitrates come from the
    // target's 921600 pixels, not the capture's, and the ladder's 3000 and 800 kbps are multiplied
    // by 1000 because the encoding holds bits per second.
    auto e = ScreenShareService::shapedEncoding(base, QSize(1920, 1080), QSize(1280, 720), 30);
    EXPECT_DOUBLE_EQ(*e.scaleResolutionDownBy, 1.5);
    EXPECT_EQ(*e.maxBitrate, 3'000'000);
    EXPECT_EQ(*e.minBitrate, 800'000);
    EXPECT_EQ(*e.maxFramerate, 30);
    // The low simulcast layer of the same cap.
    e = ScreenShareService::shapedEncoding(base, QSize(1920, 1080), QSize(halvedSide(1280), halvedSide(720)),
                                           30);
    // Halving 1280 x 720 gives 640 x 360, so the scale is 1920 / 640 = 3.0, and the pixel count
    // sits exactly on the inclusive bound of the lowest row.
    EXPECT_DOUBLE_EQ(*e.scaleResolutionDownBy, 3.0);
    EXPECT_EQ(*e.maxBitrate, 800'000);
    // A capture smaller than the cap keeps its size but takes the cap's row.
    e = ScreenShareService::shapedEncoding(base, QSize(1280, 720), QSize(1920, 1080), 60);
    // The plain quotient would be 1280 / 1920, about 0.67. It is held at 1.0 because WebRTC
    // accepts no factor below that: an encoding can shrink a picture but not enlarge it.
    EXPECT_DOUBLE_EQ(*e.scaleResolutionDownBy, 1.0);
    EXPECT_EQ(*e.maxBitrate, 6'000'000);
}

TEST(ScreenShareRules, CodecOrderFollowsProfileAndSimulcast) {
    const auto codec = [](const char* mime) {
        return media::RTCRtpCodecCapability{QString::fromLatin1(mime), 90000};
    };
    // The list is in none of the expected orders, so returning it unchanged would fail. The rtx
    // entry sits in the middle because it carries retransmissions rather than a picture format and
    // has to move behind the real codecs.
    const QList<media::RTCRtpCodecCapability> engine = {
        codec("video/H264"), codec("video/AV1"), codec("video/VP8"), codec("video/rtx"), codec("video/VP9")};
    const auto mimes = [](const QList<media::RTCRtpCodecCapability>& list) {
        QStringList out;
        for (const auto& c : list) out << c.mimeType;
        return out;
    };
    EXPECT_EQ(mimes(ScreenShareService::codecOrder(engine, ScreenContentProfile::text, false)),
              (QStringList{"video/AV1", "video/VP9", "video/VP8", "video/H264", "video/rtx"}));
    // Between the two profiles only AV1 moves, from first to last of the real codecs; VP9, VP8 and
    // H264 keep their order among themselves.
    EXPECT_EQ(mimes(ScreenShareService::codecOrder(engine, ScreenContentProfile::motion, false)),
              (QStringList{"video/VP9", "video/VP8", "video/H264", "video/AV1", "video/rtx"}));
    // Simulcast outranks the text profile's preference for AV1. Only the head of the list is fixed
    // here; the order behind VP8 is left open.
    EXPECT_EQ(mimes(ScreenShareService::codecOrder(engine, ScreenContentProfile::text, true)).first(),
              QStringLiteral("video/VP8"));
}

TEST(ScreenShareRules, QualityLabelsAndTheViewersCap) {
    EXPECT_EQ(screenShareQualityLabel(1920, 1080, 30), QStringLiteral("1080p30"));
    EXPECT_EQ(screenShareQualityLabel(3840, 2160, 60), QStringLiteral("4K60"));
    // A height without a common name is kept as it is, not rounded to 720p.
    EXPECT_EQ(screenShareQualityLabel(1366, 768, 15), QStringLiteral("768p15"));
    EXPECT_EQ(effectiveShareCap(QSize(2560, 1440), QSize(1920, 1200)), QSize(1920, 1200));
    // The cap is one of the two sizes taken whole, the one with fewer pixels (2073600 against
    // 2304000). Taking the smaller of each side would give 1080 x 1200 and distort the portrait
    // shape.
    EXPECT_EQ(effectiveShareCap(QSize(1080, 1920), QSize(1920, 1200)), QSize(1080, 1920));
    // An empty size from the viewer means no limit, not a cap of zero.
    EXPECT_EQ(effectiveShareCap(QSize(1920, 1080), QSize(0, 0)), QSize(1920, 1080));
}

TEST(ScreenShareRules, OfferedResolutionsFollowTheDisplays) {
    using R = ScreenShareResolution;
    struct Case {
        QList<QSize> displays;
        QList<R> offered;
        R chosen;
    };
    // The shorter side counts, so a portrait 1080 x 1920 display offers the same as a landscape
    // one, and 768 lines reach p720 but not p1080. With several displays the largest sets the top
    // entry, and with no known display everything is offered.
    const Case kCases[] = {
        {{QSize(1920, 1080)}, {R::p360, R::p480, R::p720, R::p1080}, R::p1080},
        {{QSize(1366, 768)}, {R::p360, R::p480, R::p720}, R::p720},
        {{QSize(1080, 1920)}, {R::p360, R::p480, R::p720, R::p1080}, R::p1080},
        {{QSize(2560, 1440), QSize(1920, 1080)}, {R::p360, R::p480, R::p720, R::p1080, R::p1440}, R::p1080},
        {{QSize(600, 400)}, {R::p360}, R::p360},
        {{}, {R::p360, R::p480, R::p720, R::p1080, R::p1440, R::p4k}, R::p1080},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(offeredResolutions(c.displays), c.offered);
        // The start is p1080 wherever it is offered, even below a p1440 entry, and otherwise the
        // highest offered.
        EXPECT_EQ(startingResolution(offeredResolutions(c.displays)), c.chosen);
    }
}

// Each case leaves the weaker targets set, which proves the precedence: window handle, then window
// process, then the process to exclude. The last argument is only the fallback for exclusion when
// the first is 0.
TEST(ScreenAudioHelper, CaptureGetsExactlyOneTarget) {
    const QStringList base{"--mode", "pipe", "--duration", "0"};
    EXPECT_EQ(ScreenAudioCapturer::captureArguments(0, 0, 0, 4242),
              (base + QStringList{"--exclude-pid", "4242"}));
    EXPECT_EQ(ScreenAudioCapturer::captureArguments(77, 0, 0, 4242),
              (base + QStringList{"--exclude-pid", "77"}));
    EXPECT_EQ(ScreenAudioCapturer::captureArguments(77, 55, 0, 4242),
              (base + QStringList{"--window-pid", "55"}));
    EXPECT_EQ(ScreenAudioCapturer::captureArguments(77, 55, 12345, 4242),
              (base + QStringList{"--window-hwnd", "12345"}));
}

TEST(ScreenAudioHelper, FramesSplitAcrossChunksComeOutWholeAndInOrder) {
    QByteArray buffer;
    QList<QByteArray> packets;
    // The bytes are copied because the view may point into the buffer, which changes between
    // drains.
    const auto take = [&](QByteArrayView p) { packets << p.toByteArray(); };
    buffer.append("\x03", 1);
    EXPECT_EQ(ScreenAudioCapturer::drainFrames(buffer, take), 0);
    // A frame is a two-byte little-endian length and its payload. The leading zero completes the
    // length 3 begun by the earlier chunk, and the closing 01 00 is a header whose payload is
    // still to come, so two frames come out. The literal is split since "\x00abc" would read as a
    // single hex escape, and the explicit size 10 keeps the zero bytes.
    buffer.append(
        QByteArray("\x00"
                   "abc"
                   "\x02\x00"
                   "de"
                   "\x01\x00",
                   10));
    EXPECT_EQ(ScreenAudioCapturer::drainFrames(buffer, take), 2);
    buffer.append("f", 1);
    EXPECT_EQ(ScreenAudioCapturer::drainFrames(buffer, take), 1);
    EXPECT_EQ(packets, (QList<QByteArray>{"abc", "de", "f"}));
    EXPECT_TRUE(buffer.isEmpty());
}

TEST(ScreenAudioHelper, OnlyAudioPacketsMayReachThePlayer) {
    EXPECT_TRUE(ScreenAudioRenderer::isPlayablePacket(QByteArrayView("\x01\x00\x00\x00opus", 8)));
    // These bytes are the body of the gain frame below without its length. Passed on from a peer,
    // they would set the player's gain.
    EXPECT_FALSE(
        ScreenAudioRenderer::isPlayablePacket(QByteArrayView("\xFF\xFF\xFF\xFF\x01\x00\x00\x80\x3F", 9)));
    EXPECT_FALSE(ScreenAudioRenderer::isPlayablePacket(QByteArrayView("\x01\x00\x00\x00", 4)));
    // The size alone rules this one out: 70000 does not fit the two-byte length prefix, which ends
    // at 65535.
    EXPECT_FALSE(ScreenAudioRenderer::isPlayablePacket(QByteArray(70000, 'x')));
    EXPECT_EQ(ScreenAudioRenderer::gainFrame(1.0f),
              QByteArray("\x09\x00\xFF\xFF\xFF\xFF\x01\x00\x00\x80\x3F", 11));
}

class RecordingReceiver : public ScreenAudioReceiver {
  public:
    bool start() override { return true; }
    void stop() override {}
    void pushPacket(QByteArrayView) override {}
    void setGain(double gain) override { gains.push_back(gain); }
    // Gains in order of arrival. Attaching sends the current gain at once, so back() is valid only
    // after an attach.
    std::vector<double> gains;
};

class ShareAudioLevelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The level's state is static and outlives each test. With the sink set before the reset,
        // a hold reported by the reset itself would show up in the exact comparisons of holds.
        ShareAudioLevel::setServoHoldSink([this](bool hold) { holds.push_back(hold); });
        ShareAudioLevel::reset();
    }
    void TearDown() override {
        // The level keeps a plain pointer to the receiver, and the sink captures this fixture, so
        // both must be gone before the fixture is destroyed. Detaching a receiver the test already
        // detached does nothing.
        ShareAudioLevel::detach(&receiver);
        ShareAudioLevel::reset();
        ShareAudioLevel::setServoHoldSink({});
    }
    RecordingReceiver receiver;
    std::vector<bool> holds;
};

TEST_F(ShareAudioLevelTest, GainFollowsVolumeDeafenAndDucking) {
    ShareAudioLevel::attach(&receiver);
    EXPECT_DOUBLE_EQ(receiver.gains.back(), 0.5);
    ShareAudioLevel::setVolumePercent(250);
    // Gain is percent / 200, so 100 gives 0.5; 250 would give 1.25 and is limited to 1.0.
    EXPECT_DOUBLE_EQ(receiver.gains.back(), 1.0);
    ShareAudioLevel::setVolumePercent(100);
    ShareAudioLevel::setSpeaking(true);
    EXPECT_NEAR(receiver.gains.back(), 0.158, 1e-9);
    ShareAudioLevel::setDeafened(true);
    EXPECT_DOUBLE_EQ(receiver.gains.back(), 0.0);
    ShareAudioLevel::setDeafened(false);
    // Speech is still on here, so the return to 0.5 comes from switching the duck off and not from
    // its release.
    ShareAudioLevel::setDuckEnabled(false);
    EXPECT_DOUBLE_EQ(receiver.gains.back(), 0.5);
}

TEST_F(ShareAudioLevelTest, DuckReleasesAfterSilenceAndAReturnOfSpeechCancelsIt) {
    ShareAudioLevel::attach(&receiver);
    ShareAudioLevel::setSpeaking(true);
    ShareAudioLevel::setSpeaking(false);
    ShareAudioLevel::setSpeaking(true);  // within the hold: the first release never comes
    ShareAudioLevel::setSpeaking(false);
    ShareAudioLevel::setSpeaking(false);
    ASSERT_TRUE(waitUntil([] { return ShareAudioLevel::currentGain() == 0.5; }));
    // Three entries mean that neither the return of speech nor the repeated end of it sent a gain
    // of its own.
    ASSERT_EQ(receiver.gains.size(), 3u);
    EXPECT_DOUBLE_EQ(receiver.gains[0], 0.5);
    EXPECT_NEAR(receiver.gains[1], 0.158, 1e-9);
    EXPECT_DOUBLE_EQ(receiver.gains[2], 0.5);
}

TEST_F(ShareAudioLevelTest, EveryWatchedShareGetsTheViewersGainUntilItIsDetached) {
    RecordingReceiver second;
    ShareAudioLevel::attach(&receiver);
    ShareAudioLevel::attach(&second);
    ShareAudioLevel::attach(&second);  // once only
    ShareAudioLevel::setVolumePercent(160);
    EXPECT_DOUBLE_EQ(receiver.gains.back(), 0.8);
    // The repeated attach sends the current gain again, hence two 0.5 entries, but registers
    // nothing twice: otherwise 0.8 would appear twice as well.
    EXPECT_EQ(second.gains, (std::vector<double>{0.5, 0.5, 0.8}));
    ShareAudioLevel::detach(&receiver);
    ShareAudioLevel::setDeafened(true);
    EXPECT_DOUBLE_EQ(receiver.gains.back(), 0.8);
    EXPECT_DOUBLE_EQ(second.gains.back(), 0.0);
    // The servo stays held while the second share still plays.
    EXPECT_EQ(holds, (std::vector<bool>{true}));
    // The receiver is local to this test and has to be detached before it goes out of scope.
    ShareAudioLevel::detach(&second);
    EXPECT_EQ(holds, (std::vector<bool>{true, false}));
}

TEST_F(ShareAudioLevelTest, ServoIsHeldWhileShareSoundFlowsEitherWay) {
    ShareAudioLevel::setSendingShareAudio(true);
    ShareAudioLevel::attach(&receiver);
    ShareAudioLevel::setSendingShareAudio(false);
    RecordingReceiver other;
    ShareAudioLevel::detach(&other);  // not attached: nothing changes
    ShareAudioLevel::detach(&receiver);
    // The sink is told when sending starts or stops and when the first receiver comes or the last
    // one goes, even if the hold stays the same. The four changes give true, true, true and, once
    // neither direction is left, false; the foreign detach adds no entry.
    EXPECT_EQ(holds, (std::vector<bool>{true, true, true, false}));
}

}  // namespace screen_share_units_test
}  // namespace tarvex
