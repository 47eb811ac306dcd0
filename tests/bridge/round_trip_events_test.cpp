// Every event variant of the interface definition, encoded by the application, decoded and encoded
// again by the core library, decoded again by the application.

#include <gtest/gtest.h>

#include <set>

#include "round_trip_fixture.h"
#include "sample_values.h"
#include "tarvex/wire/network_event.h"

namespace tarvex {
namespace round_trip_test {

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
