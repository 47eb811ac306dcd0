// The audio card's texts and hit boxes, and the clip waveform's bars as both the ringtone clip
// editor and the audio card draw them.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "qstring_printer.h"
#include "ui/chat/attachment_view.h"
#include "ui/chat/audio_message_bubble.h"
#include "ui/chat/clip_waveform_painter.h"

namespace tarvex {
namespace audio_card_test {

// Bytes stay whole numbers below 1024 and get one decimal above it, so 1536 becomes 1.5 KB.
TEST(AudioCard, TimesAndSizesAsTheCardWritesThem) {
    EXPECT_EQ(audioBytesText(1023), "1023 B");
    EXPECT_EQ(audioBytesText(1536), "1.5 KB");
    EXPECT_EQ(audioBytesText(1048576), "1.0 MB");
    // 59.5 s rounds to a minute in the idle line; the playing clock drops the fraction.
    EXPECT_EQ(audioDurationText(59500), "1:00");
    EXPECT_EQ(audioClockText(59900), "0:59");
    // Minutes run on past the hour: 3723 seconds are 62 * 60 + 3.
    EXPECT_EQ(audioClockText(3723000), "62:03");
}

TEST(AudioCard, TheIdleLineFollowsTheDownload) {
    AttachmentView v;
    v.kind = AttachmentKind::audio;
    v.sizeText = "12.0 KB";
    struct Case {
        bool downloading;
        qint64 received;
        std::optional<QString> phase;
        std::optional<qint64> probed;
        const char* text;
    };
    // Without a transfer the line is the bare size. A running download shows the received bytes as
    // soon as there are some, a phase text takes the place of the download words, and a known
    // length of 4200 ms goes in front as 0:04.
    const Case kCases[] = {
        {false, 0, std::nullopt, std::nullopt, "12.0 KB"},
        {true, 0, std::nullopt, std::nullopt, "Downloading... 12.0 KB"},
        {true, 1536, std::nullopt, std::nullopt, "1.5 KB / 12.0 KB"},
        {false, 0, QString("Fetching shards"), std::nullopt, "Fetching shards  12.0 KB"},
        {false, 0, std::nullopt, 4200, "0:04  ·  12.0 KB"},
    };
    for (const Case& c : kCases) {
        // One view is reused for the whole table, so each field that varies is written on every
        // pass, or a value from the row before would leak in.
        v.downloading = c.downloading;
        v.receivedBytes = c.received;
        v.vaultPhase = c.phase;
        v.audio = AudioCardState{.probedDurationMs = c.probed};
        EXPECT_EQ(audioIdleStatusText(v), c.text);
    }
}

TEST(AudioCard, TheButtonAndTheWaveformTakeTaps) {
    const QSizeF card(kFileCardWidth, kAudioCardHeight);
    // Drawing and hit testing must agree on the layout, so the points to tap are taken from the
    // geometry itself instead of being written out as numbers.
    const AudioCardGeometry g = audioCardGeometry(QRectF(QPointF(0, 0), card));
    EXPECT_EQ(audioCardHitAt(g.button.center(), card).kind, AudioCardHit::Kind::button);
    const AudioCardHit middle = audioCardHitAt(g.wave.center(), card);
    EXPECT_EQ(middle.kind, AudioCardHit::Kind::wave);
    // The fraction runs along the width of the waveform, so its centre is 0.5 of the clip.
    EXPECT_NEAR(middle.fraction, 0.5, 1e-9);
    EXPECT_EQ(audioCardHitAt(QPointF(card.width() - 2, 2), card).kind, AudioCardHit::Kind::none);
}

TEST(ClipWaveform, BarsOwnEqualSlotsAndTheSelectionGoesBySlotCentre) {
    const std::vector<double> peaks(64, 0.5);
    // 640 pixels over 64 peaks give slots 10 wide, each with a bar of 6 and a margin of 2 on both
    // sides. The first slot has its centre at x = 5, which still counts as selected at the very
    // edge of 0 to 5; the second, at 15, does not.
    const auto bars = clipWaveformBars(peaks, QSizeF(640, 64), 0, 5);
    ASSERT_EQ(bars.size(), 64u);
    EXPECT_DOUBLE_EQ(bars[0].rect.left(), 2);
    EXPECT_DOUBLE_EQ(bars[0].rect.right(), 8);
    // A peak of 1 would fill 90 % of the height, so 0.5 gives 28.8 pixels, centred on the middle
    // line.
    EXPECT_DOUBLE_EQ(bars[0].rect.height(), 0.9 * 64 * 0.5);
    EXPECT_DOUBLE_EQ(bars[0].rect.center().y(), 32);
    EXPECT_TRUE(bars[0].selected);
    EXPECT_FALSE(bars[1].selected);
}

// The image starts fully transparent, so any pixel with alpha above 0 was drawn by the painter.
QImage painted(const ClipWaveformPainter& painter) {
    QImage image(640, 64, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    painter.paint(p, QSizeF(image.size()));
    return image;
}

TEST(ClipWaveform, NothingWithoutALengthAndThePositionStopsAtTheEnd) {
    ClipWaveformPainter painter{std::vector<double>(64, 1.0), 0, 0, 5, 2.0, Qt::red, Qt::gray};
    const QImage empty = painted(painter);
    // The sample row runs through the middle, where bars would be. The gaps between bars are 4
    // pixels wide, so steps of 7 could not miss them all.
    for (int x = 0; x < empty.width(); x += 7) EXPECT_EQ(qAlpha(empty.pixel(x, 32)), 0);
    // A position past the end is drawn at the right edge, in white.
    painter.totalSeconds = 10;
    painter.positionSeconds = 25;
    const QImage drawn = painted(painter);
    // Full bars are 57.6 pixels high and start about 3 pixels down, so row 1 can be reached by the
    // position line but not by a bar.
    EXPECT_GT(qAlpha(drawn.pixel(639, 1)), 0);
    EXPECT_EQ(qAlpha(drawn.pixel(480, 1)), 0);
}

// New peaks or colours alone do not ask for a repaint, so code that changes just those must
// trigger the redraw itself.
TEST(ClipWaveform, OnlyTheSelectionPositionAndLengthAskForARepaint) {
    const ClipWaveformPainter before{{0.5}, 10, 1, 4, std::nullopt, Qt::red, Qt::gray};
    ClipWaveformPainter colours = before;
    colours.selectedColor = Qt::blue;
    colours.peaks = {0.1, 0.2};
    EXPECT_FALSE(colours.shouldRepaint(before));
    ClipWaveformPainter moved = before;
    moved.positionSeconds = 2;
    EXPECT_TRUE(moved.shouldRepaint(before));
    ClipWaveformPainter longer = before;
    longer.totalSeconds = 11;
    EXPECT_TRUE(longer.shouldRepaint(before));
}

}  // namespace audio_card_test
}  // namespace tarvex
