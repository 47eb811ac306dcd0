/*
 * Keeps a stack of full-size pages over a host widget and moves them in and out. One number per
 * page, its progress from 0 (away) to 1 (in place), drives everything: `routeFrame` turns it into
 * an offset or an opacity, `place` applies that, and `animate` runs it over time. Pushing, popping
 * and settling go through `animate`, while `setProgress` sets the value directly. A popped page
 * leaves the stack at once, though its widget lives on until its exit motion ends.
 */
#include "ui/phone/mobile_route.h"

#include <QPainter>

#include <QEasingCurve>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QVariantAnimation>
#include <QWidget>
#include <cmath>
#include "app/reduce_motion_controller.h"

namespace tarvex {

// Reduced motion is read here, once per route. A route built with 0 ms makes `animate` jump
// straight to the end, and later changes of the setting don't touch it.
MobileRoute tarvexMobileRoute(std::function<QWidget*()> builder, QString name,
                              TarvexRouteTransition transition) {
    const bool reduced = ReduceMotionController::instance().isReduced();
    return MobileRoute{std::move(builder), std::move(name), transition, reduced ? 0 : kMobileRouteMs};
}

// The offset is the part of the way still to go. At p = 0.25 in a 400 wide host a sideways page
// stands 300 px to the right.
RouteFrame routeFrame(TarvexRouteTransition transition, double p, int width, int height) {
    if (transition == TarvexRouteTransition::fade) return {0, 0, p};
    if (transition == TarvexRouteTransition::slideUp) return {0, int(std::lround(height * (1 - p))), 1};
    return {int(std::lround(width * (1 - p))), 0, 1};
}

// Both cubic directions pass 0.875 at half time, since the exit runs from 1 down to 0.
QEasingCurve routeCurve(TarvexRouteTransition transition, bool entering) {
    if (transition == TarvexRouteTransition::fade) return QEasingCurve(QEasingCurve::Linear);
    // Leaving runs the entrance backwards.
    return QEasingCurve(entering ? QEasingCurve::OutCubic : QEasingCurve::InCubic);
}

MobileNavigator::MobileNavigator(QWidget* host) : QObject(host), _host(host) {
    host->installEventFilter(this);
}

QWidget* MobileNavigator::top() const {
    return _pages.isEmpty() ? nullptr : _pages.last().widget.data();
}

QString MobileNavigator::topName() const {
    return _pages.isEmpty() ? QString() : _pages.last().route.name;
}

// The pointer leads into the page list, so use it before the next push or pop.
const MobileRoute* MobileNavigator::routeOf(const QWidget* page) const {
    for (const Page& entry : _pages) {
        if (entry.widget == page) return &entry.route;
    }
    return nullptr;
}

QList<QWidget*> MobileNavigator::pages() const {
    QList<QWidget*> list;
    for (const Page& entry : _pages) list << entry.widget.data();
    return list;
}

MobileNavigator::Page* MobileNavigator::entryOf(const QWidget* page) {
    for (Page& entry : _pages) {
        if (entry.widget == page) return &entry;
    }
    return nullptr;
}

// A page on its way out is no longer in the stack, so it is moved without its progress being
// recorded.
void MobileNavigator::place(QWidget* page, const MobileRoute& route, double p) {
    if (Page* entry = entryOf(page)) entry->progress = p;
    const RouteFrame frame = routeFrame(route.transition, p, _host->width(), _host->height());
    page->setGeometry(_host->rect().translated(frame.dx, frame.dy));
    if (route.transition != TarvexRouteTransition::fade) return;
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(page->graphicsEffect());
    // At full opacity the effect is dropped, so a page at rest paints directly rather than through
    // an offscreen image.
    if (frame.opacity >= 1) {
        if (effect) page->setGraphicsEffect(nullptr);
        return;
    }
    if (!effect) {
        effect = new QGraphicsOpacityEffect(page);
        page->setGraphicsEffect(effect);
    }
    effect->setOpacity(frame.opacity);
}

QVariantAnimation* MobileNavigator::animate(QWidget* page, const MobileRoute& route, double from, double to,
                                            std::function<void()> done) {
    // A motion that starts part of the way takes its part of the route's time.
    const int ms = int(std::lround(route.durationMs * std::abs(to - from)));
    // With no time to take, `done` runs before this call returns and there is no motion to keep.
    if (ms <= 0) {
        place(page, route, to);
        if (done) done();
        return nullptr;
    }
    auto* animation = new QVariantAnimation(page);
    animation->setDuration(ms);
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->setEasingCurve(routeCurve(route.transition, to > from));
    QPointer<QWidget> guard(page);
    connect(animation, &QVariantAnimation::valueChanged, page, [this, guard, route](const QVariant& value) {
        if (guard) place(guard, route, value.toDouble());
    });
    connect(animation, &QVariantAnimation::finished, this, [done = std::move(done)] {
        if (done) done();
    });
    // The start position is set before the first tick, so the page never shows at its resting
    // place first.
    place(page, route, from);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    return animation;
}

QWidget* MobileNavigator::push(const MobileRoute& route, std::function<void()> onPopped) {
    QWidget* page = route.builder();
    page->setParent(_host);
    // Without a backdrop the page fills its own background to hide the pages below. With one, the
    // event filter paints it instead. The choice is made at push time.
    page->setAutoFillBackground(!_backdrop);
    if (_backdrop) page->installEventFilter(this);
    _pages.append(Page{route, page, std::move(onPopped)});
    page->show();
    page->raise();
    QVariantAnimation* motion = animate(page, route, 0, 1, {});
    if (Page* entry = entryOf(page)) entry->motion = motion;
    emit changed();
    return page;
}

void MobileNavigator::pop(bool animated) {
    if (_pages.isEmpty()) return;
    // Taken off before `changed` is emitted, so listeners already see the page below as the top.
    Page entry = _pages.takeLast();
    emit changed();
    QPointer<QWidget> page = entry.widget;
    // `onPopped` runs even if the widget is already gone.
    const auto finish = [page, onPopped = std::move(entry.onPopped)] {
        if (page) page->deleteLater();
        if (onPopped) onPopped();
    };
    if (!page) {
        finish();
        return;
    }
    if (entry.motion) entry.motion->stop();
    // Input no longer reaches a page on its way out.
    page->setAttribute(Qt::WA_TransparentForMouseEvents);
    MobileRoute route = entry.route;
    if (!animated) route.durationMs = 0;
    // Starts from the current progress: a page at 0.4 leaves in 40 % of the route's time.
    animate(page, route, entry.progress, 0, finish);
}

double MobileNavigator::progress(const QWidget* page) const {
    for (const Page& entry : _pages) {
        if (entry.widget == page) return entry.progress;
    }
    return 0;
}

bool MobileNavigator::settled(const QWidget* page) const {
    for (const Page& entry : _pages) {
        if (entry.widget == page)
            return entry.progress >= 1 &&
                   (!entry.motion || entry.motion->state() != QAbstractAnimation::Running);
    }
    return false;
}

// Stops a running motion first, otherwise its next tick would overwrite the value given here.
void MobileNavigator::setProgress(QWidget* page, double p) {
    Page* entry = entryOf(page);
    if (!entry) return;
    if (entry->motion) entry->motion->stop();
    place(page, entry->route, std::clamp(p, 0.0, 1.0));
}

void MobileNavigator::settle(QWidget* page) {
    Page* entry = entryOf(page);
    if (!entry || settled(page)) return;
    if (entry->motion) entry->motion->stop();
    const MobileRoute route = entry->route;
    QVariantAnimation* motion = animate(page, route, entry->progress, 1, {});
    if (Page* again = entryOf(page)) again->motion = motion;
}

// Each pop takes no time, so the `onPopped` callbacks run from the top page down before this
// returns.
void MobileNavigator::popAll() {
    while (!_pages.isEmpty()) pop(false);
}

bool MobileNavigator::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Paint && _backdrop && watched != _host) {
        // Runs before the page paints itself: the backdrop lies under everything the page draws.
        auto* page = static_cast<QWidget*>(watched);
        QPainter painter(page);
        // Shifts the painter to the host's coordinates, so the backdrop stays still while a page
        // slides over it.
        painter.translate(-page->pos());
        _backdrop(painter, QRect(page->pos(), page->size()));
    }
    if (watched == _host && event->type() == QEvent::Resize) {
        // Pages follow the host's size. A running slide gets its offset back on its next tick,
        // worked out from the new size.
        for (const Page& entry : _pages) {
            if (entry.widget) entry.widget->setGeometry(_host->rect());
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace tarvex

#include "moc_mobile_route.cpp"
