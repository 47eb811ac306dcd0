#include <gtest/gtest.h>

#include <QSet>

#include "app/models/id_colors.h"
#include "app/models/id_hue.h"
#include "app/models/largest_display_resolution.h"
#include "app/models/screen_displays.h"

namespace tarvex {
namespace id_colors_test {

TEST(IdColors, SameIdSameColourInEveryRun) {
    // Pinned values: a changed hash would recolour every peer for everyone.
    EXPECT_EQ(idHash(""), 2166136261u);
    EXPECT_EQ(idHash("a"), 0xe40c292cu);
    const QString peer = "12D3KooWGzBpuuMGMYo1mYQ5cEBGtGcy2xnc7jMEZHq2CoH4xoW3";
    EXPECT_EQ(idHue(peer), int(idHash(peer) % 360));
    EXPECT_EQ(colorFromId(peer), colorFromId(QString(peer)));
    EXPECT_EQ(colorFromId(peer), QColor::fromHslF(float(idHue(peer)) / 360.0f, 0.5f, 0.45f));
}

TEST(IdColors, AvatarAndNameColoursShareTheHue) {
    for (const char* id : {"12D3KooWa", "server-42", "é", "x"}) {
        const QColor avatar = colorFromId(id);
        const QColor name = nameColorFromId(id);
        EXPECT_EQ(avatar.alpha(), 255);
        EXPECT_NEAR(avatar.hslHueF() * 360, idHue(id), 1.0) << id;
        EXPECT_NEAR(name.hslHueF() * 360, idHue(id), 1.0) << id;
        EXPECT_NEAR(avatar.hslSaturationF(), 0.5, 0.01);
        EXPECT_NEAR(avatar.lightnessF(), 0.45, 0.01);
        EXPECT_NEAR(name.hslSaturationF(), 0.6, 0.01);
        EXPECT_NEAR(name.lightnessF(), 0.65, 0.01);
    }
}

TEST(IdColors, HuesSpreadOverTheWheel) {
    QSet<int> hues;
    for (int i = 0; i < 200; ++i) hues.insert(idHue(QStringLiteral("peer-%1").arg(i)));
    EXPECT_GT(hues.size(), 120);  // a weak hash would collapse ids onto a few colours
}

TEST(LargestDisplay, PicksTheLargestAreaFirstOfEqual) {
    struct Case {
        QList<QSizeF> sizes;
        QSize expected;
    };
    const Case kCases[] = {
        {{}, {0, 0}},
        {{{1920, 1080}, {2560, 1440}, {1920, 1080}}, {2560, 1440}},
        {{{1080, 1920}, {1920, 1080}}, {1080, 1920}},
        {{{2879.5, 1799.5}}, {2880, 1800}},  // fractional ratios round halves away from zero
        {{{1920.4, 1080.4}}, {1920, 1080}},
        {{{0, 0}}, {0, 0}},
        // Sides this long overflow an area held in 32 bits.
        {{{50000, 50000}, {50001, 50000}}, {50001, 50000}},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(largestDisplayResolution(c.sizes), c.expected);
    }
}

TEST(LargestDisplay, WithoutAGuiApplicationThereIsNoDisplay) {
    // The tests run under a QCoreApplication: reading the screens must not crash.
    EXPECT_EQ(largestDisplayResolution(), QSize(0, 0));
}

}  // namespace id_colors_test
}  // namespace tarvex
