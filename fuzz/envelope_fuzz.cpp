// What a node reads of every envelope that reaches it, from the DHT or a data link: the sealed
// envelope (opened with a fixed key, so a seed sealed to that key reaches the inner payload),
// the header a forwarder checks, and a device list as the DHT keeps it.

#include <cstdint>
#include <vector>

#include "fuzz_keys.h"
#include "node/device_list.h"
#include "node/envelope.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarvex::corelib;
    const std::vector<std::uint8_t> bytes(data, data + size);
    const auto opened = node::open(fuzzing::receiverKeys(), bytes);
    if (opened.envelope) node::DeviceList::verify(opened.envelope->deviceList);
    node::verifiedHeader(bytes);
    node::DeviceList::verify(bytes);
    return 0;
}
