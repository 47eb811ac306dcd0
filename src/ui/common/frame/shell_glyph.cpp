/*
 * Paints the shell's small icons and wraps them in widgets. A glyph is first looked up in the
 * kit's icon set; with a match the kit paints it, otherwise it is stroked here from lines, arcs
 * and polygons measured as fractions of the target box, so one drawing serves many sizes. The
 * plain view resolves its ink at paint time, and the button falls back to theme colours at paint
 * time, so a repaint is enough to pick up a new theme. The button tracks hover through enter and
 * leave events and reports a left release or an activation key through clicked(). The count badge
 * is a separate painter helper with no widget behind it.
 */
#include "ui/common/frame/shell_glyph.h"
#include "ui/components/tarvex_ui_scale.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include "ui/common/shell_rules.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/components/hover_recheck.h"
#include "ui/components/tarvex_tooltip.h"

namespace tarvex {

namespace {

// An empty result is what sends paintShellGlyph to its own drawings. Several pairs differ in name,
// such as globe to network, key to shield and offline to emptyCircle, so search for the kit name
// as well when changing a picture. A glyph listed neither here nor in paintShellGlyph's switch
// paints nothing.
std::optional<KitIcon> kitIconFor(ShellGlyph glyph) {
    switch (glyph) {
        case ShellGlyph::close:
            return KitIcon::close;
        case ShellGlyph::people:
            return KitIcon::people;
        case ShellGlyph::settings:
            return KitIcon::settings;
        case ShellGlyph::microphone:
            return KitIcon::microphone;
        case ShellGlyph::microphoneOff:
            return KitIcon::microphoneOff;
        case ShellGlyph::camera:
            return KitIcon::camera;
        case ShellGlyph::cameraOff:
            return KitIcon::cameraOff;
        case ShellGlyph::screen:
            return KitIcon::screenShare;
        case ShellGlyph::hangUp:
            return KitIcon::hangUp;
        case ShellGlyph::lock:
            return KitIcon::lock;
        case ShellGlyph::check:
            return KitIcon::check;
        case ShellGlyph::chevronRight:
            return KitIcon::chevronRight;
        case ShellGlyph::globe:
            return KitIcon::network;
        case ShellGlyph::key:
            return KitIcon::shield;
        case ShellGlyph::savedMessages:
            return KitIcon::savedMessages;
        case ShellGlyph::record:
            return KitIcon::record;
        case ShellGlyph::recordActive:
            return KitIcon::recordActive;
        case ShellGlyph::servers:
            return KitIcon::grid;
        case ShellGlyph::device:
            return KitIcon::monitor;
        case ShellGlyph::offline:
            return KitIcon::emptyCircle;
        case ShellGlyph::info:
            return KitIcon::info;
        default:
            return std::nullopt;
    }
}

}  // namespace

// Expects a square box: the insets and most offsets come from the width alone, on both axes. The
// hand-drawn path brackets its changes with save and restore, so the caller's pen, brush and
// render hints come back unchanged. The kit path returns before the save and so leaves the
// painter's state to paintKitIcon.
void paintShellGlyph(QPainter& p, ShellGlyph glyph, const QRectF& box, const QColor& color) {
    if (const auto kit = kitIconFor(glyph)) {
        paintKitIcon(p, *kit, box, color);
        return;
    }
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const double s = box.width();
    // The stroke is a twelfth of the width but at least 1.2: a box 24 wide gets 2, while one 12
    // wide would get 1 and is raised to 1.2 so that thin lines stay visible.
    const double w = std::max(1.2, s / 12);
    p.setPen(QPen(color, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // A margin of 15% on each side leaves room for the stroke, half of which falls outside the
    // shape's outline. A box 20 wide keeps 3 on each side, so r is 14 wide.
    const QRectF r = box.adjusted(s * 0.15, s * 0.15, -s * 0.15, -s * 0.15);
    const QPointF c = box.center();
    switch (glyph) {
        case ShellGlyph::minimize:
            p.drawLine(QPointF(r.left(), c.y()), QPointF(r.right(), c.y()));
            break;
        case ShellGlyph::maximize:
            p.drawRect(r);
            break;
        case ShellGlyph::restore:
            // The front window is the lower left square. The polyline then traces just the part of
            // the back window that shows: it starts on the front's top edge, goes round the upper
            // right corner and ends on the front's right edge, so no line crosses the front.
            p.drawRect(r.adjusted(0, s * 0.2, -s * 0.2, 0));
            p.drawPolyline(QPolygonF({QPointF(r.left() + s * 0.2, r.top() + s * 0.2),
                                      QPointF(r.left() + s * 0.2, r.top()), r.topRight(),
                                      QPointF(r.right(), r.bottom() - s * 0.2),
                                      QPointF(r.right() - s * 0.2, r.bottom() - s * 0.2)}));
            break;
        case ShellGlyph::zoom:
            // The lens has its centre at 0.35 of r and a radius of 0.35, so its edge on the
            // diagonal lies near 0.35 + 0.35 * 0.71, about 0.6. That is why the handle starts at
            // 0.6: it touches the ring without entering it.
            p.drawEllipse(QRectF(r.left(), r.top(), r.width() * 0.7, r.height() * 0.7));
            p.drawLine(QPointF(r.left() + r.width() * 0.6, r.top() + r.height() * 0.6), r.bottomRight());
            break;
        case ShellGlyph::hash:
            p.drawLine(QPointF(r.left() + r.width() * 0.35, r.top()),
                       QPointF(r.left() + r.width() * 0.25, r.bottom()));
            p.drawLine(QPointF(r.left() + r.width() * 0.75, r.top()),
                       QPointF(r.left() + r.width() * 0.65, r.bottom()));
            p.drawLine(QPointF(r.left(), r.top() + r.height() * 0.35),
                       QPointF(r.right(), r.top() + r.height() * 0.35));
            p.drawLine(QPointF(r.left(), r.top() + r.height() * 0.65),
                       QPointF(r.right(), r.top() + r.height() * 0.65));
            break;
        case ShellGlyph::speaker: {
            QPolygonF body(
                {QPointF(r.left(), c.y() - s * 0.12), QPointF(r.left() + s * 0.2, c.y() - s * 0.12),
                 QPointF(r.left() + s * 0.42, r.top()), QPointF(r.left() + s * 0.42, r.bottom()),
                 QPointF(r.left() + s * 0.2, c.y() + s * 0.12), QPointF(r.left(), c.y() + s * 0.12)});
            p.drawPolygon(body);
            // QPainter takes arc angles in sixteenths of a degree, with zero at three o'clock and
            // positive running counter-clockwise. Starting at -60 and spanning 120 gives a wave on
            // the right that opens towards the speaker's body.
            p.drawArc(QRectF(c.x() - s * 0.1, c.y() - s * 0.2, s * 0.4, s * 0.4), -60 * 16, 120 * 16);
            break;
        }
        case ShellGlyph::plus:
            p.drawLine(QPointF(c.x(), r.top()), QPointF(c.x(), r.bottom()));
            p.drawLine(QPointF(r.left(), c.y()), QPointF(r.right(), c.y()));
            break;
        case ShellGlyph::share:
            p.drawEllipse(QRectF(r.left(), c.y() - s * 0.08, s * 0.16, s * 0.16));
            p.drawEllipse(QRectF(r.right() - s * 0.16, r.top(), s * 0.16, s * 0.16));
            p.drawEllipse(QRectF(r.right() - s * 0.16, r.bottom() - s * 0.16, s * 0.16, s * 0.16));
            p.drawLine(QPointF(r.left() + s * 0.14, c.y()), QPointF(r.right() - s * 0.14, r.top() + s * 0.1));
            p.drawLine(QPointF(r.left() + s * 0.14, c.y()),
                       QPointF(r.right() - s * 0.14, r.bottom() - s * 0.1));
            break;
        case ShellGlyph::archive:
            p.drawRect(QRectF(r.left(), r.top(), r.width(), r.height() * 0.25));
            p.drawRect(QRectF(r.left() + s * 0.05, r.top() + r.height() * 0.25, r.width() - s * 0.1,
                              r.height() * 0.75));
            p.drawLine(QPointF(c.x() - s * 0.1, c.y() + s * 0.05),
                       QPointF(c.x() + s * 0.1, c.y() + s * 0.05));
            break;
        case ShellGlyph::conference:
            p.drawRoundedRect(QRectF(r.left(), r.top() + s * 0.15, r.width() * 0.65, r.height() * 0.6), 2, 2);
            p.drawPolygon(
                QPolygonF({QPointF(r.left() + r.width() * 0.7, c.y()), QPointF(r.right(), r.top() + s * 0.2),
                           QPointF(r.right(), r.bottom() - s * 0.2)}));
            break;
        case ShellGlyph::help:
            p.drawEllipse(r);
            // The hook starts at six o'clock and runs counter-clockwise for 270 degrees over the
            // right side and the top to nine o'clock, which leaves the lower left quarter open as
            // in a question mark.
            p.drawArc(QRectF(c.x() - s * 0.12, c.y() - s * 0.22, s * 0.24, s * 0.24), -90 * 16, 270 * 16);
            // With the round cap set on the pen, a single point comes out as a round dot as wide
            // as the stroke.
            p.drawPoint(QPointF(c.x(), c.y() + s * 0.2));
            break;
        case ShellGlyph::compass:
            p.drawEllipse(r);
            p.drawPolygon(QPolygonF(
                {QPointF(c.x() + s * 0.18, c.y() - s * 0.18), QPointF(c.x() + s * 0.05, c.y() + s * 0.05),
                 QPointF(c.x() - s * 0.18, c.y() + s * 0.18), QPointF(c.x() - s * 0.05, c.y() - s * 0.05)}));
            break;
        case ShellGlyph::download:
            p.drawLine(QPointF(c.x(), r.top()), QPointF(c.x(), r.bottom() - s * 0.2));
            p.drawPolyline(QPolygonF({QPointF(c.x() - s * 0.2, c.y()), QPointF(c.x(), r.bottom() - s * 0.2),
                                      QPointF(c.x() + s * 0.2, c.y())}));
            p.drawLine(r.bottomLeft(), r.bottomRight());
            break;
        case ShellGlyph::deafen:
            // The arc's rectangle is 1.2 times as high as r, so the headband's ends sit at 0.6 of
            // r's height. The ear cups begin at 0.5, so the band meets them instead of stopping
            // above.
            p.drawArc(QRectF(r.left(), r.top(), r.width(), r.height() * 1.2), 0, 180 * 16);
            p.drawRect(QRectF(r.left(), c.y(), s * 0.16, r.height() * 0.4));
            p.drawRect(QRectF(r.right() - s * 0.16, c.y(), s * 0.16, r.height() * 0.4));
            break;
        case ShellGlyph::chevronDown:
            p.drawPolyline(QPolygonF({QPointF(r.left(), c.y() - s * 0.15), QPointF(c.x(), c.y() + s * 0.15),
                                      QPointF(r.right(), c.y() - s * 0.15)}));
            break;
        case ShellGlyph::invite:
        case ShellGlyph::addPerson:
            p.drawEllipse(QRectF(r.left(), r.top(), r.width() * 0.5, r.height() * 0.5));
            // The shoulders are the upper half of an ellipse whose top is at the centre line and
            // whose height equals r's, so the half ellipse ends exactly on r's bottom edge.
            p.drawArc(QRectF(r.left() - s * 0.05, c.y(), r.width() * 0.6, r.height()), 0, 180 * 16);
            p.drawLine(QPointF(r.right() - s * 0.15, c.y() - s * 0.15),
                       QPointF(r.right() - s * 0.15, c.y() + s * 0.15));
            p.drawLine(QPointF(r.right() - s * 0.3, c.y()), QPointF(r.right(), c.y()));
            break;
        case ShellGlyph::storage:
            // A cylinder: the lid is a full ellipse 0.3 of the height, the sides start and end at
            // half of that (0.15), where the ellipses are widest, and the base shows its lower
            // half only.
            p.drawEllipse(QRectF(r.left(), r.top(), r.width(), r.height() * 0.3));
            p.drawLine(QPointF(r.left(), r.top() + r.height() * 0.15),
                       QPointF(r.left(), r.bottom() - r.height() * 0.15));
            p.drawLine(QPointF(r.right(), r.top() + r.height() * 0.15),
                       QPointF(r.right(), r.bottom() - r.height() * 0.15));
            p.drawArc(QRectF(r.left(), r.bottom() - r.height() * 0.3, r.width(), r.height() * 0.3), 180 * 16,
                      180 * 16);
            break;
        case ShellGlyph::message: {
            // An envelope: its body and the flap's fold meeting in the middle.
            const QRectF body(r.left(), r.top() + s * 0.08, r.width(), r.height() - s * 0.16);
            p.drawRoundedRect(body, s * 0.06, s * 0.06);
            p.drawPolyline(
                QPolygonF({body.topLeft() + QPointF(s * 0.04, s * 0.04), QPointF(c.x(), c.y() + s * 0.04),
                           body.topRight() + QPointF(-s * 0.04, s * 0.04)}));
            break;
        }
        case ShellGlyph::memory: {
            // A chip with three pins on each side.
            const QRectF chip = r.adjusted(s * 0.12, s * 0.12, -s * 0.12, -s * 0.12);
            p.drawRoundedRect(chip, s * 0.05, s * 0.05);
            for (int i = 0; i < 3; ++i) {
                // The three pin rows lie at 0.2, 0.5 and 0.8 of the chip's height, which keeps
                // them symmetrical about its middle.
                const double y = chip.top() + chip.height() * (0.2 + 0.3 * i);
                p.drawLine(QPointF(r.left(), y), QPointF(chip.left(), y));
                p.drawLine(QPointF(chip.right(), y), QPointF(r.right(), y));
            }
            break;
        }
        case ShellGlyph::traffic: {
            // One arrow up and one down, side by side.
            const double left = c.x() - s * 0.16, right = c.x() + s * 0.16, head = s * 0.14;
            p.drawLine(QPointF(left, r.bottom()), QPointF(left, r.top()));
            p.drawPolyline(QPolygonF({QPointF(left - head, r.top() + head), QPointF(left, r.top()),
                                      QPointF(left + head, r.top() + head)}));
            p.drawLine(QPointF(right, r.top()), QPointF(right, r.bottom()));
            p.drawPolyline(QPolygonF({QPointF(right - head, r.bottom() - head), QPointF(right, r.bottom()),
                                      QPointF(right + head, r.bottom() - head)}));
            break;
        }
        case ShellGlyph::warning: {
            // A triangle with an exclamation mark.
            p.drawPolygon(QPolygonF({QPointF(c.x(), r.top()), r.bottomRight(), r.bottomLeft()}));
            // The stroke ends at 0.66 of the height and the dot sits at 0.84, so a gap stays
            // between them once the round caps have widened both.
            p.drawLine(QPointF(c.x(), r.top() + r.height() * 0.38),
                       QPointF(c.x(), r.top() + r.height() * 0.66));
            p.drawPoint(QPointF(c.x(), r.top() + r.height() * 0.84));
            break;
        }
        case ShellGlyph::critical:
            // A no-entry sign: a ring crossed by a bar.
            p.drawEllipse(r);
            p.drawLine(QPointF(r.left() + s * 0.18, c.y()), QPointF(r.right() - s * 0.18, c.y()));
            break;
        case ShellGlyph::clock:
            p.drawEllipse(r);
            p.drawPolyline(
                QPolygonF({QPointF(c.x(), r.top() + s * 0.16), c, QPointF(c.x() + s * 0.16, c.y())}));
            break;
        case ShellGlyph::chevronUp:
            p.drawPolyline(QPolygonF({QPointF(r.left(), c.y() + s * 0.15), QPointF(c.x(), c.y() - s * 0.15),
                                      QPointF(r.right(), c.y() + s * 0.15)}));
            break;
        case ShellGlyph::refresh: {
            // Three quarters of a ring with an arrowhead where it ends.
            p.drawArc(r, 90 * 16, -270 * 16);
            const QPointF end(c.x(), r.top());
            p.drawPolyline(
                QPolygonF({end + QPointF(-s * 0.16, -s * 0.12), end, end + QPointF(-s * 0.12, s * 0.16)}));
            break;
        }
        case ShellGlyph::arrowUp:
            p.drawLine(QPointF(c.x(), r.bottom()), QPointF(c.x(), r.top()));
            p.drawPolyline(QPolygonF({QPointF(c.x() - s * 0.25, r.top() + s * 0.25), QPointF(c.x(), r.top()),
                                      QPointF(c.x() + s * 0.25, r.top() + s * 0.25)}));
            break;
        // An unhandled glyph leaves the switch without drawing, and the restore below still runs
        // to balance the save.
        default:
            break;
    }
    p.restore();
}

// Wraps the colour as a fixed ink, so both constructors share one paint path and color() needs no
// separate case.
ShellGlyphView::ShellGlyphView(ShellGlyph glyph, int size, QColor color, QWidget* parent)
    : ShellGlyphView(glyph, size, ThemeInk::fixed(color), parent) {}

ShellGlyphView::ShellGlyphView(ShellGlyph glyph, int size, ThemeInk ink, QWidget* parent)
    : QWidget(parent), _glyph(glyph), _ink(std::move(ink)) {
    setFixedSize(size, size);
    // Clicks and hover pass through to what lies beneath, so a glyph placed on a button or row
    // does not block it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Resolved on each call and not kept, so a theme-based ink gives the colour of the theme in force
// at that moment.
QColor ShellGlyphView::color() const {
    return _ink.resolve(TarvexTheme::of(this));
}

void ShellGlyphView::setGlyph(ShellGlyph glyph) {
    _glyph = glyph;
    update();
}

void ShellGlyphView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintShellGlyph(p, _glyph, QRectF(rect()), color());
}

// The size and glyph size are given unscaled. PanelScale applies the scale to the widget and later
// to the painter, while _size keeps the plain value that sizeHint returns. The tooltip object is
// created with this button as its target, before the body runs.
GlyphButton::GlyphButton(ShellGlyph glyph, const QString& tooltip, QSize size, double glyphSize,
                         QWidget* parent)
    : QWidget(parent),
      _glyph(glyph),
      _tooltipText(tooltip),
      _size(size),
      _glyphSize(glyphSize),
      _tooltip(new TarvexTooltip(this, tooltip)) {
    PanelScale::setFixedSize(this, size.width(), size.height());
    setCursor(Qt::PointingHandCursor);
    // Tab reaches the button but a click does not move the focus to it, so a text field keeps its
    // focus while the button is used with the mouse.
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(tooltip);
    setAttribute(Qt::WA_Hover);
}

void GlyphButton::setGlyph(ShellGlyph glyph) {
    _glyph = glyph;
    update();
}
void GlyphButton::setColor(const QColor& color) {
    _color = color;
    update();
}
void GlyphButton::setHoverColor(const QColor& color) {
    _hoverColor = color;
}
// The text lives in three places: the copy that tooltip() returns, the tooltip itself and the
// accessible name. They must change together, or a screen reader would announce something other
// than what is shown.
void GlyphButton::setTooltip(const QString& text) {
    _tooltipText = text;
    _tooltip->setMessage(text);
    setAccessibleName(text);
}

// At rest this is the hover colour with zero alpha rather than an unset colour, so callers get a
// valid colour in both states.
QColor GlyphButton::currentFill() const {
    const QColor hover = _hoverColor.value_or(TarvexTheme::of(this).surfaceAlt);
    return _hovered ? hover : withAlpha(hover, 0);
}

void GlyphButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The painter must be scaled before anything is drawn, and the returned area is the one to
    // measure against instead of rect(). With an area of 32 by 32 and a glyph size of 16, the
    // glyph's box runs from 8 to 24 on both axes.
    const QRectF area = PanelScale::scalePainter(p, this);
    p.setRenderHint(QPainter::Antialiasing);
    const TarvexTheme& theme = TarvexTheme::of(this);
    p.setPen(Qt::NoPen);
    p.setBrush(currentFill());
    p.drawRoundedRect(area, _radius, _radius);
    const QRectF box(QPointF(area.width() / 2.0 - _glyphSize / 2, area.height() / 2.0 - _glyphSize / 2),
                     QSizeF(_glyphSize, _glyphSize));
    paintShellGlyph(p, _glyph, box, _color.value_or(theme.textSecondary));
}

void GlyphButton::enterEvent(QEnterEvent*) {
    _hovered = true;
    update();
}
void GlyphButton::leaveEvent(QEvent*) {
    _hovered = false;
    update();
}
// A click counts when the left button is released inside the button, so dragging off before
// letting go cancels it.
void GlyphButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        // A slot on clicked() may delete this button, for instance by closing the dialog it sits
        // in. The guarded pointer tells whether the members may still be touched afterwards.
        QPointer<QWidget> self(this);
        emit clicked();
        if (self) recheckHoverLater(this, _hovered);
    }
}
// Returns right after the signal without touching a member, since the slot may have deleted the
// button. Other keys go to the base class, so shortcuts and focus handling further up still get
// them.
void GlyphButton::keyPressEvent(QKeyEvent* event) {
    if (isActivationKey(event->key())) {
        emit clicked();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The anchor is the pill's upper right corner, so longer text grows it to the left. The width is
// the text plus 8, but never less than the height: at height 16, text 6 wide gives a circle of 16,
// and text 14 wide gives a pill of 22.
void paintCountBadge(QPainter& p, const QPointF& anchorTopRight, const QString& text, double height,
                     double fontSize, const QColor& fill, const QColor& ring) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QFont font = PanelScale::paintFont(TarvexTypography::caption().withSize(fontSize).withWeight(700));
    p.setFont(font);
    // Measured with the same scaled font that draws the text, so the pill's width fits what is
    // painted.
    const double textWidth = QFontMetricsF(font).horizontalAdvance(text);
    const double w = std::max(height, textWidth + 8);
    const QRectF pill(anchorTopRight.x() - w, anchorTopRight.y(), w, height);
    // The ring is centred on the outline, so one unit of its two lies outside the pill; leave that
    // much room around the anchor.
    p.setPen(QPen(ring, 2));
    p.setBrush(fill);
    p.drawRoundedRect(pill, height / 2, height / 2);
    p.setPen(Qt::white);
    p.drawText(pill, Qt::AlignCenter, text);
    p.restore();
}

}  // namespace tarvex

#include "moc_shell_glyph.cpp"
