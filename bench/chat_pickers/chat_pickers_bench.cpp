// The emoji picker from its opening to the first painted grid (the whole Unicode catalogue
// behind it), the GIF picker's favourites full (500 GIFs) scrolled page by page (one frame per
// step), and the masonry grid with 1,000 GIFs. Run with QT_QPA_PLATFORM=offscreen.

#include <benchmark/benchmark.h>

#include <QScrollBar>
#include <QTest>

#include "app/providers/app_state.h"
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

// The GIF views' masonry grid holding 1,000 GIFs of mixed shapes (more than one library view
// keeps), scrolled a viewport per frame: the layout walk and the paint of the visible cells.
void BM_GifGrid1000Scroll(benchmark::State& state) {
    QImage picture(170, 170, QImage::Format_ARGB32_Premultiplied);
    picture.fill(QColor(90, 140, 200));
    EmojiGridView grid({.columns = 2, .gap = 4, .inset = 8, .coverImages = true, .masonry = true});
    grid.resize(360, 400);
    grid.show();
    grid.setImageOf([&picture](const GridCell&, QSize) { return picture; });
    QList<GridCell> cells;
    for (int i = 0; i < kLibraryGifs; ++i)
        cells.append(
            GridCell{{QString(), QString()}, {}, QString::number(i), 120 + (i % 7) * 40, 90 + (i % 5) * 60});
    grid.setItems(gridRows(cells, 2, true));
    bench::BenchFrame frame;
    QScrollBar* bar = grid.verticalScrollBar();
    for (auto _ : state) {
        int next = bar->value() + grid.viewport()->height();
        if (next >= bar->maximum()) next = 0;
        bar->setValue(next);
        frame.paint(*grid.viewport());
    }
    state.counters["gifs"] = kLibraryGifs;
    state.counters["rows_painted"] = grid.paintedRows();
}

BENCHMARK(BM_EmojiPickerOpen)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_GifLibraryScroll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GifGrid1000Scroll)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return tarvex::bench::runWidgetBenchmarks(argc, argv);
}
