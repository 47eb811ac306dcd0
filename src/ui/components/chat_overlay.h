#pragma once
// The chat beside a live stage: the tab at the right edge that opens and closes it, and the
// holder that widens the chat panel leftwards from the right edge while fading it in.

#include <QWidget>

namespace tarvex {

class AnimationController;

class ChatOverlayToggleButton : public QWidget {
    Q_OBJECT
  public:
    explicit ChatOverlayToggleButton(QWidget* parent = nullptr);
    void setChatOpen(bool open);
    bool chatOpen() const { return _open; }
    QSize sizeHint() const override { return QSize(24, 48); }

  signals:
    void toggled();
    void hoverEntered();
    void hoverLeft();

  protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

  private:
    bool _open = false;
};

class OverlaySlider : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kPanelWidth = 360;
    OverlaySlider(QWidget* panel, bool open, QWidget* parent = nullptr);
    void setOpen(bool open);
    // The width the visible part takes now (0 when closed).
    int visibleWidth() const;

  signals:
    void widthChanged();

  protected:
    void resizeEvent(QResizeEvent*) override;
    void paintEvent(QPaintEvent*) override;

  private:
    void apply(double value);

    QWidget* _panel;
    AnimationController* _controller;
    bool _open;
};

}  // namespace tarvex
