/*
 * Builds a reply in one growing byte vector: FrameWriter puts the action byte first, the wire
 * encoder appends the value, and take() hands the vector over. The helper functions below wrap
 * these steps for each kind of reply.
 */
#pragma once
// Reply frames: an action byte, then the payload encoded as the operation's result or error type.

#include <cstdint>
#include <string>
#include <vector>

#include "tarvex/wire/core_abi.h"
#include "tarvex/wire/wire_codec.h"

namespace tarvex::corelib {

using Frame = std::vector<std::uint8_t>;

// Encodes into a growing std::vector.
class FrameWriter {
  public:
    // The writer keeps pointers to _bytes and its storage, so a FrameWriter must stay where it was
    // built.
    explicit FrameWriter(std::uint8_t action) : _bytes(64), _writer(_bytes.data(), 64, &grow, &_bytes) {
        _writer.put(action);
    }
    wire::Writer& writer() { return _writer; }
    // Cuts the vector from its capacity to the written length; call it once, last.
    Frame take() {
        _bytes.resize(static_cast<std::size_t>(_writer.length()));
        return std::move(_bytes);
    }

  private:
    // resize keeps the bytes written so far but may move them, hence the returned pointer.
    static std::uint8_t* grow(void* context, std::uint8_t*, std::int32_t, std::int32_t newCapacity) {
        auto* bytes = static_cast<std::vector<std::uint8_t>*>(context);
        bytes->resize(static_cast<std::size_t>(newCapacity));
        return bytes->data();
    }

    // Declared before _writer, whose initializer uses it.
    std::vector<std::uint8_t> _bytes;
    wire::Writer _writer;
};

template <typename T>
Frame successFrame(const T& value) {
    FrameWriter f(wire::abi::kSuccess);
    wire::encode(f.writer(), value);
    return f.take();
}

inline Frame textFrame(std::uint8_t action, const std::string& text) {
    FrameWriter f(action);
    wire::encode(f.writer(), text);
    return f.take();
}

inline Frame errorFrame(const std::string& text) {
    return textFrame(wire::abi::kError, text);
}
inline Frame panicFrame(const std::string& text) {
    return textFrame(wire::abi::kPanic, text);
}
inline Frame endOfStreamFrame() {
    return Frame{wire::abi::kEndOfStream};
}

}  // namespace tarvex::corelib
