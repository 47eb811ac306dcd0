#pragma once
// Maps function numbers to the core's handlers. Every operation of the interface definition is
// known here; an operation that no service serves decodes its arguments and answers
// "not supported by this core: <name>", never a made-up success.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core_failure.h"
#include "frame.h"
#include "stream_port.h"
#include "tarvex/wire/operations.h"

namespace tarvex::corelib {

class Dispatcher {
  public:
    struct Entry {
        std::string_view name;
        wire::Kind kind;
        bool hasError;
        std::function<Frame(wire::Reader&)> run;
        // Stream operations only: reads the arguments up to and including the sink.
        std::function<std::int64_t(wire::Reader&)> readSink;
    };

    // Answers calls in place of the handlers; used by the test build to script replies.
    using Interceptor = std::function<std::optional<std::vector<Frame>>(std::int32_t function)>;

    explicit Dispatcher(StreamPort::PostFn post);

    template <wire::Operation Op>
    void serve(std::function<typename Op::Result(const typename Op::Args&)> handler) {
        static_assert(Op::kKind != wire::Kind::stream, "streams are served with serveStream");
        _entries[Op::kNumber].run = [handler = std::move(handler)](wire::Reader& r) {
            const auto args = wire::decode<typename Op::Args>(r);
            return successFrame(handler(args));
        };
    }

    // The handler gets the stream's port and posts items to it from any thread; the opening call
    // itself is answered as soon as the handler returns.
    template <wire::Operation Op>
    void serveStream(std::function<void(const typename Op::Args&, StreamPort)> handler) {
        static_assert(Op::kKind == wire::Kind::stream);
        _entries[Op::kNumber].run = [this, handler = std::move(handler)](wire::Reader& r) {
            const auto args = wire::decode<typename Op::Args>(r);
            handler(args, StreamPort(readSinkPort(r), _post));
            return successFrame(wire::Unit{});
        };
    }

    // Runs one call and returns its reply frame. Never throws.
    Frame call(std::int32_t function, const std::uint8_t* data, std::size_t length) noexcept;

    const Entry* find(std::int32_t function) const;
    void setInterceptor(Interceptor interceptor);

    static std::int64_t readSinkPort(wire::Reader& r);

  private:
    template <wire::Operation Op>
    void know();

    std::unordered_map<std::int32_t, Entry> _entries;
    StreamPort::PostFn _post;
    std::mutex _interceptorMutex;
    Interceptor _interceptor;
};

}  // namespace tarvex::corelib
