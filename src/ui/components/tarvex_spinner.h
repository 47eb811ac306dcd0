#pragma once
// The kit's progress spinner: an accent arc turning once a second while something loads. While
// motion is reduced it stands still (the arc stays, so the state still reads as loading).

#include <QTimer>
#include <QWidget>

namespace tarvex {

class TarvexSpinner : public QWidget {
  public:
    static constexpr int kTurnMs = 1000;
    // `size` is the spinner's side in logical pixels; `stroke` the arc's width.
    explicit TarvexSpinner(double size = 28, double stroke = 3, QWidget* parent = nullptr);
    bool isTurning() const { return _timer.isActive(); }
    int angle() const { return _angle; }
    // The arc's colour; the theme's accent until set.
    void setColor(const QColor& color);

  protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

  private:
    void follow();

    QTimer _timer;
    double _stroke;
    int _angle = 0;
    QColor _color;
};

// A spinner centred in a strip of the given height, for loading states that fill a pane.
QWidget* centredSpinner(double size = 28, int height = 0);

}  // namespace tarvex
