/*
 * Small building blocks shared by the phone pages: layout clearing, a scroll area, themed labels,
 * a count pill, an animated header line and the tappable row. The header line listens to a shared
 * ticker only between its show and hide events, so it causes no repaints while hidden. The row
 * tells a tap from a long press with a timer started at the press, and reports both through
 * callbacks that may be left unset.
 */
#include "ui/phone/phone_parts.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <QScrollArea>
#include "app/shared_tickers.h"
#include "ui/common/shell_rules.h"
#include "ui/phone/phone_rules.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"

namespace tarvex {

// Empties the layout but keeps the layout itself for refilling. Widgets are destroyed later, from
// the event loop, so a widget whose own handler started the rebuild can still return from it.
void clearPhoneLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Out of the tree at once, so that a search of the parent no longer finds it.
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        // A nested layout is its own item, so it is emptied first and then destroyed by the delete
        // below.
        if (QLayout* inner = item->layout()) clearPhoneLayout(inner);
        delete item;
    }
}

QScrollArea* phoneScrollArea(QWidget* parent, QWidget** body) {
    auto* scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    *body = new QWidget(scroll);
    scroll->setWidget(*body);
    return scroll;
}

QLabel* phoneLabel(const QString& text, const TextStyle& style, const ThemeInk& ink, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(style.font());
    setThemeInk(label, ink);
    return label;
}

CountPill::CountPill(int radius, QWidget* parent) : QLabel(parent), _radius(radius) {
    setAlignment(Qt::AlignCenter);
    setFont(TarvexTypography::caption().withSize(10).withWeight(600).font());
    hide();
}

// Zero and negative counts hide the pill. The size hint depends on the text, so the layout has to
// be told to ask again.
void CountPill::setCount(int count) {
    setText(count > 0 ? countBadgeText(count) : QString());
    setVisible(count > 0);
    updateGeometry();
}

QSize CountPill::sizeHint() const {
    const int height = 2 * _radius;
    // Never narrower than high, so short numbers sit in a circle: with radius 8, text 6 wide gives
    // 16 by 16 and text 14 wide gives 24 by 16.
    return {std::max(height, fontMetrics().horizontalAdvance(text()) + 10), height};
}

void CountPill::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(TarvexTheme::of(this).danger);
    const double radius = std::min<double>(_radius, height() / 2.0);
    p.drawRoundedRect(QRectF(rect()), radius, radius);
    p.setPen(Qt::white);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, text());
}

HeaderGlintLine::HeaderGlintLine(QWidget* parent)
    : QWidget(parent), _centre(headerGlintCentre(SharedTickers::instance().ambient().value())) {
    setObjectName(QStringLiteral("headerGlint"));
    // Room for the glow around the one-pixel line.
    setFixedHeight(7);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void HeaderGlintLine::showEvent(QShowEvent*) {
    // A second show event without a hide between them must not register a second listener, as only
    // one id is kept for unlisten.
    if (_listener >= 0) return;
    _listener = SharedTickers::instance().ambient().listen(this, [this](double ambient) {
        _centre = headerGlintCentre(ambient);
        update();
    });
}

void HeaderGlintLine::hideEvent(QHideEvent*) {
    if (_listener < 0) return;
    SharedTickers::instance().ambient().unlisten(_listener);
    _listener = -1;
}

void HeaderGlintLine::paintEvent(QPaintEvent*) {
    const TarvexTheme& theme = TarvexTheme::of(this);
    QPainter p(this);
    // Gradient stops must lie between 0 and 1. With the centre at 0.05 the stops fall at 0, 0.05
    // and 0.20.
    const auto stop = [](double at) { return std::clamp(at, 0.0, 1.0); };
    QColor glint = theme.accent;
    glint.setAlphaF(0.5);
    QLinearGradient line(0, 0, width(), 0);
    line.setColorAt(stop(_centre - 0.15), theme.border);
    line.setColorAt(stop(_centre), glint);
    line.setColorAt(stop(_centre + 0.15), theme.border);
    const int y = height() / 2;
    // The glow: the accent at 15 % around the glint, fading over 3 pixels.
    QColor glow = theme.accent;
    glow.setAlphaF(0.15);
    // At a width of 360 the radius is 54, and below 80 it stays at 12; the fill underneath shows
    // only the 7 rows around the line.
    QRadialGradient halo(QPointF(stop(_centre) * width(), y), std::max(12.0, width() * 0.15));
    halo.setColorAt(0, glow);
    glow.setAlphaF(0);
    halo.setColorAt(1, glow);
    p.fillRect(QRect(0, y - 3, width(), 7), halo);
    p.fillRect(QRect(0, y, width(), 1), line);
}

PhoneRow::PhoneRow(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    _hold.setSingleShot(true);
    _hold.setInterval(500);
    connect(&_hold, &QTimer::timeout, this, [this] {
        _held = true;
        if (onLongPress) onLongPress();
    });
}

void PhoneRow::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    _pressed = true;
    _held = false;
    _hold.start();
    update();
}

void PhoneRow::mouseReleaseEvent(QMouseEvent* event) {
    _hold.stop();
    // A release after 200 ms inside the row is a tap. After 600 ms the timer has already set _held
    // at 500, so no tap follows, even when no long-press handler is set.
    const bool tap = _pressed && !_held && rect().contains(event->position().toPoint());
    _pressed = false;
    update();
    // The handler runs last, once the row's state is reset, and no member is touched after it.
    if (tap && onTap) onTap();
}

void PhoneRow::contextMenuEvent(QContextMenuEvent* event) {
    if (!onLongPress) return;
    event->accept();
    onLongPress();
}

void PhoneRow::keyPressEvent(QKeyEvent* event) {
    // Without a tap handler the key goes on to QWidget, which leaves it for the parent.
    if (isActivationKey(event->key()) && onTap) {
        onTap();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PhoneRow::paintEvent(QPaintEvent*) {
    if (!_pressed && !hasFocus()) return;
    QPainter p(this);
    QColor fill = TarvexTheme::of(this).textPrimary;
    fill.setAlphaF(_pressed ? 0.08 : 0.04);
    p.fillRect(rect(), fill);
}

}  // namespace tarvex
