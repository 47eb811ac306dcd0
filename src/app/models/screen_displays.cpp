#include "app/models/screen_displays.h"

#include <QGuiApplication>
#include <QScreen>

#include "app/models/largest_display_resolution.h"

namespace tarvex {

QList<QSizeF> physicalDisplaySizes() {
    QList<QSizeF> sizes;
    // Code without a view of its own may run under a plain QCoreApplication (tests, tools).
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return sizes;
    for (const QScreen* screen : QGuiApplication::screens()) {
        sizes.append(QSizeF(screen->geometry().size()) * screen->devicePixelRatio());
    }
    return sizes;
}

QSize largestDisplayResolution() {
    return largestDisplayResolution(physicalDisplaySizes());
}

}  // namespace tarvex
