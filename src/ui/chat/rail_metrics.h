#pragma once
// The scroll rail's measures and jump rules, in list indices of the reversed message list
// (0 = newest, at the bottom): pure over the positions the list reports.

#include <QList>
#include <optional>

namespace tarvex {

struct RailMetrics {
    double offsetFraction = 0;  // 0 = thumb at the top (oldest)
    double thumbFraction = 1;
    bool newestInView = false;
    bool oldestInView = false;

    // None with at most one item, no positions, or everything in view.
    static std::optional<RailMetrics> from(const QList<int>& positions, int count);
    bool operator==(const RailMetrics&) const = default;
};

inline constexpr double kRailMinThumb = 28;
inline constexpr double kRailUnreadHitHalf = 8;
inline constexpr double kUnreadJumpAlignment = 0.6;

double railThumbHeight(double thumbFraction, double trackHeight);
double railThumbTop(double offsetFraction, double trackHeight, double thumbHeight);
// Centre of the unread marker along the track, or none.
std::optional<double> railUnreadCentre(std::optional<int> unreadIndex, int count, double trackHeight);
// The list index a jump to fraction `f` of the track lands on (0 = oldest end), or none.
std::optional<int> railIndexForFraction(double f, int count);

// What a press or drag at `y` on the track does.
struct RailPointerJump {
    enum class Kind { none, unread, fraction };
    Kind kind = Kind::none;
    double fraction = 0;
    bool operator==(const RailPointerJump&) const = default;
};
RailPointerJump railJumpFromPointer(double y, double trackHeight, double thumbHeight,
                                    std::optional<double> unreadCentre);

}  // namespace tarvex
