#pragma once
// The model of one period of screen annotation: the committed strokes with the history cursor
// that undo and redo move, the settings for the next stroke, and the eraser's hit test. Nothing
// here is stored or sent anywhere; a share of the desktop carries the marks as pixels.

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointF>

namespace tarvex {

enum class AnnotationTool { freehand, line, arrow, eraser };

enum class LineStyle { solid, dotted, dashed };

struct Stroke {
    AnnotationTool tool = AnnotationTool::freehand;
    QList<QPointF> points;
    QRgb color = 0xFFF44336;
    double width = 4.0;
    LineStyle style = LineStyle::solid;

    bool operator==(const Stroke&) const = default;
};

class AnnotationController : public QObject {
    Q_OBJECT
  public:
    static constexpr QRgb kInitialColor = 0xFFF44336;
    static constexpr double kInitialWidth = 4.0;

    explicit AnnotationController(QObject* parent = nullptr);

    // Every committed stroke, oldest first, the redo tail included.
    const QList<Stroke>& strokes() const { return _strokes; }
    int cursor() const { return _cursor; }
    // The strokes below the cursor, in order: what is drawn.
    QList<Stroke> visibleStrokes() const;
    bool canUndo() const { return _cursor > 0; }
    bool canRedo() const { return _cursor < _strokes.size(); }

    AnnotationTool tool() const { return _tool; }
    QRgb color() const { return _color; }
    double width() const { return _width; }
    LineStyle style() const { return _style; }

    void setTool(AnnotationTool tool);
    void setStyle(LineStyle style);
    void setColor(QRgb color);
    // No range check: the toolbar's slider keeps the width within 1 to 24.
    void setWidth(double width);

    // Drops the redo tail and appends the stroke.
    void commitStroke(const Stroke& stroke);
    void undo();
    void redo();
    void clear();
    // Erases every visible stroke within `radius` of `point` (not a history step: erased strokes
    // are gone, the redo tail stays); true when any was erased.
    bool eraseAt(QPointF point, double radius);

    // Near one of the stroke's points, or, for a two-point stroke, near its segment.
    static bool strokeIntersects(const Stroke& stroke, QPointF point, double radius);

    // Drops every listener; the controller is not used afterwards.
    void dispose();

  signals:
    void changed();

  private:
    QList<Stroke> _strokes;
    int _cursor = 0;
    AnnotationTool _tool = AnnotationTool::freehand;
    QRgb _color = kInitialColor;
    double _width = kInitialWidth;
    LineStyle _style = LineStyle::solid;
};

}  // namespace tarvex
