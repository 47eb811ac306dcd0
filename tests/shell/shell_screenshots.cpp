// Writes pictures of both desktop layouts, filled with sample state: shell_screenshots <folder>.

#include <QApplication>
#include <QDir>
#include <cstdlib>

#include "sample_shell_state.h"
#include "shell/tarvex_shell.h"
#include "shell/window_title_bar.h"
#include "theme/tarvex_theme_data.h"
#include <QVBoxLayout>

using namespace tarvex;

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? argv[1] : QStringLiteral(".");
    QDir().mkpath(folder);
    TarvexThemeData::dark().applyTo(app);
    for (const auto& [mode, name] : {std::pair{LayoutMode::classic, "classic"}, std::pair{LayoutMode::dock, "dock"}}) {
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto* bar = new WindowTitleBar(&window);
        bar->zoomIndicator()->setScale(1.25);
        column->addWidget(bar);
        auto* shell = new TarvexShell(&window);
        shell->setState(testing::sampleShellState(mode));
        column->addWidget(shell, 1);
        window.resize(1280, 800);
        window.show();
        for (int i = 0; i < 10; ++i) QApplication::processEvents();
        window.grab().save(folder + "/" + name + ".png");
    }
    return 0;
}
