/*
 * Turns mouse input into annotation strokes and paints them. Presses and drags go through
 * pointerAt(), which either erases at once or builds the unfinished shape in _points, or in _start
 * and _end; the release commits that shape to the controller and clears it. The controller
 * supplies tool, colour, width and style, and its changed signal refreshes the cursor and the
 * picture. Painting draws the controller's visible strokes and then the unfinished one, both
 * through paintAnnotationStroke().
 */
#include "annotation_canvas.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace tarvex {

namespace {

// The cell-selection cursor: a thick plus, white with a dark outline, so it shows on any desktop.
QCursor cellCursor() {
    // The odd size gives the pixmap a middle pixel at 10, which is where the two bars cross and
    // where the hot spot lies.
    QPixmap pixmap(21, 21);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    // The black bars go first. They are 3 px wider than the white ones and a pixel longer at each
    // end, so a dark rim of about 1.5 px remains along the sides.
    p.setPen(QPen(Qt::black, 6, Qt::SolidLine, Qt::SquareCap));
    p.drawLine(10, 2, 10, 18);
    p.drawLine(2, 10, 18, 10);
    p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::SquareCap));
    p.drawLine(10, 3, 10, 17);
    p.drawLine(3, 10, 17, 10);
    // Painting has to end before the pixmap is handed to the cursor.
    p.end();
    return QCursor(pixmap, 10, 10);
}

double distance(QPointF a, QPointF b) {
    return std::hypot(b.x() - a.x(), b.y() - a.y());
}

// The point at `at` along the polyline whose cumulative segment ends are `ends`.
QPointF pointAlong(const QList<QPointF>& points, const std::vector<double>& ends, double at,
                   size_t& segment) {
    while (segment + 1 < ends.size() && ends[segment] < at) ++segment;
    // ends[i] is the distance from the start of the polyline to the end of segment i, which joins
    // points i and i + 1. For (0,0), (10,0), (10,10) the ends are 10 and 20; `at` = 15 moves
    // `segment` to 1, and (15 - 10) / 10 gives the point (10,5). `segment` only moves forward, so
    // it must not start beyond the segment that holds `at`.
    const double segStart = segment == 0 ? 0.0 : ends[segment - 1];
    const double segLength = ends[segment] - segStart;
    const QPointF a = points.at(static_cast<qsizetype>(segment));
    const QPointF b = points.at(static_cast<qsizetype>(segment) + 1);
    // Two equal neighbouring points make a segment of length zero, which would otherwise be a
    // division by zero.
    if (segLength <= 0) return a;
    return a + (b - a) * ((at - segStart) / segLength);
}

void drawArrowHead(QPainter& painter, QPointF a, QPointF b, double width, const QColor& color) {
    // Points this close together give no usable direction for the head.
    if (distance(a, b) < 0.001) return;
    // The sides are three stroke widths long but at least 12: width 2 gives 12, width 6 gives 18.
    // They run back from the tip `b`, each pi/7 (about 26 degrees) off the shaft.
    const double size = std::max(width * 3, 12.0);
    const double angle = std::atan2(b.y() - a.y(), b.x() - a.x());
    const double half = std::numbers::pi / 7;
    QPainterPath head;
    head.moveTo(b);
    head.lineTo(b - size * QPointF(std::cos(angle - half), std::sin(angle - half)));
    head.lineTo(b - size * QPointF(std::cos(angle + half), std::sin(angle + half)));
    head.closeSubpath();
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPath(head);
    painter.restore();
}

}  // namespace

AnnotationCanvas::AnnotationCanvas(AnnotationController* controller, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("annotationCanvas"));
    setController(controller);
}

// The old controller's connections are dropped first, so that it can no longer repaint this
// canvas. With a null controller the canvas paints nothing and mouse input has no effect.
void AnnotationCanvas::setController(AnnotationController* controller) {
    if (_controller == controller) return;
    if (_controller) disconnect(_controller, nullptr, this, nullptr);
    _controller = controller;
    if (_controller) {
        connect(_controller, &AnnotationController::changed, this, [this] {
            syncCursor();
            update();
        });
    }
    syncCursor();
    update();
}

