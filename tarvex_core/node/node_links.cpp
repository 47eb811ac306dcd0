/*
 * Keeps authenticated TCP connections to other devices and carries length-prefixed frames over
 * them. One thread waits on epoll, accepts, reads and runs the timers; a second hands frames and
 * notices to the handlers through a queue. Connections are guarded by `_mutex`, the queue by
 * `_inMutex`, and where both are held `_mutex` is taken first. A connection exchanges hellos, then
 * signed proofs, and only then carries frames. When two to one device are open, one is retired: it
 * sends what it has queued, shuts its write side and waits for the other end to do the same.
 */
#include "node_links.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sodium.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>

#include "core_clock.h"
#include "core_failure.h"
#include "debug_log.h"
#include "identity/peer_id.h"

namespace tarvex::corelib::node {

namespace {

constexpr std::uint8_t kMagic[4] = {'T', 'V', 'X', 'L'};
constexpr std::uint8_t kLinkVersion = 1;
constexpr std::size_t kNonceBytes = 32;
// Heads the signed text, so a signature made for another purpose does not pass as a link proof;
// both ends must use the same one.
constexpr const char* kProofContext = "tarvex-link-1";

void appendU16(NodeLinks::Bytes& out, std::size_t v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xff));
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xff));
}

// What each end signs: both ids and both nonces, in the initiator's then the acceptor's order, after
// the signer's role, so a proof fits one connection and one end of it only.
NodeLinks::Bytes transcript(char role, const std::string& initiator, const std::string& acceptor,
                            std::span<const std::uint8_t> initiatorNonce,
                            std::span<const std::uint8_t> acceptorNonce) {
    NodeLinks::Bytes t(kProofContext, kProofContext + std::strlen(kProofContext));
    t.push_back(static_cast<std::uint8_t>(role));
    // The lengths fix where each id ends; without them "ab" with "c" and "a" with "bc" would give
    // the same bytes to sign.
    appendU16(t, initiator.size());
    t.insert(t.end(), initiator.begin(), initiator.end());
    appendU16(t, acceptor.size());
    t.insert(t.end(), acceptor.begin(), acceptor.end());
    t.insert(t.end(), initiatorNonce.begin(), initiatorNonce.end());
    t.insert(t.end(), acceptorNonce.begin(), acceptorNonce.end());
    return t;
}

// Turns off Nagle's delay as well, so a small frame such as a proof leaves without waiting for
// earlier data to be acknowledged.
void setNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL, 0);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// A numeric address; absent when the text is not one.
std::optional<sockaddr_storage> socketAddress(const LinkAddress& a, socklen_t& length) {
    sockaddr_storage s{};
    auto* v4 = reinterpret_cast<sockaddr_in*>(&s);
    if (::inet_pton(AF_INET, a.host.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(a.port);
        length = sizeof(sockaddr_in);
        return s;
    }
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&s);
    if (::inet_pton(AF_INET6, a.host.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(a.port);
        length = sizeof(sockaddr_in6);
        return s;
    }
    return std::nullopt;
}

}  // namespace

// One connection, owned by `_conns` and guarded by `_mutex`. An outbound one goes from connecting
// to proving to open; an accepted one starts at proving. `retired` is set beside the state, so a
// retired connection is still open and the frames it receives are still delivered.
struct NodeLinks::Conn {
    enum class State { connecting, proving, open };
    std::uint64_t id = 0;
    int fd = -1;
    bool outbound = false;
    State state = State::proving;
    std::string expected;  // outbound: the device it is meant to reach
    std::vector<LinkAddress> addresses;
    // Points past the address being tried, so a failed attempt goes on with the one after it.
    std::size_t nextAddress = 0;
    std::string peer;  // from its hello; proven once open
    std::array<std::uint8_t, kNonceBytes> ownNonce{};
    std::array<std::uint8_t, kNonceBytes> peerNonce{};
    bool gotHello = false;
    Bytes in;
    Bytes out;
    std::size_t outPos = 0;
    std::uint32_t watched = 0;    // the events asked of epoll for the socket
    bool registered = false;      // with epoll
    // Also the end of the drain once `retired` is set; each address tried starts it anew.
    std::int64_t deadlineMs = 0;  // of the handshake
    std::int64_t lastInMs = 0;
    std::int64_t lastOutMs = 0;
    std::int64_t lastFrameMs = 0;  // the last frame other than a keep-alive, either way
    bool retired = false;          // a second connection to its device: takes no more frames
    bool halfClosed = false;       // retired and all it had sent: its write side is shut
    bool peerEnded = false;        // retired and the other end shut its side

