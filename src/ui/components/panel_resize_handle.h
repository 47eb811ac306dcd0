#pragma once
// The thin seam beside a resizable side panel: dragged, or moved with the arrow keys, it proposes
// a new panel width; a double click or Home asks for the default width. The owner clamps the
// width, stores it and hands it back through `setCurrentWidth`; the handle keeps no width of its
// own beyond the one at the start of a drag, so a clamped drag does not gather error. For a
// panel on the handle's right every horizontal movement is mirrored.

#include <QPointer>
#include <QWidget>

namespace tarvex {

class ValueTransition;

class PanelResizeHandle : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kWidth = 6;
    static constexpr int kKeyStep = 16;
    static constexpr int kBarMs = 150;

    PanelResizeHandle(bool panelOnRight, const QString& label, QWidget* parent = nullptr);

    void setCurrentWidth(double width);
    // The panel it resizes: a drag over a panel drawn larger by the side-panel scale moves its
    // edge with the pointer, the width being given at scale 1.
    void setPanel(QWidget* panel) { _panel = panel; }
    double currentWidth() const { return _width; }
    bool isHovered() const { return _hovered; }
    bool isDragging() const { return _dragging; }
    // The accent bar's width now (0 hidden, 2 shown), for tests and painting.
    double barWidth() const;

  signals:
    void widthProposed(double width);
    void resetRequested();

  protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void syncBar();

    bool _panelOnRight;
    double _width = 0;
    bool _hovered = false;
    bool _dragging = false;
    double _startWidth = 0;
    double _dragged = 0;
    double _dragScale = 1;
    QPointer<QWidget> _panel;
    double _lastX = 0;
    ValueTransition* _bar;
};

}  // namespace tarvex
