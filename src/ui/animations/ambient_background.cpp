/*
 * Paints two drifting radial glows on a child widget that covers its host. The shared ambient
 * ticker drives it: each phase becomes a pair of centres, and a changed pair asks for a repaint.
 * It listens only while visible and without a custom background, which `syncListening` settles
 * after each change of either. A widget mask cuts out the opaque video surfaces and is worked out
 * again when the surfaces change, the host resizes or the glow moves.
 */
#include "ambient_background.h"

#include <QEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QTimer>
#include <cmath>
#include <numbers>

#include "app/shared_tickers.h"
#include "binding/video/rtc_video_view.h"
#include "theme/tarvex_theme.h"

namespace tarvex {

namespace {

// Full strength out to 35 per cent of the radius, then a fade to the same colour at alpha 0.
// `color` is a copy, and any alpha it came with is replaced by `intensity`.
void paintGlow(QPainter& p, const QPointF& centre, double radius, QColor color, double intensity) {
    color.setAlphaF(intensity);
    QColor clear = color;
    clear.setAlphaF(0);
    QRadialGradient gradient(centre, radius);
    gradient.setColorAt(0, color);
    gradient.setColorAt(0.35, color);
    gradient.setColorAt(1, clear);
    p.setPen(Qt::NoPen);
    p.setBrush(gradient);
    p.drawEllipse(centre, radius, radius);
}

}  // namespace

AmbientBackground::AmbientBackground(QWidget* host, std::optional<QColor> first, QColor second,
                                     double intensity)
    : QWidget(host),
      _host(host),
      _first(first),
      _second(second),
      _intensity(intensity),
      _centres(centresAt(0)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(host->rect());
    host->installEventFilter(this);
    raise();
    // A single shot of zero length gathers a burst of surface changes into one pass, run once
    // control is back in the event loop.
    _holes.setSingleShot(true);
    connect(&_holes, &QTimer::timeout, this, &AmbientBackground::leaveOutVideo);
    connect(&media::VideoSurfaces::instance(), &media::VideoSurfaces::changed, this, [this] {
        if (!_holes.isActive()) _holes.start(0);
    });
}

AmbientBackground::~AmbientBackground() {
    // The callback captures `this`, so it must not outlive the widget.
    if (_listener) SharedTickers::instance().ambient().unlisten(_listener);
}

// Works in fractions of the area: at phase 0 the centres are (0.5, 0.5) and about (0.34, 0.5); at
// 0.25 the first is at (0.75, 0.5). The sines use whole multiples of the turn, so phase 1 meets
// phase 0 without a jump.
AmbientBackground::Centres AmbientBackground::centresAt(double phase) {
    const double t = 2 * std::numbers::pi * phase;
    const double pi = std::numbers::pi;
    return {QPointF(0.5 + 0.25 * std::sin(t), 0.5 + 0.15 * std::sin(2 * t)),
            QPointF(0.5 - 0.2 * std::sin(t + 0.7 * pi), 0.5 - 0.2 * std::sin(2 * t + pi))};
}

void AmbientBackground::setCustomBackground(bool on) {
    if (on == _customBackground) return;
    _customBackground = on;
    syncListening();
    update();
}

// `_listener` is 0 when not listening, so repeated calls neither subscribe twice nor unlisten
// twice.
void AmbientBackground::syncListening() {
    const bool want = isVisible() && !_customBackground;
    auto& ambient = SharedTickers::instance().ambient();
    if (want && !_listener) {
        _listener = ambient.listen(this, [this](double phase) { onPhase(phase); });
        // Catches up with the phase that went on while this widget was not listening, rather than
        // waiting for the next step.
        onPhase(ambient.value());
    } else if (!want && _listener) {
        ambient.unlisten(_listener);
        _listener = 0;
    }
}

void AmbientBackground::onPhase(double phase) {
    const Centres next = centresAt(phase);
    if (next == _centres) return;
    _centres = next;
    // A picture whose view moved with a panel tells nobody: the drift's step looks again.
    if (!mask().isEmpty()) leaveOutVideo();
    update();
}

// The glow lies over everything but the video pictures: a frame then repaints its own rectangle
// alone, not the glow over it (which, at a few per cent, would not be seen on moving pictures).
void AmbientBackground::leaveOutVideo() {
    QRegion region(rect());
    for (QWidget* surface : _host->findChildren<QWidget*>(QStringLiteral("videoSurface"))) {
        // A surface that does not paint itself opaquely keeps the glow over it.
        if (!surface->isVisible() || !surface->testAttribute(Qt::WA_OpaquePaintEvent)) continue;
        // Host coordinates serve as mask coordinates because the overlay always takes the host's
        // own rectangle.
        region -= QRect(surface->mapTo(_host, QPoint()), surface->size());
    }
    // An empty mask means no mask to Qt, so it cannot express "everything cut out"; that case is
    // handled like the one without pictures.
    if (region == QRegion(rect()) || region.isEmpty()) {
        if (!mask().isEmpty()) clearMask();
        return;
    }
    if (region != mask()) setMask(region);
}

void AmbientBackground::paintEvent(QPaintEvent*) {
    if (_customBackground) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = width(), h = height();
    // Looked up at each paint, so a change of accent shows at the next repaint.
    const QColor first = _first.value_or(TarvexTheme::of(this).accent);
    // Both radii follow the width only.
    paintGlow(p, QPointF(_centres.first.x() * w, _centres.first.y() * h), 0.55 * w, first, _intensity);
    paintGlow(p, QPointF(_centres.second.x() * w, _centres.second.y() * h), 0.5 * w, _second, _intensity);
}

void AmbientBackground::showEvent(QShowEvent*) {
    syncListening();
}
void AmbientBackground::hideEvent(QHideEvent*) {
    syncListening();
}

bool AmbientBackground::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _host) {
        if (event->type() == QEvent::Resize) {
            setGeometry(_host->rect());
            // The old mask fits the old size. The timer puts the new one off until the host has
            // handled its resize.
            if (!mask().isEmpty()) _holes.start(0);
        }
        // Children the host gains later must stay below the glow.
        if (event->type() == QEvent::ChildAdded) QTimer::singleShot(0, this, [this] { raise(); });
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace tarvex

#include "moc_ambient_background.cpp"
