#pragma once
// The keyboard focus outline of a control, and its Enter / Space activation. It shows only when
// focus arrived from the keyboard; a mouse click that focuses the control never shows it.

#include <QWidget>
#include <functional>

namespace tarvex {

class AnimationController;

class TarvexFocusRing : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kFadeMs = 150;
    static constexpr double kInset = 2.25;

    // Lays itself over `host`, follows its size and takes part in its focus handling.
    TarvexFocusRing(QWidget* host, double cornerRadius, std::function<void()> activate = {});

    void setActivate(std::function<void()> activate);
    void setRingEnabled(bool enabled);
    void setCornerRadius(double radius);
    // Active only while enabled and with something to activate.
    bool isActive() const { return _enabled && static_cast<bool>(_activate); }
    bool isHighlightShown() const { return _shown; }
    double fadeValue() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void setShown(bool shown);
    void syncFocusPolicy();

    QWidget* _host;
    double _radius;
    std::function<void()> _activate;
    bool _enabled = true;
    bool _shown = false;
    AnimationController* _fade;
};

}  // namespace tarvex
