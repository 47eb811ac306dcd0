/*
 * Checks that WindowPlacement::parse() yields a geometry and a maximized flag from saved text, or
 * nothing at all once a single part is bad.
 */
#include <gtest/gtest.h>

#include "app/window_placement.h"

namespace tarvex {
namespace {

TEST(WindowPlacement, ReadsOnlyAWholePlacement) {
    struct Case {
        const char* text;
        std::optional<QRect> geometry;
        bool maximized = false;
    };
    // A negative x is valid, as on a screen left of the main one. The third text has four numbers
    // instead of five and is refused.
    const Case kCases[] = {
        {"tarvex-window-1\n70 40 480 700 0\n", QRect(70, 40, 480, 700)},
        {"tarvex-window-1\n-1600 0 1280 800 1\n", QRect(-1600, 0, 1280, 800), true},
        {"tarvex-window-1\n70 40 480 0\n", std::nullopt},
        {"tarvex-window-1\n70 40 0 700 0\n", std::nullopt},
        {"tarvex-window-1\n70 40 480 seven 0\n", std::nullopt},
        {"tarvex-window-2\n70 40 480 700 0\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : kCases) {
        const auto placement = WindowPlacement::parse(c.text);
        // Must stop the case on a mismatch, because the lines below dereference both optionals.
        ASSERT_EQ(placement.has_value(), c.geometry.has_value()) << c.text;
        if (!placement) continue;
        EXPECT_EQ(placement->geometry, *c.geometry) << c.text;
        EXPECT_EQ(placement->maximized, c.maximized) << c.text;
    }
}

}  // namespace
}  // namespace tarvex
