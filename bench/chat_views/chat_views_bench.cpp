// 100,000 text messages of mixed markup in a list view painted by the bubble delegate, against a
// plain list view of the same strings: time to the first painted frame and per page of scrolling.
// Run with QT_QPA_PLATFORM=offscreen; compare the *_bubbles and *_plain pairs.

#include <benchmark/benchmark.h>

#include <QListView>
#include <QScrollBar>
#include <QStringListModel>
#include <memory>

#include "ui/chat/message_bubble_delegate.h"
#include "ui/chat/message_text_layout_cache.h"
#include "widget_bench.h"

namespace {

using namespace tarvex;

constexpr int kMessages = 100'000;

// Built once, on the first call, and then shared by both views, so the plain and bubble runs show
// the same strings.
const QStringList& sampleTexts() {
    static const QStringList texts = [] {
        const QString sticker = QStringLiteral("[a:s:%1:512:512]").arg(QString(64, u'b'));
        const QStringList shapes{
            QStringLiteral("hello **there**, how are you?"),
            QStringLiteral("see https://example.org/page and ||a spoiler|| here"),
            QStringLiteral("```cpp\nint main() { return 0; }\n```"),
            QStringLiteral(
                "a longer line with *italic*, ~~struck~~ and `code` words that wraps across the row width "
                "once the view is narrow enough to need it"),
            sticker,
            QStringLiteral("@everyone meeting at 10"),
        };
        QStringList out;
        out.reserve(kMessages);
        // The row number picks the shape in turn and is appended, so no two rows hold equal text:
        // row 8 takes shapes[2], the code block, and ends in " #8".
        for (int i = 0; i < kMessages; ++i)
            out.append(shapes[i % shapes.size()] + QStringLiteral(" #%1").arg(i));
        return out;
    }();
    return texts;
}

// Members are destroyed in reverse order: the delegate goes before the view it was given, and the
// view before the model it reads. A Qt view does not take ownership of its delegate or model, so
// the fixture has to keep both.
struct ListFixture {
    QStringListModel model{sampleTexts()};
    QListView view;
    std::unique_ptr<MessageBubbleDelegate> delegate;
    bench::BenchFrame frame;

    // The first-paint runs lay out in batches; the scroll runs measure every row up front, so the
    // whole history can be scrolled.
    ListFixture(bool bubbles, bool batched) {
        bench::setUpChatSizedView(view, batched);
        if (bubbles) {
            // Every field comes from the row alone, so a row looks the same each time it is asked
            // for. Row 21 is an own message (21 % 3 == 0), edited (21 % 7 == 0), without a header
            // (21 % 4 == 1), from peer 1 and 21 minutes after row 0.
            delegate = std::make_unique<MessageBubbleDelegate>(&view, [](const QModelIndex& index) {
                BubbleContent c;
                c.key = QString::number(index.row());
                c.text = index.data().toString();
                c.isOwn = index.row() % 3 == 0;
                c.timestamp = QDateTime::fromSecsSinceEpoch(1'700'000'000 + index.row() * 60);
                c.edited = index.row() % 7 == 0;
                c.showHeader = index.row() % 4 == 0;
                c.senderId = QStringLiteral("12D3KooWpeer%1").arg(index.row() % 5);
                c.senderName = QStringLiteral("Peer %1").arg(index.row() % 5);
                return c;
            });
            view.setItemDelegate(delegate.get());
        }
        // Set last, so that rows are never measured with the default delegate in a bubble run.
        view.setModel(&model);
    }

    void paintFrame() { frame.paint(*view.viewport()); }
};

// Building the fixture is part of the measured time, since laying out the rows belongs to the cost
// of a first frame; hiding the view is not.
void firstPaint(benchmark::State& state, bool bubbles) {
    for (auto _ : state) {
        // The cache is one instance for the whole process, so layouts left by an earlier iteration
        // or benchmark would shorten this one.
        MessageTextLayoutCache::instance().clear();
        ListFixture f(bubbles, true);
        f.view.show();
        f.paintFrame();
        state.PauseTiming();
        f.view.hide();
        state.ResumeTiming();
    }
}

// The fixture and its first frame are made before the loop, so only moving the bar and painting
// are timed.
void scrollPage(benchmark::State& state, bool bubbles) {
    MessageTextLayoutCache::instance().clear();
    ListFixture f(bubbles, false);
    f.view.show();
    f.paintFrame();
    QScrollBar* bar = f.view.verticalScrollBar();
    for (auto _ : state) {
        int next = bar->value() + f.view.viewport()->height() * 97;  // far pages, so rows are not cached
        // Starts again from the top once the step would reach the end, so each iteration has a
        // page to paint however many are run.
        if (next >= bar->maximum()) next = 0;
        bar->setValue(next);
        f.paintFrame();
    }
    state.counters["rows"] = f.model.rowCount();
    // Read once after the loop: the number of layouts the shared cache holds at the end of the
    // run, not a per-page figure.
    state.counters["cached_layouts"] = MessageTextLayoutCache::instance().size();
}

void BM_FirstPaint_plain(benchmark::State& state) {
    firstPaint(state, false);
}
void BM_FirstPaint_bubbles(benchmark::State& state) {
    firstPaint(state, true);
}
void BM_ScrollPage_plain(benchmark::State& state) {
    scrollPage(state, false);
}
void BM_ScrollPage_bubbles(benchmark::State& state) {
    scrollPage(state, true);
}

// Each iteration sets up a view over all 100,000 rows, so the count is fixed at 3; the scroll runs
// leave it to the library.
BENCHMARK(BM_FirstPaint_plain)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FirstPaint_bubbles)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ScrollPage_plain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollPage_bubbles)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return tarvex::bench::runWidgetBenchmarks(argc, argv);
}
