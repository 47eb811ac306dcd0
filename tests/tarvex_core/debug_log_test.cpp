#include <gtest/gtest.h>

#include <filesystem>

#include "core_paths.h"
#include "debug_log.h"

using namespace tarvex::corelib;

TEST(DebugLogTest, ALineAfterTheDataFolderWasRemovedDoesNotMakeItAnew) {
    // A profile removed while a last line is on its way (a test's temporary folder, a deleted
    // profile) must stay removed.
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(::testing::TempDir()) / "debug_log_removed";
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directories(folder);
    CorePaths::instance().setDataDir(folder);
    appendDebugLine("first");
    EXPECT_TRUE(fs::exists(folder / "core_debug.log"));
    fs::remove_all(folder);
    appendDebugLine("after removal");
    EXPECT_FALSE(fs::exists(folder));
}
