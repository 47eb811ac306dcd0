#pragma once
// The C entry points that the core library exports and the application binds by name.

#include <cstdint>

extern "C" {

// Where a synchronous reply lies in the core's memory; handed back to the core to free it.
struct TarvexReplyDescriptor {
    std::uint8_t* data;
    std::int32_t length;
};

// Posts one message (copied by the host) to a port from any thread; false when the port is closed.
typedef bool (*TarvexPostFn)(std::int64_t port, const std::uint8_t* data, std::int32_t length);

// The host's port table.
struct TarvexPortApi {
    std::int32_t version;
    TarvexPostFn post;
};

typedef void (*TarvexShutdownFn)(void*);

typedef void (*TarvexDispatchAsyncFn)(std::int32_t function, std::int64_t replyPort, std::uint8_t* buffer,
                                      std::int32_t capacity, std::int32_t length);
typedef TarvexReplyDescriptor (*TarvexDispatchSyncFn)(std::int32_t function, std::uint8_t* buffer,
                                                      std::int32_t capacity, std::int32_t length);
typedef std::int32_t (*TarvexContentHashFn)(void);
typedef std::uint8_t* (*TarvexNewBufferFn)(std::int32_t capacity);
// A new capacity of 0 releases the buffer and returns null.
typedef std::uint8_t* (*TarvexResizeBufferFn)(std::uint8_t* buffer, std::int32_t oldCapacity,
                                              std::int32_t newCapacity);
typedef void (*TarvexStorePostFn)(TarvexPostFn post);
typedef std::intptr_t (*TarvexInitPortApiFn)(const TarvexPortApi* api);
typedef void (*TarvexFreeSyncReplyFn)(TarvexReplyDescriptor reply);
typedef TarvexShutdownFn (*TarvexShutdownCallbackFn)(void);
}

namespace tarvex::wire::abi {

inline constexpr const char* kDispatchAsync = "tarvex_core_dispatch_async";
inline constexpr const char* kDispatchSync = "tarvex_core_dispatch_sync";
inline constexpr const char* kContentHash = "tarvex_core_content_hash";
inline constexpr const char* kNewBuffer = "tarvex_core_new_buffer";
inline constexpr const char* kResizeBuffer = "tarvex_core_resize_buffer";
inline constexpr const char* kStorePost = "tarvex_core_store_post_fn";
inline constexpr const char* kInitPortApi = "tarvex_core_init_port_api";
inline constexpr const char* kFreeSyncReply = "tarvex_core_free_sync_reply";
inline constexpr const char* kShutdownCallback = "tarvex_core_shutdown_callback";

inline constexpr std::int32_t kPortApiVersion = 1;

// Reply framing: the first byte of every reply message.
enum Action : std::uint8_t { kSuccess = 0, kError = 1, kEndOfStream = 2, kPanic = 3 };

}  // namespace tarvex::wire::abi
