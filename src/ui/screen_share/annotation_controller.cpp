/*
 * Keeps the committed strokes in one list split by _cursor: entries below it are visible, entries
 * from it on can be redone. Undo and redo only move the cursor, while committing, clearing and
 * erasing edit the list and keep the cursor between 0 and its size. changed() goes out after the
 * state is updated, so a listener reads the new state.
 */
#include "annotation_controller.h"

#include <algorithm>
#include <cmath>

namespace tarvex {

AnnotationController::AnnotationController(QObject* parent) : QObject(parent) {}

QList<Stroke> AnnotationController::visibleStrokes() const {
    return _strokes.mid(0, _cursor);
}

void AnnotationController::setTool(AnnotationTool tool) {
    if (tool == _tool) return;
    _tool = tool;
    emit changed();
}

void AnnotationController::setStyle(LineStyle style) {
    if (style == _style) return;
    _style = style;
    emit changed();
}

void AnnotationController::setColor(QRgb color) {
    if (color == _color) return;
    _color = color;
    emit changed();
}

void AnnotationController::setWidth(double width) {
    // A NaN never equals anything, so it always counts as a change.
    if (width == _width) return;
    _width = width;
    emit changed();
}

void AnnotationController::commitStroke(const Stroke& stroke) {
    // With the cursor at 2 of 5 strokes, three are dropped here and the new one lands at index 2.
    _strokes.resize(_cursor);
    _strokes.append(stroke);
    _cursor = static_cast<int>(_strokes.size());
    emit changed();
}

void AnnotationController::undo() {
    if (_cursor == 0) return;
    --_cursor;
    emit changed();
}

void AnnotationController::redo() {
    if (_cursor >= _strokes.size()) return;
    ++_cursor;
    emit changed();
}

void AnnotationController::clear() {
    if (_strokes.isEmpty()) return;
    _strokes.clear();
    _cursor = 0;
    emit changed();
}

bool AnnotationController::eraseAt(QPointF point, double radius) {
    if (_cursor == 0) return false;
    bool erased = false;
    // Walks down from the cursor so that a removal shifts only entries already tested. The cursor
    // drops along: 3 of 5 becomes 2 of 4, with the same two strokes left to redo.
    for (int i = _cursor - 1; i >= 0; --i) {
        const Stroke& stroke = _strokes.at(i);
        if (stroke.tool == AnnotationTool::eraser) continue;
        if (!strokeIntersects(stroke, point, radius)) continue;
        _strokes.removeAt(i);
        --_cursor;
        erased = true;
    }
    if (erased) emit changed();
    return erased;
}

bool AnnotationController::strokeIntersects(const Stroke& stroke, QPointF p, double r) {
    const double r2 = r * r;
    const auto squared = [](QPointF d) { return d.x() * d.x() + d.y() * d.y(); };
    for (const QPointF& q : stroke.points) {
        if (squared(q - p) <= r2) return true;
    }
    if (stroke.points.size() != 2) return false;
    const QPointF a = stroke.points.first();
    const QPointF d = stroke.points.last() - a;
    const double length2 = squared(d);
    if (length2 == 0) return false;
    // t is the projection onto the segment, held to its ends. For (0,0) to (10,0), p (4,3) and r
    // 3, t is 0.4, the nearest point is (4,0), and 9 <= 9 is a hit.
    const double t = std::clamp(((p.x() - a.x()) * d.x() + (p.y() - a.y()) * d.y()) / length2, 0.0, 1.0);
    return squared(a + t * d - p) <= r2;
}

void AnnotationController::dispose() {
    disconnect(this, nullptr, nullptr, nullptr);
}

}  // namespace tarvex

#include "moc_annotation_controller.cpp"
