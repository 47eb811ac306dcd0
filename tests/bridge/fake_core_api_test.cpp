/*
 * Checks the fake core API that other tests can install in place of the real one. Each test
 * installs a subclass with a few operations overridden, calls the free api functions and looks at
 * the result or at the arguments that reached the fake. Operations without an override must fail
 * with an error.
 */
#include <gtest/gtest.h>

#include "await_task.h"
#include "bridge/api/share.h"
#include "bridge/api/storage.h"
#include "bridge/api/updater.h"
#include "fake_core_api.h"

namespace tarvex {
namespace fake_core_api_test {

class SettingsCore : public testing::FakeCoreApi {
  public:
    QCoro::Task<std::optional<std::string>> coreApiStorageLoadSetting(
        wire::ops::LoadSetting::Args args) override {
        // Only "theme" has a value; other keys give nullopt, which is an ordinary result and not
        // an error.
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
    // A synchronous operation has no task to carry the error, so it must throw straight from the
    // call.
    EXPECT_THROW(api::getCurrentVersion(), CoreError);
}

// Records what the share operations with fixed values were sent.
class ShareCore : public testing::FakeCoreApi {
  public:
    // Both stay empty until their operation is called, so the tests can tell a missing call from
    // one with default arguments.
    std::optional<wire::ops::ShareRemove::Args> removed;
    std::optional<wire::ops::ShareStartFromRef::Args> started;
    QCoro::Task<wire::Unit> coreApiShareShareRemove(wire::ops::ShareRemove::Args args) override {
        removed = args;
        co_return wire::Unit{};
    }
    QCoro::Task<wire::Unit> coreApiShareShareStartFromRef(wire::ops::ShareStartFromRef::Args args) override {
        started = args;
        co_return wire::Unit{};
    }
};

TEST(ShareFreeFunctions, SendTheFamilysFixedValuesThemselves) {
    // The returned reference is the installed fake itself, which is how the test reads the
    // recorded arguments.
    auto& core = testing::FakeCoreApi::install<ShareCore>();
    testing::awaitTask(api::shareRemove("root"));
    ASSERT_TRUE(core.removed);
    EXPECT_EQ(core.removed->rootHash, "root");
    // The caller never passes this flag; shareRemove has to fill it in.
    EXPECT_FALSE(core.removed->flag);

    testing::awaitTask(api::shareStartFromRef("root", "ab12", true, std::string("server")));
    ASSERT_TRUE(core.started);
    EXPECT_EQ(core.started->rootHash, "root");
    EXPECT_EQ(core.started->shareKeyHex, "ab12");
    EXPECT_EQ(core.started->thirdText, "");
    EXPECT_TRUE(core.started->isVideo);
    EXPECT_EQ(core.started->serverId, std::optional<std::string>("server"));
    // "channel" isn't among the arguments above either, so it must come from shareStartFromRef,
    // unlike the server id, which is passed through.
    EXPECT_EQ(core.started->context, std::optional<std::string>("channel"));
}

}  // namespace fake_core_api_test
}  // namespace tarvex
