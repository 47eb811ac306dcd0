/*
 * Manages who owns an argument buffer between encoding and dispatch. The core allocates the
 * memory, the writer fills and grows it, and a successful dispatch passes it to the core. On any
 * earlier exit the destructor returns it.
 */
#include "call_handler.h"

namespace tarvex {

namespace {

constexpr std::int32_t kInitialCapacity = 8;

// Growth goes through the core's own allocator because the core takes over the finished buffer;
// context is the CoreWire given to the writer.
std::uint8_t* growThroughCore(void* context, std::uint8_t* data, std::int32_t oldCapacity,
                              std::int32_t newCapacity) {
    return static_cast<CoreWire*>(context)->resizeBuffer(data, oldCapacity, newCapacity);
}

}  // namespace

CallHandler::ArgumentBuffer::ArgumentBuffer(CoreWire& w)
    : writer(w.newBuffer(kInitialCapacity), kInitialCapacity, &growThroughCore, &w), wire(&w) {
    if (!writer.data()) throw std::bad_alloc();
}

CallHandler::ArgumentBuffer::ArgumentBuffer(ArgumentBuffer&& other) noexcept
    : writer(other.writer), wire(other.wire) {
    // Leaves the source empty, so only one destructor returns the memory.
    other.writer.release();
}

CallHandler::ArgumentBuffer::~ArgumentBuffer() {
    // Still ours only when encoding failed before the hand-over: give it back to the core.
    if (std::uint8_t* data = writer.release()) wire->resizeBuffer(data, writer.capacity(), 0);
}

void CallHandler::dispatchOrClose(std::int32_t function, std::int64_t port, ArgumentBuffer& buffer) {
    const std::int32_t capacity = buffer.writer.capacity();
    const std::int32_t length = buffer.writer.length();
    try {
        _wire.dispatchAsync(function, port, buffer.writer.data(), capacity, length);
        buffer.writer.release();  // the core owns it now
    } catch (...) {
        // No reply can be expected after a failed dispatch, so the port is closed; the unreleased
        // buffer goes back through its destructor.
        PortRegistry::instance().close(port);
        throw;
    }
}

}  // namespace tarvex
