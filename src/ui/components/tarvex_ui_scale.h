#pragma once
// The window zoom and the chat text scale as they are applied. The zoom (`uiScaleProvider`,
// 0.75 to 2.0) is one factor the kit multiplies every metric and font by (`KitScale`); above 1
// it is held down so that the zoomed area stays at least 410 x 470 logical pixels, but never
// below 1. `UiScale` keeps the kit's factor at that value for the area under the title bar.
// Fixed sizes, margins and spacings follow the zoom through `ZoomedMetrics`.
// (The file is not named `ui_scale.h`: the build reads `ui_*.h` as generated form headers.)

#include <QFont>
#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QWidget>

class QPainter;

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

// Fixed sizes, margins and spacings follow the window zoom. Code gives them at zoom 1, through
// Qt's own setters or the functions below; a widget the zoom applies to is brought to the zoom in
// force when it is polished (its minimum and maximum size, its own margins, its layouts' margins
// and spacings) and again at every change of the zoom. What was applied is recorded with its
// value at zoom 1, so steps of the zoom back and forth do not drift; a value the code set anew
// since is taken as the new value at zoom 1. Windows' own sizes, which their layouts set, and
// widgets whose layout fixes their size are left to Qt.
class ZoomedMetrics : public QObject {
    Q_OBJECT
  public:
    static ZoomedMetrics& instance();
    // Whether the zoom applies to `widget`: inside a `UiScale` area, or in a window that holds none
    // (dialogs, popups); the rest of a window holding an area (its title bar) stays at zoom 1.
    static bool applies(const QWidget* widget);
    // The zoom `widget` is drawn at: the kit's factor where the zoom applies, else 1.
    static double zoomOf(const QWidget* widget);

    // Fixed sizes at zoom 1 set on a widget that may be shown already (a negative value leaves that
    // side free): applied at the zoom in force at once.
    static void setFixedSize(QWidget* widget, double width, double height);
    static void setFixedWidth(QWidget* widget, double width) { setFixedSize(widget, width, -1); }
    static void setFixedHeight(QWidget* widget, double height) { setFixedSize(widget, -1, height); }
    static void setContentsMargins(QWidget* widget, const QMargins& margins);
    // Sizes measured at the zoom in force (from a zoomed font, a size hint or another zoomed
    // widget): set as they are and followed from there.
    static void setMeasuredFixedSize(QWidget* widget, int width, int height);
    static void setMeasuredFixedWidth(QWidget* widget, int width) { setMeasuredFixedSize(widget, width, -1); }
    static void setMeasuredFixedHeight(QWidget* widget, int height) {
        setMeasuredFixedSize(widget, -1, height);
    }
    static void setMeasuredMinimumWidth(QWidget* widget, int width);
    static void setMeasuredMinimumHeight(QWidget* widget, int height);
    static void setMeasuredMaximumHeight(QWidget* widget, int height);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    ZoomedMetrics();
    void rescaleAll();
};

class UiScale : public ScaleFollower {
    Q_OBJECT
  public:
    // Follows `zoom` and the size of `area`, the widget the zoom applies to.
    UiScale(ScaleNotifier& zoom, QWidget* area);
    ~UiScale() override;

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
    // The scale `widget` is drawn at: the scale of the panel holding it (1 outside any panel)
    // times its zoom (`ZoomedMetrics::zoomOf`).
    static double of(const QWidget* widget);
    // The side-panel scale alone.
    static double panelOf(const QWidget* widget);
    static double px(const QWidget* widget, double logical) { return logical * of(widget); }
    static int ipx(const QWidget* widget, double logical);

    // Fixed sizes at scale 1 (a negative value leaves that side free).
    static void setFixedSize(QWidget* widget, double width, double height);
    static void setFixedWidth(QWidget* widget, double width) { setFixedSize(widget, width, -1); }
    static void setFixedHeight(QWidget* widget, double height) { setFixedSize(widget, -1, height); }
    // The font of `style` in the panel holding `widget`, and a widget's own font in that style.
    static QFont font(const QWidget* widget, const TextStyle& style);
    static void setFont(QWidget* widget, const TextStyle& style);
    // Scales `painter` by `of(widget)`; returns the widget's rectangle at scale 1, in which the
    // painting is then laid out, with fonts at zoom 1 (`paintFont`).
    static QRectF scalePainter(QPainter& painter, const QWidget* widget);
    // The font of `style` for a painter scaled by `scalePainter`.
    static QFont paintFont(const TextStyle& style);
    // The font size a widget's own font given through `setFont` has at the scale in force.
    static void applyFont(QWidget* widget);

  private:
    void apply() override;
    static void applyTo(QWidget* widget, double factor);

    double _minimumHeight;
    double _factor = 1.0;
};

}  // namespace tarvex
