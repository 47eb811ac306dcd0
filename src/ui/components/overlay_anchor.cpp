/*
 * Walks up from a widget to the marked ancestor or window that hosts its popups, and converts
 * points between that host, the screen and the widget itself.
 */
#include "overlay_anchor.h"

#include <QWidget>

namespace tarvex {

namespace {
constexpr const char* kOverlayProperty = "tarvexOverlay";
}

void markAsOverlay(QWidget* widget) {
    widget->setProperty(kOverlayProperty, true);
}

QWidget* overlayOf(const QWidget* widget) {
    if (!widget) return nullptr;
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (w->property(kOverlayProperty).toBool()) return const_cast<QWidget*>(w);
        // The mark is tested first; the window ends the walk, so a mark on a parent beyond it,
        // such as a dialog's owner, is not reached.
        if (w->isWindow()) return const_cast<QWidget*>(w);
    }
    return nullptr;
}

QPoint overlayPositionOf(const QWidget* context, const QPoint& globalPosition) {
    const QWidget* overlay = overlayOf(context);
    // A hidden overlay counts as none, and the point comes back unconverted.
    if (!overlay || !overlay->isVisible()) return globalPosition;
    return overlay->mapFromGlobal(globalPosition);
}

QPoint globalFromOverlay(const QWidget* context, const QPoint& overlayPosition) {
    const QWidget* overlay = overlayOf(context);
    if (!overlay || !overlay->isVisible()) return overlayPosition;
    return overlay->mapToGlobal(overlayPosition);
}

QPoint overlayAnchorOf(const QWidget* context, const QPoint& localOffset) {
    if (!context || !context->isVisible()) return QPoint();
    const QWidget* overlay = overlayOf(context);
    if (!overlay || overlay == context) return localOffset;
    return context->mapTo(overlay, localOffset);
}

}  // namespace tarvex
