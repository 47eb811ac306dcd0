// Every record and every event variant of the interface definition, encoded by the application,
// decoded and encoded again by the core library, decoded again by the application.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <set>
#include <string>

#include "sample_values.h"
#include "tarvex/wire/network_event.h"

namespace tarvex {
namespace round_trip_test {

class RoundTrip : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string path =
            std::string(std::getenv("TARVEX_CORE_LIBRARY_DIR")) + "/libtarvex_core_testing.so";
        _handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(_handle, nullptr) << dlerror();
        _reencode = reinterpret_cast<Reencode>(dlsym(_handle, "tarvex_core_testing_reencode"));
        _free = reinterpret_cast<void (*)(std::uint8_t*)>(dlsym(_handle, "tarvex_core_testing_free"));
    }

    // Returns what the core wrote back, or nothing when it could not read the bytes.
    std::optional<std::vector<std::uint8_t>> throughCore(int kind, const char* name,
                                                         const std::vector<std::uint8_t>& bytes) {
        std::uint8_t* out = nullptr;
        std::int32_t outLength = 0;
        if (!_reencode(kind, name, bytes.data(), static_cast<std::int32_t>(bytes.size()), &out, &outLength)) {
            return std::nullopt;
        }
        std::vector<std::uint8_t> result(out, out + outLength);
        _free(out);
        return result;
    }

    using Reencode = bool (*)(std::int32_t, const char*, const std::uint8_t*, std::int32_t, std::uint8_t**,
                              std::int32_t*);
    void* _handle = nullptr;
    Reencode _reencode = nullptr;
    void (*_free)(std::uint8_t*) = nullptr;
};

TEST_F(RoundTrip, EveryRecordReadsAndWritesAlikeOnBothSides) {
    int seed = 1;
#define TARVEX_RECORD(Name)                                                         \
    {                                                                               \
        const auto bytes = wire::toBytes(testing::sampleValue<wire::Name>(seed++)); \
        const auto back = throughCore(0, #Name, bytes);                             \
        ASSERT_TRUE(back.has_value()) << #Name;                                     \
        EXPECT_EQ(*back, bytes) << #Name;                                           \
        wire::Reader r(back->data(), back->size());                                 \
        EXPECT_EQ(wire::toBytes(wire::decode<wire::Name>(r)), bytes) << #Name;      \
    }
#include "tarvex/wire/definition_macros.h"
#include "records.def"
#include "tarvex/wire/definition_macros_end.h"
}

TEST_F(RoundTrip, EveryEventVariantReadsAndWritesAlikeOnBothSides) {
    int seed = 1;
    std::set<std::int32_t> tags;
#define TARVEX_EVENT(eventTag, Name, factory)                                                  \
    {                                                                                          \
        const wire::NetworkEventRef event = std::make_shared<const wire::NetworkEvent_##Name>( \
            testing::sampleValue<wire::event_fields::Name>(seed++));                           \
        const auto bytes = wire::toBytes(event);                                               \
        const auto back = throughCore(1, nullptr, bytes);                                      \
        ASSERT_TRUE(back.has_value()) << #Name;                                                \
        EXPECT_EQ(*back, bytes) << #Name;                                                      \
        wire::Reader r(back->data(), back->size());                                            \
        const auto decoded = wire::decode<wire::NetworkEventRef>(r);                           \
        EXPECT_EQ(decoded->tag(), eventTag) << #Name;                                          \
        EXPECT_EQ(wire::toBytes(decoded), bytes) << #Name;                                     \
        EXPECT_EQ(decoded->toString(), event->toString()) << #Name;                            \
        EXPECT_TRUE(tags.insert(eventTag).second) << "tag used twice: " << eventTag;           \
    }
#include "tarvex/wire/definition_macros.h"
#include "events.def"
#include "tarvex/wire/definition_macros_end.h"
    EXPECT_EQ(tags.count(wire::kReservedEventTag), 0u);
    for (const auto tag : tags) EXPECT_LE(tag, wire::kHighestEventTag);
}

}  // namespace round_trip_test
}  // namespace tarvex
