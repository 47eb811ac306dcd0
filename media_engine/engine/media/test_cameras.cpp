/*
 * Decides how many test cameras exist and translates between their numbers, ids, patterns and
 * device entries; numbers start at 1, which leaves 0 to mean no match.
 */
#include "test_cameras.h"

#include <QVariantMap>

#include <algorithm>

namespace tarvex::media::test_cameras {

int count(int optionCount) {
    // An unset or non-numeric variable reads as 0, so it cannot lower the option. Option 2 with
    // the variable at 9 gives 9, clamped to 4.
    const int fromEnvironment = qEnvironmentVariableIntValue("TARVEX_TEST_CAMERAS");
    return std::clamp(std::max(optionCount, fromEnvironment), 0, kMaxCount);
}

QString deviceId(int number) {
    return QStringLiteral("test-camera-%1").arg(number);
}

int numberOf(const QString& id, int count) {
    // Compares against freshly built ids, so "test-camera-02" is no match.
    for (int n = 1; n <= std::min(count, kMaxCount); ++n)
        if (id == deviceId(n)) return n;
    return 0;
}

int pattern(int number) {
    // videotestsrc: 0 colour bars, 6 blue, 4 red, 5 green.
    switch (number) {
        case 2:
            return 6;
        case 3:
            return 4;
        case 4:
            return 5;
        default:
            return 0;
    }
}

QVariantList devices(int count) {
    QVariantList out;
    for (int n = 1; n <= std::min(count, kMaxCount); ++n)
        out << QVariantMap{{QStringLiteral("deviceId"), deviceId(n)},
                           {QStringLiteral("kind"), QStringLiteral("videoinput")},
                           {QStringLiteral("label"), QStringLiteral("Test camera %1").arg(n)},
                           {QStringLiteral("groupId"), QString()}};
    return out;
}

}  // namespace tarvex::media::test_cameras