    std::size_t pendingOut() const { return out.size() - outPos; }
    // For an accepted connection this is empty before its hello and a mere claim until the state
    // is open.
    const std::string& device() const { return outbound ? expected : peer; }
};

NodeLinks::NodeLinks(std::string device, Sign sign, Handlers handlers)
    : _device(std::move(device)), _sign(std::move(sign)), _handlers(std::move(handlers)) {}

NodeLinks::~NodeLinks() {
    stop();
}

// Binds to a port the system picks and returns it. The address must be numeric; empty means every
// IPv4 interface. The threads start last, since both use the descriptors set up before them.
std::uint16_t NodeLinks::start(const std::string& bindAddress) {
    LinkAddress where{bindAddress.empty() ? "0.0.0.0" : bindAddress, 0};
    socklen_t length = 0;
    const auto address = socketAddress(where, length);
    if (!address) throw CoreFailure("cannot listen for links on " + where.host);
    const int fd = ::socket(address->ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw CoreFailure(std::string("cannot listen for links: ") + std::strerror(errno));
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&*address), length) != 0 || ::listen(fd, 128) != 0) {
        // Read before `close`, which may change `errno`.
        const std::string why = std::strerror(errno);
        ::close(fd);
        throw CoreFailure("cannot listen for links on " + where.host + ": " + why);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL, 0) | O_NONBLOCK);
    sockaddr_storage bound{};
    socklen_t boundLength = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &boundLength);
    const auto port = bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                                                  : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    _listenFd = fd;
    _wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    _epollFd = ::epoll_create1(EPOLL_CLOEXEC);
    // Events carry a 64-bit key: one of these two constants or a connection's id, so `_nextId`
    // must never hand out either constant.
    epoll_event wake{EPOLLIN, {.u64 = kWakeKey}};
    epoll_event listening{EPOLLIN, {.u64 = kListenKey}};
    if (_wakeFd < 0 || _epollFd < 0 || ::epoll_ctl(_epollFd, EPOLL_CTL_ADD, _wakeFd, &wake) != 0 ||
        ::epoll_ctl(_epollFd, EPOLL_CTL_ADD, _listenFd, &listening) != 0)
        throw CoreFailure(std::string("cannot watch the links: ") + std::strerror(errno));
    _io = std::thread([this] { loop(); });
    _delivery = std::thread([this] { deliverLoop(); });
    return port;
}

// Ends the I/O thread first, then the delivery thread. Queued output is not sent, queued notices
// may stay undelivered, and the links it ends raise no closed notice. A handler must not call it,
// because it joins the thread the handlers run on.
void NodeLinks::stop() {
    {
        std::lock_guard lock(_mutex);
        if (_stopping) return;
        _stopping = true;
    }
    wakeLoop();
    if (_io.joinable()) _io.join();
    {
        std::lock_guard lock(_mutex);
        for (auto& [id, c] : _conns)
            if (c->fd >= 0) ::close(c->fd);
        _conns.clear();
        if (_listenFd >= 0) ::close(_listenFd);
        _listenFd = -1;
    }
    {
        std::lock_guard lock(_inMutex);
        _inStopping = true;
    }
    _inReady.notify_all();
    if (_delivery.joinable()) _delivery.join();
    // The delivery thread writes to this descriptor when the queue drains, so it is closed only
    // after that thread has ended.
    if (_wakeFd >= 0) ::close(_wakeFd);
    _wakeFd = -1;
    if (_epollFd >= 0) ::close(_epollFd);
    _epollFd = -1;
}

