#pragma once
// The core's process-wide state: its worker threads, its dispatch table and the host's posting
// function. Created on the first call into the library, lives until the library is shut down.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "dispatcher.h"
#include "tarvex/wire/core_abi.h"
#include "worker_pool.h"

namespace tarvex::corelib {

class Core {
  public:
    static Core& instance();

    // Runs an asynchronous call on a worker and posts its reply to `replyPort`. Takes the buffer.
    void dispatchAsync(std::int32_t function, std::int64_t replyPort, std::uint8_t* buffer,
                       std::int32_t length);
    // Runs a call on the caller's thread; the reply lies in memory freed by `freeSyncReply`.
    TarvexReplyDescriptor dispatchSync(std::int32_t function, std::uint8_t* buffer, std::int32_t length);

    void setPostFunction(TarvexPostFn post) { _post.store(post); }
    bool post(std::int64_t port, const Frame& frame) const;

    void shutdown();

    Dispatcher& dispatcher() { return _dispatcher; }

    struct CallRecord {
        std::int32_t function = 0;
        std::int32_t capacity = 0;
        std::int32_t length = 0;
    };
    void recordCall(std::int32_t function, std::int32_t capacity, std::int32_t length);
    CallRecord lastCall() const;

  private:
    Core();

    std::atomic<TarvexPostFn> _post{nullptr};
    Dispatcher _dispatcher;
    std::unique_ptr<WorkerPool> _workers;
    mutable std::mutex _recordMutex;
    CallRecord _lastCall;
};

}  // namespace tarvex::corelib
