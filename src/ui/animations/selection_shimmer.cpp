/*
 * Paints a moving gradient over part of a host widget and manages its own subscription to the
 * shared shimmer clock. Showing the widget subscribes it, each phase then moves _band and repaints
 * the affected strip, and hiding or destroying it unsubscribes. When input has gone idle,
 * onPhase() unsubscribes at the end of a sweep, and the next input subscribes again if the widget
 * is visible. _listener is the clock's handle, with 0 meaning none, and guards against a double
 * subscription.
 */
#include "selection_shimmer.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "app/shared_tickers.h"
#include "theme/tarvex_theme.h"

namespace tarvex {

SelectionShimmer::SelectionShimmer(QWidget* host, Placement placement, double cornerRadius, bool vertical)
    : QWidget(host),
      _host(host),
      _placement(std::move(placement)),
      _radius(cornerRadius),
      _vertical(vertical) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(_placement(host->size()));
    host->installEventFilter(this);
    connect(&SharedTickers::instance(), &SharedTickers::inputIdleChanged, this, [this](bool idle) {
        if (!idle && isVisible()) listen();
        // Resting comes at the end of the sweep under way (onPhase).
    });
}

SelectionShimmer::~SelectionShimmer() {
    if (_listener) SharedTickers::instance().shimmer().unlisten(_listener);
}

void SelectionShimmer::setColor(const QColor& color) {
    _color = color;
    update();
}

static bool outOfSight(double band) {
    return band - 0.5 >= 1 || band + 0.5 <= -1;
}

// The band reaches 0.5 to either side of its centre. At band 0 in an item 200 pixels wide it runs
// from 50 to 150, and one more pixel at each end covers antialiased edges, giving 49 to 151.
QRect SelectionShimmer::bandRect(double band) const {
    if (outOfSight(band)) return {};
    const double length = _vertical ? height() : width();
    const double from = std::max(0.0, (band - 0.5 + 1) / 2 * length);
    const double to = std::min(length, (band + 0.5 + 1) / 2 * length);
    const int a = int(std::floor(from)) - 1, b = int(std::ceil(to)) + 1;
    return _vertical ? QRect(0, a, width(), b - a) : QRect(a, 0, b - a, height());
}

void SelectionShimmer::onPhase(double phase) {
    const double next = bandPosition(phase);
    if (next != _band) {
        // The old span and the new one: the rest of the item stays as it was painted.
        const QRect dirty = bandRect(_band) | bandRect(next);
        _band = next;
        if (!dirty.isEmpty()) update(dirty);
    }
    // The band is out of sight at both ends of its run; the test for a positive position picks the
    // far end. Without it an idle phase of 0 (band -1.5) would stop the sweep before it began.
    if (outOfSight(_band) && _band > 0 && SharedTickers::instance().inputIdle()) unlisten();
}

void SelectionShimmer::listen() {
    if (_listener) return;
    auto& shimmer = SharedTickers::instance().shimmer();
    _listener = shimmer.listen(this, [this](double phase) { onPhase(phase); });
    // Catches up with the clock at once. It comes after _listener is set, so that onPhase() can
    // drop the subscription if the sweep is already over and input is idle.
    onPhase(shimmer.value());
}

void SelectionShimmer::unlisten() {
    if (_listener) SharedTickers::instance().shimmer().unlisten(_listener);
    _listener = 0;
}

void SelectionShimmer::paintEvent(QPaintEvent*) {
    // Past +1.5 the whole band is beyond the far edge.
    if (outOfSight(_band)) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    QPainterPath clip;
    clip.addRoundedRect(box, _radius, _radius);
    p.setClipPath(clip);
    const QColor color = _color.value_or(withAlpha(TarvexTheme::of(this).accent, 0.12));
    QColor clear = color;
    clear.setAlphaF(0);
    // Alignment coordinate a lies at (a + 1) / 2 of the length.
    const double length = _vertical ? box.height() : box.width();
    const double from = (_band - 0.5 + 1) / 2 * length;
    const double to = (_band + 0.5 + 1) / 2 * length;
    QLinearGradient gradient = _vertical ? QLinearGradient(box.width() / 2, from, box.width() / 2, to)
                                         : QLinearGradient(from, box.height() / 2, to, box.height() / 2);
    gradient.setColorAt(0, clear);
    gradient.setColorAt(0.5, color);
    gradient.setColorAt(1, clear);
    // Beyond its end stops the gradient continues the clear colour, so filling the whole box tints
    // the band alone.
    p.fillRect(box, gradient);
}

void SelectionShimmer::showEvent(QShowEvent*) {
    listen();
}

void SelectionShimmer::hideEvent(QHideEvent*) {
    unlisten();
}

bool SelectionShimmer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _host && event->type() == QEvent::Resize) setGeometry(_placement(_host->size()));
    return QWidget::eventFilter(watched, event);
}

}  // namespace tarvex

#include "moc_selection_shimmer.cpp"
