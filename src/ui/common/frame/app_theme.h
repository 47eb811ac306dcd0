#pragma once
// The application's look follows the appearance preferences: the theme mode, the accent hue, the
// custom background image and reduce transparency. The theme made from them is installed as the
// application's theme and palette at start and again whenever one of them changes, so that every
// control, the kit's and the stock ones, paints from it. A change after the first one fades over
// 200 ms (at once while motion is reduced): the kit's controls paint the blended record at each
// step, and the stock controls' palette and style sheet switch when the fade ends.

#include <QObject>
#include <QPointer>
#include "app/providers/shell/background_provider.h"
#include "app/providers/shell/theme_provider.h"
#include "theme/tarvex_theme_data.h"

class QImage;
class QPainter;
class QRect;
class QVariantAnimation;

namespace tarvex {

class AppState;

struct AppearanceInputs {
    ThemeMode mode = ThemeMode::dark;
    double accentHue = 168.0;
    BackgroundState background;
    bool reduceTransparency = false;
};

// The hue counts only when it is more than one degree from the default one. With a background
// image and reduce transparency off, the page and panel colours turn translucent (by the panel
// opacity, clamped to 0.3..0.95) so that the image shows through them, and the page colour of
// the stock controls becomes fully transparent.
TarvexThemeData appThemeData(const AppearanceInputs& inputs);

// The custom background as both layouts paint it behind their pages: black, then the image
// scaled to cover `area`, centred.
void paintBackgroundImage(QPainter& painter, const QRect& area, const QImage& image);

class AppThemeBinding : public QObject {
    Q_OBJECT
  public:
    static constexpr int kFadeMs = 200;

    // Applies the theme of the current values at once.
    explicit AppThemeBinding(AppState& state, QObject* parent = nullptr);

    AppearanceInputs inputs() const;
    const TarvexThemeData& current() const { return _current; }

  signals:
    // The application's theme was replaced.
    void applied();

  private:
    void apply();
    void install(const TarvexThemeData& data);

    AppState& _state;
    TarvexThemeData _current;
    QPointer<QVariantAnimation> _fade;
};

}  // namespace tarvex
