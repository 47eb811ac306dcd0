#pragma once
// The drawing surface of screen annotation: turns the pointer into strokes by the controller's
// tool, shows the stroke being drawn and paints every visible stroke. It has no background, so
// the desktop shows through wherever nothing is drawn.

#include <QList>
#include <QPointF>
#include <QPointer>
#include <QWidget>
#include <optional>

#include "annotation_controller.h"

class QPainter;
class QPainterPath;

namespace tarvex {

class AnnotationCanvas : public QWidget {
    Q_OBJECT
  public:
    explicit AnnotationCanvas(AnnotationController* controller, QWidget* parent = nullptr);

    AnnotationController* controller() const { return _controller; }
    // Moves the listener to another controller.
    void setController(AnnotationController* controller);

    // The controller's width x 4, within 12 to 60.
    static double eraserRadius(double width);
    // The stroke being drawn, as it is painted now.
    std::optional<Stroke> liveStroke() const;

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void syncCursor();
    // A press (`down`) or a move with a button held.
    void pointerAt(QPointF p, bool down);

    QPointer<AnnotationController> _controller;
    std::optional<QList<QPointF>> _points;
    std::optional<QPointF> _start;
    std::optional<QPointF> _end;
};

// Paints the strokes oldest first and the live stroke on top; nothing is cleared or clipped.
void paintAnnotationStrokes(QPainter& painter, const QList<Stroke>& strokes,
                            const std::optional<Stroke>& live);
void paintAnnotationStroke(QPainter& painter, const Stroke& stroke);
// The pieces a dashed or dotted stroke draws along its points (a solid one: the whole polyline).
QPainterPath annotationStyledPath(const QList<QPointF>& points, LineStyle style, double width);

}  // namespace tarvex
