#pragma once
// Wraps the whole content of a full-screen call page so that a vertical drag pulls the page down.
// It moves nothing of its own: it drives the page's route on the phone navigator, so the page
// follows the finger exactly as its slide-up entrance would in reverse, and on release either pops
// the page (minimising it; the call goes on under its pill) or runs it back into place. Presses
// that a control takes (a button) stay with the control; only drags no control claims move the page.

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

namespace tarvex {

class MobileNavigator;

class MobileSheetDragToMinimize : public QWidget {
    Q_OBJECT
  public:
    explicit MobileSheetDragToMinimize(QWidget* child, QWidget* parent = nullptr);
    ~MobileSheetDragToMinimize() override;

    QWidget* child() const { return _child; }
    bool dragging() const { return bool(_navigator); }

    // The four steps of a drag, also driven directly by tests: the start is accepted only while
    // the page is the top route and rests in place; an update moves it by `deltaY` pixels
    // (downwards positive); the end closes or springs back by the release velocity (px/s).
    void dragStart();
    void dragUpdate(double deltaY);
    void dragEnd(double velocityY);
    void dragCancel();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    // The navigator holding the page this wrapper is part of, and that page.
    MobileNavigator* findNavigator(QWidget** page) const;
    void take(QPointer<MobileNavigator>* navigator, QPointer<QWidget>* page);

    QWidget* _child;
    QPointer<MobileNavigator> _navigator;
    QPointer<QWidget> _page;
    // The pointer's press, until it becomes a drag or a tap.
    bool _pressed = false;
    bool _tracking = false;
    QPointF _pressAt;
    QPointF _lastAt;
    double _velocity = 0;
    QElapsedTimer _clock;
    qint64 _lastMs = 0;
};

}  // namespace tarvex