void NodeLinks::wakeLoop() {
    if (_wakeFd < 0) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(_wakeFd, &one, sizeof one);
}

// Matches the events epoll reports to what the connection can use now; call it, with the lock
// held, after a change of state, queue or `_inboundFull`.
void NodeLinks::watch(Conn& c) {
    if (c.fd < 0) return;
    std::uint32_t wanted = 0;
    if (c.state == Conn::State::connecting)
        wanted = EPOLLOUT;
    else {
        // epoll here is level-triggered: data left unread, or an end of stream already seen, would
        // be reported on every wait and spin the loop. Leaving a socket unread also makes TCP slow
        // the sender down.
        if (!_inboundFull && !c.peerEnded) wanted |= EPOLLIN;
        // An idle socket is nearly always writable, so this is asked for only while bytes wait.
        if (c.pendingOut() > 0) wanted |= EPOLLOUT;
    }
    if (c.registered && wanted == c.watched) return;
    epoll_event e{wanted, {.u64 = c.id}};
    if (::epoll_ctl(_epollFd, c.registered ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, c.fd, &e) == 0) {
        c.registered = true;
        c.watched = wanted;
    }
}

bool NodeLinks::busyElsewhere(const Conn& c) const {
    return std::any_of(_conns.begin(), _conns.end(), [&](const auto& entry) {
        const auto& other = *entry.second;
        return &other != &c && !other.retired && other.device() == c.device();
    });
}

// The connection that carries the device's frames, or null; the lock is held. Retired ones are
// passed over, which is what sends later frames to the connection that stays.
NodeLinks::Conn* NodeLinks::openConnOf(const std::string& device) {
    for (auto& [id, c] : _conns)
        if (c->state == Conn::State::open && !c->retired && c->device() == device) return c.get();
    return nullptr;
}

// Keep-alives do not renew `lastFrameMs`, so a link held up by them alone is listed here. One with
// output waiting is not.
std::vector<std::string> NodeLinks::quietFor(std::int64_t ms) const {
    std::lock_guard lock(_mutex);
    const auto now = nowMs();
    std::vector<std::string> out;
    for (const auto& [id, c] : _conns)
        if (c->state == Conn::State::open && !c->retired && c->pendingOut() == 0 && now - c->lastFrameMs > ms)
            out.push_back(c->device());
    return out;
}

void NodeLinks::close(const std::string& device) {
    {
        std::lock_guard lock(_mutex);
        Conn* c = openConnOf(device);
        if (!c) return;
        logs::node.write("closing the quiet link to " + device);
        // As a second connection is: what waits on it is sent, then both ends shut it.
        retire(*c, nowMs());
        // False means the connection was erased, and `c` must not be touched.
        if (drainRetired(*c)) watch(*c);
    }
    wakeLoop();
}

bool NodeLinks::isOpen(const std::string& device) const {
    std::lock_guard lock(_mutex);
    return const_cast<NodeLinks*>(this)->openConnOf(device) != nullptr;
}

bool NodeLinks::busy(const std::string& device) const {
    std::lock_guard lock(_mutex);
    for (const auto& [id, c] : _conns)
        if (c->device() == device && !c->retired) return true;
    return false;
}

std::size_t NodeLinks::connections(const std::string& device) const {
    std::lock_guard lock(_mutex);
    return static_cast<std::size_t>(std::count_if(
        _conns.begin(), _conns.end(), [&](const auto& entry) { return entry.second->device() == device; }));
}

NodeLinks::Counters NodeLinks::counters() const {
    std::lock_guard lock(_mutex);
    return _counters;
}

