#pragma once
// Sites joined by a wide-area link, for tests and benchmarks that need more than loopback: each
// site is a network namespace of its own with its loopback up and a TUN device "wan0" holding
// 10.77.0.<site + 1>/24, and one thread of this process forwards what a site sends to another
// site's address into that site's device, each packet held for a delay drawn at random and a
// share of them dropped (the kernel here has no netem). Needs root (CAP_NET_ADMIN, CAP_SYS_ADMIN).
//
// The link between two sites keeps order, as one path of a real network does: a packet never
// leaves before one sent earlier on the same pair of sites (its delay is stretched to the
// earlier one's departure when its draw was shorter). Packets of different pairs are independent.
// What is queued is bounded (a router's buffer): beyond it packets are dropped and counted.
//
// Waiting blocks: the forwarding thread sleeps in epoll until a device is readable, the timer of
// the next departure fires or it is told to stop; it asks for a real-time priority, so that a
// busy machine does not stretch the link's delay.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace tarvex::testing {

struct WanLink {
    int delayMs = 40;
    int jitterMs = 10;  // the delay is drawn uniformly from [delayMs - jitterMs, delayMs + jitterMs]
    double lossPercent = 2;
    std::size_t maxQueuedBytes = 64 * 1024 * 1024;
};

class WanSites {
  public:
    WanSites(std::size_t count, WanLink link);
    ~WanSites();
    WanSites(const WanSites&) = delete;
    WanSites& operator=(const WanSites&) = delete;

    // Whether every site was made and the forwarder runs; why not, in `failure`.
    bool ready() const { return _ready; }
    const std::string& failure() const { return _failure; }
    std::size_t size() const { return _sites.size(); }
    const WanLink& link() const { return _link; }
    // Whether the forwarder runs with a real-time priority (SCHED_FIFO), so its timing holds on a
    // busy machine; without it (no right to it) it is an ordinary thread.
    bool realtime() const { return _realtime; }

    // The address of the site's device: what a program there binds to be reached from the others.
    static std::string address(std::size_t site);
    // Runs `work` on a thread of its own inside the site's network and waits for it; what it starts
    // (a process) runs there too. Rethrows what `work` threw.
    void within(std::size_t site, const std::function<void()>& work) const;

    struct Counters {
        std::uint64_t packets = 0;     // taken from the devices
        std::uint64_t bytes = 0;       // of them
        std::uint64_t dropped = 0;     // by the loss drawn
        std::uint64_t overflowed = 0;  // for a full queue
        std::uint64_t unroutable = 0;  // not for another site (IPv6, own address, unknown)
    };
    Counters counters() const;
    // Bytes every site sent, over its loopback (between programs of one site) and into the link,
    // as the devices count them (IP packets; loopback's frames and headers included).
    std::uint64_t bytesSent() const;
    // Packets the sites' devices dropped on their way to the forwarder (their queue full): none
    // while the forwarder keeps up.
    std::uint64_t deviceDrops() const;

  private:
    void forward();

    struct Site {
        int network = -1;  // the namespace, held open
        int device = -1;   // the TUN device's file
    };
    WanLink _link;
    std::vector<Site> _sites;
    bool _ready = false;
    bool _realtime = false;
    std::string _failure;
    int _stop = -1;   // eventfd
    int _timer = -1;  // timerfd of the next departure
    std::thread _forwarder;
    std::atomic<std::uint64_t> _packets{0}, _bytes{0}, _dropped{0}, _overflowed{0}, _unroutable{0};
};

}  // namespace tarvex::testing
