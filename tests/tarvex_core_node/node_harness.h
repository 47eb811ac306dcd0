#pragma once
// Drives installations of the core, each in its own child process (node_driver) with its own data
// folder: call an operation, wait for a network event or for a payload a service would receive.
// Every wait has a deadline; nothing sleeps.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "free_udp_port.h"
#include "tarvex/wire/core_abi.h"
#include "tarvex/wire/operations.h"

namespace tarvex::testing {

// An operation's error reply, with the core's text.
class DriverCallError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// What a process has used so far: processor seconds (user and system) and its peak resident set.
struct ProcessUsage {
    double cpuSeconds = 0;
    std::uint64_t peakRssBytes = 0;
};
// Read from /proc; all zero for a process that is gone.
ProcessUsage processUsage(pid_t pid);
// How many established TCP connections over IPv4 join the two processes (from /proc).
std::size_t tcpConnectionsBetween(pid_t a, pid_t b);

struct ReceivedPayload {
    std::string peerId;
    std::string kind;
    std::vector<std::uint8_t> body;
};

class Installation {
  public:
    // Calls (and the commands below) may come from several threads at once; `restart` and the
    // destructor must not overlap any of them.
    //
    // When the driver opens the core's event stream: at once, or only on `openEventStream`.
    enum class EventStream { atStart, later };
    // Starts a driver on that data folder (created when missing).
    explicit Installation(std::filesystem::path dataDir, EventStream events = EventStream::atStart);
    ~Installation();
    Installation(const Installation&) = delete;
    Installation& operator=(const Installation&) = delete;

    template <wire::Operation Op>
    typename Op::Result call(const typename Op::Args& args = {}) {
        const auto reply = rawCall(Op::kNumber, wire::toBytes(args));
        wire::Reader r(reply.data(), reply.size());
        const auto action = r.get<std::uint8_t>();
        if (action == wire::abi::kSuccess) return wire::decode<typename Op::Result>(r);
        throw DriverCallError(r.remaining() ? wire::decode<std::string>(r) : std::string("(no text)"));
    }

    // Creates the identity, opens the store, points the node at loopback, and starts it.
    std::string startOnLoopback(const std::vector<std::uint16_t>& bootstrapPorts = {},
                                const std::string& relay = {});
    // The same on another address of the driver's network (IPv4), bootstrapping from nodes given as
    // "address:port".
    std::string startAt(const std::string& address, const std::vector<std::string>& bootstrap,
                        const std::string& relay = {});
    void saveSetting(const std::string& key, const std::string& value);

    // The first event since the start of this process that matches; throws at the deadline,
    // naming the installation's folder and `what` was waited for.
    wire::NetworkEventRef waitForEvent(const std::function<bool(const wire::NetworkEventRef&)>& match,
                                       int timeoutMs = 20000, const std::string& what = "matching event");
    template <typename Variant>
    std::shared_ptr<const Variant> waitFor(const std::function<bool(const Variant&)>& match = {},
                                           int timeoutMs = 20000) {
        const auto e = waitForEvent(
            [&](const wire::NetworkEventRef& ev) {
                const auto* v = dynamic_cast<const Variant*>(ev.get());
                return v && (!match || match(*v));
            },
            timeoutMs, typeName(typeid(Variant)));
        return std::dynamic_pointer_cast<const Variant>(e);
    }
    std::vector<wire::NetworkEventRef> events() const;

    // Payloads of `kind` reach the test from now on.
    void reportKind(const std::string& kind);
    void sendPayload(const std::string& peerId, const std::string& kind,
                     const std::vector<std::uint8_t>& body);
    void injectRaw(const std::vector<std::uint8_t>& sealed);
    // The DHT requests the running node sent since the last ask, by kind (ping, find, get, listen,
    // put); each ask starts the counts anew.
    std::vector<std::uint64_t> dhtRequests();
    // Opens the event stream of a driver started with `EventStream::later`.
    void openEventStream();
    // Closes the message store, so what reads it fails, or opens it again.
    void setMessageStoreOpen(bool open);
    // Stores a file record in the message store, as a finished download would.
    void saveFileRecord(const wire::StoredFileInfo& file);
    // Waits until `count` payloads have arrived in all; returns every payload so far.
    std::vector<ReceivedPayload> waitForPayloads(std::size_t count, int timeoutMs = 20000);
    std::vector<ReceivedPayload> payloads() const;

