// The event decoder over arbitrary bytes: it must fail with WireError, never crash or overread,
// and an event it reads must encode to bytes that read back, all of them, as an event that encodes
// to the same bytes. The corpus holds a seed of every event variant.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <vector>

#include "fuzz_support.h"
#include "tarvex/wire/network_event.h"

using namespace tarvex::wire;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    NetworkEventRef event;
    try {
        Reader r(data, size);
        event = decodeNetworkEvent(r);
    } catch (const WireError&) {
        return 0;
    }
    const auto bytes = toBytes(event);
    Reader again(bytes.data(), bytes.size());
    const auto back = decodeNetworkEvent(again);
    if (again.remaining() != 0 || back->tag() != event->tag() || toBytes(back) != bytes) std::abort();
    return 0;
}

namespace {

std::int32_t tagOf(const std::vector<std::uint8_t>& input) {
    if (input.size() < sizeof(std::int32_t)) return -1;
    Reader r(input.data(), input.size());
    return r.get<std::int32_t>();
}

}  // namespace

bool tarvexFuzzCorpusComplete(const std::vector<std::vector<std::uint8_t>>& inputs) {
    std::set<std::int32_t> seeded;
    for (const auto& input : inputs) seeded.insert(tagOf(input));
    bool complete = true;
#define TARVEX_EVENT(tag, Name, factory)                        \
    if (!seeded.contains(tag)) {                                \
        std::printf("no seed of the event \"%s\"\n", #factory); \
        complete = false;                                       \
    }
#include "tarvex/wire/definition_macros.h"
#include "events.def"
#include "tarvex/wire/definition_macros_end.h"
    return complete;
}

// One seed of every variant with its fields at their defaults, and a few with values.
void tarvexFuzzWriteSeeds(const std::filesystem::path& folder) {
    using tarvex::fuzzing::writeFile;
    const auto seed = [&](const std::string& name, const NetworkEventRef& event) {
        writeFile(folder / name, toBytes(event));
    };
#define TARVEX_EVENT(tag, Name, factory) seed(#factory, network_event::factory());
#include "tarvex/wire/definition_macros.h"
#include "events.def"
#include "tarvex/wire/definition_macros_end.h"
    seed("messageReceived_signed",
         network_event::messageReceived("12D3KooWpeer", "hello", std::int64_t{1'700'000'000'000}, "m1", "",
                                        std::nullopt, Optional<Text>("c2ln"), Optional<Text>("a2V5"), true,
                                        false));
    seed("emoteAssetsReceived_two", network_event::emoteAssetsReceived(List<Text>({"ab12", "cd34"})));
    seed("error_text", network_event::error("the nickname is taken"));
}
