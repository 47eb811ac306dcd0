#pragma once
// The look-and-feel controls both the settings window and the phone's Appearance and
// Accessibility pages show: the rule of the accent swatches, the swatch itself, the dark mode and
// invisible switches, the background image choice, the interface and chat text scales, reduced
// motion and reduced transparency. Each control shows its holder's value and writes through it, so
// a change made in one layout is what the other one shows.

#include <qcoro/qcorotask.h>
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

#include "theme/accent_hue.h"  // kDefaultAccentHue
#include "ui/components/kit_icon.h"

class QPainter;
class QTimer;

namespace tarvex {

class AppState;
class ScaleNotifier;

// The swatches for the hue in use: the default one, then one per saved preset; each is selected
// while the hue is within 1 degree of it. Saving the hue as a preset is offered while no preset is
// that close and the hue is more than 1 degree from the default.
struct AccentSwatchPlan {
    struct Entry {
        double hue;
        bool selected;
        bool preset;  // a saved one, which can be removed
    };
    std::vector<Entry> entries;
    bool offerAdd = false;
};
AccentSwatchPlan accentSwatchPlan(double hue, const std::vector<double>& presets);

// The rainbow track of the hue sliders.
void paintAccentRainbow(QPainter& p, const QRectF& track);

// A square of an accent hue. A tap chooses it; a right click, or holding it pressed, removes it
// when it has a remove action.
class AccentSwatch : public QWidget {
    Q_OBJECT
  public:
    struct Look {
        int size = 22;
        double radius = 4;
        double selectedLine = 2;
    };
    AccentSwatch(double hue, bool selected, const QString& label, Look look, std::function<void()> onTap,
                 std::function<void()> onRemove);
    bool selected() const { return _selected; }
    double hue() const { return _hue; }

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

  private:
    double _hue;
    bool _selected;
    Look _look;
    std::function<void()> _onTap;
    std::function<void()> _onRemove;
    QTimer* _hold;
    bool _held = false;
};

// How a shared control is drawn: the settings window's compact form or the phone's larger one.
enum class LookSkin { window, phone };

// The accent hue: its header, the rainbow slider and the swatches (`accentSwatchPlan`), with the
// saving of a preset. The phone's form shows the hue's square in the header, draws 36 px swatches
// with an outlined add tile, and confirms a saved or removed preset with a toast.
QWidget* accentColorPicker(AppState& state, LookSkin skin);

// "Dark mode" with a switch on while the theme is dark.
QWidget* darkModeRow(AppState& state);
// "Appear invisible": shown as offline to others.
QWidget* invisibleModeRow(AppState& state);
// Picks an image file, crops it to 16:9 under `cropTitle` and makes it the background; a cancel at
// either step, or `context` gone meanwhile, changes nothing.
QCoro::Task<void> pickBackgroundImage(QWidget* context, AppState& state, QString cropTitle);

// The window zoom, applied when the slider is let go.
QWidget* interfaceScaleControl(AppState& state);
// A scale that follows its slider at once (chat text, side panels).
QWidget* followingScaleControl(ScaleNotifier& holder, KitIcon icon, const QString& title,
                               const QString& description, double min, double max);
QWidget* chatTextScaleControl(AppState& state);
// "Reduce motion" over its segment: "Auto", "On", "Off"; "Auto" until the stored mode has loaded.
QWidget* reduceMotionControl(AppState& state);
QWidget* reduceTransparencyRow(AppState& state);

}  // namespace tarvex
