#pragma once
// Receive ports for the core's replies and stream items. A port is a 64-bit number the core posts
// byte messages to from any of its threads; every message is copied at once and handed to the
// port's handler on the user-interface thread, in posting order per port.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "tarvex/wire/core_abi.h"

class QObject;

namespace tarvex {

class PortRegistry {
  public:
    using Handler = std::function<void(std::vector<std::uint8_t>)>;

    static PortRegistry& instance();

    // A single-use port accepts one message and closes; a multi-use port stays open until closed.
    std::int64_t open(Handler handler, bool singleUse);
    void close(std::int64_t port);
    bool isOpen(std::int64_t port) const;
    std::size_t openCount() const;

    // The posting function handed to the core.
    static bool post(std::int64_t port, const std::uint8_t* data, std::int32_t length);
    static const TarvexPortApi* portApi();

  private:
    PortRegistry();
    void deliver(std::int64_t port, std::vector<std::uint8_t> message);

    struct Port {
        Handler handler;
        bool singleUse = false;
        bool accepting = true;
    };

    mutable std::mutex _mutex;
    std::unordered_map<std::int64_t, std::shared_ptr<Port>> _ports;
    std::atomic<std::int64_t> _next{1};
    QObject* _target;
};

}  // namespace tarvex
