#include "tarvex/wire/network_event.h"

namespace tarvex::wire {

// The variants' shared behaviour is instantiated here once, not in every file that names one.
#define TARVEX_EVENT(tag, Name, factory) template class EventOf<NetworkEvent_##Name, event_fields::Name>;
#include "tarvex/wire/definition_macros.h"
#include "events.def"
#include "tarvex/wire/definition_macros_end.h"

NetworkEventRef decodeNetworkEvent(Reader& r) {
    const auto tag = r.get<std::int32_t>();
    switch (tag) {
#define TARVEX_EVENT(tag, Name, factory) \
    case tag:                            \
        return std::make_shared<const NetworkEvent_##Name>(decode<event_fields::Name>(r));
#include "tarvex/wire/definition_macros.h"
#include "events.def"
#include "tarvex/wire/definition_macros_end.h"
        default:
            break;
    }
    throw WireError("unknown network event tag " + std::to_string(tag));
}

}  // namespace tarvex::wire
