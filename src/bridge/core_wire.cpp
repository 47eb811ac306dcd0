/*
 * Forwards calls to the entry points of the loaded core library. A forwarding method hands bound
 * its own slot and exported name; bound asks symbol for the address while the slot is null, then
 * casts it to the function type and the method calls it. Nothing here closes the handle, so the
 * library has to stay loaded for as long as the cached addresses are in use.
 */
#include "core_wire.h"

#include <dlfcn.h>

#include "core_errors.h"

namespace tarvex {

namespace abi = wire::abi;

CoreWire::CoreWire(void* handle, std::string description)
    : _handle(handle), _description(std::move(description)) {}

void* CoreWire::symbol(const char* name) {
    // Clears an error left by an earlier loader call, so the text read below belongs to this
    // lookup.
    dlerror();
    void* address = dlsym(_handle, name);
    if (!address) {
        // dlerror returns null when dlsym found the symbol but its value is null; the fallback
        // text then names the symbol.
        const char* error = dlerror();
        throw CoreLoadError(error ? error : std::string("symbol not found: ") + name);
    }
    return address;
}

void CoreWire::dispatchAsync(std::int32_t function, std::int64_t port, std::uint8_t* buffer,
                             std::int32_t capacity, std::int32_t length) {
    bound<TarvexDispatchAsyncFn>(_dispatchAsync, abi::kDispatchAsync)(function, port, buffer, capacity,
                                                                      length);
}

TarvexReplyDescriptor CoreWire::dispatchSync(std::int32_t function, std::uint8_t* buffer,
                                             std::int32_t capacity, std::int32_t length) {
    return bound<TarvexDispatchSyncFn>(_dispatchSync, abi::kDispatchSync)(function, buffer, capacity, length);
}

std::int32_t CoreWire::contentHash() {
    return bound<TarvexContentHashFn>(_contentHash, abi::kContentHash)();
}

std::uint8_t* CoreWire::newBuffer(std::int32_t capacity) {
    return bound<TarvexNewBufferFn>(_newBuffer, abi::kNewBuffer)(capacity);
}

std::uint8_t* CoreWire::resizeBuffer(std::uint8_t* buffer, std::int32_t oldCapacity,
                                     std::int32_t newCapacity) {
    return bound<TarvexResizeBufferFn>(_resizeBuffer, abi::kResizeBuffer)(buffer, oldCapacity, newCapacity);
}

void CoreWire::storePostFunction(TarvexPostFn post) {
    bound<TarvexStorePostFn>(_storePost, abi::kStorePost)(post);
}

std::intptr_t CoreWire::initPortApi(const TarvexPortApi* api) {
    return bound<TarvexInitPortApiFn>(_initPortApi, abi::kInitPortApi)(api);
}

void CoreWire::freeSyncReply(TarvexReplyDescriptor reply) {
    bound<TarvexFreeSyncReplyFn>(_freeSyncReply, abi::kFreeSyncReply)(reply);
}

// The looked-up entry point is called at once; what it returns is the shutdown function, which the
// caller receives uncalled.
TarvexShutdownFn CoreWire::shutdownCallback() {
    return bound<TarvexShutdownCallbackFn>(_shutdownCallback, abi::kShutdownCallback)();
}

}  // namespace tarvex