// Starts one outbound attempt and returns without waiting. The early returns (own id, no address,
// stopping, full, already busy) raise no notice; an attempt that fails on its last address ends in
// a closed notice, unless the device has another connection that is not retired.
void NodeLinks::connect(const std::string& device, std::vector<LinkAddress> addresses) {
    if (device == _device || addresses.empty()) return;
    if (addresses.size() > kMaxAddresses) addresses.resize(kMaxAddresses);
    {
        std::lock_guard lock(_mutex);
        if (_stopping || _conns.size() >= kMaxLinks) return;
        for (const auto& [id, c] : _conns)
            if (c->device() == device && !c->retired) return;
        auto c = std::make_unique<Conn>();
        c->id = _nextId++;
        c->outbound = true;
        c->expected = device;
        c->addresses = std::move(addresses);
        c->deadlineMs = nowMs() + kHandshakeMs;
        auto& conn = *c;
        _conns.emplace(conn.id, std::move(c));
        startConnect(conn);
        if (conn.fd < 0) {
            closeConn(conn.id, "no address takes a connection");
            return;
        }
        watch(conn);
    }
}

// Goes through the addresses until one takes a non-blocking connect; `fd` is -1 when none is left.
// The outcome is handled as an event in `loop`, even when the connect succeeds at once.
void NodeLinks::startConnect(Conn& c) {
    while (c.nextAddress < c.addresses.size()) {
        const auto& a = c.addresses[c.nextAddress++];
        socklen_t length = 0;
        const auto address = socketAddress(a, length);
        if (!address) continue;
        const int fd = ::socket(address->ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) continue;
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&*address), length) == 0 ||
            errno == EINPROGRESS) {
            c.fd = fd;
            c.registered = false;
            c.state = Conn::State::connecting;
            c.deadlineMs = nowMs() + kHandshakeMs;
            return;
        }
        ::close(fd);
    }
    c.fd = -1;
}

void NodeLinks::queueFrame(Conn& c, std::span<const std::uint8_t> payload) {
    // The sent part is cut off once it is half the buffer, which keeps the copying small: with 10
    // of 16 bytes sent the last 6 move to the front, with 4 of 16 nothing moves.
    if (c.outPos > 0 && c.outPos >= c.out.size() / 2) {
        c.out.erase(c.out.begin(), c.out.begin() + static_cast<std::ptrdiff_t>(c.outPos));
        c.outPos = 0;
    }
    const auto n = static_cast<std::uint32_t>(payload.size());
    const std::uint8_t length[4] = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                                    static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)};
    c.out.insert(c.out.end(), length, length + 4);
    c.out.insert(c.out.end(), payload.begin(), payload.end());
}

// Writes until the queue is empty or the socket takes no more, and returns true in both cases;
// false means the connection failed, and closing it is left to the caller.
bool NodeLinks::flush(Conn& c) {
    while (c.pendingOut() > 0) {
        // `MSG_NOSIGNAL` turns a write to a closed connection into an error instead of a SIGPIPE,
        // which by default ends the process.
        const auto n = ::send(c.fd, c.out.data() + c.outPos, c.pendingOut(), MSG_NOSIGNAL);
        if (n > 0) {
            c.outPos += static_cast<std::size_t>(n);
            _counters.bytesOut += static_cast<std::uint64_t>(n);
            c.lastOutMs = nowMs();
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n < 0 && errno == EINTR) continue;
        return false;
    }
    if (c.pendingOut() == 0) {
        c.out.clear();
        c.outPos = 0;
    }
    return true;
}

// True means queued, not delivered. An empty frame is read as a keep-alive at the other end and is
// not handed on there.
bool NodeLinks::send(const std::string& device, const Bytes& frame) {
    if (frame.size() > kMaxFrameBytes) return false;
    {
        std::lock_guard lock(_mutex);
        if (_stopping) return false;
        Conn* c = openConnOf(device);
        if (!c) return false;
        if (c->pendingOut() + frame.size() + 4 > kMaxQueuedOutBytes) {
            // The other end takes less than is sent to it: the node offers these envelopes again
            // on a later link (or through the DHT), so nothing waits here without end.
            closeConn(c->id, "more waits to be sent than the link takes");
            return false;
        }
        const bool idle = c->pendingOut() == 0;
        c->lastFrameMs = nowMs();
        queueFrame(*c, frame);
        ++_counters.framesOut;
        // With bytes already waiting the socket was full, so the loop sends this one in its turn;
        // only an idle connection is written to from the caller's thread.
        if (idle && !flush(*c)) {
            closeConn(c->id, "the connection failed");
            return false;
        }
        watch(*c);  // what the socket did not take goes when it can
    }
    return true;
}

