#pragma once
// The invisible 8-pixel band along the border of a frameless window: the pointer shows a resize
// cursor there and a press starts the window manager's resize from that edge.

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace tarvex {

class FramelessResizer : public QObject {
    Q_OBJECT
  public:
    // Watches the pointer over every widget of `window`.
    explicit FramelessResizer(QWidget* window);
    ~FramelessResizer() override;

    static Qt::CursorShape cursorFor(Qt::Edges edges);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QPointer<QWidget> _window;
    bool _cursorSet = false;
};

}  // namespace tarvex
