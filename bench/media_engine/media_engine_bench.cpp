// How long two engines on one machine take from the first offer to "connected" on both sides
// (ICE on loopback, DTLS, SCTP for one data channel), and to an open data channel.

#include "loopback_pair.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace {

using tarvex::media::testing::LoopbackPair;
using tarvex::media::testing::waitFor;

void BM_OfferToConnected(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto pair = std::make_unique<LoopbackPair>();
        pair->offerer().call(
            QStringLiteral("createDataChannel"),
            QVariantMap{{QStringLiteral("peerConnectionId"), pair->offerer().peerConnectionId()},
                        {QStringLiteral("label"), QStringLiteral("bench")},
                        {QStringLiteral("dataChannelDict"), QVariantMap{}}});
        state.ResumeTiming();
        pair->negotiate();
        if (!pair->waitConnected(30000)) {
            state.SkipWithError("the engines did not connect");
            break;
        }
        state.PauseTiming();
        pair.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OfferToConnected)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
