#include "ui/phone/mobile_route.h"

#include <QEasingCurve>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QVariantAnimation>
#include <QWidget>
#include "app/reduce_motion_controller.h"

namespace tarvex {

MobileRoute tarvexMobileRoute(std::function<QWidget*()> builder, QString name,
                              TarvexRouteTransition transition) {
    const bool reduced = ReduceMotionController::instance().isReduced();
    return MobileRoute{std::move(builder), std::move(name), transition, reduced ? 0 : kMobileRouteMs};
}

RouteFrame routeFrame(TarvexRouteTransition transition, double p, int width, int height) {
    if (transition == TarvexRouteTransition::fade) return {0, 0, p};
    const double eased = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(p);
    if (transition == TarvexRouteTransition::slideUp) return {0, int(height * (1 - eased)), 1};
    return {int(width * (1 - eased)), 0, 1};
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

void MobileNavigator::place(QWidget* page, const MobileRoute& route, double p) {
    const RouteFrame frame = routeFrame(route.transition, p, _host->width(), _host->height());
    page->setGeometry(_host->rect().translated(frame.dx, frame.dy));
    if (route.transition != TarvexRouteTransition::fade) return;
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(page->graphicsEffect());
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

void MobileNavigator::animate(QWidget* page, const MobileRoute& route, bool entering,
                              std::function<void()> done) {
    if (route.durationMs <= 0) {
        place(page, route, entering ? 1 : 0);
        if (done) done();
        return;
    }
    auto* animation = new QVariantAnimation(page);
    animation->setDuration(route.durationMs);
    animation->setStartValue(entering ? 0.0 : 1.0);
    animation->setEndValue(entering ? 1.0 : 0.0);
    QPointer<QWidget> guard(page);
    connect(animation, &QVariantAnimation::valueChanged, page, [this, guard, route](const QVariant& value) {
        if (guard) place(guard, route, value.toDouble());
    });
    connect(animation, &QVariantAnimation::finished, this, [done = std::move(done)] {
        if (done) done();
    });
    place(page, route, entering ? 0 : 1);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

QWidget* MobileNavigator::push(const MobileRoute& route, std::function<void()> onPopped) {
    QWidget* page = route.builder();
    page->setParent(_host);
    page->setAutoFillBackground(true);
    _pages.append(Page{route, page, std::move(onPopped)});
    page->show();
    page->raise();
    animate(page, route, true, {});
    emit changed();
    return page;
}

void MobileNavigator::pop(bool animated) {
    if (_pages.isEmpty()) return;
    Page entry = _pages.takeLast();
    emit changed();
    QPointer<QWidget> page = entry.widget;
    const auto finish = [page, onPopped = std::move(entry.onPopped)] {
        if (page) page->deleteLater();
        if (onPopped) onPopped();
    };
    if (!page) {
        finish();
        return;
    }
    // Input no longer reaches a page on its way out.
    page->setAttribute(Qt::WA_TransparentForMouseEvents);
    MobileRoute route = entry.route;
    if (!animated) route.durationMs = 0;
    animate(page, route, false, finish);
}

void MobileNavigator::popAll() {
    while (!_pages.isEmpty()) pop(false);
}

bool MobileNavigator::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _host && event->type() == QEvent::Resize) {
        for (const Page& entry : _pages) {
            if (entry.widget) entry.widget->setGeometry(_host->rect());
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace tarvex

#include "moc_mobile_route.cpp"
