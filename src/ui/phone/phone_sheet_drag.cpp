/*
 * Turns mouse movement over a sheet's card into drags that pull the card down, and slides the card
 * to where it ends. The tracker filters the whole application's events and goes from press to
 * tracking to release, keeping its state between them; its owner hears of a drag through the
 * callbacks. enableDragDownToClose fills in two of these: a step goes to the content's scroll bar
 * and the card's offset, and the release ends in slideSheetCard, either down and dismissed or back
 * to 0.
 */
#include "ui/phone/phone_sheet_drag.h"

#include <QAbstractSlider>
#include <QApplication>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

#include "app/reduce_motion_controller.h"
#include "ui/animations/kit_curves.h"
#include "ui/phone/calls/call_page_rules.h"
#include "ui/phone/phone_rules.h"
#include "ui/phone/phone_sheet.h"

namespace tarvex {

namespace {

// A finger that rested this long before letting go was not flinging.
constexpr qint64 kSheetRestMs = 80;

}  // namespace

SheetDragTracker::SheetDragTracker(QWidget* area) : QObject(area), _area(area) {
    qApp->installEventFilter(this);
    _clock.start();
}

// Takes the press away from the control once a drag begins. The application filter also sees the
// release sent here, and _cancelling lets it through; otherwise it would be taken for the end of
// the drag and would not reach the control.
void SheetDragTracker::cancelPress() {
    if (!_pressed) return;
    // A release far outside the control: it lets go of its press without acting.
    const QPointF away(-1e5, -1e5);
    QMouseEvent release(QEvent::MouseButtonRelease, away, _pressed->mapToGlobal(away), Qt::LeftButton,
                        Qt::NoButton, {});
    _cancelling = true;
    QCoreApplication::sendEvent(_pressed, &release);
    _cancelling = false;
}

bool SheetDragTracker::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || !_area || _cancelling) return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    const QPointF at = mouse->globalPosition();
    if (type == QEvent::MouseButtonPress) {
        if (mouse->button() != Qt::LeftButton) return false;
        // A press a child ignores goes on to its parents (the same press, of the same time): it
        // stays the child's.
        const QWidget* first = _pressed ? _pressed.data() : _area.data();
        if (mouse->timestamp() == _pressStamp && widget != first && widget->isAncestorOf(first)) return false;
        _pressStamp = mouse->timestamp();
        // A scroll bar keeps its own drag.
        const bool inside =
            (widget == _area || _area->isAncestorOf(widget)) && !qobject_cast<QAbstractSlider*>(widget);
        _down = inside;
        _tracking = false;
        _pressed = inside ? widget : nullptr;
        _pressAt = _lastAt = at;
        _velocity = 0;
        _lastMs = _clock.elapsed();
        return false;
    }
    if (!_down) return false;
    if (type == QEvent::MouseMove) {
        double dy = at.y() - _lastAt.y();
        if (!_tracking) {
            const QPointF moved = at - _pressAt;
            // A tie counts as vertical, so 12 px down and 12 px across can start a drag. A move
            // that fails the test changes no state, and the next one is again measured from the
            // press.
            if (std::abs(moved.y()) < QApplication::startDragDistance() ||
                std::abs(moved.y()) < std::abs(moved.x()))
                return false;
            _tracking = true;
            cancelPress();
            if (onStart) onStart(_pressed);
            // The first step covers the whole way from the press, and _lastMs is still the time of
            // the press: 12 px after 40 ms give 300 px per second.
            dy = moved.y();
        }
        const qint64 now = _clock.elapsed();
        // A second move within the same millisecond keeps the earlier speed, as the time between
        // them would be a division by zero.
        if (now > _lastMs) _velocity = dy * 1000.0 / double(now - _lastMs);
        _lastMs = now;
        _lastAt = at;
        if (onMove) onMove(_pressed, dy);
        return true;
    }
    if (mouse->button() != Qt::LeftButton) return false;
    _down = false;
    if (!_tracking) return false;
    _tracking = false;
    const double velocity = _clock.elapsed() - _lastMs > kSheetRestMs ? 0 : _velocity;
    if (onRelease) onRelease(velocity);
    return true;
}

void slideSheetCard(PhoneSheet* sheet, int offset, std::function<void()> done) {
    const int height = std::max(1, sheet->card()->height());
    const int from = sheet->cardOffset();
    // A card 400 px high going from 100 to 0 has a share of 0.25, so 63 of the 250 ms before
    // reduced motion is applied. The height is at least 1 so that an empty card does not divide by
    // zero.
    const double share = std::min(1.0, std::abs(offset - from) / double(height));
    const int duration = ReduceMotionController::duration(int(std::lround(kSheetSlideMs * share)));
    // A slide stopped short of its end does not emit finished, so the done of the slide replaced
    // here does not run.
    if (auto* running = sheet->findChild<QVariantAnimation*>(QStringLiteral("sheetSlide"))) {
        running->stop();
        running->deleteLater();
    }
    if (duration <= 0) {
        sheet->setCardOffset(offset);
        if (done) done();
        return;
    }
    auto* slide = new QVariantAnimation(sheet);
    slide->setObjectName(QStringLiteral("sheetSlide"));
    slide->setDuration(duration);
    slide->setEasingCurve(KitCurves::easeOutCubic());
    slide->setStartValue(from);
    slide->setEndValue(offset);
    QObject::connect(slide, &QVariantAnimation::valueChanged, sheet,
                     [sheet](const QVariant& value) { sheet->setCardOffset(value.toInt()); });
    QObject::connect(slide, &QVariantAnimation::finished, sheet, [done = std::move(done)] {
        if (done) done();
    });
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

SheetDragTracker* enableDragDownToClose(PhoneSheet* sheet, QScrollArea* content) {
    auto* tracker = new SheetDragTracker(sheet->card());
    QPointer<PhoneSheet> guard(sheet);
    QPointer<QScrollArea> scroll(content);
    // The sheet's height does not change: what the drag takes from the content's scroll or gives
    // back to it is the card's pull below its place.
    // A drag of the handle, above the content, only moves the card.
    tracker->onMove = [guard, scroll](QWidget* pressed, double dy) {
        if (!guard || !scroll) return;
        QScrollBar* bar = scroll->verticalScrollBar();
        const bool onContent = pressed && scroll->isAncestorOf(pressed);
        const int height = guard->card()->height();
        const SheetGesture next =
            sheetDragStep({height, onContent ? bar->value() : 0, guard->cardOffset()}, int(std::lround(dy)),
                          height, height, onContent ? bar->maximum() : 0);
        if (onContent) bar->setValue(next.scroll);
        guard->setCardOffset(next.pull);
    };
    tracker->onRelease = [guard](double velocity) {
        if (!guard) return;
        const int height = std::max(1, guard->card()->height());
        const double shown = 1.0 - double(guard->cardOffset()) / height;
        // The card has to be below its place to close: a quick drag that only scrolled the content
        // ends at offset 0 and leaves the sheet open. With 100 of 400 px pulled, shown is 0.75.
        if (guard->cardOffset() > 0 && minimiseDragRelease(velocity, shown) == DragRelease::close) {
            slideSheetCard(guard, height, [guard] {
                if (guard) guard->dismiss();
            });
            return;
        }
        slideSheetCard(guard, 0);
    };
    return tracker;
}

}  // namespace tarvex
