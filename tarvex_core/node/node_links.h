#pragma once
// Direct links between running nodes: one TCP connection between two devices, opened to an address
// a device announces and proven at both ends by the devices' own keys. Envelopes to a device that
// is linked travel over its link instead of the DHT, which then carries only what is for devices
// that cannot be reached (away, or behind a network that takes no connection).
//
// Both ends send a hello (the version, a fresh nonce and their peer id) and then a signature over
// both nonces and both ids, each end's with a role of its own, so neither proof can be played back
// on another connection or by the other end. The initiator takes only the device it meant to reach.
// The link adds no encryption of its own: what it carries are sealed, signed envelopes whose
// headers the DHT shows anyway.
//
// Two devices that connect to each other at the same moment prove two connections. Both ends
// keep the one the smaller device id opened, so they keep the same one; the other is retired once
// proven: nothing more is queued on it, what was queued is sent, and it closes once both ends have
// sent all they had (each half-closes it and reads it to its end), so nothing on it is lost.
//
// One thread owns the sockets (epoll over all of them); a second hands what arrived, in order per
// link, to the node, so a slow delivery never stops the sockets. Everything a stranger can cause is
// bounded: links in all, connections still proving themselves, the size of a frame, what waits to
// be sent to one link (past it the link closes and the node offers its envelopes again) and what
// waits to be delivered (past it the sockets are not read until it drains).

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace tarvex::corelib::node {

struct LinkAddress {
    std::string host;  // numeric IPv4 or IPv6
    std::uint16_t port = 0;
};

class NodeLinks {
  public:
    using Bytes = std::vector<std::uint8_t>;
    using Sign = std::function<std::array<std::uint8_t, 64>(std::span<const std::uint8_t>)>;

    static constexpr std::size_t kMaxFrameBytes = 72 * 1024;  // an envelope (64 KiB at most) and room
    static constexpr std::size_t kMaxHandshakeFrameBytes = 512;
    static constexpr std::size_t kMaxLinks = 1024;
    static constexpr std::size_t kMaxHandshaking = 64;
    static constexpr std::int64_t kHandshakeMs = 5'000;
    static constexpr std::int64_t kKeepAliveMs = 10'000;
    static constexpr std::int64_t kIdleMs = 35'000;
    static constexpr std::int64_t kRetireMs = 10'000;  // a second connection's time to drain
    static constexpr std::size_t kMaxQueuedOutBytes = 16 * 1024 * 1024;
    static constexpr std::size_t kMaxQueuedInBytes = 32 * 1024 * 1024;
    static constexpr std::size_t kMaxAddresses = 8;

    struct Handlers {
        // A frame from an open link, on the delivery thread, in the order it arrived.
        std::function<void(const std::string& device, Bytes frame)> received;
        // The device has an open link (its first one).
        std::function<void(const std::string& device)> opened;
        // The device has no link any more, or a connection to it could not be opened.
        std::function<void(const std::string& device)> closed;
    };

    struct Counters {
        std::uint64_t bytesOut = 0;
        std::uint64_t bytesIn = 0;
        std::uint64_t framesOut = 0;
        std::uint64_t framesIn = 0;
    };

    NodeLinks(std::string device, Sign sign, Handlers handlers);
    ~NodeLinks();
    NodeLinks(const NodeLinks&) = delete;
    NodeLinks& operator=(const NodeLinks&) = delete;

    // Listens on the address (empty: every interface) at an ephemeral port, and starts the
    // threads; answers the port. Throws CoreFailure when it cannot listen.
    std::uint16_t start(const std::string& bindAddress);
    // Closes every link; no handler runs after it returns.
    void stop();

    // Opens a link to the device at the first of the addresses that answers, unless it has one or
    // one is being opened. `closed` follows when none works.
    void connect(const std::string& device, std::vector<LinkAddress> addresses);
    // Queues the frame on the device's link; false when it has no open link.
    bool send(const std::string& device, const Bytes& frame);
    bool isOpen(const std::string& device) const;
    // The devices whose open link carried nothing but keep-alives, either way, for longer than
    // `ms`, with nothing waiting to be sent.
    std::vector<std::string> quietFor(std::int64_t ms) const;
    // Closes the device's link in order: what is queued on it is sent first; `closed` follows.
    void close(const std::string& device);
    // Open, or being opened.
    bool busy(const std::string& device) const;
    // The connections held to the device: open, being opened, or retired and still draining.
    std::size_t connections(const std::string& device) const;
    Counters counters() const;

  private:
    struct Conn;
    struct Inbound {
        enum class Kind { frame, opened, closed } kind;
        std::string device;
        Bytes frame;
    };

    void loop();
    void deliverLoop();
    void accept(std::int64_t now);
    void startConnect(Conn& c);
    // Reads and handles what arrived; false when the connection ends.
    bool readFrom(Conn& c, std::int64_t now);
    bool handleFrame(Conn& c, Bytes frame, std::int64_t now);
    bool flush(Conn& c);
    void queueFrame(Conn& c, std::span<const std::uint8_t> payload);
    void sendProof(Conn& c);
    // Another connection to the same device, not retired, in any state.
    bool busyElsewhere(const Conn& c) const;
    // Takes no more frames on it; `closed` follows when no other open connection takes them.
    void retire(Conn& c, std::int64_t now);
    // The device has two open connections: the one the smaller device id opened stays.
    void keepOne(Conn& proven, Conn& other, std::int64_t now);
    // Half-closes a retired connection once its queue is sent, and closes it once the other end
    // has too; false when it closed.
    bool drainRetired(Conn& c);
    void closeConn(std::uint64_t id, const char* why);
    void push(Inbound item);
    void wakeLoop();
    // Asks epoll for what the connection waits on now; under `_mutex`.
    void watch(Conn& c);
    // The open connection the device's frames go on (a retired one takes none).
    Conn* openConnOf(const std::string& device);

    const std::string _device;
    const Sign _sign;
    const Handlers _handlers;

    mutable std::mutex _mutex;
    std::map<std::uint64_t, std::unique_ptr<Conn>> _conns;
    static constexpr std::uint64_t kWakeKey = 1;
    static constexpr std::uint64_t kListenKey = 2;
    std::uint64_t _nextId = 16;  // connection ids; the keys below are the loop's own
    int _listenFd = -1;
    int _wakeFd = -1;
    int _epollFd = -1;
    bool _inboundFull = false;  // the loop's view: no socket is read while it holds
    bool _stopping = false;
    Counters _counters;
    std::thread _io;

    std::mutex _inMutex;
    std::condition_variable _inReady;
    std::deque<Inbound> _inbound;
    std::size_t _inboundBytes = 0;
    bool _inStopping = false;
    std::thread _delivery;
};

}  // namespace tarvex::corelib::node