// Needs the peer's id and nonce, so it follows the hello. The opener of the connection counts as
// initiator at both ends, which gives both the same byte order.
void NodeLinks::sendProof(Conn& c) {
    const auto& initiator = c.outbound ? _device : c.peer;
    const auto& acceptor = c.outbound ? c.peer : _device;
    const auto& initiatorNonce = c.outbound ? c.ownNonce : c.peerNonce;
    const auto& acceptorNonce = c.outbound ? c.peerNonce : c.ownNonce;
    const auto signature =
        _sign(transcript(c.outbound ? 'I' : 'A', initiator, acceptor, initiatorNonce, acceptorNonce));
    queueFrame(c, signature);
}

// Called with `_mutex` held, so nothing that holds `_inMutex` may take `_mutex`. Sharing one queue
// keeps a device's opened notice, frames and closed notice in order.
void NodeLinks::push(Inbound item) {
    {
        std::lock_guard lock(_inMutex);
        _inboundBytes += item.frame.size();
        _inbound.push_back(std::move(item));
    }
    _inReady.notify_one();
}

// Runs the handlers with neither lock held, so they may call `send` or `connect`. One item at a
// time keeps the order of the queue.
void NodeLinks::deliverLoop() {
    std::unique_lock lock(_inMutex);
    for (;;) {
        _inReady.wait(lock, [this] { return _inStopping || !_inbound.empty(); });
        if (_inStopping) return;
        auto item = std::move(_inbound.front());
        _inbound.pop_front();
        lock.unlock();
        const auto size = item.frame.size();
        try {
            switch (item.kind) {
                case Inbound::Kind::frame:
                    if (_handlers.received) _handlers.received(item.device, std::move(item.frame));
                    break;
                case Inbound::Kind::opened:
                    if (_handlers.opened) _handlers.opened(item.device);
                    break;
                case Inbound::Kind::closed:
                    if (_handlers.closed) _handlers.closed(item.device);
                    break;
            }
        } catch (const std::exception& e) {
            logs::node.write(std::string("a link's delivery failed: ") + e.what());
        }
        lock.lock();
        const bool wasFull = _inboundBytes >= kMaxQueuedInBytes;
        _inboundBytes -= std::min(_inboundBytes, size);
        if (wasFull && _inboundBytes < kMaxQueuedInBytes) wakeLoop();  // the sockets are read again
    }
}

// Ends a connection, or moves an outbound one that is still connecting to its next address, also
// when its time ran out. Callers must not use their reference afterwards. A closed notice follows
// when an open link ended or an outbound attempt failed and no other connection stands in.
void NodeLinks::closeConn(std::uint64_t id, const char* why) {
    const auto it = _conns.find(id);
    if (it == _conns.end()) return;
    auto& c = *it->second;
    if (c.outbound && c.state == Conn::State::connecting && c.nextAddress < c.addresses.size()) {
        ::close(c.fd);
        startConnect(c);  // the next address
        if (c.fd >= 0) {
            watch(c);
            return;
        }
    }
    const bool wasOpen = c.state == Conn::State::open;
    const bool wasRetired = c.retired;
    const bool outbound = c.outbound;
    const auto device = c.device();
    if (c.fd >= 0) ::close(c.fd);
    _conns.erase(it);
    if (device.empty()) return;  // a stranger that never said who it is
    if (wasRetired) return;      // the device's frames went elsewhere since it was retired
    if (wasOpen) logs::node.write("closed the link to " + device + ": " + why);
    // An open link is replaced only by another open one; a failed attempt is also covered by one
    // still proving. So when an outbound attempt fails while an accepted connection from the
    // device is proving, no notice is raised.
    for (const auto& [otherId, other] : _conns)
        if (!other->retired && other->device() == device && (other->state == Conn::State::open || !wasOpen))
            return;
    if (wasOpen || outbound) push({Inbound::Kind::closed, device, {}});
}

