// The C entry points of libtarvex_core.so. No exception crosses this boundary.

#include <cstdlib>
#include <cstring>

#include "core.h"
#include "tarvex/wire/content_hash.h"

// C linkage keeps the symbol names unmangled, and default visibility exports them even from a
// build that hides symbols by default.
#define TARVEX_EXPORT extern "C" __attribute__((visibility("default")))

using tarvex::corelib::Core;

// Takes ownership of the buffer, which must come from malloc or realloc because the core frees it.
// The capacity is only recorded.
TARVEX_EXPORT void tarvex_core_dispatch_async(std::int32_t function, std::int64_t replyPort,
                                              std::uint8_t* buffer, std::int32_t capacity,
                                              std::int32_t length) {
    Core::instance().recordCall(function, capacity, length);
    Core::instance().dispatchAsync(function, replyPort, buffer, length);
}

TARVEX_EXPORT TarvexReplyDescriptor tarvex_core_dispatch_sync(std::int32_t function, std::uint8_t* buffer,
                                                              std::int32_t capacity, std::int32_t length) {
    Core::instance().recordCall(function, capacity, length);
    return Core::instance().dispatchSync(function, buffer, length);
}

TARVEX_EXPORT std::int32_t tarvex_core_content_hash(void) {
    return tarvex::wire::kContentHash;
}

TARVEX_EXPORT std::uint8_t* tarvex_core_new_buffer(std::int32_t capacity) {
    // malloc(0) may return null, so a capacity of zero or less still asks for one byte.
    return static_cast<std::uint8_t*>(std::malloc(capacity > 0 ? static_cast<std::size_t>(capacity) : 1));
}

TARVEX_EXPORT std::uint8_t* tarvex_core_resize_buffer(std::uint8_t* buffer, std::int32_t,
                                                      std::int32_t newCapacity) {
    // Shrinking to nothing frees the block, so null here means that no buffer is left. Null from
    // the realloc below means failure, and the old block is then still allocated.
    if (newCapacity <= 0) {
        std::free(buffer);
        return nullptr;
    }
    return static_cast<std::uint8_t*>(std::realloc(buffer, static_cast<std::size_t>(newCapacity)));
}

TARVEX_EXPORT void tarvex_core_store_post_fn(TarvexPostFn post) {
    Core::instance().setPostFunction(post);
}

TARVEX_EXPORT std::intptr_t tarvex_core_init_port_api(const TarvexPortApi* api) {
    if (!api || api->version < 1) return -1;
    // A table without a post function leaves the one already stored in place and still answers 0.
    if (api->post) Core::instance().setPostFunction(api->post);
    return 0;
}

TARVEX_EXPORT void tarvex_core_free_sync_reply(TarvexReplyDescriptor reply) {
    std::free(reply.data);
}

static void shutdownCore(void*) {
    Core::instance().shutdown();
}

// Hands out the address only; the workers stop when the host calls it, and its argument is
// ignored.
TARVEX_EXPORT TarvexShutdownFn tarvex_core_shutdown_callback(void) {
    return &shutdownCore;
}
