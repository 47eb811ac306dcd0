// Runs the shell's tests inside a QApplication on the offscreen platform, with the bridge pointed
// at the core library built beside them.

#include <gtest/gtest.h>
#include <QApplication>
#include <cstdlib>

#include "await_task.h"
#include "bridge/api/network.h"
#include "bridge/core_bridge.h"

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("TARVEX_CORE_LIBRARY_DIR", TARVEX_TEST_BIN_DIR, 0);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // As the application quits: the core stops its node before the process ends, never in the
    // library's own teardown while the media threads still run.
    if (tarvex::CoreBridge::instance().isInitialised()) {
        try {
            tarvex::testing::awaitTask(tarvex::api::notifyShutdown());
        } catch (const std::exception&) {
        }
    }
    return result;
}
