/*
 * Turns a mostly vertical mouse drag into progress on the page's route in the phone navigator and
 * decides at release whether the page is popped or settled back. The mouse handlers keep the press
 * point, the last point and the velocity, and feed the drag steps from them. A set _navigator
 * marks a running drag, so updates and the end do nothing when the start was refused. An accepted
 * start opens a user gesture on the navigator, which the end, the cancel or the destructor has to
 * close.
 */
#include "ui/phone/calls/mobile_sheet_drag_to_minimize.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <cmath>

#include "ui/phone/calls/call_page_rules.h"
#include "ui/phone/mobile_route.h"

namespace tarvex {

MobileSheetDragToMinimize::MobileSheetDragToMinimize(QWidget* child, QWidget* parent)
    : QWidget(parent), _child(child) {
    setObjectName(QStringLiteral("mobileDragToMinimize"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(child);
    _clock.start();
}

MobileSheetDragToMinimize::~MobileSheetDragToMinimize() {
    // A wrapper destroyed in mid-drag still has an open gesture to close; after an end or cancel
    // the pointer is already null.
    if (_navigator) _navigator->endUserGesture();
}

MobileNavigator* MobileSheetDragToMinimize::findNavigator(QWidget** page) const {
    // The page is the ancestor the navigator knows; the navigator sits on the widget hosting it.
    for (QWidget* w = const_cast<MobileSheetDragToMinimize*>(this); w && w->parentWidget();
         w = w->parentWidget()) {
        auto* navigator =
            w->parentWidget()->findChild<MobileNavigator*>(QString(), Qt::FindDirectChildrenOnly);
        if (navigator && navigator->routeOf(w)) {
            *page = w;
            return navigator;
        }
    }
    return nullptr;
}

void MobileSheetDragToMinimize::dragStart() {
    QWidget* page = nullptr;
    MobileNavigator* navigator = findNavigator(&page);
    // Not while the page slides in, nor under another page.
    if (!navigator || navigator->top() != page || !navigator->settled(page)) return;
    _navigator = navigator;
    _page = page;
    navigator->beginUserGesture();
}

void MobileSheetDragToMinimize::dragUpdate(double deltaY) {
    if (!_navigator || !_page) return;
    double height = this->height();
    if (height <= 0 && screen()) height = screen()->size().height();
    if (!(height > 0)) return;
    _navigator->setProgress(_page, minimiseDragValue(_navigator->progress(_page), deltaY, height));
}

// Clears the members before the caller acts, so that a pop which destroys this wrapper leaves no
// gesture for the destructor to close a second time.
void MobileSheetDragToMinimize::take(QPointer<MobileNavigator>* navigator, QPointer<QWidget>* page) {
    *navigator = _navigator;
    *page = _page;
    _navigator = nullptr;
    _page = nullptr;
}

void MobileSheetDragToMinimize::dragEnd(double velocityY) {
    QPointer<MobileNavigator> navigator;
    QPointer<QWidget> page;
    take(&navigator, &page);
    if (!navigator) return;
    if (page) {
        if (minimiseDragRelease(velocityY, navigator->progress(page)) == DragRelease::close) {
            if (navigator->top() == page) navigator->pop();
        } else {
            navigator->settle(page);
        }
    }
    navigator->endUserGesture();
}

void MobileSheetDragToMinimize::dragCancel() {
    QPointer<MobileNavigator> navigator;
    QPointer<QWidget> page;
    take(&navigator, &page);
    if (!navigator) return;
    if (page) navigator->settle(page);
    navigator->endUserGesture();
}

void MobileSheetDragToMinimize::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    _pressed = true;
    _tracking = false;
    // Global coordinates, because the page moves under the pointer and local ones would shift with
    // it.
    _pressAt = _lastAt = event->globalPosition();
    _velocity = 0;
    _lastMs = _clock.elapsed();
    event->accept();
}

void MobileSheetDragToMinimize::mouseMoveEvent(QMouseEvent* event) {
    if (!_pressed) return QWidget::mouseMoveEvent(event);
    const QPointF at = event->globalPosition();
    if (!_tracking) {
        const QPointF moved = at - _pressAt;
        // Only a mainly vertical movement past the drag distance becomes a drag.
        if (std::abs(moved.y()) < QApplication::startDragDistance() ||
            std::abs(moved.y()) < std::abs(moved.x()))
            return;
        _tracking = true;
        dragStart();
    }
    const qint64 now = _clock.elapsed();
    // _lastAt is still the press point at the first tracked move, so a press at y 100 first
    // tracked at y 112 gives the full 12 pixels.
    const double dy = at.y() - _lastAt.y();
    // Moves within one millisecond keep the earlier velocity instead of dividing by zero; 8 pixels
    // in 16 ms give 500 px/s.
    if (now > _lastMs) _velocity = dy * 1000.0 / double(now - _lastMs);
    _lastMs = now;
    _lastAt = at;
    dragUpdate(dy);
}

void MobileSheetDragToMinimize::mouseReleaseEvent(QMouseEvent* event) {
    if (!_pressed) return QWidget::mouseReleaseEvent(event);
    _pressed = false;
    if (!_tracking) return;
    _tracking = false;
    // A pointer that rested before letting go flings nothing.
    const double velocity = _clock.elapsed() - _lastMs > 100 ? 0 : _velocity;
    dragEnd(velocity);
}

}  // namespace tarvex

#include "moc_mobile_sheet_drag_to_minimize.cpp"
