/*
 * Turns the appearance preferences into one theme and puts it on the whole application.
 * `appThemeData` is a plain function of its inputs; the binding gathers those from four holders,
 * recomputes when one changes and emits `applied` only after a real change.
 */
#include "app_theme.h"

#include <QApplication>
#include <algorithm>
#include <cmath>
#include "core/providers/accent_color_provider.h"
#include "core/providers/app_state.h"

namespace tarvex {

TarvexThemeData appThemeData(const AppearanceInputs& in) {
    // A hue within 1 of the default counts as no choice: 0.5 away passes none, 2 away passes the
    // hue itself.
    const std::optional<double> hue = std::abs(in.accentHue - AccentHueNotifier::kDefaultHue) > 1
                                          ? std::optional(in.accentHue)
                                          : std::nullopt;
    TarvexThemeData data =
        in.mode == ThemeMode::dark ? TarvexThemeData::dark(hue) : TarvexThemeData::light(hue);
    if (!in.background.hasBackground() || in.reduceTransparency) return data;
    const double o = std::clamp(in.background.panelOpacity, 0.3, 0.95);
    const TarvexTheme& t = data.theme;
    // Each layer is more opaque than the one beneath. At opacity 0.3 the surface works out at
    // 0.255 and is lifted to 0.4; at 0.95 it is about 0.81.
    data = TarvexThemeData::from(t.copyWith(withAlpha(t.background, std::clamp(0.65 * o, 0.15, 0.8)),
                                            withAlpha(t.surface, std::clamp(0.85 * o, 0.4, 0.92)),
                                            withAlpha(t.surfaceAlt, std::clamp(0.95 * o, 0.5, 0.95))));
    // An opaque window colour would cover the background image.
    data.palette.setColor(QPalette::Window, Qt::transparent);
    return data;
}

AppThemeBinding::AppThemeBinding(AppState& state, QObject* parent) : QObject(parent), _state(state) {
    for (StateHolder* holder : std::initializer_list<StateHolder*>{
             &state.themeModeProvider(), &state.accentHueProvider(), &state.backgroundProvider(),
             &state.reduceTransparencyProvider()}) {
        connect(holder, &StateHolder::changed, this, &AppThemeBinding::apply);
    }
    apply();
}

AppearanceInputs AppThemeBinding::inputs() const {
    // Reduce transparency is read without starting its load: the store opens with the identity,
    // and the start-up sequence reloads it with the other appearance preferences.
    return {_state.themeModeProvider().state(), _state.accentHueProvider().state(),
            _state.backgroundProvider().state(), _state.reduceTransparencyProvider().state().valueOr(false)};
}

void AppThemeBinding::apply() {
    TarvexThemeData next = appThemeData(inputs());
    // An empty style sheet means nothing has been applied yet, so the first call goes through even
    // if theme and palette match the defaults.
    if (next.theme == _current.theme && next.palette == _current.palette && !_current.styleSheet.isEmpty())
        return;
    _current = std::move(next);
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        _current.applyTo(*app);
    else
        TarvexTheme::setApplicationTheme(_current.theme);
    emit applied();
}

}  // namespace tarvex