// Width 2 gives 8, raised to 12; width 5 gives 20; width 20 gives 80, cut to 60.
double AnnotationCanvas::eraserRadius(double width) {
    return std::clamp(width * 4, 12.0, 60.0);
}

void AnnotationCanvas::syncCursor() {
    const bool erasing = _controller && _controller->tool() == AnnotationTool::eraser;
    setCursor(erasing ? cellCursor() : QCursor(Qt::CrossCursor));
}

// The stroke being drawn, with the controller's current colour, width and style, so a change
// during the drag shows at once. Freehand needs two points here, so a mere press shows nothing
// until the release commits its dot.
std::optional<Stroke> AnnotationCanvas::liveStroke() const {
    if (!_controller) return std::nullopt;
    const auto make = [this](AnnotationTool tool, QList<QPointF> points) {
        return Stroke{tool, std::move(points), _controller->color(), _controller->width(),
                      _controller->style()};
    };
    if (_points && _points->size() >= 2) return make(AnnotationTool::freehand, *_points);
    if (_start && _end) return make(_controller->tool(), {*_start, *_end});
    return std::nullopt;
}

void AnnotationCanvas::mousePressEvent(QMouseEvent* event) {
    event->accept();
    pointerAt(event->position(), true);
}

void AnnotationCanvas::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    // Moves without a pressed button, which arrive when mouse tracking is on, must not draw or
    // erase.
    if (event->buttons() != Qt::NoButton) pointerAt(event->position(), false);
}

void AnnotationCanvas::pointerAt(QPointF p, bool down) {
    if (!_controller) return;
    switch (_controller->tool()) {
        case AnnotationTool::freehand:
            if (down)
                _points = QList<QPointF>{p};
            else if (_points)
                _points->append(p);  // every move adds a point: no thinning
            break;
        case AnnotationTool::line:
        case AnnotationTool::arrow:
            // A press sets both ends, so a click without a drag already forms a line of length
            // zero. A move with no press before it finds _start empty and adds nothing.
            if (down) _start = p;
            if (_start) _end = p;
            break;
        case AnnotationTool::eraser:
            _controller->eraseAt(p, eraserRadius(_controller->width()));
            return;  // the controller's notification repaints
    }
    update();
}

void AnnotationCanvas::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (!_controller) return;
    switch (_controller->tool()) {
        case AnnotationTool::eraser:
            // The eraser has already done its work during the press and the moves, so there is
            // nothing to commit.
            return;
        case AnnotationTool::freehand:
            if (_points && !_points->isEmpty()) {
                QList<QPointF> points = *_points;
                // A click becomes a half-pixel diagonal, which the round caps draw as a dot.
                if (points.size() == 1) points.append(points.first() + QPointF(0.5, 0.5));
                _controller->commitStroke(Stroke{AnnotationTool::freehand, std::move(points),
                                                 _controller->color(), _controller->width(),
                                                 _controller->style()});
            }
            _points.reset();
            break;
        case AnnotationTool::line:
        case AnnotationTool::arrow:
            if (_start && _end) {
                _controller->commitStroke(Stroke{_controller->tool(),
                                                 {*_start, *_end},
                                                 _controller->color(),
                                                 _controller->width(),
                                                 _controller->style()});
            }
            // Cleared after the commit, or liveStroke() would go on painting the shape over the
            // committed one.
            _start.reset();
            _end.reset();
            break;
    }
    update();
}

void AnnotationCanvas::paintEvent(QPaintEvent*) {
    if (!_controller) return;
    QPainter painter(this);
    paintAnnotationStrokes(painter, _controller->visibleStrokes(), liveStroke());
}

