/*
 * Loads the test build of the core library at run time and hands it scripted replies through entry
 * points looked up with dlsym. The constructor opens the library, and the other methods use its
 * handle. script() packs a list of frames into one buffer, so that the library gets one pointer, a
 * size and a frame count.
 */
#include "scripted_core.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "tarvex/wire/core_abi.h"

namespace tarvex::testing {

namespace {

// The length counts bytes, not characters, in the machine's own byte order. On a little-endian
// one, "ab" gives the action byte, then 2 0 0 0, then the two letters: seven bytes.
Frame textFrame(std::uint8_t action, const std::string& text) {
    Frame f{action};
    const auto n = static_cast<std::uint32_t>(text.size());
    f.insert(f.end(), reinterpret_cast<const std::uint8_t*>(&n),
             reinterpret_cast<const std::uint8_t*>(&n) + 4);
    f.insert(f.end(), text.begin(), text.end());
    return f;
}

}  // namespace

Frame successText(const std::string& text) {
    return textFrame(wire::abi::kSuccess, text);
}
Frame errorText(const std::string& text) {
    return textFrame(wire::abi::kError, text);
}
Frame panicText(const std::string& text) {
    return textFrame(wire::abi::kPanic, text);
}
Frame endOfStream() {
    return Frame{wire::abi::kEndOfStream};
}

ScriptedCore::ScriptedCore() {
    const char* dir = std::getenv("TARVEX_CORE_LIBRARY_DIR");
    const std::string path = std::string(dir ? dir : ".") + "/" + kFileName;
    _handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!_handle) throw std::runtime_error(dlerror());
}

void ScriptedCore::script(std::int32_t function, const std::vector<Frame>& frames) {
    std::vector<std::uint8_t> packed;
    for (const auto& f : frames) {
        // This length covers the whole frame with its action byte, unlike the one inside a text
        // frame: the seven bytes for "ab" get a 7 in front and take eleven.
        const auto n = static_cast<std::uint32_t>(f.size());
        packed.insert(packed.end(), reinterpret_cast<const std::uint8_t*>(&n),
                      reinterpret_cast<const std::uint8_t*>(&n) + 4);
        packed.insert(packed.end(), f.begin(), f.end());
    }
    using Fn = void (*)(std::int32_t, const std::uint8_t*, std::int32_t, std::int32_t);
    reinterpret_cast<Fn>(dlsym(_handle, "tarvex_core_testing_script"))(
        function, packed.data(), static_cast<std::int32_t>(packed.size()),
        static_cast<std::int32_t>(frames.size()));
}

void ScriptedCore::clear() {
    reinterpret_cast<void (*)()>(dlsym(_handle, "tarvex_core_testing_clear"))();
}

ScriptedCore::Call ScriptedCore::lastCall() {
    Call call{};
    using Fn = void (*)(std::int32_t*, std::int32_t*, std::int32_t*);
    reinterpret_cast<Fn>(dlsym(_handle, "tarvex_core_testing_last_call"))(&call.function, &call.capacity,
                                                                          &call.length);
    return call;
}

}  // namespace tarvex::testing
