#pragma once
// The receiver of one core stream. It listens to its port from the moment it exists and holds
// decoded items until the one subscriber listens, so nothing posted in between is lost. The
// stream ends for good after an error, after the core's end item, or when the subscriber
// cancels; its port is closed then and the core's later posts are refused.

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include "port_registry.h"
#include "reply_decoding.h"

namespace tarvex {

template <typename Item>
class CoreStreamSink : public std::enable_shared_from_this<CoreStreamSink<Item>> {
  public:
    using DataHandler = std::function<void(const Item&)>;
    using ErrorHandler = std::function<void(const std::exception&)>;
    using DoneHandler = std::function<void()>;

    static std::shared_ptr<CoreStreamSink> create() {
        std::shared_ptr<CoreStreamSink> sink(new CoreStreamSink());
        std::weak_ptr<CoreStreamSink> weak = sink;
        sink->_port = PortRegistry::instance().open(
            [weak](std::vector<std::uint8_t> message) {
                if (auto self = weak.lock()) self->receive(message);
            },
            false);
        return sink;
    }

    ~CoreStreamSink() { PortRegistry::instance().close(_port); }
    CoreStreamSink(const CoreStreamSink&) = delete;
    CoreStreamSink& operator=(const CoreStreamSink&) = delete;

    std::int64_t port() const { return _port; }

    // Single subscription: a second listen throws a state error.
    void listen(DataHandler onData, ErrorHandler onError = {}, DoneHandler onDone = {}) {
        if (_listened) throw CoreStateError("the stream has already been listened to");
        _listened = true;
        _onData = std::move(onData);
        _onError = std::move(onError);
        _onDone = std::move(onDone);
        drain();
    }

    void pause() { _paused = true; }
    void resume() {
        _paused = false;
        drain();
    }
    // Closes the port and drops whatever was not delivered; no handler runs afterwards.
    void cancel() {
        _cancelled = true;
        _pending.clear();
        PortRegistry::instance().close(_port);
    }

    bool isListened() const { return _listened; }
    // True once the stream has taken its last message (end or error) or was cancelled.
    bool isClosed() const { return _ended || _cancelled; }
    std::size_t pendingCount() const { return _pending.size(); }

  private:
    struct Done {};
    using Entry = std::variant<Item, std::exception_ptr, Done>;

    CoreStreamSink() = default;

    void receive(const std::vector<std::uint8_t>& message) {
        if (_ended || _cancelled) return;
        try {
            _pending.emplace_back(decodeReply<Item, true>(message.data(), message.size()));
        } catch (const CoreEndOfStreamError&) {
            finish(std::nullopt);
        } catch (...) {
            finish(std::current_exception());
        }
        drain();
    }

    void finish(std::optional<std::exception_ptr> error) {
        _ended = true;
        PortRegistry::instance().close(_port);
        if (error) _pending.emplace_back(*error);
        _pending.emplace_back(Done{});
    }

    void drain() {
        if (_draining) return;  // a handler that resumes the stream must not reorder it
        _draining = true;
        auto keepAlive = this->shared_from_this();
        while (_listened && !_paused && !_cancelled && !_pending.empty()) {
            Entry entry = std::move(_pending.front());
            _pending.pop_front();
            if (auto* item = std::get_if<Item>(&entry)) {
                if (_onData) _onData(*item);
            } else if (auto* error = std::get_if<std::exception_ptr>(&entry)) {
                try {
                    std::rethrow_exception(*error);
                } catch (const std::exception& e) {
                    if (_onError) _onError(e);
                }
            } else if (_onDone) {
                _onDone();
            }
        }
        _draining = false;
    }

    std::int64_t _port = 0;
    std::deque<Entry> _pending;
    DataHandler _onData;
    ErrorHandler _onError;
    DoneHandler _onDone;
    bool _listened = false;
    bool _paused = false;
    bool _cancelled = false;
    bool _ended = false;
    bool _draining = false;
};

}  // namespace tarvex
