#pragma once
// The test build of the real core for tests of holders: a fresh data folder, the bridge pointed
// at `libtarvex_core_testing.so`, the identity loaded and the message store open, and the
// library's entry point that hands the core a peer's payload as the node would.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <string>

#include "await_task.h"
#include "bridge/api/identity.h"
#include "bridge/api/storage.h"
#include "bridge/core_bridge.h"
#include "wait_for.h"

namespace tarvex::testing {

class TestingCore {
  public:
    static constexpr const char* kLibrary = "libtarvex_core_testing.so";

    TestingCore() = default;
    TestingCore(const TestingCore&) = delete;
    TestingCore& operator=(const TestingCore&) = delete;
    ~TestingCore() {
        if (_handle) dlclose(_handle);
    }

    // Call from SetUp inside ASSERT_NO_FATAL_FAILURE.
    void open() {
        ASSERT_TRUE(_dir.isValid());
        setenv("TARVEX_DATA_DIR", _dir.path().toUtf8().constData(), 1);
        setenv("TARVEX_PASSWORD_HASH_COST", "interactive", 1);
        CoreBridge::setInstanceLibraryFileName(kLibrary);
        awaitTask(CoreBridge::instance().init());
        const std::string path = std::string(std::getenv("TARVEX_CORE_LIBRARY_DIR")) + "/" + kLibrary;
        _handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(_handle, nullptr);
        peerId = awaitTask(api::loadOrCreateIdentity()).peerId;
        awaitTask(api::openMessageStore());
    }

    // A payload of `kind` from `fromPeer`, as if it had arrived over the network.
    bool deliver(const std::string& fromPeer, const std::string& kind, const std::string& json) {
        using Fn = std::int32_t (*)(const char*, const char*, const std::uint8_t*, std::int32_t);
        auto fn = reinterpret_cast<Fn>(dlsym(_handle, "tarvex_core_testing_deliver_inbound"));
        return fn(fromPeer.c_str(), kind.c_str(), reinterpret_cast<const std::uint8_t*>(json.data()),
                  static_cast<std::int32_t>(json.size())) == 1;
    }

    // Waits until the core has taken the opening call of an event stream: the application's
    // `start` returns before the core has, and a payload delivered in between reaches no stream.
    bool waitForEventStream() {
        using Fn = std::int32_t (*)();
        auto fn = reinterpret_cast<Fn>(dlsym(_handle, "tarvex_core_testing_event_stream_count"));
        return fn && waitUntil([&] { return fn() > 0; });
    }

    std::string peerId;

  private:
    QTemporaryDir _dir;
    void* _handle = nullptr;
};

// For a whole test program over the running application: the bridge loads the test build.
class TestingCoreLibrary : public ::testing::Environment {
  public:
    void SetUp() override { CoreBridge::setInstanceLibraryFileName(TestingCore::kLibrary); }
};

// A payload of `kind` from `fromPeer` to the test build the application loaded, as if it had
// arrived over the network.
inline bool deliverToTestingCore(const std::string& fromPeer, const std::string& kind,
                                 const std::string& json) {
    const std::string path =
        std::string(std::getenv("TARVEX_CORE_LIBRARY_DIR")) + "/" + TestingCore::kLibrary;
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    using Fn = std::int32_t (*)(const char*, const char*, const std::uint8_t*, std::int32_t);
    auto fn = handle ? reinterpret_cast<Fn>(dlsym(handle, "tarvex_core_testing_deliver_inbound")) : nullptr;
    const bool taken =
        fn && fn(fromPeer.c_str(), kind.c_str(), reinterpret_cast<const std::uint8_t*>(json.data()),
                 static_cast<std::int32_t>(json.size())) == 1;
    if (handle) dlclose(handle);
    return taken;
}

}  // namespace tarvex::testing