void NodeLinks::retire(Conn& c, std::int64_t now) {
    // The order matters: with `retired` set first, `openConnOf` passes this connection over and
    // tells whether another one carries on.
    c.retired = true;
    c.deadlineMs = now + kRetireMs;
    // It carried the device's frames, and no other open connection does yet.
    if (!openConnOf(c.device())) push({Inbound::Kind::closed, c.device(), {}});
}

// Keeps the connection opened by the device with the smaller id. If A and B dial each other, A
// (smaller) keeps its outbound one; B finds `_device < proven.peer` false and keeps the accepted
// one, which is the same connection.
void NodeLinks::keepOne(Conn& proven, Conn& other, std::int64_t now) {
    // Both ends apply the same rule, so both keep the same connection.
    const bool smallerOpened = _device < proven.peer ? proven.outbound : !proven.outbound;
    Conn& second = smallerOpened ? other : proven;
    logs::node.write("a second link to " + proven.peer + " closes once drained; the one " +
                     std::min(_device, proven.peer) + " opened stays");
    retire(second, now);
    drainRetired(second);
}

// Moves a retired connection towards its end; false when it is gone. The two shutdowns may come in
// either order.
bool NodeLinks::drainRetired(Conn& c) {
    if (!c.retired) return true;
    // Shut only when empty, since nothing can be sent after the shutdown. The other end then reads
    // an end of stream, while this end can still receive.
    if (!c.halfClosed && c.pendingOut() == 0) {
        ::shutdown(c.fd, SHUT_WR);
        c.halfClosed = true;
    }
    if (c.halfClosed && c.peerEnded) {
        closeConn(c.id, "both ends sent all they had");
        return false;
    }
    return true;
}

void NodeLinks::accept(std::int64_t now) {
    for (;;) {
        const int fd = ::accept4(_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) return;
        std::size_t proving = 0;
        for (const auto& [id, c] : _conns)
            if (c->state != Conn::State::open) ++proving;
        // Beyond the limits the connection is taken and closed at once; left in the backlog, it
        // would keep the listening socket ready. Outbound attempts not yet open count as well.
        if (proving >= kMaxHandshaking || _conns.size() >= kMaxLinks) {
            ::close(fd);
            continue;
        }
        setNonBlocking(fd);
        auto c = std::make_unique<Conn>();
        c->id = _nextId++;
        c->fd = fd;
        c->deadlineMs = now + kHandshakeMs;
        c->lastInMs = now;
        randombytes_buf(c->ownNonce.data(), c->ownNonce.size());
        Bytes hello(kMagic, kMagic + 4);
        hello.push_back(kLinkVersion);
        hello.insert(hello.end(), c->ownNonce.begin(), c->ownNonce.end());
        hello.insert(hello.end(), _device.begin(), _device.end());
        queueFrame(*c, hello);
        const auto id = c->id;
        auto& conn = *_conns.emplace(id, std::move(c)).first->second;
        if (!flush(conn))
            closeConn(id, "the connection failed");
        else
            watch(conn);
    }
}

