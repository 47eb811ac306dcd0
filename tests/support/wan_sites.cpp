/*
 * Joins several network namespaces, the sites, by a simulated link in user space. The constructor
 * gives each site a TUN device and starts one forwarder thread, which reads the packets the sites
 * send, draws loss and delay, keeps them in a heap and writes each into its destination's device
 * when due. Work meant for a site goes through within(), which runs it on a thread that has
 * entered that site's network. The forwarder uses the sites' descriptors without a lock, so they
 * are set before it starts and closed only after it is joined.
 */
#include "wan_sites.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <fstream>
#include <queue>
#include <random>
#include <sstream>
#include <stdexcept>

namespace tarvex::testing {

namespace {

constexpr const char* kDevice = "wan0";
constexpr std::uint8_t kNet[3] = {10, 77, 0};

// Reads errno, so call it before anything else, such as close, can change it.
std::string systemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// The same clock as the forwarder's timer, so these values serve directly as its absolute expiry
// times.
std::int64_t monotonicNs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

bool setFlagsUp(int fd, const char* name) {
    ifreq request{};
    std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
    // The present flags are read first so that setting the new ones keeps the rest.
    if (::ioctl(fd, SIOCGIFFLAGS, &request) != 0) return false;
    request.ifr_flags |= IFF_UP | IFF_RUNNING;
    return ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
}

// Serves both the address and the netmask: the two share a union in ifreq, so filling ifr_addr
// fills either. The value is in network byte order.
bool setIpv4(int fd, const char* name, unsigned long request, in_addr_t value) {
    ifreq r{};
    std::strncpy(r.ifr_name, name, IFNAMSIZ - 1);
    auto* a = reinterpret_cast<sockaddr_in*>(&r.ifr_addr);
    a->sin_family = AF_INET;
    a->sin_addr.s_addr = value;
    return ::ioctl(fd, request, &r) == 0;
}

// On the calling thread, which is in the site's new network: loopback up, the device made,
// addressed and up. Returns the device's file, or -1 with the reason in `failure`.
int makeDevice(std::size_t site, std::string& failure) {
    // Non-blocking, so that the forwarder can read until the device is empty without getting stuck
    // on one site.
    const int tun = ::open("/dev/net/tun", O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (tun < 0) {
        failure = systemError("opening /dev/net/tun");
        return -1;
    }
    ifreq request{};
    // Without the extra packet information header, a read starts at the IP header, and the
    // forwarder's byte offsets rely on that.
    request.ifr_flags = IFF_TUN | IFF_NO_PI;
    std::strncpy(request.ifr_name, kDevice, IFNAMSIZ - 1);
    if (::ioctl(tun, TUNSETIFF, &request) != 0) {
        failure = systemError("making the TUN device");
        ::close(tun);
        return -1;
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const in_addr_t own = htonl((std::uint32_t(kNet[0]) << 24) | (std::uint32_t(kNet[1]) << 16) |
                                (std::uint32_t(kNet[2]) << 8) | std::uint32_t(site + 1));
    // The device's queue towards the forwarder holds a burst of a few thousand packets (500 by
    // default), so that what the link drops is the loss drawn, not the device's overflow.
    ifreq queue{};
    std::strncpy(queue.ifr_name, kDevice, IFNAMSIZ - 1);
    queue.ifr_qlen = 16384;
    // The chain stops at the first call that fails, so errno still belongs to that call when the
    // failure text is made.
    const bool ok = fd >= 0 && setFlagsUp(fd, "lo") && ::ioctl(fd, SIOCSIFTXQLEN, &queue) == 0 &&
                    setIpv4(fd, kDevice, SIOCSIFADDR, own) &&
                    setIpv4(fd, kDevice, SIOCSIFNETMASK, htonl(0xffffff00u)) && setFlagsUp(fd, kDevice);
    if (!ok) failure = systemError("setting up the site's devices");
    if (fd >= 0) ::close(fd);
    if (!ok) {
        ::close(tun);
        return -1;
    }
    // The caller owns this descriptor and must keep it open: the device disappears when it is
    // closed.
    return tun;
}

// A sent field of the named devices (0 bytes, 3 dropped), as /proc/thread-self/net/dev of the
// calling thread shows them, summed.
std::uint64_t sent(const std::vector<std::string>& devices, int field) {
    std::ifstream dev("/proc/thread-self/net/dev");
    std::uint64_t total = 0;
    for (std::string line; std::getline(dev, line);) {
        // The table's two heading lines have no colon and are passed over here.
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name;
        std::istringstream(line.substr(0, colon)) >> name;
        if (std::find(devices.begin(), devices.end(), name) == devices.end()) continue;
        std::istringstream fields(line.substr(colon + 1));
        std::uint64_t value = 0;
        // Received: bytes packets errs drop fifo frame compressed multicast; then sent: bytes
        // packets errs drop ...
        for (int i = 0; i < 9 + field; ++i) fields >> value;
        // The value left is the last one read: the ninth number for field 0, the twelfth for field
        // 3.
        total += value;
    }
    return total;
}

}  // namespace

WanSites::WanSites(std::size_t count, WanLink link) : _link(link), _sites(count) {
    // The count keeps site + 1 within the last byte of an address, and a delay no smaller than the
    // jitter keeps every drawn delay from being negative.
    if (count == 0 || count > 250 || link.jitterMs < 0 || link.delayMs < link.jitterMs) {
        _failure = "sites: between 1 and 250, and a delay at least its jitter";
        return;
    }
    // Each thread is joined before the next starts, so _failure and _sites need no lock here, and
    // the first failure ends the loop.
    for (std::size_t s = 0; s < count && _failure.empty(); ++s) {
        // A thread of its own enters the new network, so this one keeps the network it had.
        std::thread([&] {
            if (::unshare(CLONE_NEWNET) != 0) {
                _failure = systemError("a network namespace for a site (needs root)");
                return;
            }
            // The open file keeps the namespace alive after this thread ends and lets within()
            // enter it later.
            _sites[s].network = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
            _sites[s].device = makeDevice(s, _failure);
        }).join();
    }
    _stop = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    _timer = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (_failure.empty() && (_stop < 0 || _timer < 0)) _failure = systemError("the forwarder's timers");
    if (!_failure.empty()) return;
    _forwarder = std::thread([this] { forward(); });
    // The link's timing should not depend on how busy the machine is: the forwarder, which only
    // wakes for a packet or a departure, runs ahead of ordinary threads where it may.
    sched_param realtime{};
    realtime.sched_priority = 1;
    // A refusal is not a failure: the link still runs, and _realtime records which way it went.
    _realtime = ::pthread_setschedparam(_forwarder.native_handle(), SCHED_FIFO, &realtime) == 0;
    _ready = true;
}

WanSites::~WanSites() {
    if (_forwarder.joinable()) {
        const std::uint64_t one = 1;
        // Without this wake-up the join below could wait forever, so a failed write ends the
        // program instead.
        if (::write(_stop, &one, sizeof one) != sizeof one) std::terminate();
        _forwarder.join();
    }
    for (const auto& s : _sites) {
        if (s.device >= 0) ::close(s.device);
        if (s.network >= 0) ::close(s.network);
    }
    if (_stop >= 0) ::close(_stop);
    if (_timer >= 0) ::close(_timer);
}

std::string WanSites::address(std::size_t site) {
    return std::to_string(kNet[0]) + "." + std::to_string(kNet[1]) + "." + std::to_string(kNet[2]) + "." +
           std::to_string(site + 1);
}

// Blocks until the work is done. It needs a new thread because setns moves only the calling one,
// and the caller keeps its own network. Sockets opened by the work stay in the site's network
// afterwards. An exception is carried across the join and thrown again here, since one leaving a
// thread would end the program.
void WanSites::within(std::size_t site, const std::function<void()>& work) const {
    std::exception_ptr failure;
    std::thread([&] {
        try {
            if (site >= _sites.size() || _sites[site].network < 0 ||
                ::setns(_sites[site].network, CLONE_NEWNET) != 0)
                throw std::runtime_error(systemError("entering site " + std::to_string(site)));
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    }).join();
    if (failure) std::rethrow_exception(failure);
}

WanSites::Counters WanSites::counters() const {
    // Each counter is loaded on its own, so while traffic flows the set need not describe a single
    // instant.
    return {_packets.load(), _bytes.load(), _dropped.load(), _overflowed.load(), _unroutable.load()};
}

// Taken from the kernel's device counters, so packets the link loses later are included, as is
// loopback traffic that the forwarder does not see.
std::uint64_t WanSites::bytesSent() const {
    std::uint64_t total = 0;
    for (std::size_t s = 0; s < _sites.size(); ++s) within(s, [&] { total += sent({"lo", kDevice}, 0); });
    return total;
}

// Packets the device dropped before the forwarder could read them, which the link's own counters
// therefore miss.
std::uint64_t WanSites::deviceDrops() const {
    std::uint64_t total = 0;
    for (std::size_t s = 0; s < _sites.size(); ++s) within(s, [&] { total += sent({kDevice}, 3); });
    return total;
}

void WanSites::forward() {
    struct Held {
        std::int64_t departNs;
        std::uint64_t order;  // ties leave in the order taken
        std::size_t to;
        std::vector<std::uint8_t> packet;
        bool operator>(const Held& o) const {
            return departNs != o.departNs ? departNs > o.departNs : order > o.order;
        }
    };
    // With std::greater the heap has the earliest departure on top.
    std::priority_queue<Held, std::vector<Held>, std::greater<>> held;
    // One total for all directions together, compared with maxQueuedBytes.
    std::size_t heldBytes = 0;
    std::uint64_t taken = 0;
    const std::size_t n = _sites.size();
    std::vector<std::int64_t> lastDeparture(n * n, 0);  // per (from, to)
    std::mt19937_64 random{std::random_device{}()};
    // A delay of 50 ms with a jitter of 10 ms draws from 40 to 60 ms.
    std::uniform_int_distribution<std::int64_t> delayNs(
        std::int64_t(_link.delayMs - _link.jitterMs) * 1'000'000,
        std::int64_t(_link.delayMs + _link.jitterMs) * 1'000'000);
    // The draw is below 100, so a loss of 0 drops nothing and 100 drops everything.
    std::uniform_real_distribution<double> chance(0, 100);

    const int poller = ::epoll_create1(EPOLL_CLOEXEC);
    const auto watch = [&](int fd, std::uint64_t tag) {
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.u64 = tag;
        ::epoll_ctl(poller, EPOLL_CTL_ADD, fd, &e);
    };
    for (std::size_t s = 0; s < n; ++s) watch(_sites[s].device, s);
    // At the top of the 64-bit range, these tags cannot meet a site's index.
    constexpr std::uint64_t kTimerTag = ~0ull, kStopTag = ~0ull - 1;
    watch(_timer, kTimerTag);
    watch(_stop, kStopTag);

    // The departure the timer is set for: 0 when disarmed, -1 when unknown, which forces arm() to
    // set it.
    std::int64_t armedNs = -1;
    const auto arm = [&] {
        const std::int64_t next = held.empty() ? 0 : held.top().departNs;
        if (next == armedNs) return;
        armedNs = next;
        itimerspec when{};
        // Zero disarms; a departure already due fires at once.
        when.it_value.tv_sec = next / 1'000'000'000;
        when.it_value.tv_nsec = next % 1'000'000'000;
        if (next != 0 && when.it_value.tv_sec == 0 && when.it_value.tv_nsec == 0) when.it_value.tv_nsec = 1;
        ::timerfd_settime(_timer, TFD_TIMER_ABSTIME, &when, nullptr);
    };
    // Larger than the longest IPv4 packet, 65535 bytes, so a read does not cut one short.
    std::vector<std::uint8_t> buffer(65536);
    const auto take = [&](std::size_t from) {
        for (;;) {
            const auto got = ::read(_sites[from].device, buffer.data(), buffer.size());
            if (got <= 0) return;
            // Counted before the checks, so the packets refused or dropped below are included.
            ++_packets;
            _bytes += std::uint64_t(got);
            // IPv4 only, to another site's address.
            if (got < 20 || (buffer[0] >> 4) != 4 || buffer[16] != kNet[0] || buffer[17] != kNet[1] ||
                buffer[18] != kNet[2] || buffer[19] == 0 || std::size_t(buffer[19]) > n ||
                std::size_t(buffer[19]) - 1 == from) {
                ++_unroutable;
                continue;
            }
            if (chance(random) < _link.lossPercent) {
                ++_dropped;
                continue;
            }
            // With a limit of 3000 and 2900 bytes held, a packet of 100 still fits and one of 101
            // is dropped.
            if (heldBytes + std::size_t(got) > _link.maxQueuedBytes) {
                ++_overflowed;
                continue;
            }
            const std::size_t to = std::size_t(buffer[19]) - 1;
            auto& last = lastDeparture[from * n + to];
            // Jitter does not reorder a direction: if one packet leaves at 58 ms and the next is
            // drawn for 47 ms, the second also gets 58 and follows by its order number.
            last = std::max(monotonicNs() + delayNs(random), last);
            heldBytes += std::size_t(got);
            held.push({last, taken++, to, std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + got)});
        }
    };
    const auto release = [&] {
        // Read once, so a packet falling due during the loop waits for arm(), whose timer then
        // fires at once.
        const auto now = monotonicNs();
        while (!held.empty() && held.top().departNs <= now) {
            const auto& h = held.top();
            // The device takes what is written as having arrived on it; a full one drops it, as a
            // link would.
            if (::write(_sites[h.to].device, h.packet.data(), h.packet.size()) < 0) ++_overflowed;
            // Must come before pop, which destroys the packet h refers to.
            heldBytes -= h.packet.size();
            held.pop();
        }
    };

    for (bool stopping = false; !stopping;) {
        epoll_event events[16];
        const int ready = ::epoll_wait(poller, events, 16, -1);
        // An interrupted wait gives -1, so the loop below handles no events and the wait is simply
        // repeated.
        if (ready < 0 && errno != EINTR) break;
        for (int i = 0; i < ready; ++i) {
            const auto tag = events[i].data.u64;
            if (tag == kStopTag) {
                stopping = true;
            } else if (tag == kTimerTag) {
                std::uint64_t expirations = 0;
                // Reading clears the expiry; otherwise epoll would report the timer as ready again
                // at once.
                const auto got = ::read(_timer, &expirations, sizeof expirations);
                (void)got;  // nothing to read only when it did not fire after all
                armedNs = -1;
            } else {
                take(static_cast<std::size_t>(tag));
            }
        }
        // Due packets leave first, so that arm() sees the earliest one remaining. After a stop,
        // packets not yet due are discarded with the heap.
        release();
        arm();
    }
    ::close(poller);
}

}  // namespace tarvex::testing
