// The server sets behind the servers service's access checks, and the image scaling, used
// directly.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "core_failure.h"
#include "core_failure_text.h"
#include "core_paths.h"
#include "image_fixtures.h"
#include "media_library/media_library.h"
#include "media_library/server_access.h"

namespace tarvex::corelib {
namespace media_library_direct_test {

using ::testing::HasSubstr;

const auto& errorOf = tarvex::testing::failureOf;

class ServerSetsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(_dir.isValid());
        CorePaths::instance().setDataDir(_dir.path().toStdString());
        setServerAccess(ServerAccess{[](const std::string& id) { return id == "srv" || id == "guest"; },
                                     [](const std::string& id) { return id == "srv"; }});
    }
    void TearDown() override { setServerAccess(std::nullopt); }

    QTemporaryDir _dir;
};

TEST_F(ServerSetsTest, OnlyMembersReadAndOnlyManagersChange) {
    EXPECT_THAT(errorOf([] { requireServer("elsewhere", false); }), HasSubstr("unknown server: elsewhere"));
    EXPECT_EQ(errorOf([] { requireServer("guest", false); }), "no error");
    EXPECT_THAT(errorOf([] { requireServer("guest", true); }), HasSubstr("may not manage"));
    EXPECT_EQ(errorOf([] { requireServer("srv", true); }), "no error");
}

TEST(ImageScaling, TransparentPixelsLendNoColourToTheirNeighbours) {
    // A red opaque pixel beside a fully transparent green one averages to half-transparent red.
    const std::vector<std::uint8_t> rgba = {255, 0, 0, 255, 0, 255, 0, 0};
    EXPECT_EQ(scaleRgba(rgba, 2, 1, 1, 1), (std::vector<std::uint8_t>{255, 0, 0, 127}));
}

}  // namespace media_library_direct_test
}  // namespace tarvex::corelib