// Takes one frame by stage: hello, then proof, then data. False makes the caller close the
// connection, with no reply to the peer.
bool NodeLinks::handleFrame(Conn& c, Bytes frame, std::int64_t now) {
    if (c.state == Conn::State::open) {
        if (frame.empty()) return true;  // kept alive
        c.lastFrameMs = now;
        ++_counters.framesIn;
        push({Inbound::Kind::frame, c.device(), std::move(frame)});
        return true;
    }
    if (!c.gotHello) {
        // "TVXL", the version, a nonce and the peer id.
        if (frame.size() < 5 + kNonceBytes || !std::equal(kMagic, kMagic + 4, frame.begin()) ||
            frame[4] != kLinkVersion)
            return false;
        std::copy_n(frame.begin() + 5, kNonceBytes, c.peerNonce.begin());
        c.peer.assign(frame.begin() + 5 + static_cast<std::ptrdiff_t>(kNonceBytes), frame.end());
        if (c.peer == _device || !publicKeyFromPeerId(c.peer)) return false;
        // Signs nothing for a device it did not mean to reach.
        if (c.outbound && c.peer != c.expected) return false;
        c.gotHello = true;
        sendProof(c);
        return true;
    }
    // The peer's proof.
    const auto key = publicKeyFromPeerId(c.peer);
    if (!key || frame.size() != crypto_sign_BYTES) return false;
    const auto& initiator = c.outbound ? _device : c.peer;
    const auto& acceptor = c.outbound ? c.peer : _device;
    const auto& initiatorNonce = c.outbound ? c.ownNonce : c.peerNonce;
    const auto& acceptorNonce = c.outbound ? c.peerNonce : c.ownNonce;
    // The mirror of `sendProof`: the opener signs with 'I' and expects 'A', so a proof this end
    // made itself does not verify here.
    const auto expected =
        transcript(c.outbound ? 'A' : 'I', initiator, acceptor, initiatorNonce, acceptorNonce);
    if (crypto_sign_verify_detached(frame.data(), expected.data(), expected.size(), key->data()) != 0)
        return false;
    // Looked up before the state changes, or the search could find `c` itself.
    Conn* other = openConnOf(c.peer);
    c.state = Conn::State::open;
    c.lastInMs = now;
    c.lastOutMs = now;
    c.lastFrameMs = now;
    if (!other)
        push({Inbound::Kind::opened, c.peer, {}});
    else
        keepOne(c, *other, now);
    return true;
}

// Reads, cuts out frames and sends the replies they queued; false when the connection is to be
// closed. At most 16 rounds of 64 KiB, 1 MiB, are read per event so that one busy peer does not
// hold up the others; epoll reports the rest again.
bool NodeLinks::readFrom(Conn& c, std::int64_t now) {
    std::uint8_t buffer[64 * 1024];
    for (int rounds = 0; rounds < 16; ++rounds) {
        const auto n = ::recv(c.fd, buffer, sizeof buffer, 0);
        if (n == 0 && c.state == Conn::State::open && !c.retired && busyElsewhere(c)) {
            // The other end retired it for a connection this end is still proving: what waits on
            // it is sent before it closes, and the device's frames go on the other once proven.
            retire(c, now);
        }
        if (n == 0 && c.retired) {
            c.peerEnded = true;
            break;
        }
        if (n == 0) return false;
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            if (errno == EINTR) continue;
            return false;
        }
        _counters.bytesIn += static_cast<std::uint64_t>(n);
        c.lastInMs = now;
        c.in.insert(c.in.end(), buffer, buffer + n);
        std::size_t pos = 0;
        // A frame that is not complete stays in `in`: with a length of 5 and 3 bytes there, a
        // later read adds the missing 2.
        while (c.in.size() - pos >= 4) {
            // Worked out again for each frame, as the proof before it in the same read may have
            // opened the connection.
            const std::size_t limit = c.state == Conn::State::open ? kMaxFrameBytes : kMaxHandshakeFrameBytes;
            const std::uint32_t length = std::uint32_t(c.in[pos]) | std::uint32_t(c.in[pos + 1]) << 8 |
                                         std::uint32_t(c.in[pos + 2]) << 16 |
                                         std::uint32_t(c.in[pos + 3]) << 24;
            if (length > limit) return false;
            if (c.in.size() - pos - 4 < length) break;
            Bytes frame(c.in.begin() + static_cast<std::ptrdiff_t>(pos + 4),
                        c.in.begin() + static_cast<std::ptrdiff_t>(pos + 4 + length));
            pos += 4 + length;
            if (!handleFrame(c, std::move(frame), now)) return false;
        }
        c.in.erase(c.in.begin(), c.in.begin() + static_cast<std::ptrdiff_t>(pos));
        if (static_cast<std::size_t>(n) < sizeof buffer) break;
    }
    return flush(c);
}

