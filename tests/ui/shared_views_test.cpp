/*
 * Checks small shared display helpers against fixed tables, then a live recording badge. The first
 * half builds image bytes by hand, so the animation check meets truncated and misleading headers
 * that no real encoder would write. The text, colour and time helpers are plain functions, tested
 * without a window. The two badge tests run on the KitTest fixture, where reduced motion is set
 * before the badge is created and place puts the widget on screen.
 */
#include <gtest/gtest.h>

#include "kit_fixture.h"
#include "ui/components/animated_image_bytes.h"
#include "ui/components/recording_indicator.h"
#include "ui/components/short_peer_id_suffix.h"
#include "ui/components/status_dot.h"

namespace tarvex {
namespace shared_views_test {

using testing::KitTest;

QByteArray bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values) out.append(static_cast<char>(v));
    return out;
}

// Each chunk is written as length, type and CRC with no payload, so it takes 12 bytes after the
// 8-byte signature. A non-zero firstLength therefore claims data that is not there, which is how
// the overrun case is made.
QByteArray pngWith(std::initializer_list<const char*> chunkTypes, quint32 firstLength = 0) {
    QByteArray out = bytes({137, 80, 78, 71, 13, 10, 26, 10});
    bool first = true;
    for (const char* type : chunkTypes) {
        const quint32 len = first ? firstLength : 0;
        first = false;
        out.append(bytes({int(len >> 24), int(len >> 16 & 255), int(len >> 8 & 255), int(len & 255)}));
        out.append(type, 4);
        out.append(QByteArray(4, '\0'));  // CRC
    }
    return out;
}

// The flags byte lands at offset 20, after five four-byte fields. The default of 30 bytes pads
// beyond it, while a size of 20 cuts the flags off.
QByteArray webp(const char* chunk, int flags, int size = 30) {
    QByteArray out = "RIFF";
    out.append(QByteArray(4, '\0'));
    out.append("WEBP");
    out.append(chunk, 4);
    out.append(QByteArray(4, '\0'));
    out.append(static_cast<char>(flags));
    // For a size of 20 the difference is -1, so the clamp keeps the pad length from going
    // negative.
    out.append(QByteArray(std::max(0, size - 21), '\0'));
    return out.left(size);
}

TEST(AnimatedImageBytesTest, Formats) {
    struct Case {
        const char* name;
        QByteArray data;
        bool animated;
    };
    // The "length past the end" case needs wide arithmetic: 8 + 12 + 0xFFFFFFF0 wraps to 4 in 32
    // bits and would point back into the data. The 19-byte PNG is one byte short of a signature
    // plus one empty chunk.
    const Case kCases[] = {
        {"five GIF bytes", "GIF89", false},
        {"six GIF bytes", "GIF89a", true},
        {"simple lossy WebP", webp("VP8 ", 2), false},
        {"extended WebP without animation", webp("VP8X", 0), false},
        {"animated WebP", webp("VP8X", 2), true},
        {"animated WebP of 20 bytes", webp("VP8X", 2, 20), false},
        {"acTL after the header chunk", pngWith({"IHDR", "acTL", "IDAT"}), true},
        {"acTL only after IDAT", pngWith({"IHDR", "IDAT", "acTL"}), false},
        {"length past the end", pngWith({"IHDR", "acTL"}, 0xFFFFFFF0u), false},
        {"19-byte PNG", pngWith({"IHDR"}).left(19), false},
        {"JPEG", bytes({0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0}),
         false},
    };
    for (const Case& c : kCases) EXPECT_EQ(isAnimatedImageBytes(c.data), c.animated) << c.name;
}

TEST(SharedViewTextTest, PeerIdsPlatformsColoursAndSizes) {
    // Ten characters are shown whole; from eleven on, an ellipsis and the last six remain.
    EXPECT_EQ(shortPeerIdSuffix("0123456789"), "0123456789");
    EXPECT_EQ(shortPeerIdSuffix("0123456789a"), QString("\u2026") + "56789a");
    EXPECT_EQ(platformLabel("pc"), "Windows");
    EXPECT_EQ(platformLabel("steamdeck"), "steamdeck");
    struct Case {
        const char* text;
        quint32 argb;
    };
    // Six digits become opaque, and eight carry their alpha first. Everything else falls back to
    // 0xFF78909C, including "+3B82F6", which a lenient number parser would accept as signed.
    const Case kColours[] = {{"#3B82F6", 0xFF3B82F6}, {"3B82F6", 0xFF3B82F6},  {"#803B82F6", 0x803B82F6},
                             {"#ABC", 0xFF78909C},    {"#3B82FG", 0xFF78909C}, {"+3B82F6", 0xFF78909C}};
    for (const Case& c : kColours) EXPECT_EQ(parseLabelColor(c.text).rgba(), c.argb) << c.text;
    EXPECT_EQ(formatMegabytes(36700160), "35 MB");
    EXPECT_EQ(formatMegabytes(1610612736), "1.5 GB");
}

TEST(RecordingIndicatorTest, ElapsedText) {
    using std::chrono::seconds;
    EXPECT_EQ(RecordingIndicator::formatElapsed(seconds(5)), "00:05");
    EXPECT_EQ(RecordingIndicator::formatElapsed(seconds(59 * 60 + 59)), "59:59");
    EXPECT_EQ(RecordingIndicator::formatElapsed(seconds(3600)), "01:00:00");
    EXPECT_EQ(StatusDot::ringWidth(8), 1.5);
    EXPECT_EQ(StatusDot::ringWidth(10), 2.0);
}

TEST_F(KitTest, RecordingBadgeStaysDimUnderReducedMotion) {
    reduceMotion(true);
    auto* badge = place(new RecordingIndicator(std::nullopt));
    EXPECT_EQ(badge->text(), "REC");
    EXPECT_DOUBLE_EQ(badge->dotOpacity(), 0.35);
    // Without a start time the badge shows the bare "REC"; a start 65 seconds ago adds 01:05.
    badge->setStartedAt(QDateTime::currentDateTime().addSecs(-65));
    EXPECT_EQ(badge->text(), "REC 01:05");
}

// A hidden badge (every call bar holds one) runs no animation; shown, it pulses until hidden.
TEST_F(KitTest, TheRecordingBadgePulsesOnlyWhileShown) {
    reduceMotion(false);
    RecordingIndicator hidden(QDateTime::currentDateTime());
    EXPECT_FALSE(hidden.isPulsing());
    auto* badge = place(new RecordingIndicator(QDateTime::currentDateTime()));
    EXPECT_TRUE(badge->isPulsing());
    badge->hide();
    EXPECT_FALSE(badge->isPulsing());
}

}  // namespace shared_views_test
}  // namespace tarvex
