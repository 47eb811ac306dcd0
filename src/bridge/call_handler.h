#pragma once
// Turns a typed call into a numbered request: encodes the arguments into a buffer the core
// allocated, hands the buffer over, and decodes the reply into the result or the failure. Three
// primitives: asynchronous calls (a coroutine that completes when the reply arrives), synchronous
// calls (block until the core returns the reply) and stream-opening calls.

#include <coroutine>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <qcoro/qcorotask.h>

#include "core_errors.h"
#include "core_stream_sink.h"
#include "core_wire.h"
#include "port_registry.h"
#include "api_result.h"
#include "reply_decoding.h"
#include "tarvex/wire/operations.h"

namespace tarvex {

class CallHandler {
  public:
    explicit CallHandler(CoreWire& wire) : _wire(wire) {}

    template <wire::Operation Op>
    ApiResult<Op> call(typename Op::Args args) {
        if constexpr (Op::kKind == wire::Kind::sync) {
            return executeSync<Op>(args);
        } else if constexpr (Op::kKind == wire::Kind::stream) {
            return openStream<Op>(args);
        } else {
            return executeAsync<Op>(std::move(args));
        }
    }

    // Eager: the arguments are encoded and sent before the first suspension.
    template <wire::Operation Op>
    QCoro::Task<typename Op::Result> executeAsync(typename Op::Args args) {
        auto reply = std::make_shared<PendingReply>();
        auto buffer = encodeArguments(args, nullptr);
        const std::int64_t port = PortRegistry::instance().open(
            [reply](std::vector<std::uint8_t> message) { reply->complete(std::move(message)); }, true);
        dispatchOrClose(Op::kNumber, port, buffer);
        // A named awaiter that holds no owning pointer: GCC 12 mishandles temporaries with
        // destructors inside co_await expressions.
        ReplyAwaiter awaiter{reply.get()};
        std::vector<std::uint8_t> message = co_await awaiter;
        co_return decodeReply<typename Op::Result, Op::kHasError>(std::move(message));
    }

    template <wire::Operation Op>
    typename Op::Result executeSync(const typename Op::Args& args) {
        TarvexReplyDescriptor reply{};
        try {
            auto buffer = encodeArguments(args, nullptr);
            reply = _wire.dispatchSync(Op::kNumber, buffer.writer.data(), buffer.writer.capacity(),
                                       buffer.writer.length());
            buffer.writer.release();  // the core owns it now
        } catch (const CoreException&) {
            throw;
        } catch (const wire::WireError&) {
            throw;
        } catch (const std::exception& e) {
            throw CorePanicError(std::string("EXECUTE_SYNC_ABORT ") + e.what() + " " + currentStackTrace());
        }
        // The reply is decoded in place and freed whether decoding succeeds or not.
        struct FreeReply {
            CoreWire& wire;
            TarvexReplyDescriptor reply;
            ~FreeReply() { wire.freeSyncReply(reply); }
        } freeReply{_wire, reply};
        return decodeReply<typename Op::Result, Op::kHasError>(
            reply.data, static_cast<std::size_t>(std::max(reply.length, 0)));
    }

    // Returns at once; the opening call's own reply is not observed.
    template <wire::Operation Op>
    std::shared_ptr<CoreStreamSink<typename Op::Result>> openStream(const typename Op::Args& args) {
        auto sink = CoreStreamSink<typename Op::Result>::create();
        const std::string sinkText = std::to_string(sink->port());
        auto buffer = encodeArguments(args, &sinkText);
        const std::int64_t port = PortRegistry::instance().open([](std::vector<std::uint8_t>) {}, true);
        dispatchOrClose(Op::kNumber, port, buffer);
        return sink;
    }

  private:
    struct PendingReply {
        std::optional<std::vector<std::uint8_t>> message;
        std::coroutine_handle<> waiter;
        void complete(std::vector<std::uint8_t> bytes) {
            message = std::move(bytes);
            if (waiter) std::exchange(waiter, {}).resume();
        }
    };

    struct ReplyAwaiter {
        PendingReply* reply;
        bool await_ready() const noexcept { return reply->message.has_value(); }
        void await_suspend(std::coroutine_handle<> handle) noexcept { reply->waiter = handle; }
        std::vector<std::uint8_t> await_resume() { return std::move(*reply->message); }
    };

    struct ArgumentBuffer {
        wire::Writer writer;
        CoreWire* wire;
        ArgumentBuffer(CoreWire& w);
        ArgumentBuffer(ArgumentBuffer&& other) noexcept;
        ~ArgumentBuffer();
    };

    template <typename Args>
    ArgumentBuffer encodeArguments(const Args& args, const std::string* sink) {
        ArgumentBuffer buffer(_wire);
        wire::encode(buffer.writer, args);
        if (sink) wire::encode(buffer.writer, *sink);
        return buffer;
    }

    // Hands the buffer to the core; closes the reply port if the hand-over itself fails.
    void dispatchOrClose(std::int32_t function, std::int64_t port, ArgumentBuffer& buffer);

    CoreWire& _wire;
};

}  // namespace tarvex
