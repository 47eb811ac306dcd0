/*
 * Draws line glyphs from points given as fractions of a square, so the same coordinates serve any
 * size. The view passes its whole rectangle to this painter or to the kit's icon painter,
 * depending on which type its face holds. Its setters only store the value and schedule a repaint;
 * the drawing happens in the paint event.
 */
#include "ui/chat/composer/composer_glyph.h"

#include <QPainter>
#include <QPainterPath>
#include <initializer_list>

#include "theme/kit_scale.h"

namespace tarvex {

void paintComposerGlyph(QPainter& painter, ComposerGlyph glyph, const QRectF& box, const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The glyph keeps its proportions in the largest centred square: a 24 by 16 box at the origin
    // gives s = 16, with the square's left edge at 4 and its top at 0.
    const double s = std::min(box.width(), box.height());
    const QRectF r(box.center().x() - s / 2, box.center().y() - s / 2, s, s);
    // The stroke is a twelfth of the side but at least 1.2: a side of 24 gives 2, while a side of
    // 12 would give 1 and is raised to 1.2.
    QPen pen(color, std::max(1.2, s / 12), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    auto at = [&](double x, double y) { return QPointF(r.left() + x * s, r.top() + y * s); };
    // Straight segments through points given as fractions of the box; closed back to the first.
    auto polyline = [&](std::initializer_list<QPointF> points, bool closed) {
        auto point = points.begin();
        QPainterPath path(at(point->x(), point->y()));
        for (++point; point != points.end(); ++point) path.lineTo(at(point->x(), point->y()));
        if (closed) path.closeSubpath();
        painter.drawPath(path);
    };
    switch (glyph) {
        case ComposerGlyph::emoji: {
            painter.drawEllipse(r.adjusted(s * 0.1, s * 0.1, -s * 0.1, -s * 0.1));
            painter.setBrush(color);
            painter.drawEllipse(at(0.37, 0.4), s * 0.03, s * 0.03);
            painter.drawEllipse(at(0.63, 0.4), s * 0.03, s * 0.03);
            painter.setBrush(Qt::NoBrush);
            // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock.
            // Starting at 200 and spanning 140 ends at 340, passing 270 at the bottom, which makes
            // the smile.
            painter.drawArc(QRectF(at(0.32, 0.42), at(0.68, 0.72)), 200 * 16, 140 * 16);
            break;
        }
        case ComposerGlyph::sticker: {
            polyline({{0.15, 0.15}, {0.85, 0.15}, {0.85, 0.6}, {0.6, 0.85}, {0.15, 0.85}}, true);
            polyline({{0.85, 0.6}, {0.6, 0.6}, {0.6, 0.85}}, false);
            break;
        }
        case ComposerGlyph::attach: {
            QPainterPath clip(at(0.62, 0.3));
            clip.lineTo(at(0.62, 0.7));
            // Angle 0 of this rectangle is (0.62, 0.7), where the path already stands, so no
            // joining line appears. The negative sweep runs clockwise through the bottom to (0.38,
            // 0.7). The second arc likewise starts at its left point (0.38, 0.22) and passes over
            // the top.
            clip.arcTo(QRectF(at(0.38, 0.58), at(0.62, 0.82)), 0, -180);
            clip.lineTo(at(0.38, 0.22));
            clip.arcTo(QRectF(at(0.38, 0.1), at(0.7, 0.34)), 180, -180);
            clip.lineTo(at(0.7, 0.72));
            painter.drawPath(clip);
            break;
        }
        case ComposerGlyph::send: {
            polyline({{0.12, 0.2}, {0.88, 0.5}, {0.12, 0.8}, {0.25, 0.5}}, true);
            painter.drawLine(at(0.25, 0.5), at(0.55, 0.5));
            break;
        }
        case ComposerGlyph::file:
        case ComposerGlyph::dropFile: {
            polyline({{0.22, 0.1}, {0.6, 0.1}, {0.78, 0.28}, {0.78, 0.9}, {0.22, 0.9}}, true);
            // Both file glyphs share the page outline; only the inside differs, a downward arrow
            // or the folded corner.
            if (glyph == ComposerGlyph::dropFile) {
                painter.drawLine(at(0.5, 0.38), at(0.5, 0.72));
                painter.drawLine(at(0.38, 0.6), at(0.5, 0.72));
                painter.drawLine(at(0.62, 0.6), at(0.5, 0.72));
            } else {
                painter.drawLine(at(0.6, 0.1), at(0.6, 0.28));
                painter.drawLine(at(0.6, 0.28), at(0.78, 0.28));
            }
            break;
        }
        case ComposerGlyph::reply: {
            polyline({{0.42, 0.22}, {0.15, 0.48}, {0.42, 0.74}}, false);
            QPainterPath tail(at(0.15, 0.48));
            tail.lineTo(at(0.6, 0.48));
            tail.quadTo(at(0.85, 0.48), at(0.85, 0.8));
            painter.drawPath(tail);
            break;
        }
    }
    painter.restore();
}

GlyphView::GlyphView(Face face, int size, QColor TarvexTheme::*role, QWidget* parent)
    : QWidget(parent), _face(face), _role(role) {
    setFixedSize(size, size);
    // Clicks fall through to the widget underneath, so a glyph inside a button doesn't swallow the
    // press.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void GlyphView::setOpacity(double opacity) {
    _opacity = opacity;
    update();
}

void GlyphView::setFace(Face face) {
    _face = face;
    update();
}

void GlyphView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setOpacity(_opacity);
    const QColor color = TarvexTheme::of(this).*_role;
    if (const auto* glyph = std::get_if<ComposerGlyph>(&_face))
        paintComposerGlyph(painter, *glyph, rect(), color);
    else
        paintKitIcon(painter, std::get<KitIcon>(_face), rect(), color);
}

}  // namespace tarvex
