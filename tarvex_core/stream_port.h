#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "frame.h"

namespace tarvex::corelib {

// The core's end of one stream: items, then an end or an error. Posting after the application
// closed the port is harmless; `post` then reports false.
class StreamPort {
  public:
    using PostFn = std::function<bool(std::int64_t, const Frame&)>;
    StreamPort(std::int64_t port, PostFn post) : _port(port), _post(std::move(post)) {}

    template <typename T>
    bool item(const T& value) {
        return _post(_port, successFrame(value));
    }
    bool error(const std::string& text) { return _post(_port, errorFrame(text)); }
    bool end() { return _post(_port, endOfStreamFrame()); }
    bool raw(const Frame& frame) { return _post(_port, frame); }
    std::int64_t port() const { return _port; }

  private:
    std::int64_t _port;
    PostFn _post;
};

}  // namespace tarvex::corelib
