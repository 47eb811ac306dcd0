// Delivery latency (median and 99th percentile) and throughput of payloads between two nodes on
// loopback, in one run: each iteration sends one payload and waits for it at the other core.

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>

#include "node_harness.h"

namespace {

using namespace tarvex::testing;

// Payloads go strictly one at a time, so the rate reported is the inverse of the mean time per
// iteration, not what the nodes could carry with many payloads in flight.
void BM_PayloadDelivery(benchmark::State& state) {
    std::string pattern = (std::filesystem::temp_directory_path() / "core_node_bench.XXXXXX").string();
    // `mkdtemp` replaces the X's in place, which is why the pattern is a mutable string.
    const std::filesystem::path root = ::mkdtemp(pattern.data());
    Installation a(root / "a");
    Installation b(root / "b");
    b.reportKind("bench.kind");
    a.startOnLoopback();
    const auto bId = b.startOnLoopback({a.port()});
    const std::vector<std::uint8_t> body(256, 7);

    std::vector<double> latenciesMs;
    std::size_t expected = 0;
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        a.sendPayload(bId, "bench.kind", body);
        // The count is cumulative over the run: the first iteration waits for 1 payload, the last
        // for 300.
        b.waitForPayloads(++expected, 30000);
        latenciesMs.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::sort(latenciesMs.begin(), latenciesMs.end());
    if (!latenciesMs.empty()) {
        state.counters["median_ms"] = latenciesMs[latenciesMs.size() / 2];
        // With 300 samples the median is index 150, the upper of the two middle values, and this
        // is index 297, the third largest.
        state.counters["p99_ms"] =
            latenciesMs[std::min(latenciesMs.size() - 1, latenciesMs.size() * 99 / 100)];
        state.counters["payloads_per_s"] = static_cast<double>(latenciesMs.size()) / seconds;
    }
    std::error_code ec;
    // With an error code passed in, a failed removal is ignored instead of throwing after the
    // measurement.
    std::filesystem::remove_all(root, ec);
}
BENCHMARK(BM_PayloadDelivery)->Iterations(300)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
