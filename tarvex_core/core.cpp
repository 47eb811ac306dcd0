/*
 * Runs the host's calls through one dispatcher, on a worker pool or on the caller's own thread. An
 * asynchronous reply goes out through the host's posting function, while a synchronous one is
 * returned as a separate copy. Both paths take over the argument buffer and free it once the
 * dispatcher has answered.
 */
#include "core.h"
#include "debug_log.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "services/services.h"

namespace tarvex::corelib {

Core& Core::instance() {
    // Never destroyed: worker threads may still post while the process exits.
    static Core* core = new Core();
    return *core;
}

Core::Core() : _dispatcher([this](std::int64_t port, const Frame& frame) { return post(port, frame); }) {
    const unsigned hw = std::thread::hardware_concurrency();
    // hardware_concurrency may report 0 when the count is unknown, which gives 2 workers; 16 gives
    // 8.
    _workers = std::make_unique<WorkerPool>(std::clamp(hw, 2u, 8u));
    registerServices(_dispatcher);
}

bool Core::post(std::int64_t port, const Frame& frame) const {
    // Loaded once, so the check and the call use the same pointer even if another is stored
    // meanwhile.
    const TarvexPostFn post = _post.load();
    if (!post) {
        std::fprintf(stderr, "[%s] reply for port %lld dropped: no posting function\n", logs::core.tag(),
                     static_cast<long long>(port));
        return false;
    }
    return post(port, frame.data(), static_cast<std::int32_t>(frame.size()));
}

void Core::dispatchAsync(std::int32_t function, std::int64_t replyPort, std::uint8_t* buffer,
                         std::int32_t length) {
    _workers->post([this, function, replyPort, buffer, length] {
        // A negative length counts as 0; cast directly it would become a huge size.
        const Frame reply = _dispatcher.call(function, buffer, static_cast<std::size_t>(std::max(length, 0)));
        std::free(buffer);
        post(replyPort, reply);
    });
}

TarvexReplyDescriptor Core::dispatchSync(std::int32_t function, std::uint8_t* buffer, std::int32_t length) {
    const Frame reply = _dispatcher.call(function, buffer, static_cast<std::size_t>(std::max(length, 0)));
    std::free(buffer);
    // Taken from malloc because tarvex_core_free_sync_reply hands it to free, after the Frame
    // itself is gone.
    auto* bytes = static_cast<std::uint8_t*>(std::malloc(reply.size()));
    std::memcpy(bytes, reply.data(), reply.size());
    return {bytes, static_cast<std::int32_t>(reply.size())};
}

void Core::shutdown() {
    _workers->stop();
}

void Core::recordCall(std::int32_t function, std::int32_t capacity, std::int32_t length) {
    std::lock_guard lock(_recordMutex);
    _lastCall = {function, capacity, length};
}

Core::CallRecord Core::lastCall() const {
    std::lock_guard lock(_recordMutex);
    return _lastCall;
}

}  // namespace tarvex::corelib
