// The wire codec against a plain copy of the same bytes, and round trips through the real core
// library. Run: build/bin/bridge_bench
//
// A decoding benchmark's "x_copy" counter is its mean time over the time of one copy of the same
// bytes (the least of many copies, measured before it runs); "x_copy_best" is its least time over
// that, and "x_copy_median" its median time over the copies' median.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "bridge/api/updater.h"
#include "bridge/core_api.h"
#include "bridge/core_bridge.h"
#include "tarvex/wire/network_event.h"
#include "tarvex/wire/records.h"
#include "tarvex/wire/wire_codec.h"

namespace bench {

using namespace tarvex::wire;

// Shaped like a stored message: ids, text, times, an optional reply and a list of reactions, the
// texts shared with the reply as a message page's are.
struct Message {
    SharedText id;
    SharedText peerId;
    SharedText text;
    std::int64_t timestamp;
    bool isOutgoing;
    Optional<SharedText> replyToId;
    List<SharedText> reactions;
    U64 size;
};

inline constexpr auto fieldsOf(Message*) {
    using Self = Message;
    return std::tuple{Field<Self, SharedText>{"id", &Self::id},
                      Field<Self, SharedText>{"peerId", &Self::peerId},
                      Field<Self, SharedText>{"text", &Self::text},
                      Field<Self, std::int64_t>{"timestamp", &Self::timestamp},
                      Field<Self, bool>{"isOutgoing", &Self::isOutgoing},
                      Field<Self, Optional<SharedText>>{"replyToId", &Self::replyToId},
                      Field<Self, List<SharedText>>{"reactions", &Self::reactions},
                      Field<Self, U64>{"size", &Self::size}};
}

std::uint8_t* growWithRealloc(void*, std::uint8_t* data, std::int32_t, std::int32_t capacity) {
    return static_cast<std::uint8_t*>(std::realloc(data, static_cast<std::size_t>(capacity)));
}

List<Message> makeMessages(int count) {
    std::vector<Message> messages;
    messages.reserve(count);
    for (int i = 0; i < count; ++i) {
        messages.push_back(Message{
            "msg-" + std::to_string(i), "12D3KooWQx7rNfXkAbCdEfGhJkLmNpQrStUvWxYz1234567890ab",
            "Message number " + std::to_string(i) + " with a line of ordinary chat text in it, ünïcødé too.",
            1765000000000 + i, i % 2 == 0,
            i % 5 == 0 ? Optional<SharedText>("msg-" + std::to_string(i - 1)) : std::nullopt,
            i % 3 == 0 ? List<SharedText>{"👍", "🎉"} : List<SharedText>{}, static_cast<U64>(i) * 97});
    }
    return List<Message>(std::move(messages));
}

// A page of stored direct messages as the store answers it: signed, with message ids, every
// fifth a reply.
List<StoredMessage> makeStoredPage(int count) {
    std::vector<StoredMessage> page;
    page.reserve(count);
    for (int i = 0; i < count; ++i) {
        StoredMessage m{};
        m.id = i + 1;
        m.peerId = "12D3KooWQx7rNfXkAbCdEfGhJkLmNpQrStUvWxYz1234567890ab";
        m.text =
            "Message number " + std::to_string(i) + " with a line of ordinary chat text in it, ünïcødé too.";
        m.isOwn = i % 2 == 0;
        m.timestamp = 1765000000000 + i;
        m.signature = SharedText(std::string(88, 's'));
        m.publicKey = SharedText(std::string(44, 'k'));
        m.messageId = SharedText("0c9d6a1e-5b7f-4c2a-9e3d-" + std::to_string(100000000000 + i));
        if (i % 5 == 0 && i > 0) m.replyToMid = page.back().messageId;
        page.push_back(std::move(m));
    }
    return List<StoredMessage>(std::move(page));
}

template <typename T>
std::vector<std::uint8_t> encodeAll(const T& value) {
    Writer w(static_cast<std::uint8_t*>(std::malloc(8)), 8, &growWithRealloc, nullptr);
    encode(w, value);
    std::vector<std::uint8_t> bytes(w.data(), w.data() + w.length());
    std::free(w.release());
    return bytes;
}

// The times of 400 copies of `bytes`, each into a fresh buffer, in seconds, from the least up.
std::vector<double> copyTimes(const std::vector<std::uint8_t>& bytes) {
    std::vector<double> times;
    for (int i = 0; i < 400; ++i) {
        const auto start = std::chrono::steady_clock::now();
        auto* copy = static_cast<std::uint8_t*>(std::malloc(bytes.size()));
        std::memcpy(copy, bytes.data(), bytes.size());
        benchmark::DoNotOptimize(copy);
        std::free(copy);
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times;
}

// Runs `body` per iteration and reports its time against a copy of `bytes`, each measured in a
// loop of its own: "x_copy" is the mean time over the least copy; "x_copy_best" the least time
// over the least copy and "x_copy_median" the median over the median, each ratio of two times
// taken alike (on a shared machine the mean takes in every pause the others cause, and the copy
// varies with them as well).
template <typename Body>
void againstCopy(benchmark::State& state, const std::vector<std::uint8_t>& bytes, Body body) {
    using Clock = std::chrono::steady_clock;
    const std::vector<double> copies = copyTimes(bytes);
    std::vector<double> times;
    const auto start = Clock::now();
    for (auto _ : state) {
        const auto before = Clock::now();
        body();
        times.push_back(std::chrono::duration<double>(Clock::now() - before).count());
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    std::sort(times.begin(), times.end());
    state.counters["x_copy"] = elapsed / static_cast<double>(state.iterations()) / copies.front();
    state.counters["x_copy_best"] = times.front() / copies.front();
    state.counters["x_copy_median"] = times[times.size() / 2] / copies[copies.size() / 2];
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// Decodes `T` from a reply's block per iteration, as the bridge does with a delivered reply, and
// reports the time against a copy of the same bytes.
template <typename T>
void decodeReplyOf(benchmark::State& state, const std::vector<std::uint8_t>& bytes) {
    const auto block = TextBlockRef::adopt(TextBlock::adopt(bytes));
    againstCopy(state, bytes, [&] {
        Reader r(*block.get());
        auto decoded = decode<T>(r);
        benchmark::DoNotOptimize(decoded);
    });
}

constexpr int kMessages = 10000;

void BM_EncodeMessages(benchmark::State& state) {
    const auto messages = makeMessages(kMessages);
    const auto size = encodeAll(messages).size();
    for (auto _ : state) {
        Writer w(static_cast<std::uint8_t*>(std::malloc(8)), 8, &growWithRealloc, nullptr);
        encode(w, messages);
        benchmark::DoNotOptimize(w.data());
        std::free(w.release());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_EncodeMessages)->Unit(benchmark::kMicrosecond);

void BM_DecodeMessages(benchmark::State& state) {
    decodeReplyOf<List<Message>>(state, encodeAll(makeMessages(kMessages)));
}
BENCHMARK(BM_DecodeMessages)->Unit(benchmark::kMicrosecond);

// The same records read without a block, each text copied into one of its own (as the core reads
// arguments and peer payloads).
void BM_DecodeMessagesCopyingTexts(benchmark::State& state) {
    const auto bytes = encodeAll(makeMessages(kMessages));
    for (auto _ : state) {
        Reader r(bytes.data(), bytes.size());
        auto decoded = decode<List<Message>>(r);
        benchmark::DoNotOptimize(decoded);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_DecodeMessagesCopyingTexts)->Unit(benchmark::kMicrosecond);

// A page of 10,000 stored messages, the reply of a history or search call.
void BM_DecodeStoredPage(benchmark::State& state) {
    decodeReplyOf<List<StoredMessage>>(state, encodeAll(makeStoredPage(kMessages)));
}
BENCHMARK(BM_DecodeStoredPage)->Unit(benchmark::kMicrosecond);

// Making the page's records as the decoder does (each a copy of a fresh one), with nothing read,
// and destroying them one by one (which the decoder's storage skips where they release nothing).
// A stored message takes 272 bytes in memory, its link preview held out of line (inline it took
// 360 more, and the records were larger than the reply).
void BM_StoredPageRecordsOnly(benchmark::State& state) {
    againstCopy(state, encodeAll(makeStoredPage(kMessages)), [] {
        static const StoredMessage kFresh{};
        std::vector<StoredMessage> records;
        records.reserve(kMessages);
        for (int i = 0; i < kMessages; ++i) records.push_back(kFresh);
        benchmark::DoNotOptimize(records.data());
    });
}
BENCHMARK(BM_StoredPageRecordsOnly)->Unit(benchmark::kMicrosecond);

// The floor: copying the encoded reply once, as any transport must.
void BM_MemcpyReply(benchmark::State& state) {
    const auto bytes = encodeAll(makeMessages(kMessages));
    for (auto _ : state) {
        auto* copy = static_cast<std::uint8_t*>(std::malloc(bytes.size()));
        std::memcpy(copy, bytes.data(), bytes.size());
        benchmark::DoNotOptimize(copy);
        std::free(copy);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_MemcpyReply)->Unit(benchmark::kMicrosecond);

// The event stream's items: 10,000 received direct messages (the heaviest common variant, with a
// signature and a key), each decoded from its own frame as the stream's reader does.
std::vector<std::vector<std::uint8_t>> encodeEvents(int count) {
    std::vector<std::vector<std::uint8_t>> frames;
    frames.reserve(count);
    for (int i = 0; i < count; ++i) {
        const auto event = network_event::messageReceived(
            Text("12D3KooWQx7rNfXkAbCdEfGhJkLmNpQrStUvWxYz1234567890ab"),
            Text("Message number " + std::to_string(i) + " with a line of ordinary chat text in it."),
            std::int64_t{1765000000000 + i}, Text("msg-" + std::to_string(i)), Text(),
            Optional<LinkPreviewRef>(), Optional<Text>(std::string(88, 's')),
            Optional<Text>(std::string(48, 'k')), false, false);
        Writer w(static_cast<std::uint8_t*>(std::malloc(8)), 8, &growWithRealloc, nullptr);
        event->encode(w);
        frames.emplace_back(w.data(), w.data() + w.length());
        std::free(w.release());
    }
    return frames;
}

// Runs `each` over every event frame per iteration and counts the frames' bytes.
template <typename Each>
void overEventFrames(benchmark::State& state, Each each) {
    const auto frames = encodeEvents(kMessages);
    std::size_t bytes = 0;
    for (const auto& f : frames) bytes += f.size();
    for (auto _ : state)
        for (const auto& f : frames) each(f);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_DecodeEvents(benchmark::State& state) {
    overEventFrames(state, [](const std::vector<std::uint8_t>& f) {
        Reader r(f.data(), f.size());
        benchmark::DoNotOptimize(decodeNetworkEvent(r));
    });
}
BENCHMARK(BM_DecodeEvents)->Unit(benchmark::kMicrosecond);

// Its floor: copying each frame once.
void BM_MemcpyEvents(benchmark::State& state) {
    overEventFrames(state, [](const std::vector<std::uint8_t>& f) {
        auto* copy = static_cast<std::uint8_t*>(std::malloc(f.size()));
        std::memcpy(copy, f.data(), f.size());
        benchmark::DoNotOptimize(copy);
        std::free(copy);
    });
}
BENCHMARK(BM_MemcpyEvents)->Unit(benchmark::kMicrosecond);

void initBridge() {
    auto& bridge = tarvex::CoreBridge::instance();
    if (bridge.isInitialised()) return;
    bool done = false;
    auto run = [&]() -> QCoro::Task<void> {
        co_await bridge.init();
        done = true;
    };
    auto task = run();
    while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// One asynchronous call: encode, hand over, the core's worker answers, the reply is delivered on
// this thread and decoded.
void BM_AsyncRoundTrip(benchmark::State& state) {
    initBridge();
    auto& api = tarvex::CoreBridge::instance().api();
    for (auto _ : state) {
        bool done = false;
        auto run = [&]() -> QCoro::Task<void> {
            co_await api.coreApiSimpleInitApp({});
            done = true;
        };
        auto task = run();
        while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AsyncRoundTrip)->Unit(benchmark::kMicrosecond);

// Many calls in flight at once, as a screen that loads several lists does.
void BM_AsyncBatchOf100(benchmark::State& state) {
    initBridge();
    auto& api = tarvex::CoreBridge::instance().api();
    for (auto _ : state) {
        int done = 0;
        auto one = [&]() -> QCoro::Task<void> {
            co_await api.coreApiSimpleInitApp({});
            ++done;
        };
        std::vector<QCoro::Task<void>> tasks;
        for (int i = 0; i < 100; ++i) tasks.push_back(one());
        while (done < 100) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_AsyncBatchOf100)->Unit(benchmark::kMicrosecond);

void BM_SyncCall(benchmark::State& state) {
    initBridge();
    for (auto _ : state) benchmark::DoNotOptimize(tarvex::api::getCurrentVersion());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SyncCall);

}  // namespace bench

int main(int argc, char** argv) {
    setenv("TARVEX_CORE_LIBRARY_DIR", TARVEX_BENCH_BIN_DIR, 0);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
