// A 100,000-message channel in the channel pane (history served from memory the way the core
// serves it: the newest by a limit, then pages beside a message, so the pane pages through the
// holder), against the same
// history as a plain list view of its strings: time to the first painted frame, time per page of
// scrolling up through the history, and the heap the list holds afterwards.
// Run with QT_QPA_PLATFORM=offscreen; compare the *_pane and *_plain pairs.

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <QElapsedTimer>
#include <QListView>
#include <QScrollBar>
#include <QStringListModel>

#include "app/providers/app_state.h"
#include "fake_core_api.h"
#include "ui/chat/message_bubble_delegate.h"
#include "ui/chat/message_text_layout_cache.h"
#include "ui/chat/panes/channel_chat_pane.h"
#include "ui/chat/panes/history_row_delegate.h"
#include "ui/chat/panes/history_list_view.h"
#include "wait_for.h"
#include "widget_bench.h"

namespace {

using namespace tarvex;

constexpr int kMessages = 100'000;
const std::string kServer = "srv", kChannel = "general";

std::size_t heapInUse() {
    return mallinfo2().uordblks;
}

QString textOf(int i) {
    static const QStringList shapes{
        QStringLiteral("hello **there**, how are you?"),
        QStringLiteral("see https://example.org/page and ||a spoiler|| here"),
        QStringLiteral(
            "a longer line with *italic*, ~~struck~~ and `code` words that wraps across the row width "
            "once the view is narrow enough to need it"),
        QStringLiteral("@everyone meeting at 10"),
    };
    return shapes[i % shapes.size()] + QStringLiteral(" #%1").arg(i);
}

// The channel's stored history, answered newest-first by a limit as the core's store does.
class ChannelStoreCore : public testing::FakeCoreApi {
  public:
    ChannelStoreCore() {
        rows.reserve(kMessages);
        for (int i = 0; i < kMessages; ++i) {
            wire::StoredChannelMessage m{};
            m.id = i;
            m.serverId = kServer;
            m.channelId = kChannel;
            m.senderId = "12D3KooWpeer" + std::to_string(i % 5);
            m.text = textOf(i).toStdString();
            m.isOwn = i % 3 == 0;
            m.timestamp = 1'700'000'000'000LL + std::int64_t(i) * 60'000;
            m.messageId = "cm" + std::to_string(i);
            rows.push_back(std::move(m));
        }
    }
    ApiResult<wire::ops::LoadChannelMessages> coreApiStorageLoadChannelMessages(
        wire::ops::LoadChannelMessages::Args a) override {
        const std::size_t n = std::min<std::size_t>(rows.size(), a.limit);
        std::vector<wire::StoredChannelMessage> page(rows.end() - std::ptrdiff_t(n), rows.end());
        return [](std::vector<wire::StoredChannelMessage> page)
                   -> QCoro::Task<wire::List<wire::StoredChannelMessage>> {
            co_return wire::List<wire::StoredChannelMessage>(std::move(page));
        }(std::move(page));
    }
    // Pages beside a message, found by its place as the store's time index finds it.
    QCoro::Task<wire::List<wire::StoredChannelMessage>> beside(std::optional<std::string> id,
                                                               std::uint32_t limit, bool newer) {
        const std::ptrdiff_t at = id && id->rfind("cm", 0) == 0 ? std::stoll(id->substr(2)) : 0;
        const std::ptrdiff_t begin = newer ? at + 1 : std::max<std::ptrdiff_t>(0, at - std::ptrdiff_t(limit));
        const std::ptrdiff_t end =
            newer ? std::min<std::ptrdiff_t>(std::ptrdiff_t(rows.size()), at + 1 + limit) : at;
        std::vector<wire::StoredChannelMessage> page(rows.begin() + begin,
                                                     rows.begin() + std::max(begin, end));
        co_return wire::List<wire::StoredChannelMessage>(std::move(page));
    }
    ApiResult<wire::ops::LoadChannelMessagesBefore> coreApiStorageLoadChannelMessagesBefore(
        wire::ops::LoadChannelMessagesBefore::Args a) override {
        return beside(a.messageId, a.limit, false);
    }
    ApiResult<wire::ops::LoadChannelMessagesAfter> coreApiStorageLoadChannelMessagesAfter(
        wire::ops::LoadChannelMessagesAfter::Args a) override {
        return beside(a.messageId, a.limit, true);
    }
    ApiResult<wire::ops::LoadReactions> coreApiStorageLoadReactions(wire::ops::LoadReactions::Args) override {
        return []() -> QCoro::Task<wire::List<wire::StoredReaction>> { co_return {}; }();
    }
    std::vector<wire::StoredChannelMessage> rows;
};

ChannelStoreCore& core() {
    static ChannelStoreCore& installed = testing::FakeCoreApi::install<ChannelStoreCore>();
    return installed;
}

struct PaneFixture {
    AppState app;
    QWidget window;
    ChannelChatPane* pane;
    bench::BenchFrame frame;

