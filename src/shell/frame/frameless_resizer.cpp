/*
 * Turns pointer events at the border of a window into a resize cursor and a system resize. A
 * filter on the whole application picks out the moves, hovers and presses that belong to the
 * window and asks `resizeEdgesAt` which edges the pointer is on. The cursor follows that answer,
 * and a left press on an edge hands the drag to the window system.
 */
#include "shell/frame/frameless_resizer.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWindow>
#include "ui/common/shell_rules.h"

namespace tarvex {

FramelessResizer::FramelessResizer(QWidget* window) : QObject(window), _window(window) {
    // Qt delivers pointer events to the child widget under the pointer, so a filter on the window
    // alone would miss them.
    qApp->installEventFilter(this);
}

FramelessResizer::~FramelessResizer() {
    qApp->removeEventFilter(this);
}

Qt::CursorShape FramelessResizer::cursorFor(Qt::Edges edges) {
    const bool left = edges & Qt::LeftEdge, right = edges & Qt::RightEdge;
    const bool top = edges & Qt::TopEdge, bottom = edges & Qt::BottomEdge;
    // Corners go first: top and left together would otherwise match the plain left test.
    if ((left && top) || (right && bottom)) return Qt::SizeFDiagCursor;
    if ((right && top) || (left && bottom)) return Qt::SizeBDiagCursor;
    if (left || right) return Qt::SizeHorCursor;
    if (top || bottom) return Qt::SizeVerCursor;
    return Qt::ArrowCursor;
}

bool FramelessResizer::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    if (!_window ||
        (type != QEvent::MouseMove && type != QEvent::MouseButtonPress && type != QEvent::HoverMove)) {
        return false;
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != _window) return false;
    QPoint global;
    if (type == QEvent::HoverMove)
        global = widget->mapToGlobal(static_cast<QHoverEvent*>(event)->position().toPoint());
    else
        global = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
    const Qt::Edges edges =
        resizeEdgesAt(_window->size(), _window->mapFromGlobal(global), _window->isMaximized());
    if (edges) {
        _window->setCursor(cursorFor(edges));
        _cursorSet = true;
    } else if (_cursorSet) {
        _window->unsetCursor();
        _cursorSet = false;
    }
    if (type == QEvent::MouseButtonPress && edges &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && _window->windowHandle()) {
        _window->windowHandle()->startSystemResize(edges);
        // Eating the press keeps the widget under the band from being clicked as well.
        return true;
    }
    return false;
}

}  // namespace tarvex

#include "moc_frameless_resizer.cpp"
