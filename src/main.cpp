// Start-up: opens the core library, initialises it and shows the main window.

#include <QApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <cstdio>

#include "bridge/core_bridge.h"

namespace {

QCoro::Task<void> start(QWidget* window) {
    try {
        auto initialising = tarvex::CoreBridge::instance().init();
        co_await initialising;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[TARVEX] Could not start the core: %s\n", e.what());
        QCoreApplication::exit(1);
        co_return;
    }
    window->show();
    window->activateWindow();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Tarvex");

    QWidget window;
    window.setWindowFlag(Qt::FramelessWindowHint);
    window.setMinimumSize(800, 500);
    window.resize(1280, 800);
    window.setStyleSheet("background-color: #0D0F14;");
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        window.move(screen->availableGeometry().center() - window.rect().center());
    }

    QTimer::singleShot(0, &window, [&window] { start(&window); });
    return app.exec();
}
