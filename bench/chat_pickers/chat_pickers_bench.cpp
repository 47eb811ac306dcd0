// The emoji picker from its opening to the first painted grid (the whole Unicode catalogue
// behind it), and the GIF picker's favourites holding 1,000 GIFs scrolled page by page (one
// frame per step). Run with QT_QPA_PLATFORM=offscreen.

#include <benchmark/benchmark.h>

#include <QScrollBar>
#include <QTest>

#include "core/providers/app_state.h"
#include "fake_core_api.h"
#include "ui/chat/pickers/emoji_catalog.h"
#include "ui/chat/pickers/emoji_grid_view.h"
#include "ui/chat/pickers/emoji_picker.h"
#include "ui/chat/pickers/gif_picker.h"
#include "ui/chat/pickers/picker_chip.h"
#include "widget_bench.h"

namespace {

using namespace tarvex;

constexpr int kLibraryGifs = 1000;

AppState& app() {
    static AppState* state = [] {
        testing::FakeCoreApi::install();
        return new AppState;
    }();
    return *state;
}

void BM_EmojiPickerOpen(benchmark::State& state) {
    EmojiCatalog::shared();  // read once per process, as the first opening does
    bench::BenchFrame frame;
    for (auto _ : state) {
        EmojiPickerBody body(app(), std::nullopt, {});
        body.resize(360, 440);
        body.show();
        frame.paint(body);
        state.PauseTiming();
        body.hide();
        state.ResumeTiming();
    }
    state.counters["emoji"] = EmojiCatalog::shared().size();
}

void BM_GifLibraryScroll(benchmark::State& state) {
    // 1,000 favourites, pictures already decoded: the frame time is the grid's own.
    GifLibraryNotifier& library = app().gifLibraryProvider();
    if (library.state().favorites.size() < kLibraryGifs) {
        for (int i = 0; i < kLibraryGifs; ++i) {
            wire::GifItem item;
            item.id = "gif" + std::to_string(i);
            item.width = 200 + (i % 5) * 40;
            item.height = 200;
            item.title = "gif " + std::to_string(i);
            item.smallUrl = "https://127.0.0.1:9/m/" + item.id + ".sm.webp";
            item.stillUrl = "https://127.0.0.1:9/m/" + item.id + ".still.jpg";
            item.fullUrl = "https://127.0.0.1:9/f/" + item.id;
            library.toggleFavorite(item);
        }
    }
    QImage picture(170, 170, QImage::Format_ARGB32_Premultiplied);
    picture.fill(QColor(90, 140, 200));
    GifPickerBody body(app(), std::nullopt, {});
    body.resize(360, 440);
    body.show();
    body.grid()->setImageOf([&picture](const GridCell&, QSize) { return picture; });
    QTest::mouseClick(body.chip(GifPickerBody::Tab::favorites), Qt::LeftButton);
    bench::BenchFrame frame;
    QScrollBar* bar = body.grid()->verticalScrollBar();
    for (auto _ : state) {
        int next = bar->value() + body.grid()->viewport()->height();
        if (next >= bar->maximum()) next = 0;
        bar->setValue(next);
        frame.paint(*body.grid()->viewport());
    }
    state.counters["gifs"] = double(body.grid()->items().size() * 2);
    state.counters["rows_painted"] = body.grid()->paintedRows();
}

BENCHMARK(BM_EmojiPickerOpen)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_GifLibraryScroll)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return tarvex::bench::runWidgetBenchmarks(argc, argv);
}
