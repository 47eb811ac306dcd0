#pragma once
// The window zoom and the chat text scale as they are applied. The zoom (`uiScaleProvider`,
// 0.75 to 2.0) is one factor the kit multiplies every metric and font by (`KitScale`); above 1
// it is held down so that the zoomed area stays at least 410 x 470 logical pixels, but never
// below 1. `UiScale` keeps the kit's factor at that value for the area under the title bar.
// (The file is not named `ui_scale.h`: the build reads `ui_*.h` as generated form headers.)

#include <QObject>
#include <QPointer>
#include <QSizeF>

class QWidget;

namespace tarvex {

class ScaleNotifier;

// The zoom to apply for a requested zoom `requested` in an area of `available` logical pixels:
// `requested` itself when it is at most 1 or the area has no size, else
// min(requested, max(1, min(width / 410, height / 470))).
double effectiveUiScale(QSizeF available, double requested);

// The chat text scale to multiply message fonts by: 1 within 0.001 of 1, else the preference.
double chatTextScaleFactor(double preference);

struct UiScaleInfo {
    double requestedScale = 1.0;
    double effectiveScale = 1.0;

    // The window is too small for the requested zoom.
    bool limitedByWindow() const { return effectiveScale < requestedScale - 0.001; }
    bool operator==(const UiScaleInfo&) const = default;
};

class UiScale : public QObject {
    Q_OBJECT
  public:
    // Follows `zoom` and the size of `area`, the widget the zoom applies to.
    UiScale(ScaleNotifier& zoom, QWidget* area);

    const UiScaleInfo& info() const { return _info; }
    QWidget* area() const { return _area; }
    // The zoom of the area holding `widget`, or none outside any zoomed area.
    static const UiScale* maybeOf(const QWidget* widget);

  signals:
    void changed();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void apply();

    ScaleNotifier& _zoom;
    QPointer<QWidget> _area;
    UiScaleInfo _info;
};

}  // namespace tarvex
