// Every record of the interface definition, encoded by the application, decoded and encoded again
// by the core library, decoded again by the application.

#include <gtest/gtest.h>

#include "round_trip_fixture.h"
#include "sample_values.h"
#include "tarvex/wire/network_event.h"

namespace tarvex {
namespace round_trip_test {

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

}  // namespace round_trip_test
}  // namespace tarvex
