// Calls every operation of the interface definition through the library's own synchronous entry
// point, with empty arguments, and fails on any that answers "not supported by this core". Each
// answer may be any other error (no identity, bad arguments): what counts is that a handler ran.
//
// The library is the test build, loaded by path: the outside catalogues it would reach with
// empty arguments are pointed at a closed port on loopback, so nothing leaves the machine.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tarvex/wire/core_abi.h"
#include "tarvex/wire/operations.h"
#include "tarvex/wire/wire_codec.h"

namespace tarvex {
namespace every_operation_test {

constexpr std::string_view kUnsupported = "not supported by this core: ";

// Operations this core does not serve, each with the reason: none.
const std::map<std::string_view, std::string_view> kNotServed = {};

// Served, but not called here with empty arguments: they act on the machine itself.
const std::map<std::string_view, std::string_view> kNotCalled = {
    {"spawnRelaunchWaiter", "starts this test program again once it ends"},
    {"startNode", "joins the peer-to-peer network"},
};

struct Call {
    std::int32_t number;
    std::string_view name;
    std::vector<std::uint8_t> (*arguments)();
};

template <typename Op>
std::vector<std::uint8_t> emptyArguments() {
    auto bytes = wire::toBytes(typename Op::Args{});
    if constexpr (Op::kKind == wire::Kind::stream) {
        const auto sink = wire::toBytes(std::string("7"));
        bytes.insert(bytes.end(), sink.begin(), sink.end());
    }
    return bytes;
}

const std::vector<Call>& everyOperation() {
    // The macros come before the definitions and are undone after them, in this order.
    // clang-format off
    static const std::vector<Call> calls = {
#define TARVEX_OPERATION(number, family, Family, name, Name, kind, Error, ...) \
    {number, #name, &emptyArguments<wire::ops::Name>},
#include "tarvex/wire/definition_macros.h"
#include "operations.def"
#include "tarvex/wire/definition_macros_end.h"
    };
    // clang-format on
    return calls;
}

bool ignorePost(std::int64_t, const std::uint8_t*, std::int32_t) {
    return true;
}

class EveryOperationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(_data.isValid());
        setenv("TARVEX_DATA_DIR", _data.path().toUtf8().constData(), 1);
        setenv("TARVEX_GIF_API_BASE", "http://127.0.0.1:9/", 1);
        setenv("TARVEX_FFZ_API_BASE", "http://127.0.0.1:9/", 1);
        const std::string path =
            std::string(std::getenv("TARVEX_CORE_LIBRARY_DIR")) + "/libtarvex_core_testing.so";
        void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        const auto storePost =
            reinterpret_cast<void (*)(TarvexPostFn)>(dlsym(library, "tarvex_core_store_post_fn"));
        _dispatch = reinterpret_cast<TarvexDispatchSyncFn>(dlsym(library, "tarvex_core_dispatch_sync"));
        _freeReply =
            reinterpret_cast<void (*)(TarvexReplyDescriptor)>(dlsym(library, "tarvex_core_free_sync_reply"));
        ASSERT_TRUE(storePost && _dispatch && _freeReply);
        storePost(&ignorePost);
    }

    // The text of the call's error reply; empty for any other reply.
    std::string errorText(std::int32_t number, const std::vector<std::uint8_t>& arguments) {
        auto* buffer = static_cast<std::uint8_t*>(std::malloc(arguments.size() + 1));
        std::memcpy(buffer, arguments.data(), arguments.size());
        const auto reply = _dispatch(number, buffer, static_cast<std::int32_t>(arguments.size() + 1),
                                     static_cast<std::int32_t>(arguments.size()));
        std::string text;
        if (reply.length > 0 && reply.data[0] == wire::abi::kError) {
            try {
                wire::Reader r(reply.data + 1, static_cast<std::size_t>(reply.length - 1));
                text = wire::decode<std::string>(r);
            } catch (const wire::WireError&) {
            }
        }
        _freeReply(reply);
        return text;
    }

    template <typename Op>
    std::string errorText(const typename Op::Args& args) {
        return errorText(Op::kNumber, wire::toBytes(args));
    }

    QTemporaryDir _data;
    TarvexDispatchSyncFn _dispatch = nullptr;
    void (*_freeReply)(TarvexReplyDescriptor) = nullptr;
};

TEST_F(EveryOperationTest, OnlyTheNamedOperationsAreUnserved) {
    std::vector<std::string> unserved;
    for (const auto& call : everyOperation()) {
        if (kNotCalled.contains(call.name)) continue;
        const auto text = errorText(call.number, call.arguments());
        if (text.rfind(kUnsupported, 0) == 0) unserved.push_back(text.substr(kUnsupported.size()));
    }

    for (const auto& name : unserved)
        EXPECT_TRUE(kNotServed.contains(name)) << name << " answers that this core does not serve it";
    for (const auto& [name, why] : kNotServed)
        EXPECT_NE(std::find(unserved.begin(), unserved.end(), name), unserved.end())
            << name << " is served now: take it off the list (" << why << ")";
}

// Values every caller sends alike (an empty list or text, a set flag): any other value is refused
// with the reason, never silently dropped.
TEST_F(EveryOperationTest, FixedValuesOtherThanTheCallersAreRefused) {
    namespace ops = wire::ops;
    const std::pair<std::string, std::string> cases[] = {
        {errorText<ops::RequestFileFromPeer>({"file-1", "peer-1", wire::List<std::uint32_t>({3})}),
         "a file is requested whole: the chunk list must be empty"},
        {errorText<ops::ShareStartFromRef>(
             {std::string(64, 'a'), std::string(64, 'b'), "x", false, std::nullopt, std::string("channel")}),
         "the third value of a share reference must be empty"},
        {errorText<ops::EnforceStorageCaps>({5120, 1024, 512, wire::List<std::string>({"x"})}),
         "the storage caps take no list: it must be empty"},
        {errorText<ops::ImportStickerPack>({"/nowhere.tvxpack", "x"}),
         "the second value of a pack import must be empty"},
        {errorText<ops::EnablePasswordProtection>({"secret", false}),
         "the OS keychain is not available on this system, so device protection cannot be used"},
    };
    for (const auto& [got, expected] : cases) EXPECT_EQ(got, expected);
}

}  // namespace every_operation_test
}  // namespace tarvex
