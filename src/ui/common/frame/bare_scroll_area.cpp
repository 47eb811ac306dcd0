/*
 * Builds the scroll area, its content widget and the empty box layout in one go, and returns all
 * three so that the caller can add entries directly.
 */
#include "ui/common/frame/bare_scroll_area.h"

#include <QScrollArea>

namespace tarvex {

BareScroll bareScrollArea(QWidget* parent, QBoxLayout::Direction direction, bool scrollsBothWays) {
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    if (!scrollsBothWays) scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget();
    auto* layout = new QBoxLayout(direction, content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The area takes ownership of the content here, and the layout is already in place, as
    // `QScrollArea` expects.
    scroll->setWidget(content);
    // After `setWidget`, which turns the fill on: the panel's own background shows through.
    content->setAutoFillBackground(false);
    return {scroll, content, layout};
}

}  // namespace tarvex
