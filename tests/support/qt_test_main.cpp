// Runs the tests inside a QCoreApplication, so ports, timers and coroutines have an event loop.
// Widgets render offscreen, and the bridge finds the core libraries built beside the tests,
// unless the environment says otherwise.

#include <QCoreApplication>
#include <cstdlib>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("TARVEX_CORE_LIBRARY_DIR", TARVEX_TEST_BIN_DIR, 0);
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
