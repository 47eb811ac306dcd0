/*
 * Turns the appearance preferences into one theme record and keeps the application on it. A change
 * in any of the four holders runs `apply`, which reads them all afresh through `inputs`, builds
 * the record with `appThemeData` and compares it with `_current`. A differing record becomes
 * `_current` right away, while `install` hands it to the application either at once or when the
 * fade has finished, so `_current` can be ahead of what is on screen.
 */
#include "ui/common/frame/app_theme.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QVariantAnimation>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include "app/providers/shell/accent_color_provider.h"
#include "app/providers/app_state.h"
#include "app/reduce_motion_controller.h"

namespace tarvex {

TarvexThemeData appThemeData(const AppearanceInputs& in) {
    const std::optional<double> hue = std::abs(in.accentHue - AccentHueNotifier::kDefaultHue) > 1
                                          ? std::optional(in.accentHue)
                                          : std::nullopt;
    TarvexThemeData data =
        in.mode == ThemeMode::dark ? TarvexThemeData::dark(hue) : TarvexThemeData::light(hue);
    if (!in.background.hasBackground() || in.reduceTransparency) return data;
    const double o = std::clamp(in.background.panelOpacity, 0.3, 0.95);
    const TarvexTheme& t = data.theme;
    // At an opacity of 0.6 the three alphas are 0.39, 0.51 and 0.57; at the lowest, 0.3, the page
    // gets 0.195 while the panels stop at their floors of 0.4 and 0.5.
    data = TarvexThemeData::from(t.copyWith(withAlpha(t.background, std::clamp(0.65 * o, 0.15, 0.8)),
                                            withAlpha(t.surface, std::clamp(0.85 * o, 0.4, 0.92)),
                                            withAlpha(t.surfaceAlt, std::clamp(0.95 * o, 0.5, 0.95))));
    // Has to follow the assignment above, which replaces the whole record, palette included.
    data.palette.setColor(QPalette::Window, Qt::transparent);
    return data;
}

AppThemeBinding::AppThemeBinding(AppState& state, QObject* parent) : QObject(parent), _state(state) {
    for (StateHolder* holder : std::initializer_list<StateHolder*>{
             &state.themeModeProvider(), &state.accentHueProvider(), &state.backgroundProvider(),
             &state.reduceTransparencyProvider()}) {
        connect(holder, &StateHolder::changed, this, &AppThemeBinding::apply);
    }
    // Nobody can have connected to `applied` yet, so an owner reads this first theme from
    // `current()`.
    apply();
}

AppearanceInputs AppThemeBinding::inputs() const {
    // Reduce transparency is read without starting its load: the store opens with the identity,
    // and the start-up sequence reloads it with the other appearance preferences.
    return {_state.themeModeProvider().state(), _state.accentHueProvider().state(),
            _state.backgroundProvider().state(), _state.reduceTransparencyProvider().state().valueOr(false)};
}

void paintBackgroundImage(QPainter& painter, const QRect& area, const QImage& image) {
    painter.fillRect(area, Qt::black);
    // An 800 x 600 area and a 400 x 400 image give a covering size of 800 x 800, which starts 100
    // px above the area.
    const QSize covering = image.size().scaled(area.size(), Qt::KeepAspectRatioByExpanding);
    const QRect target(QPoint(area.x() + (area.width() - covering.width()) / 2,
                              area.y() + (area.height() - covering.height()) / 2),
                       covering);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image);
    painter.restore();
}

void AppThemeBinding::apply() {
    TarvexThemeData next = appThemeData(inputs());
    if (next.theme == _current.theme && next.palette == _current.palette && !_current.styleSheet.isEmpty())
        return;
    const bool first = _current.styleSheet.isEmpty();
    // A fade under way starts the next one from what the kit paints now.
    const TarvexTheme from = _fade ? TarvexTheme::applicationTheme() : _current.theme;
    // A fade stopped before its end emits no `finished`, so the old one never installs anything
    // over the new theme.
    if (_fade) _fade->stop();
    _current = std::move(next);
    if (first || ReduceMotionController::instance().isReduced()) {
        install(_current);
        return;
    }
    auto* fade = new QVariantAnimation(this);
    fade->setDuration(kFadeMs);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    const TarvexTheme to = _current.theme;
    connect(fade, &QVariantAnimation::valueChanged, this, [from, to](const QVariant& t) {
        TarvexTheme::setApplicationTheme(from.lerp(&to, t.toDouble()));
        for (QWidget* w : QApplication::allWidgets()) w->update();
    });
    connect(fade, &QVariantAnimation::finished, this, [this] { install(_current); });
    _fade = fade;
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void AppThemeBinding::install(const TarvexThemeData& data) {
    // Without a `QApplication` there is no palette or style sheet to set, only the theme record.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        data.applyTo(*app);
    else
        TarvexTheme::setApplicationTheme(data.theme);
    emit applied();
}

}  // namespace tarvex

#include "moc_app_theme.cpp"
