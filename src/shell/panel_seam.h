#pragma once
// The draggable seam beside a side panel. For a panel on the right the seam sits on the panel's
// left edge and dragging left widens it. A double click resets the width.

#include <QWidget>

namespace tarvex {

class PanelSeam : public QWidget {
    Q_OBJECT
public:
    PanelSeam(bool rightSide, const QString& label, QWidget* parent = nullptr);
    void setCurrentWidth(double width) { _width = width; }
    // The width a drag by `dx` pixels proposes.
    double proposedWidth(double startWidth, double dx) const { return _rightSide ? startWidth - dx : startWidth + dx; }

signals:
    void widthProposed(double width);
    void resetRequested();

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    bool _rightSide;
    double _width = 240;
    double _startWidth = 240;
    double _startX = 0;
    bool _hovered = false;
};

}  // namespace tarvex
