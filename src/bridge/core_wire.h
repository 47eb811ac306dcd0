#pragma once
// The binding of the core library's exported entry points. Each is looked up by name on its first
// use, so a library that lacks one fails only where that entry point is needed.

#include <cstdint>
#include <string>

#include "tarvex/wire/core_abi.h"

namespace tarvex {

class CoreWire {
  public:
    // `handle` is an opened library; `description` tells how it was opened, for error texts.
    CoreWire(void* handle, std::string description);

    void dispatchAsync(std::int32_t function, std::int64_t port, std::uint8_t* buffer, std::int32_t capacity,
                       std::int32_t length);
    TarvexReplyDescriptor dispatchSync(std::int32_t function, std::uint8_t* buffer, std::int32_t capacity,
                                       std::int32_t length);
    std::int32_t contentHash();
    std::uint8_t* newBuffer(std::int32_t capacity);
    std::uint8_t* resizeBuffer(std::uint8_t* buffer, std::int32_t oldCapacity, std::int32_t newCapacity);
    void storePostFunction(TarvexPostFn post);
    std::intptr_t initPortApi(const TarvexPortApi* api);
    void freeSyncReply(TarvexReplyDescriptor reply);
    TarvexShutdownFn shutdownCallback();

    // Looks up any exported symbol; throws CoreLoadError with the loader's text when it is missing.
    void* symbol(const char* name);

    const std::string& description() const { return _description; }

  private:
    template <typename Fn>
    Fn bound(void*& slot, const char* name) {
        if (!slot) slot = symbol(name);
        return reinterpret_cast<Fn>(slot);
    }

    void* _handle;
    std::string _description;
    void* _dispatchAsync = nullptr;
    void* _dispatchSync = nullptr;
    void* _contentHash = nullptr;
    void* _newBuffer = nullptr;
    void* _resizeBuffer = nullptr;
    void* _storePost = nullptr;
    void* _initPortApi = nullptr;
    void* _freeSyncReply = nullptr;
    void* _shutdownCallback = nullptr;
};

}  // namespace tarvex
