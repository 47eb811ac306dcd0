// Runs the app-level tests inside a QApplication on the offscreen platform, with the bridge pointed
// at the core library built beside them. Every app-level test program whose cases start a node
// through the bridge has this main, so the installations it starts again as child processes end
// through it too.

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
    // As the application quits: the core stops its node, and waits for the node's threads, before
    // the process ends. Left to the library's own teardown, the node stops while the program's
    // statics are being freed, and its threads write into the freed memory.
    if (tarvex::CoreBridge::instance().isInitialised()) {
        try {
            tarvex::testing::awaitTask(tarvex::api::notifyShutdown());
        } catch (const std::exception&) {
        }
    }
    return result;
}
