// The sites the node's benchmark spreads members over: what one site sends another arrives there
// alone, in the order sent, none of it before the shortest delay, and about the share drawn lost.
// Needs root (network namespaces and TUN devices); skipped without it.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <cstring>
#include <thread>
#include <vector>

#include "wan_sites.h"

namespace tarvex::testing {
namespace {

constexpr std::uint16_t kPort = 40400;
constexpr std::size_t kDatagrams = 2000;

std::int64_t monotonicNs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

sockaddr_in at(std::size_t site) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(kPort);
    ::inet_pton(AF_INET, WanSites::address(site).c_str(), &a.sin_addr);
    return a;
}

struct Arrival {
    std::uint32_t number;
    std::int64_t delayNs;
};

// Takes datagrams on the site's address until none came for a second.
std::vector<Arrival> receive(int fd) {
    std::vector<Arrival> arrivals;
    pollfd watched{fd, POLLIN, 0};
    while (::poll(&watched, 1, 1000) > 0) {
        char body[64];
        if (::recv(fd, body, sizeof body, 0) != 12) continue;
        std::uint32_t number = 0;
        std::int64_t sentNs = 0;
        std::memcpy(&number, body, 4);
        std::memcpy(&sentNs, body + 4, 8);
        arrivals.push_back({number, monotonicNs() - sentNs});
    }
    return arrivals;
}

TEST(WanSites, EachSiteGetsWhatIsAddressedToItInOrderAfterTheDelayWithTheLossDrawn) {
    const WanLink link{.delayMs = 40, .jitterMs = 10, .lossPercent = 2};
    WanSites sites(3, link);
    if (!sites.ready()) GTEST_SKIP() << sites.failure();

    // Sites 1 and 2 listen on their addresses; site 0 sends each its own numbered train at once.
    std::vector<int> listeners(3, -1);
    for (std::size_t s = 1; s < 3; ++s)
        sites.within(s, [&] {
            listeners[s] = ::socket(AF_INET, SOCK_DGRAM, 0);
            // Room for the whole train however late this thread reads it (past the system's cap,
            // which root may pass), so what is missing is what the link dropped.
            const int buffer = 16 << 20;
            if (::setsockopt(listeners[s], SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer) != 0)
                ::setsockopt(listeners[s], SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
            const auto address = at(s);
            ASSERT_EQ(::bind(listeners[s], reinterpret_cast<const sockaddr*>(&address), sizeof address), 0)
                << std::strerror(errno);
        });
    std::vector<std::vector<Arrival>> arrivals(3);
    std::vector<std::thread> receivers;
    for (std::size_t s = 1; s < 3; ++s)
        receivers.emplace_back([&, s] { arrivals[s] = receive(listeners[s]); });
    sites.within(0, [&] {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        for (std::uint32_t n = 0; n < kDatagrams; ++n)
            for (std::size_t s = 1; s < 3; ++s) {
                char body[12];
                const std::uint32_t number = n * 10 + std::uint32_t(s);
                const auto now = monotonicNs();
                std::memcpy(body, &number, 4);
                std::memcpy(body + 4, &now, 8);
                const auto to = at(s);
                ASSERT_EQ(
                    ::sendto(fd, body, sizeof body, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to),
                    12);
            }
        ::close(fd);
    });
    for (auto& r : receivers) r.join();
    for (std::size_t s = 1; s < 3; ++s) ::close(listeners[s]);

    const auto counters = sites.counters();
    EXPECT_EQ(counters.overflowed, 0u);
    EXPECT_EQ(sites.deviceDrops(), 0u);
    std::size_t received = 0;
    for (std::size_t s = 1; s < 3; ++s) {
        SCOPED_TRACE("site " + std::to_string(s));
        std::int64_t shortest = INT64_MAX;
        std::uint32_t previous = 0;
        for (const auto& a : arrivals[s]) {
            EXPECT_EQ(a.number % 10, s) << "a datagram for another site";
            EXPECT_GT(a.number, previous) << "out of the order sent";
            previous = a.number;
            shortest = std::min(shortest, a.delayNs);
        }
        EXPECT_GE(shortest, std::int64_t(link.delayMs - link.jitterMs) * 1'000'000);
        received += arrivals[s].size();
    }
    // Of 4000, 2 % is 80 (a standard deviation of about 9): far outside that is not the loss drawn.
    const auto lost = 2 * kDatagrams - received;
    EXPECT_EQ(lost, counters.dropped);
    EXPECT_GE(lost, 40u);
    EXPECT_LE(lost, 130u);
}

}  // namespace
}  // namespace tarvex::testing
