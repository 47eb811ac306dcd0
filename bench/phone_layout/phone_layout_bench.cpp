// Switching layouts with a long conversation open: the application's whole window (a real core
// on loopback) with the user's saved messages holding `--messages` messages (default 10,000),
// narrowed from 1280 to 420 pixels (the phone layout takes the window and shows the conversation
// as a page) and widened back (the desktop layout shows it again). Each figure is the time from
// the size change to the first painted frame of the conversation's message list with its
// messages, the median of `--rounds` rounds (default 7), against two baselines measured in the
// same run: opening the same conversation in the desktop layout from home, and a bare window
// holding a plain list of as many lines re-laid out for the same size change.
// Run with QT_QPA_PLATFORM=offscreen or on an X server.

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "free_udp_port.h"
#include "running_shell.h"
#include "shell/shell_binding.h"
#include "ui/chat/panes/history_list_view.h"

namespace {

using namespace tarvex;

int argument(const QStringList& arguments, const QString& name, int fallback) {
    const int at = int(arguments.indexOf(name));
    return at >= 0 && at + 1 < arguments.size() ? arguments[at + 1].toInt() : fallback;
}

// Notes when a widget that `counts` says shows the conversation paints, once armed.
class FirstPaint : public QObject {
  public:
    explicit FirstPaint(std::function<bool(QObject*)> counts) : _counts(std::move(counts)) {
        qApp->installEventFilter(this);
    }
    ~FirstPaint() override { qApp->removeEventFilter(this); }
    // Runs `change` and returns the milliseconds until the first counted paint, -1 without one.
    double after(const std::function<void()>& change, int timeoutMs = 30000) {
        _painted = false;
        _clock.start();
        change();
        testing::waitUntil([&] { return _painted; }, timeoutMs);
        return _painted ? _at : -1;
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!_painted && event->type() == QEvent::Paint && _counts(watched)) {
            _painted = true;
            _at = double(_clock.nsecsElapsed()) / 1e6;
        }
        return false;
    }

  private:
    std::function<bool(QObject*)> _counts;
    QElapsedTimer _clock;
    bool _painted = false;
    double _at = 0;
};

double median(std::vector<double> values) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void resizeShell(testing::RunningShell& shell, int width) {
    shell.window.setMinimumSize(360, 500);
    shell.window.resize(width, 800);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const int messages = argument(app.arguments(), QStringLiteral("--messages"), 10000);
    const int rounds = std::max(1, argument(app.arguments(), QStringLiteral("--rounds"), 7));

    // The bare baseline: a window holding a plain list of as many lines, narrowed and widened.
    std::vector<double> bare;
    {
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        auto* list = new QListView(&window);
        QStringList lines;
        for (int i = 0; i < messages; ++i) lines << QStringLiteral("message number %1 of the history").arg(i);
        QStringListModel model(lines);
        list->setModel(&model);
        column->addWidget(list);
        window.resize(1280, 800);
        window.show();
        testing::waitUntil([&] { return window.isVisible(); });
        FirstPaint paint([list](QObject* o) { return o == list->viewport(); });
        for (int i = 0; i < rounds; ++i) {
            bare.push_back(paint.after([&] { window.resize(420, 800); }));
            bare.push_back(paint.after([&] { window.resize(1280, 800); }));
        }
    }

    QTemporaryDir home;
    const QString ownId =
        testing::prepareLoopbackInstallation(home.path(), testing::freeUdpPort(), QString());
    testing::RunningShell shell(testing::loopbackHost());
    if (!testing::waitUntil([&] { return shell.settled(); }, 60000)) {
        std::fprintf(stderr, "the application did not settle\n");
        return 1;
    }
    QElapsedTimer filling;
    filling.start();
    for (int i = 0; i < messages; ++i)
        testing::awaitTask(api::sendMessage(
            ownId.toStdString(),
            QStringLiteral("note %1 to self, **bold** and a longer tail of words").arg(i).toStdString(),
            "bench-" + std::to_string(i)));
    std::printf("saved %d messages in %.1f s\n", messages, double(filling.elapsed()) / 1000.0);

    // A list of the conversation that has its messages.
    FirstPaint paint([&shell](QObject* o) {
        auto* viewport = qobject_cast<QWidget*>(o);
        auto* list = viewport ? qobject_cast<HistoryListView*>(viewport->parentWidget()) : nullptr;
        return list && list->window() == &shell.window && list->viewport() == viewport && list->model() &&
               list->model()->rowCount() > 0;
    });
    std::vector<double> open, narrow, widen;
    for (int i = 0; i < rounds; ++i) {
        shell.app->binding()->clearToHome();
        testing::waitUntil([] { return false; }, 300);
        open.push_back(paint.after([&] { shell.app->binding()->openDmConversation(ownId); }));
        testing::waitUntil([] { return false; }, 300);
        narrow.push_back(paint.after([&] { resizeShell(shell, 420); }));
        testing::waitUntil([] { return false; }, 300);
        widen.push_back(paint.after([&] { resizeShell(shell, 1280); }));
    }
    const double openMs = median(open), bareMs = median(bare), narrowMs = median(narrow),
                 widenMs = median(widen);
    std::printf("baseline: open in the desktop layout %.1f ms, bare list re-layout %.2f ms\n", openMs,
                bareMs);
    std::printf("1280 -> 420 (phone page)    %.1f ms  x%.2f of opening  x%.1f of the bare re-layout\n",
                narrowMs, narrowMs / openMs, narrowMs / bareMs);
    std::printf("420 -> 1280 (desktop pane)  %.1f ms  x%.2f of opening  x%.1f of the bare re-layout\n",
                widenMs, widenMs / openMs, widenMs / bareMs);
    testing::stopNodeQuietly();
    return narrowMs < 0 || widenMs < 0 || openMs < 0 ? 1 : 0;
}
