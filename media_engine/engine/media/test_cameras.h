#pragma once
// Test cameras: stand-ins for cameras on machines that have none, for tests and walk-throughs.
// They exist only when asked for, by the engine option "testCameras" (a count) or the environment
// variable TARVEX_TEST_CAMERAS (the same count for a whole program); a user's program asks for
// neither and never lists one. Each is a video input named "Test camera N" with the id
// "test-camera-N", captured from videotestsrc with a pattern of its own: the first shows the
// colour bars, the second plain blue, the third plain red, the fourth plain green.

#include <QString>
#include <QVariantList>

namespace tarvex::media::test_cameras {

inline constexpr int kMaxCount = 4;

// The larger of `optionCount` and the environment's count, within 0..kMaxCount.
int count(int optionCount);

// "test-camera-N" for N in 1..kMaxCount.
QString deviceId(int number);

// N for "test-camera-N" with N in 1..`count`, else 0.
int numberOf(const QString& deviceId, int count);

// The videotestsrc pattern of test camera N.
int pattern(int number);

// The first `count` test cameras as the device list's entries.
QVariantList devices(int count);

}  // namespace tarvex::media::test_cameras
