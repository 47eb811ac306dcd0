#pragma once
// The window zoom and the chat text scale as they are applied. The zoom (`uiScaleProvider`,
// 0.75 to 2.0) is one factor the kit multiplies every metric and font by (`KitScale`); above 1
// it is held down so that the zoomed area stays at least 410 x 470 logical pixels, but never
// below 1. `UiScale` keeps the kit's factor at that value for the area under the title bar.
// (The file is not named `ui_scale.h`: the build reads `ui_*.h` as generated form headers.)

#include <QFont>
#include <QObject>
#include <QPointer>
#include <QSizeF>

class QPainter;
class QWidget;

namespace tarvex {

class ScaleNotifier;
struct TextStyle;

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

// Follows a scale preference and the size of one widget: `apply` runs at a change of either.
// The widget names its follower in a property, so widgets inside it find it.
class ScaleFollower : public QObject {
    Q_OBJECT
  public:
    ScaleFollower(ScaleNotifier& preference, QWidget* widget, const char* property);

  signals:
    void changed();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    virtual void apply() = 0;
    // The nearest follower named by `property` on `widget` or a widget holding it.
    static QObject* nearest(const QWidget* widget, const char* property);

    ScaleNotifier& _preference;
    QPointer<QWidget> _widget;
};

class UiScale : public ScaleFollower {
    Q_OBJECT
  public:
    // Follows `zoom` and the size of `area`, the widget the zoom applies to.
    UiScale(ScaleNotifier& zoom, QWidget* area);

    const UiScaleInfo& info() const { return _info; }
    QWidget* area() const { return _widget; }
    // The zoom of the area holding `widget`, or none outside any zoomed area.
    static const UiScale* maybeOf(const QWidget* widget);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void apply() override;
    // Every font set on a widget of the area, from the zoom `before` to the zoom in force.
    void rescaleFonts(double before);

    UiScaleInfo _info;
    bool _rescaling = false;
};

// The side-panel scale (`panelScaleProvider`, 0.8 to 1.4) in force on a panel `availableHeight`
// pixels high: 1 within 0.001 of 1; with a `minimumHeight` above 0 it is held down so that at
// least that many scaled pixels fit, but never below 1 on that account.
double effectivePanelScale(double preference, double availableHeight, double minimumHeight);

// The side-panel scale of one panel (the server strip, the channel sidebar, the member panel).
// Widths, row heights, icons and fonts inside it are given at scale 1 through the functions
// below; they keep that base and are laid out again at every change of the scale.
class PanelScale : public ScaleFollower {
    Q_OBJECT
  public:
    PanelScale(ScaleNotifier& preference, QWidget* panel, double minimumHeight = 0);

    double factor() const { return _factor; }
    // The scale of the panel holding `widget`; 1 outside any panel.
    static double of(const QWidget* widget);
    static double px(const QWidget* widget, double logical) { return logical * of(widget); }
    static int ipx(const QWidget* widget, double logical);

    // Fixed sizes at scale 1 (a negative value leaves that side free).
    static void setFixedSize(QWidget* widget, double width, double height);
    static void setFixedWidth(QWidget* widget, double width) { setFixedSize(widget, width, -1); }
    static void setFixedHeight(QWidget* widget, double height) { setFixedSize(widget, -1, height); }
    // The font of `style` in the panel holding `widget`, and a widget's own font in that style.
    static QFont font(const QWidget* widget, const TextStyle& style);
    static void setFont(QWidget* widget, const TextStyle& style);
    // Scales `painter` by the panel scale of `widget`; returns the widget's rectangle at scale 1,
    // in which the painting is then laid out.
    static QRectF scalePainter(QPainter& painter, const QWidget* widget);

  private:
    void apply() override;
    static void applyTo(QWidget* widget, double factor);

    double _minimumHeight;
    double _factor = 1.0;
};

}  // namespace tarvex