    std::uint16_t port() const { return _port; }
    // The running driver's process id (-1 while none runs).
    pid_t pid() const { return _pid; }
    // What every driver of this installation used: the ended ones as their end reported it, the
    // running one so far.
    ProcessUsage usage() const;
    // Picks the port of the next start now, so two installations can name each other as their
    // bootstrap node before either runs.
    std::uint16_t reservePort() {
        if (_port == 0) _port = freeUdpPort();
        return _port;
    }
    const std::filesystem::path& dataDir() const { return _dataDir; }
    // How many lines of the core's debug log contain `text`.
    std::size_t logged(const std::string& text) const;

    // How `restart` ends the driver: as a quit would (after stopNode), or killed at once, as a
    // crash would end it (nothing stopped or closed).
    enum class End { quit, crash };
    // Ends the driver process and starts a fresh one on the same folder. Returns every event the
    // ended process published.
    std::vector<wire::NetworkEventRef> restart(End end = End::quit);

  private:
    static std::string typeName(const std::type_info& type);
    void spawn();
    void shutdown(End end = End::quit);
    void readLoop();
    std::vector<std::uint8_t> rawCall(std::int32_t function, const std::vector<std::uint8_t>& args);
    std::string command(const std::string& line, const std::string& replyKey);

    std::filesystem::path _dataDir;
    EventStream _eventStream = EventStream::atStart;
    std::uint16_t _port = 0;
    pid_t _pid = -1;
    int _in = -1, _out = -1;
    std::thread _reader;
    mutable std::mutex _mutex;
    std::condition_variable _changed;
    std::vector<std::pair<std::string, std::string>> _replies;  // (key, hex)
    std::vector<wire::NetworkEventRef> _events;
    std::vector<ReceivedPayload> _payloads;
    bool _ended = false;
    std::atomic<int> _seq{0};
    std::mutex _writing;  // one command line at a time on the driver's input
    ProcessUsage _endedUsage;
};

// Has `joiner` join `owner`'s server the way a user does (it finds a member in the server's topic
// and asks); throws when the join fails or the deadline passes.
void joinServer(Installation& owner, Installation& joiner, const std::string& serverId,
                const std::string& joinerId);

// A server of `owner`'s with one voice channel, joined by `joiners` (with their peer ids); returns
// the server id and the channel id.
std::pair<std::string, std::string> shareVoiceChannel(
    Installation& owner, const std::vector<std::pair<Installation*, std::string>>& joiners);

// Runs `work(i)` for every i below `count`, on up to `threads` threads at once; rethrows the first
// failure once all have ended.
void inParallel(std::size_t count, std::size_t threads, const std::function<void(std::size_t)>& work);

// Starts every installation on loopback at once (`startOnLoopback` through `bootstrapPorts`);
// returns their peer ids in the same order.
std::vector<std::string> startAllOnLoopback(const std::vector<Installation*>& installations,
                                            const std::vector<std::uint16_t>& bootstrapPorts);

struct SharedChannel {
    std::string serverId;
    std::string channelId;
};
// A server of `owner`'s with one text channel, joined by all `joiners` (with their peer ids),
// several at once; returns once every member lists every other as a member, so that each sends
// its channel messages to all. Throws when a join fails or the deadline passes.
SharedChannel shareTextChannel(Installation& owner, const std::string& ownerId,
                               const std::vector<std::pair<Installation*, std::string>>& joiners,
                               int timeoutMs = 120000);

// The folder beside the running test program (where the driver and the core are built).
std::filesystem::path programFolder();

// Polls a condition on the cores' state until the deadline; returns whether it held.
inline bool eventually(const std::function<bool()>& condition, int timeoutMs = 20000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < until) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return condition();
}

}  // namespace tarvex::testing
