// Every event variant of the interface definition, encoded by the application, decoded and encoded
// again by the core library, decoded again by the application.

#include <gtest/gtest.h>

#include <set>

#include "round_trip_fixture.h"
#include "sample_values.h"
#include "tarvex/wire/network_event.h"

namespace tarvex {
namespace round_trip_test {

// The checks of one event, written once: each variant adds only its own making.
void expectEventThroughCore(RoundTrip& fixture, const wire::NetworkEventRef& event, std::int32_t eventTag,
                            const char* name, std::set<std::int32_t>& tags) {
    const auto bytes = wire::toBytes(event);
    const auto back = fixture.throughCore(1, nullptr, bytes);
    ASSERT_TRUE(back.has_value()) << name;
    EXPECT_EQ(*back, bytes) << name;
    wire::Reader r(back->data(), back->size());
    const auto decoded = wire::decode<wire::NetworkEventRef>(r);
    EXPECT_EQ(decoded->tag(), eventTag) << name;
    EXPECT_EQ(wire::toBytes(decoded), bytes) << name;
    EXPECT_EQ(decoded->toString(), event->toString()) << name;
    EXPECT_TRUE(tags.insert(eventTag).second) << "tag used twice: " << eventTag;
}

TEST_F(RoundTrip, EveryEventVariantReadsAndWritesAlikeOnBothSides) {
    int seed = 1;
    std::set<std::int32_t> tags;
#define TARVEX_EVENT(eventTag, Name, factory)                                           \
    expectEventThroughCore(*this,                                                       \
                           std::make_shared<const wire::NetworkEvent_##Name>(           \
                               testing::sampleValue<wire::event_fields::Name>(seed++)), \
                           eventTag, #Name, tags);
#include "tarvex/wire/definition_macros.h"
#include "events.def"
#include "tarvex/wire/definition_macros_end.h"
    EXPECT_EQ(tags.count(wire::kReservedEventTag), 0u);
    for (const auto tag : tags) EXPECT_LE(tag, wire::kHighestEventTag);
}

}  // namespace round_trip_test
}  // namespace tarvex
