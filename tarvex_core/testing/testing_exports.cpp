// Extra entry points of the test build of the core library: tests script the raw reply frames of
// the next call of a function, to drive the bridge through errors, panics, malformed replies and
// streams, and read what the last call handed over.

#include <cstring>
#include <deque>
#include <map>
#include <mutex>

#include "../core.h"

#define TARVEX_EXPORT extern "C" __attribute__((visibility("default")))

using tarvex::corelib::Core;
using tarvex::corelib::Frame;

namespace {

std::mutex gMutex;
std::map<std::int32_t, std::deque<std::vector<Frame>>> gScripts;

void installInterceptor() {
    static std::once_flag once;
    std::call_once(once, [] {
        Core::instance().dispatcher().setInterceptor(
            [](std::int32_t function) -> std::optional<std::vector<Frame>> {
                std::lock_guard lock(gMutex);
                auto it = gScripts.find(function);
                if (it == gScripts.end() || it->second.empty()) return std::nullopt;
                auto frames = std::move(it->second.front());
                it->second.pop_front();
                return frames;
            });
    });
}

}  // namespace

// `frames` holds `count` frames, each a 32-bit little-endian length followed by that many bytes.
TARVEX_EXPORT void tarvex_core_testing_script(std::int32_t function, const std::uint8_t* frames,
                                              std::int32_t length, std::int32_t count) {
    installInterceptor();
    std::vector<Frame> script;
    std::size_t pos = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        std::uint32_t n = 0;
        std::memcpy(&n, frames + pos, 4);
        pos += 4;
        script.emplace_back(frames + pos, frames + pos + n);
        pos += n;
    }
    (void)length;
    std::lock_guard lock(gMutex);
    gScripts[function].push_back(std::move(script));
}

TARVEX_EXPORT void tarvex_core_testing_clear(void) {
    std::lock_guard lock(gMutex);
    gScripts.clear();
}

TARVEX_EXPORT void tarvex_core_testing_last_call(std::int32_t* function, std::int32_t* capacity,
                                                 std::int32_t* length) {
    const auto call = Core::instance().lastCall();
    *function = call.function;
    *capacity = call.capacity;
    *length = call.length;
}

// Decodes a value the application encoded and encodes it again on the core's side, so tests can
// check that both sides read and write every record and event alike. `kind` 0 names a record,
// 1 is a network event. Returns false for an unknown name or undecodable input.
#include "tarvex/wire/network_event.h"

namespace {

template <typename T>
bool reencode(const std::uint8_t* in, std::int32_t length, std::uint8_t** out, std::int32_t* outLength) {
    try {
        tarvex::wire::Reader r(in, static_cast<std::size_t>(length));
        const T value = tarvex::wire::decode<T>(r);
        tarvex::corelib::FrameWriter f(0);
        tarvex::wire::encode(f.writer(), value);
        Frame frame = f.take();
        *outLength = static_cast<std::int32_t>(frame.size() - 1);
        *out = static_cast<std::uint8_t*>(std::malloc(frame.size()));
        std::memcpy(*out, frame.data() + 1, frame.size() - 1);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

TARVEX_EXPORT bool tarvex_core_testing_reencode(std::int32_t kind, const char* name, const std::uint8_t* in,
                                                std::int32_t length, std::uint8_t** out,
                                                std::int32_t* outLength) {
    const std::string wanted = name ? name : "";
    if (kind == 1) return reencode<tarvex::wire::NetworkEventRef>(in, length, out, outLength);
#define TARVEX_RECORD(Name) \
    if (wanted == #Name) return reencode<tarvex::wire::Name>(in, length, out, outLength);
#include "tarvex/wire/definition_macros.h"
#include "records.def"
#include "tarvex/wire/definition_macros_end.h"
    return false;
}

TARVEX_EXPORT void tarvex_core_testing_free(std::uint8_t* bytes) {
    std::free(bytes);
}

// Hands a payload to the core's PeerRouter as if the node had received and verified it; returns
// whether a handler applied it.
#include "../messaging/messaging_service.h"
#include "../transport/peer_transport.h"

TARVEX_EXPORT std::int32_t tarvex_core_testing_deliver_inbound(const char* peerId, const char* kind,
                                                               const std::uint8_t* body,
                                                               std::int32_t length) {
    tarvex::corelib::PeerPayload payload{peerId, kind, std::vector<std::uint8_t>(body, body + length)};
    auto& router = tarvex::corelib::PeerRouter::instance();
    const bool taken = router.deliverInbound(payload);
    // Then the node's acknowledger round: what the handler wrote is made durable, and reported.
    try {
        router.makeDeliveredDurable();
    } catch (const std::exception&) {
    }
    return taken ? 1 : 0;
}

// How many event streams the core has open; a stream the application opened counts once the
// core has taken its opening call, which runs on the core's own threads.
#include "../events/event_hub.h"

TARVEX_EXPORT std::int32_t tarvex_core_testing_event_stream_count(void) {
    return static_cast<std::int32_t>(tarvex::corelib::EventHub::instance().listenerCount());
}

// The Ed25519 public key (32 bytes) that verifies update packages, in place of the build's own.
#include "../updates/update_package.h"

TARVEX_EXPORT void tarvex_core_testing_set_update_key(const std::uint8_t* key) {
    std::array<std::uint8_t, 32> k{};
    std::memcpy(k.data(), key, k.size());
    tarvex::corelib::setUpdateKeyForTests(k);
}
