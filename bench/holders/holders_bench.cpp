// Incoming direct messages through the hub into one conversation, and a 100,000-message history
// read page by page from a core served from memory.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <malloc.h>

#include "await_task.h"
#include "app/providers/app_state.h"
#include "messaging_core_fake.h"

using namespace tarvex;
using namespace tarvex::testing;

namespace {

// Bytes malloc has handed out and not yet had back. Two readings subtracted give what stayed
// allocated between them; blocks that malloc maps separately are not in this figure.
std::size_t heapInUse() {
    return mallinfo2().uordblks;
}

void BM_IncomingMessageEvents(benchmark::State& state) {
    FakeCoreApi::install<MessagingCoreFake>();
    const int n = static_cast<int>(state.range(0));
    std::vector<wire::NetworkEventRef> events;
    // The events are built before the timed loop, so only their dispatch is measured. Each has its
    // own id, "id0" onwards, so none repeats another.
    for (int i = 0; i < n; ++i) {
        events.push_back(wire::network_event::messageReceived(
            std::string("bob"), "message number " + std::to_string(i), std::int64_t(i),
            "id" + std::to_string(i), std::string(), std::nullopt, std::nullopt, std::nullopt, false, false));
    }
    double bytesPerMessage = 0;
    for (auto _ : state) {
        AppState app;
        // Set before the first heap reading, so that whatever it allocates is not charged to the
        // messages.
        app.windowFocusedProvider().set(false);
        const std::size_t before = heapInUse();
        for (const auto& e : events) app.eventStreamProvider().dispatch(e);
        // Divided by the messages the conversation holds afterwards, not by the number sent. The
        // counter reports the last iteration's value.
        bytesPerMessage =
            double(heapInUse() - before) / double(app.chatProvider().state().messages("bob").size());
    }
    state.counters["events/s"] =
        benchmark::Counter(double(n) * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["bytes/kept message"] = bytesPerMessage;
}
BENCHMARK(BM_IncomingMessageEvents)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_HistoryPages(benchmark::State& state) {
    auto& core = FakeCoreApi::install<MessagingCoreFake>();
    // Each page is filled completely, so the rows come to exactly `total` only if the page size
    // divides 100,000.
    const int total = 100000, page = kConversationCap;
    std::vector<std::vector<wire::StoredMessage>> pages;
    for (int start = 0; start < total; start += page) {
        std::vector<wire::StoredMessage> rows;
        for (int i = start; i < start + page; ++i)
            rows.push_back(storedMessage("bob", "s" + std::to_string(i), i, false));
        pages.push_back(std::move(rows));
    }
    for (auto _ : state) {
        // Every iteration starts from empty holders. Those passed to a constructor are declared
        // before the holder that takes them, and so are destroyed after it.
        ChatState held;
        IdentityNotifier identity;
        NotificationSettingsNotifier levels;
        PeerDirectory people;
        UnreadNotifier unread(levels, identity, people);
        ChatNotifier chat(identity, unread);
        for (auto& rows : pages) {
            // Puts this page in place of the one before, so each load finds only its own rows;
            // `pages` stays intact.
            core.stored["bob"] = rows;
            awaitTask(chat.loadHistory("bob"));
            benchmark::DoNotOptimize(chat.state().shared("bob")->size());
        }
    }
    state.counters["messages/s"] =
        benchmark::Counter(double(total) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HistoryPages)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
