// Direct message delivery latency between two cores on loopback (median and 99th percentile):
// from the sender's `sendMessage` until the receiver reports the message, against a plain TCP
// round trip of the same payloads on loopback. Each runs once on a quiet disk and once while a
// thread keeps writing to the disk and syncing it.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "node_harness.h"

namespace {

using namespace tarvex::testing;
namespace ev = tarvex::wire;
namespace ops = tarvex::wire::ops;
using Clock = std::chrono::steady_clock;

constexpr int kMessages = 300;
// Both benchmarks send these same 200 bytes, so their figures can be set side by side.
const std::string kText(200, 'm');

std::filesystem::path freshFolder(const char* name) {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(name) + ".XXXXXX")).string();
    return ::mkdtemp(pattern.data());
}

// Writes 256 KiB and syncs it, over and over, until destroyed: a disk under load.
class DiskWriter {
  public:
    explicit DiskWriter(const std::filesystem::path& folder) {
        // The path is captured by value, as the thread can outlive the `folder` reference. If the
        // file can't be opened the thread just ends, and the destructor still joins it.
        _thread = std::thread([this, file = folder / "load.bin"] {
            const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd < 0) return;
            const std::vector<char> block(256 * 1024, 'x');
            for (int i = 0; !_stop; ++i) {
                if (i % 64 == 0) ::lseek(fd, 0, SEEK_SET);  // 16 MiB at most
                if (::write(fd, block.data(), block.size()) < 0) break;
                ::fdatasync(fd);
            }
            ::close(fd);
        });
    }
    ~DiskWriter() {
        // The flag is read only between blocks, so the join waits for a write and sync in progress
        // to finish.
        _stop = true;
        _thread.join();
    }

  private:
    // Set by the destroying thread while the writer reads it, hence atomic.
    std::atomic<bool> _stop{false};
    std::thread _thread;
};

// Takes its own copy because it sorts; callers move theirs in. For 300 samples it reads indices
// 150, 297 and 299. With no samples it sets no counters, as `back()` needs at least one.
void report(benchmark::State& state, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    if (ms.empty()) return;
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    state.counters["max_ms"] = ms.back();
}

void BM_DirectMessageLatency(benchmark::State& state) {
    const auto root = freshFolder("dm_latency_bench");
    Installation a(root / "a");
    Installation b(root / "b");
    const auto aId = a.startOnLoopback();
    const auto bId = b.startOnLoopback({a.port()});
    // Each step of the friendship waits for the event of the one before it, so no message is timed
    // until both sides have seen the request through.
    a.waitFor<ev::NetworkEvent_PeerDiscovered>([&](const auto& e) { return e.peer.peerId == bId; });
    b.call<ops::SendFriendRequest>({aId});
    a.waitFor<ev::NetworkEvent_FriendRequestReceived>([&](const auto& e) { return e.peerId == bId; });
    a.call<ops::AcceptFriendRequest>({bId});
    b.waitFor<ev::NetworkEvent_FriendRequestAccepted>([&](const auto& e) { return e.peerId == aId; });
    // Started only after the friendship is made, so the setup doesn't run under load; optional so
    // that it can be stopped before the folder goes.
    std::optional<DiskWriter> load;
    if (state.range(0)) load.emplace(root);

    std::vector<double> ms;
    int n = 0;
    for (auto _ : state) {
        // A fresh id per message lets the wait below match this message and not an earlier one.
        const auto id = "bench-" + std::to_string(n++);
        // Sent from a thread of its own: the sender's answer (after its syncs) is not what is timed.
        Clock::time_point t0;
        // The launch policy forces a real thread, and `t0` is taken inside it so that starting the
        // thread is not counted.
        auto sending = std::async(std::launch::async, [&] {
            t0 = Clock::now();
            a.call<ops::SendMessage>({bId, kText, id, std::nullopt, std::nullopt});
        });
        b.waitFor<ev::NetworkEvent_MessageReceived>([&](const auto& e) { return e.messageId == id; }, 30000);
        const auto received = Clock::now();
        // `t0` is written by the other thread, so it may be read only after this call, which also
        // rethrows a failure of the send. `received` was taken before it, leaving the wait for the
        // sender's answer out of the figure.
        sending.get();
        ms.push_back(std::chrono::duration<double, std::milli>(received - t0).count());
    }
    // Joins the writer first, so nothing is still writing into the folder when it is removed.
    load.reset();
    report(state, std::move(ms));
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
}
BENCHMARK(BM_DirectMessageLatency)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("disk_load")
    ->Iterations(kMessages)
    ->Unit(benchmark::kMillisecond);

// The same payloads over one TCP connection on loopback, echoed back: the floor.
void BM_TcpRoundTrip(benchmark::State& state) {
    // Used only by the disk writer; the TCP exchange itself touches no files.
    const auto root = freshFolder("tcp_round_trip_bench");
    std::optional<DiskWriter> load;
    if (state.range(0)) load.emplace(root);
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, so `bind` picks a free one; `getsockname` then writes it back here for
    // `connect` to use.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener, 1);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    // Serves a single connection, until `read` returns 0 once the client has closed its end.
    std::thread echo([listener] {
        const int peer = ::accept(listener, nullptr, nullptr);
        std::vector<char> buffer(64 * 1024);
        for (ssize_t got; (got = ::read(peer, buffer.data(), buffer.size())) > 0;)
            if (::write(peer, buffer.data(), static_cast<std::size_t>(got)) != got) break;
        ::close(peer);
    });
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    // Turns off Nagle's algorithm, so that small writes are not held back to be merged.
    const int one = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
    std::vector<char> back(kText.size());
    std::vector<double> ms;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (::write(client, kText.data(), kText.size()) != static_cast<ssize_t>(kText.size())) break;
        // TCP keeps no message boundaries: the echo may come back as, say, 120 bytes and then 80,
        // so reading goes on until all 200 are in.
        for (std::size_t got = 0; got < back.size();) {
            const auto n = ::read(client, back.data() + got, back.size() - got);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    ::close(client);
    // The client must be closed before this join, as it is the end of the stream that gets the
    // echo thread out of its `read`.
    echo.join();
    ::close(listener);
    load.reset();
    report(state, std::move(ms));
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
}
BENCHMARK(BM_TcpRoundTrip)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("disk_load")
    ->Iterations(kMessages)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
