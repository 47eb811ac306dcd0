/*
 * Turns reported list positions into the thumb's size and place, and a pointer position back into
 * a jump. Indices and track fractions run in opposite directions, so the conversions flip one of
 * them. Nothing is kept between calls, but the thumb height has to be computed first because both
 * its top and the pointer jump take it.
 */
#include "rail_metrics.h"

#include <algorithm>
#include <cmath>

namespace tarvex {

std::optional<RailMetrics> RailMetrics::from(const QList<int>& positions, int count) {
    if (count <= 1 || positions.isEmpty()) return std::nullopt;
    const auto [lo, hi] = std::minmax_element(positions.begin(), positions.end());
    const int visible = std::clamp(*hi - *lo + 1, 1, count);
    // Leaving here keeps the divisor below above zero. With 100 items and 10 to 19 in view,
    // visible is 10 and the offset is (100 - 19 - 1) / 90, about 0.89.
    if (visible >= count) return std::nullopt;
    RailMetrics m;
    m.offsetFraction = std::clamp(double(count - *hi - 1) / double(count - visible), 0.0, 1.0);
    m.thumbFraction = double(visible) / double(count);
    m.newestInView = *lo < 1;
    m.oldestInView = *hi >= count - 1;
    return m;
}

double railThumbHeight(double thumbFraction, double trackHeight) {
    // The outer min comes last so that a track shorter than the minimum thumb is filled, not
    // overrun.
    return std::min(std::max(thumbFraction * trackHeight, kRailMinThumb), trackHeight);
}

double railThumbTop(double offsetFraction, double trackHeight, double thumbHeight) {
    return offsetFraction * (trackHeight - thumbHeight);
}

std::optional<double> railUnreadCentre(std::optional<int> unreadIndex, int count, double trackHeight) {
    if (!unreadIndex || count <= 1) return std::nullopt;
    const double f = std::clamp(1.0 - double(*unreadIndex) / double(count - 1), 0.0, 1.0);
    // std::clamp needs its low bound not above its high one, so a track of 16 or less gets its
    // middle.
    if (trackHeight - 8 <= 8) return trackHeight / 2;
    return std::clamp(f * trackHeight, 8.0, trackHeight - 8);
}

std::optional<int> railIndexForFraction(double f, int count) {
    if (count <= 0) return std::nullopt;
    // Fraction 0.25 of 101 items gives 0.75 * 100, index 75.
    const long index = std::lround((1.0 - f) * double(count - 1));
    return static_cast<int>(std::clamp<long>(index, 0, count - 1));
}

RailPointerJump railJumpFromPointer(double y, double trackHeight, double thumbHeight,
                                    std::optional<double> unreadCentre) {
    if (trackHeight - thumbHeight <= 0) return {};
    // The unread marker is tested before the fraction, so it wins even where the thumb could go.
    if (unreadCentre && std::abs(y - *unreadCentre) <= kRailUnreadHitHalf)
        return {RailPointerJump::Kind::unread};
    // Half the thumb is taken off so that the thumb's centre, not its top, lands under the
    // pointer.
    const double f = std::clamp((y - thumbHeight / 2) / (trackHeight - thumbHeight), 0.0, 1.0);
    return {RailPointerJump::Kind::fraction, f};
}

}  // namespace tarvex