    PaneFixture() {
        core();
        window.resize(800, 600);
        pane = new ChannelChatPane(app, QString::fromStdString(kServer), QString::fromStdString(kChannel),
                                   QStringLiteral("general"), 0, &window);
        pane->resize(800, 600);
        window.show();
    }
    bool loaded() const { return pane->historyLoaded() && pane->model().rowCount() > 0; }
    void paintFrame() { frame.paint(*pane); }
};

struct PlainFixture {
    QStringListModel model;
    QListView view;
    bench::BenchFrame frame;
    explicit PlainFixture(bool batched) {
        QStringList texts;
        texts.reserve(kMessages);
        for (int i = 0; i < kMessages; ++i) texts << textOf(i);
        model.setStringList(texts);
        bench::setUpChatSizedView(view, batched);
        view.setModel(&model);
        view.show();
    }
    void paintFrame() { frame.paint(*view.viewport()); }
};

void BM_FirstPaint_pane(benchmark::State& state) {
    for (auto _ : state) {
        MessageTextLayoutCache::instance().clear();
        PaneFixture f;
        testing::waitUntil([&] { return f.loaded(); });
        f.paintFrame();
        state.PauseTiming();
        f.window.hide();
        state.ResumeTiming();
    }
}

void BM_FirstPaint_plain(benchmark::State& state) {
    for (auto _ : state) {
        PlainFixture f(true);
        f.view.scrollToBottom();
        f.paintFrame();
    }
}

// One viewport up per iteration, from the newest message towards the oldest; the pane pages
// older history in as it goes and drops rows beyond its window.
void BM_ScrollPage_pane(benchmark::State& state) {
    MessageTextLayoutCache::instance().clear();
    const std::size_t before = heapInUse();
    PaneFixture f;
    testing::waitUntil([&] { return f.loaded(); });
    HistoryListView* view = f.pane->listView();
    QScrollBar* bar = view->verticalScrollBar();
    int pages = 0;
    for (auto _ : state) {
        bar->setValue(bar->value() - view->viewport()->height());
        // A page under way lands before the next frame, as it would between two wheel turns.
        testing::waitUntil([&] { return !f.pane->model().loadingPage(); }, 5000);
        f.paintFrame();
        ++pages;
    }
    state.counters["pages"] = pages;
    state.counters["rows_held"] = f.pane->model().rowCount();
    state.counters["oldest_shown"] =
        f.pane->model().rowCount() ? f.pane->model().messageAt(0).id.mid(2).toInt() : -1;
    state.counters["heap_MB"] = double(heapInUse() - before) / (1024.0 * 1024.0);
}

// Every older page from the newest message to the very first (1,000 pages of 100), through the
// holder as the pane asks for them: the first and the last 50 pages should take the same time,
// and the rows' remembered heights stay bounded.
void BM_PagesToTheStart_pane(benchmark::State& state) {
    for (auto _ : state) {
        MessageTextLayoutCache::instance().clear();
        PaneFixture f;
        testing::waitUntil([&] { return f.loaded(); });
        HistoryListModel& model = f.pane->model();
        std::vector<qint64> perPage;
        QElapsedTimer clock;
        while (!model.atHistoryStart()) {
            clock.start();
            model.fetchOlder();
            testing::waitUntil([&] { return !model.loadingPage(); }, 5000);
            perPage.push_back(clock.nsecsElapsed());
        }
        auto meanMs = [&](std::size_t from, std::size_t to) {
            qint64 sum = 0;
            for (std::size_t i = from; i < to; ++i) sum += perPage[i];
            return to > from ? double(sum) / double(to - from) / 1e6 : 0.0;
        };
        const std::size_t n = perPage.size();
        state.counters["pages"] = double(n);
        state.counters["first50_ms"] = meanMs(0, std::min<std::size_t>(50, n));
        state.counters["last50_ms"] = meanMs(n > 50 ? n - 50 : 0, n);
        state.counters["oldest_shown"] = model.rowCount() ? model.messageAt(0).id.mid(2).toInt() : -1;
        const auto* rows = static_cast<HistoryRowDelegate*>(f.pane->listView()->itemDelegate());
        state.counters["heights_kept"] = double(rows->bubbles()->rememberedHeights());
    }
}

void BM_ScrollPage_plain(benchmark::State& state) {
    const std::size_t before = heapInUse();
    PlainFixture f(false);
    f.view.scrollToBottom();
    QScrollBar* bar = f.view.verticalScrollBar();
    for (auto _ : state) {
        bar->setValue(bar->value() - f.view.viewport()->height());
        f.paintFrame();
    }
    state.counters["rows_held"] = f.model.rowCount();
    state.counters["heap_MB"] = double(heapInUse() - before) / (1024.0 * 1024.0);
}

BENCHMARK(BM_FirstPaint_plain)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FirstPaint_pane)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ScrollPage_plain)->Unit(benchmark::kMillisecond)->Iterations(2000);
BENCHMARK(BM_ScrollPage_pane)->Unit(benchmark::kMillisecond)->Iterations(2000);
BENCHMARK(BM_PagesToTheStart_pane)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    return tarvex::bench::runWidgetBenchmarks(argc, argv);
}
