#pragma once
// What the widget benchmarks share: the application they run in, the list view set up the way a
// chat window shows its history, and the frame each painted step renders into.

#include <QImage>

class QListView;
class QWidget;

namespace tarvex::bench {

// Runs the registered benchmarks inside a widget application, on the offscreen platform unless
// QT_QPA_PLATFORM names another; returns the program's exit code.
int runWidgetBenchmarks(int argc, char** argv);

// An 800 x 600 list view scrolling by pixel; `batched` lays rows out 200 at a time (the first
// page paints before the rest is measured), else every row up front.
void setUpChatSizedView(QListView& view, bool batched);

// The 800 x 600 image each benchmark step paints a widget into.
struct BenchFrame {
    QImage image{800, 600, QImage::Format_ARGB32_Premultiplied};
    void paint(QWidget& widget);
};

}  // namespace tarvex::bench
