#pragma once
// Two slowly drifting soft glows of colour laid over a large area (the shell's layouts). They run
// off the shared ambient phase (45 s a turn, one step a second), so every glow on screen moves
// together and all stand still while the shared clock is paused (motion reduced, window hidden).
// The overlay takes no pointer input; with a custom background image no glow is drawn. It leaves
// out the video pictures shown under it, so that a frame repaints the picture alone.

#include <QColor>
#include <QPointF>
#include <QTimer>
#include <QWidget>
#include <optional>

namespace tarvex {

class AmbientBackground : public QWidget {
    Q_OBJECT
  public:
    struct Centres {
        QPointF first;  // fractions of the painted width and height
        QPointF second;
        bool operator==(const Centres&) const = default;
    };

    // Lays itself over the whole of `host`, above its children. `first` is the theme's accent
    // when none is given; both colours take `intensity` as their alpha.
    AmbientBackground(QWidget* host, std::optional<QColor> first, QColor second, double intensity);
    ~AmbientBackground() override;

    static Centres centresAt(double phase);
    const Centres& centres() const { return _centres; }
    // A custom background image is set: nothing is drawn and the phase is not followed.
    void setCustomBackground(bool on);
    bool isGlowing() const { return !_customBackground; }

  protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void syncListening();
    void onPhase(double phase);
    void leaveOutVideo();

    QWidget* _host;
    std::optional<QColor> _first;
    QColor _second;
    double _intensity;
    bool _customBackground = false;
    Centres _centres;
    int _listener = 0;
    QTimer _holes;
};

}  // namespace tarvex
