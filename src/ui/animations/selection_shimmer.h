#pragma once
// A soft band of light that sweeps across the selected item of a navigation list, off the shared
// shimmer phase (4 s a turn): it crosses the item in the first three seconds and is out of sight
// in the last. It lies over part of its host, clipped to a rounded rectangle, takes no pointer
// input and stands still while the shared clock is paused. Only a selection, not something the
// user waits for, it rests once the user has given no input for the shared idle time: it finishes
// the sweep under way, stops listening to the clock while out of sight, and sweeps again at the
// next input. Each step repaints the band's span alone.

#include <QColor>
#include <QRect>
#include <QWidget>
#include <functional>
#include <optional>

namespace tarvex {

class SelectionShimmer : public QWidget {
    Q_OBJECT
  public:
    // Where the shimmer lies in its host, from the host's size.
    using Placement = std::function<QRect(QSize)>;

    SelectionShimmer(QWidget* host, Placement placement, double cornerRadius, bool vertical = false);
    ~SelectionShimmer() override;

    // The band's centre in the item's alignment coordinates (-1 at one edge, +1 at the other):
    // 4 × phase − 1.5, from −1.5 to 2.5.
    static double bandPosition(double phase) { return 4 * phase - 1.5; }
    double band() const { return _band; }
    // Whether the band follows the shared clock now (false while hidden or resting).
    bool sweeping() const { return _listener != 0; }
    // The theme's accent at alpha 0.12 unless set.
    void setColor(const QColor& color);

  protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void onPhase(double phase);
    void listen();
    void unlisten();
    // The span of the widget the band covers at `band` (empty when out of sight).
    QRect bandRect(double band) const;

    QWidget* _host;
    Placement _placement;
    double _radius;
    bool _vertical;
    std::optional<QColor> _color;
    double _band = bandPosition(0);
    int _listener = 0;
};

}  // namespace tarvex