// Builds the gaps into the path itself: each dash or dot is a subpath of its own, and a solid
// stroke is one continuous subpath.
QPainterPath annotationStyledPath(const QList<QPointF>& points, LineStyle style, double width) {
    QPainterPath path;
    if (points.isEmpty()) return path;
    if (style == LineStyle::solid) {
        path.moveTo(points.first());
        for (qsizetype i = 1; i < points.size(); ++i) path.lineTo(points.at(i));
        return path;
    }
    // Dots scale with the width and dashes do not. At width 4 a dot is 4 long with 8 between; the
    // round caps add 2 at each end, so 4 of the gap stays visible.
    const double on = style == LineStyle::dashed ? 10.0 : width;
    const double off = style == LineStyle::dashed ? 6.0 : 2 * width;
    std::vector<double> ends;
    double length = 0;
    for (qsizetype i = 1; i < points.size(); ++i) {
        length += distance(points.at(i - 1), points.at(i));
        ends.push_back(length);
    }
    // A single point has no segments to walk. A dotted stroke of width 0 would have steps of
    // length 0, and the loop below would never end.
    if (ends.empty() || on <= 0) return path;
    size_t segment = 0;
    // `d` is where a piece starts and `e` where it ends, cut at the stroke's end. A dashed course
    // of length 20 gives the pieces 0 to 10 and 16 to 20. `segment` carries over between pieces,
    // so the polyline is walked only once.
    for (double d = 0; d < length; d = std::min(d + on, length) + off) {
        const double e = std::min(d + on, length);
        size_t first = segment;
        path.moveTo(pointAlong(points, ends, d, first));
        segment = first;
        // The polyline's own corners inside the piece keep the piece on the stroke's course.
        while (segment + 1 < ends.size() && ends[segment] < e) {
            path.lineTo(points.at(static_cast<qsizetype>(segment) + 1));
            ++segment;
        }
        size_t last = segment;
        path.lineTo(pointAlong(points, ends, e, last));
    }
    return path;
}

void paintAnnotationStroke(QPainter& painter, const Stroke& stroke) {
    if (stroke.points.isEmpty() || stroke.tool == AnnotationTool::eraser) return;
    // Lines and arrows need two ends, while a freehand stroke may consist of one point.
    if (stroke.tool != AnnotationTool::freehand && stroke.points.size() < 2) return;
    const QColor color = QColor::fromRgba(stroke.color);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The pen is solid for every style, because annotationStyledPath() has already cut the gaps.
    painter.setPen(QPen(color, stroke.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    // A line or arrow runs straight from its first to its last point; points between them are
    // ignored.
    const QList<QPointF> course = stroke.tool == AnnotationTool::freehand
                                      ? stroke.points
                                      : QList<QPointF>{stroke.points.first(), stroke.points.last()};
    const QPainterPath path = annotationStyledPath(course, stroke.style, stroke.width);
    const bool zeroLength =
        std::all_of(course.begin(), course.end(), [&](QPointF q) { return q == course.first(); });
    // The raster stroker leaves a path of length zero out; its round caps are a dot.
    if (stroke.style == LineStyle::solid && zeroLength)
        painter.drawPoint(course.first());
    else
        painter.drawPath(path);
    painter.restore();
    // The head is filled whatever the line style, and an arrow of length zero gets none.
    if (stroke.tool == AnnotationTool::arrow)
        drawArrowHead(painter, stroke.points.first(), stroke.points.last(), stroke.width, color);
}

void paintAnnotationStrokes(QPainter& painter, const QList<Stroke>& strokes,
                            const std::optional<Stroke>& live) {
    // Later strokes cover earlier ones, and the unfinished stroke lies on top of them all.
    for (const Stroke& stroke : strokes) paintAnnotationStroke(painter, stroke);
    if (live) paintAnnotationStroke(painter, *live);
}

}  // namespace tarvex

#include "moc_annotation_canvas.cpp"
