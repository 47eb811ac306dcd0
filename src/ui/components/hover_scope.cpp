/*
 * Stores the hover state and emits changed() just on a real change; maybeOf() finds a scope among
 * the direct children of a widget's ancestors, nearest first.
 */
#include "hover_scope.h"

#include <QWidget>

namespace tarvex {

void HoverScope::setHovered(bool hovered) {
    if (hovered == _hovered) return;
    _hovered = hovered;
    emit changed(hovered);
}

HoverScope* HoverScope::maybeOf(const QWidget* widget) {
    for (const QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto* scope = w->findChild<HoverScope*>(QString(), Qt::FindDirectChildrenOnly)) return scope;
    }
    return nullptr;
}

}  // namespace tarvex

#include "moc_hover_scope.cpp"
