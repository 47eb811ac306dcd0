#include <gtest/gtest.h>

#include "await_task.h"
#include "bridge/api/storage.h"
#include "bridge/api/updater.h"
#include "fake_core_api.h"

namespace tarvex {
namespace {

class SettingsCore : public testing::FakeCoreApi {
public:
    QCoro::Task<std::optional<std::string>> coreApiStorageLoadSetting(wire::ops::LoadSetting::Args args) override {
        co_return args.key == "theme" ? std::optional<std::string>("dark") : std::nullopt;
    }
};

TEST(FakeCoreApi, ServesOverriddenOperationsAndRefusesTheRest) {
    testing::FakeCoreApi::install<SettingsCore>();
    EXPECT_EQ(testing::awaitTask(api::loadSetting(std::string("theme"))), std::optional<std::string>("dark"));
    EXPECT_EQ(testing::awaitTask(api::loadSetting(std::string("other"))), std::nullopt);
    try {
        testing::awaitTask(api::fetchVersionManifest(std::string("u")));
        FAIL();
    } catch (const CoreError& e) {
        EXPECT_STREQ(e.what(), "not faked: fetchVersionManifest");
    }
    EXPECT_THROW(api::getCurrentVersion(), CoreError);
}

}  // namespace
}  // namespace tarvex
