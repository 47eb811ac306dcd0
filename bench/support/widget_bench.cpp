/*
 * Runs Google Benchmark inside one QApplication and supplies the fixed view setup and off-screen
 * painting its steps use.
 */
#include "widget_bench.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListView>
#include <QPainter>
#include <cstdlib>

namespace tarvex::bench {

int runWidgetBenchmarks(int argc, char** argv) {
    // Must precede QApplication, which picks its platform while being constructed; the 0 keeps a
    // value already set.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

void setUpChatSizedView(QListView& view, bool batched) {
    view.resize(800, 600);
    view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view.setLayoutMode(batched ? QListView::Batched : QListView::SinglePass);
    // Has effect only in Batched mode; SinglePass ignores it.
    view.setBatchSize(200);
}

void BenchFrame::paint(QWidget& widget) {
    QPainter painter(&image);
    widget.render(&painter);
}

}  // namespace tarvex::bench
