#pragma once
// How loud a viewer hears a screen share: a speaker button whose popover holds the share volume
// (0 to 200 %) and the switch that lowers share sound while people talk. The slider drives the
// playback level at once and stores the value when released.

#include <QPointer>
#include <QWidget>
#include <optional>

class QLabel;
class QSlider;

namespace tarvex {

class AppState;
class TarvexToggle;

class ShareVolumePanel : public QWidget {
    Q_OBJECT
  public:
    explicit ShareVolumePanel(AppState& state, QWidget* parent = nullptr);

    QSlider* slider() const { return _slider; }
    QString percentText() const;
    std::optional<double> dragValue() const { return _drag; }
    // A release of the slider at its current value (tests drive it this way).
    void release();
    void setDuck(bool on);

  private:
    void show(double percent);

    AppState& _state;
    std::optional<double> _drag;
    QSlider* _slider;
    QLabel* _percent;
};

class ShareVolumeButton : public QWidget {
    Q_OBJECT
  public:
    ShareVolumeButton(AppState& state, int iconSize = 16, int inset = 4, QWidget* parent = nullptr);

    QWidget* popover() const { return _popover; }
    void showPopover();
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    AppState& _state;
    int _iconSize;
    int _inset;
    QPointer<QWidget> _popover;
};

}  // namespace tarvex
