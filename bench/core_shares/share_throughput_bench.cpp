// How fast a share travels: a 200 MiB file from `shareStartDownload` at one core until its
// `shareCompleted` (two cores on loopback, each in its own process), against a plain TCP copy
// of the same file on loopback written to disk the same way.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "node_harness.h"

namespace {

using namespace tarvex::testing;
namespace ev = tarvex::wire;
namespace ops = tarvex::wire::ops;
using Clock = std::chrono::steady_clock;

// A multiple of the 512 KiB block in `writeNoise`, so 400 whole blocks give exactly this size; any
// other value would round the file up and skew the rate.
constexpr std::uint64_t kFileBytes = 200ull << 20;

// `mkdtemp` replaces the six X's in place, so the pattern must be a writable string. The returned
// pointer aims into it and is copied into the path before the string dies.
std::filesystem::path freshFolder(const char* name) {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(name) + ".XXXXXX")).string();
    return ::mkdtemp(pattern.data());
}

void writeNoise(const std::filesystem::path& path) {
    std::ofstream out(path, std::ios::binary);
    std::vector<std::uint64_t> block(1 << 16);
    // A fixed seed gives both benchmarks identical bytes. It must not be zero: shifts and xors
    // would then yield zeros forever.
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    for (std::uint64_t written = 0; written < kFileBytes; written += block.size() * 8) {
        for (auto& v : block) x ^= x << 13, x ^= x >> 7, x ^= x << 17, v = x;
        out.write(reinterpret_cast<const char*>(block.data()),
                  static_cast<std::streamsize>(block.size() * 8));
    }
}

// The time is averaged over the rounds, but the counter is overwritten, so it shows the last
// round's rate: 200 MiB in 0.5 s gives 400.
void report(benchmark::State& state, double seconds) {
    state.SetIterationTime(seconds);
    state.counters["MiB_per_s"] = double(kFileBytes >> 20) / seconds;
}

void BM_ShareDownload(benchmark::State& state) {
    const auto root = freshFolder("share_throughput_bench");
    const auto source = root / "source.bin";
    writeNoise(source);
    Installation seeder(root / "seeder");
    Installation downloader(root / "downloader");
    seeder.startOnLoopback();
    downloader.startOnLoopback({seeder.port()});
    seeder.call<ops::ShareCreateFromFile>({source.string()});
    // Waits until the share exists, since every round needs its root hash and link. Sharing
    // happens once, outside the measured time.
    const auto created = seeder.waitFor<ev::NetworkEvent_ShareCreated>({}, 60000);
    int round = 0;
    for (auto _ : state) {
        // A new folder per round lets the prefix test below tell this round's completion from an
        // earlier one. `got1` is also a prefix of `got10`, but three rounds never get that far.
        const auto folder = root / ("got" + std::to_string(round++));
        const auto start = Clock::now();
        downloader.call<ops::ShareStartDownload>({created->rootHash, folder.string(), created->link, false});
        downloader.waitFor<ev::NetworkEvent_ShareCompleted>(
            [&](const auto& e) { return e.diskPath.rfind(folder.string(), 0) == 0; }, 120000);
        report(state, std::chrono::duration<double>(Clock::now() - start).count());
        // Forget it again so the next round fetches everything.
        downloader.call<ops::ShareRemove>({created->rootHash, false});
    }
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
}
// With manual time only the span passed to `report` counts, so removing the share between rounds
// is left out.
BENCHMARK(BM_ShareDownload)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// The floor: the same file sent over one loopback TCP connection and written to a file.
void BM_TcpCopy(benchmark::State& state) {
    const auto root = freshFolder("tcp_copy_bench");
    const auto source = root / "source.bin";
    writeNoise(source);
    for (auto _ : state) {
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        // Zeroing leaves port 0, so the kernel picks a free one; `getsockname` then writes it back
        // here for the sender to connect to.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener, 1);
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        const auto start = Clock::now();
        // Started only after `listen`, so the connection can queue before `accept` runs. It
        // captures locals by reference and must be joined before they go.
        std::thread sender([&] {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
            const int in = ::open(source.c_str(), O_RDONLY);
            std::vector<char> buffer(1 << 20);
            // `send` may take only part of a buffer, so the inner loop resumes at `done`.
            for (ssize_t n; (n = ::read(in, buffer.data(), buffer.size())) > 0;)
                for (ssize_t done = 0; done < n;)
                    done += ::send(fd, buffer.data() + done, std::size_t(n - done), 0);
            ::close(in);
            ::close(fd);
        });
        const int peer = ::accept(listener, nullptr, nullptr);
        const int out = ::open((root / "copy.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<char> buffer(1 << 20);
        // Ends when `recv` returns 0, after the sender closes its socket.
        for (ssize_t n; (n = ::recv(peer, buffer.data(), buffer.size(), 0)) > 0;)
            if (::write(out, buffer.data(), std::size_t(n)) != n) break;
        ::fsync(out);
        ::close(out);
        sender.join();
        // Taken after `fsync` and the join, so the figure includes flushing the copy to disk.
        report(state, std::chrono::duration<double>(Clock::now() - start).count());
        ::close(peer);
        ::close(listener);
    }
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
}
BENCHMARK(BM_TcpCopy)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