void NodeLinks::loop() {
    std::array<epoll_event, 256> events{};
    std::int64_t lastTimers = 0;
    std::unique_lock lock(_mutex);
    while (!_stopping) {
        bool inboundFull = false;
        {
            std::lock_guard in(_inMutex);
            inboundFull = _inboundBytes >= kMaxQueuedInBytes;
        }
        if (inboundFull != _inboundFull) {
            // Full: no socket is read until the delivery drains (it wakes this loop then).
            _inboundFull = inboundFull;
            for (auto& [id, c] : _conns) watch(*c);
        }
        lock.unlock();
        const int n = ::epoll_wait(_epollFd, events.data(), static_cast<int>(events.size()), 250);
        lock.lock();
        if (_stopping) break;
        const auto now = nowMs();
        for (int i = 0; i < n; ++i) {
            const auto key = events[i].data.u64;
            const auto revents = events[i].events;
            if (key == kWakeKey) {
                std::uint64_t count = 0;
                [[maybe_unused]] const auto read = ::read(_wakeFd, &count, sizeof count);
                continue;
            }
            if (key == kListenKey) {
                accept(now);
                continue;
            }
            // Found by id, not by pointer: an earlier event in this batch may have closed the
            // connection.
            const auto it = _conns.find(key);
            if (it == _conns.end()) continue;
            auto& c = *it->second;
            if (c.state == Conn::State::connecting) {
                int error = 0;
                socklen_t length = sizeof error;
                ::getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &error, &length);
                if (error != 0 || (revents & (EPOLLERR | EPOLLHUP))) {
                    closeConn(c.id, "cannot connect");
                    continue;
                }
                c.state = Conn::State::proving;
                c.lastInMs = now;
                randombytes_buf(c.ownNonce.data(), c.ownNonce.size());
                Bytes hello(kMagic, kMagic + 4);
                hello.push_back(kLinkVersion);
                hello.insert(hello.end(), c.ownNonce.begin(), c.ownNonce.end());
                hello.insert(hello.end(), _device.begin(), _device.end());
                queueFrame(c, hello);
                if (!flush(c))
                    closeConn(c.id, "the connection failed");
                else
                    watch(c);
                continue;
            }
            // Read before errors are looked at, so data that arrived ahead of a hang-up is still
            // handled.
            if ((revents & EPOLLIN) && !readFrom(c, now)) {
                closeConn(c.id, "the other end closed it");
                continue;
            }
            if ((revents & (EPOLLERR | EPOLLHUP)) && !(revents & EPOLLIN)) {
                closeConn(c.id, "the connection failed");
                continue;
            }
            if ((revents & EPOLLOUT) && !flush(c)) {
                closeConn(c.id, "the connection failed");
                continue;
            }
            if (drainRetired(c)) watch(c);
        }
        // Handshakes that take too long, links that went quiet, and links kept alive.
        if (now - lastTimers < 250) continue;
        lastTimers = now;
        // Gathered first, because `closeConn` erases from the map being walked.
        std::vector<std::pair<std::uint64_t, const char*>> ending;
        for (auto& [id, c] : _conns) {
            if (c->retired) {
                if (now >= c->deadlineMs) ending.emplace_back(id, "a second link took too long to drain");
            } else if (c->state != Conn::State::open) {
                if (now >= c->deadlineMs) ending.emplace_back(id, "the handshake took too long");
            } else if (now - c->lastInMs > kIdleMs) {
                ending.emplace_back(id, "nothing came for too long");
            } else if (now - c->lastOutMs > kKeepAliveMs && c->pendingOut() == 0) {
                // An empty frame, four zero bytes, which renews `lastInMs` at the other end.
                // `kKeepAliveMs` has to stay below `kIdleMs`, or a healthy but silent link would
                // be ended.
                queueFrame(*c, {});
                if (!flush(*c))
                    ending.emplace_back(id, "the connection failed");
                else
                    watch(*c);
            }
        }
        for (const auto& [id, why] : ending) closeConn(id, why);
    }
}

}  // namespace tarvex::corelib::node
