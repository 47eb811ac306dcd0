// Every record of the interface definition, encoded by the application, decoded and encoded again
// by the core library, decoded again by the application.

#include <gtest/gtest.h>

#include "round_trip_fixture.h"
#include "sample_values.h"
#include "tarvex/wire/network_event.h"

namespace tarvex {
namespace round_trip_test {

template <typename T>
std::vector<std::uint8_t> decodedAgain(const std::vector<std::uint8_t>& bytes) {
    wire::Reader r(bytes.data(), bytes.size());
    return wire::toBytes(wire::decode<T>(r));
}

TEST_F(RoundTrip, EveryRecordReadsAndWritesAlikeOnBothSides) {
    int seed = 1;
#define TARVEX_RECORD(Name)                                                                 \
    expectRecordThroughCore(#Name, wire::toBytes(testing::sampleValue<wire::Name>(seed++)), \
                            &decodedAgain<wire::Name>);
#include "tarvex/wire/definition_macros.h"
#include "records.def"
#include "tarvex/wire/definition_macros_end.h"
}

}  // namespace round_trip_test
}  // namespace tarvex
