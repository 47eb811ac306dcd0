// Runs the shell's tests inside a QApplication on the offscreen platform, with the bridge pointed
// at the core library built beside them.

#include <gtest/gtest.h>
#include <QApplication>
#include <cstdlib>

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("TARVEX_CORE_LIBRARY_DIR", TARVEX_TEST_BIN_DIR, 0);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
