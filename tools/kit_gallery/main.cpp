// The kit gallery: every control in the chosen theme. With --screenshot PREFIX it writes
// PREFIX-controls.png, PREFIX-popups.png and PREFIX-dialog.png and quits.

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>

#include "app/reduce_motion_controller.h"
#include "gallery_window.h"
#include "theme/tarvex_theme_data.h"

// Options are parsed and the theme applied before the one window is built and shown. Without a
// prefix the event loop runs for interactive use; with one, timers save the current state, then
// move to the next.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"theme", "light or dark", "mode", "dark"});
    parser.addOption({"hue", "accent hue in degrees", "degrees"});
    parser.addOption({"screenshot", "write screenshots with this path prefix and quit", "prefix"});
    parser.process(app);

    // Stays empty without --hue, which keeps "no hue given" distinct from hue 0.
    std::optional<double> hue;
    if (parser.isSet("hue")) hue = parser.value("hue").toDouble();
    // Only the exact text "light" selects light; "Light" gives dark.
    const bool light = parser.value("theme") == "light";
    const tarvex::TarvexThemeData data =
        light ? tarvex::TarvexThemeData::light(hue) : tarvex::TarvexThemeData::dark(hue);
    data.applyTo(app);

    const QString prefix = parser.value("screenshot");
    // Screenshots show settled states, not frames in the middle of a transition.
    if (!prefix.isEmpty()) tarvex::ReduceMotionController::instance().setMode(tarvex::ReduceMotionMode::on);

    tarvex::GalleryWindow window;
    window.resize(1100, 780);
    window.show();
    if (prefix.isEmpty()) return app.exec();

    // All three delays start together, so popups get about 700 ms before their grab and the dialog
    // about 500 ms.
    QTimer::singleShot(300, &window, [&] {
        window.grab().save(prefix + "-controls.png");
        window.openPopups();
    });
    QTimer::singleShot(1000, &window, [&] {
        window.grab().save(prefix + "-popups.png");
        window.closePopups();
        window.openDialog();
    });
    QTimer::singleShot(1500, &window, [&] {
        window.grab().save(prefix + "-dialog.png");
        app.quit();
    });
    // The timers fire only inside this loop, and the locals they capture by reference outlive it.
    return app.exec();
}
