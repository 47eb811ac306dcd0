// The Appearance category: theme, accent hue with saved presets, background image, window layout,
// invisible presence, minimise to tray and how profiles open.

#include <QKeyEvent>
#include <QFile>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <cmath>

#include "app/services/tray_service.h"
#include "app/providers/app_state.h"
#include "image_crop_dialog.h"
#include "section_support.h"
#include "settings_controls.h"
#include "settings_io.h"
#include "ui/components/image_file_picker.h"
#include "settings_sections.h"
#include "theme/accent_hue.h"
#include "theme/kit_scale.h"
#include "ui/components/flow_layout.h"
#include "ui/components/tarvex_button.h"
#include "tarvex/log_area.h"

namespace tarvex {

namespace {

constexpr double kDefaultHue = 168;

// A square of an accent hue; a right click removes a preset.
class ColorSwatch : public QWidget {
  public:
    ColorSwatch(double hue, bool selected, QString label, std::function<void()> onTap,
                std::function<void()> onRemove)
        : _hue(hue), _selected(selected), _onTap(std::move(onTap)), _onRemove(std::move(onRemove)) {
        setFixedSize(22, 22);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setToolTip(label.isEmpty() ? QStringLiteral("Right-click to remove") : label);
        setAccessibleName(label.isEmpty() ? QStringLiteral("Accent color") : label);
        setObjectName(label.isEmpty() ? QStringLiteral("swatch:%1").arg(hue)
                                      : QStringLiteral("swatch:") + label);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(_selected ? QPen(Qt::white, 2) : QPen(QColor(255, 255, 255, 38), 1));
        p.setBrush(accentFromHue(_hue));
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && _onTap) _onTap();
        if (e->button() == Qt::RightButton && _onRemove) _onRemove();
    }
    void keyPressEvent(QKeyEvent* e) override {
        if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Space) && _onTap) {
            _onTap();
            return;
        }
        QWidget::keyPressEvent(e);
    }

  private:
    double _hue;
    bool _selected;
    std::function<void()> _onTap;
    std::function<void()> _onRemove;
};

// The rainbow track of the hue slider.
void paintRainbow(QPainter& p, const QRectF& track) {
    QLinearGradient g(track.topLeft(), track.topRight());
    for (int i = 0; i <= 12; ++i)
        g.setColorAt(i / 12.0, QColor::fromHslF(std::fmod(i * 30.0, 360.0) / 360.0, 0.85, 0.5));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(track, 7, 7);
}

class AccentColorPicker : public QWidget {
  public:
    explicit AccentColorPicker(AppState& state) : _state(state) {
        setObjectName(QStringLiteral("accentColorPicker"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        column->addWidget(settingsRow({new SettingsIcon(KitIcon::settings, 14),
                                       settingsBody(QStringLiteral("Accent color")), settingsStretch()}));
        _slider = new SettingsSlider(0, 359, 0, std::clamp(state.accentHueProvider().state(), 0.0, 359.0));
        _slider->setObjectName(QStringLiteral("accentHueSlider"));
        _slider->setTrackPainter(paintRainbow);
        _slider->setTrackHeight(14);
        _slider->setThumbRadius(9);
        _slider->setFixedHeight(24);
        connect(_slider, &SettingsSlider::realValueChanged, this,
                [this](double hue) { applySetting(_state.accentHueProvider().setHue(hue)); });
        column->addWidget(_slider);
        _swatches = new QWidget();
        new FlowLayout(_swatches, KitScale::ipx(6), KitScale::ipx(6));
        column->addWidget(_swatches);
        state.accentHueProvider().observe(this, [this](double hue) {
            _slider->setRealValue(hue);
            rebuildSwatches();
        });
        connect(&state.accentPresetsProvider(), &StateHolder::changed, this, [this] { rebuildSwatches(); });
    }

  private:
    void rebuildSwatches() {
        QLayout* flow = _swatches->layout();
        while (QLayoutItem* item = flow->takeAt(0)) {
            if (item->widget()) item->widget()->deleteLater();
            delete item;
        }
        const double hue = _state.accentHueProvider().state();
        AppState* s = &_state;
        flow->addWidget(
            new ColorSwatch(kDefaultHue, std::abs(hue - kDefaultHue) < 1, QStringLiteral("Default"),
                            [s] { applySetting(s->accentHueProvider().setHue(kDefaultHue)); }, {}));
        bool nearPreset = false;
        for (double preset : _state.accentPresetsProvider().state()) {
            nearPreset = nearPreset || AccentPresetsNotifier::samePreset(preset, hue);
            flow->addWidget(new ColorSwatch(
                preset, std::abs(hue - preset) < 1, QString(),
                [s, preset] { applySetting(s->accentHueProvider().setHue(preset)); },
                [s, preset] { applySetting(s->accentPresetsProvider().removePreset(preset)); }));
        }
        if (!nearPreset && std::abs(hue - kDefaultHue) > 1) {
            auto* add = new TarvexButton(QStringLiteral("+"), TarvexButtonVariant::outline, [s, hue] {
                applySetting(s->accentPresetsProvider().addPreset(hue));
            });
            add->setCompact(true);
            add->setObjectName(QStringLiteral("Save color preset"));
            add->setAccessibleName(QStringLiteral("Save color preset"));
            flow->addWidget(add);
        }
    }

    AppState& _state;
    SettingsSlider* _slider;
    QWidget* _swatches;
};

class BackgroundPicker : public QWidget {
  public:
    explicit BackgroundPicker(AppState& state) : _state(state) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        _change = new TarvexButton(QStringLiteral("Set image"), TarvexButtonVariant::ghost,
                                   [this] { startDetached(pick(), logs::app(u"Background pick failed: ")); });
        _change->setObjectName(QStringLiteral("background:pick"));
        _remove = new TarvexButton(QStringLiteral("Remove"), TarvexButtonVariant::ghost,
                                   [this] { applySetting(_state.backgroundProvider().clearImage()); });
        _remove->setObjectName(QStringLiteral("background:remove"));
        column->addWidget(
            settingsRow({new SettingsIcon(KitIcon::monitor, 14), settingsBody(QStringLiteral("Background")),
                         settingsStretch(), _change, _remove}));
        _opacity = new SettingsSlider(0.4, 1.0, 0, state.backgroundProvider().state().panelOpacity);
        _percent = settingsCaption(QString(), 10);
        connect(_opacity, &SettingsSlider::realValueChanged, this,
                [this](double v) { applySetting(_state.backgroundProvider().setOpacity(v)); });
        _darken = settingsRow({settingsCaption(QStringLiteral("Darken"), 11), _opacity, _percent});
        column->addWidget(_darken);
        state.backgroundProvider().observe(this, [this](const BackgroundState& bg) {
            const bool has = bg.hasBackground();
            _change->setLabel(has ? QStringLiteral("Change") : QStringLiteral("Set image"));
            _remove->setVisible(has);
            _darken->setVisible(has);
            _opacity->setRealValue(bg.panelOpacity);
            _percent->setText(QStringLiteral("%1%").arg(std::lround(bg.panelOpacity * 100)));
        });
    }

  private:
    QCoro::Task<void> pick() {
        QPointer<BackgroundPicker> self(this);
        const std::optional<QByteArray> bytes = pickImageFile(this, QStringLiteral("Background"));
        if (!bytes || !self) co_return;
        const std::optional<QByteArray> cropped =
            co_await showImageCropDialog(this, *bytes, QStringLiteral("Crop background"), 16.0 / 9.0);
        if (!cropped || !self) co_return;
        co_await self->_state.backgroundProvider().setImage(*cropped);
    }

    AppState& _state;
    TarvexButton* _change;
    TarvexButton* _remove;
    SettingsSlider* _opacity;
    SettingsText* _percent;
    QWidget* _darken;
};

}  // namespace

QWidget* buildAppearanceSection(AppState& state) {
    AppState* s = &state;
    auto* dark = new SettingsToggleRow(
        KitIcon::monitor, QStringLiteral("Dark mode"), std::nullopt,
        state.themeModeProvider().state() == ThemeMode::dark, [s](bool on) {
            applySetting(s->themeModeProvider().setMode(on ? ThemeMode::dark : ThemeMode::light));
        });
    state.themeModeProvider().observe(dark,
                                      [dark](ThemeMode mode) { dark->setValue(mode == ThemeMode::dark); });
    auto* theme = new SettingsCard(QStringLiteral("Theme"), {dark});
    theme->addGap(16);
    theme->add(new AccentColorPicker(state));

    auto* background = new SettingsCard(QStringLiteral("Background"), {new BackgroundPicker(state)});

    SettingsText* layoutCaption = nullptr;
    auto* segment = TriStateSegment::of<LayoutMode>(
        state.layoutModeProvider().state(),
        {{LayoutMode::dock, QStringLiteral("Dock")}, {LayoutMode::classic, QStringLiteral("Classic")}},
        [s](LayoutMode mode) {
            if (mode == LayoutMode::classic) s->splitViewProvider().closeSplit();
            applySetting(s->layoutModeProvider().setMode(mode));
        });
    segment->setObjectName(QStringLiteral("segment:layout"));
    auto* layoutHeader = settingsHeaderRow(KitIcon::monitor, QStringLiteral("Window layout"), QString(),
                                           nullptr, &layoutCaption);
    state.layoutModeProvider().observe(segment, [segment, layoutCaption](LayoutMode mode) {
        segment->setEnum(mode);
        layoutCaption->setText(mode == LayoutMode::dock
                                   ? QStringLiteral("Dock: friends strip on top, dock bar at the bottom")
                                   : QStringLiteral("Classic: server strip, channels, chat, members"));
    });
    auto* invisible = new SettingsToggleRow(
        KitIcon::people, QStringLiteral("Appear invisible"), QStringLiteral("Show as offline to other users"),
        state.invisibleModeProvider().state(),
        [s](bool on) { applySetting(s->invisibleModeProvider().setInvisible(on)); });
    state.invisibleModeProvider().observe(invisible, [invisible](bool on) { invisible->setValue(on); });
    // Without a tray to come back through, closing quits whatever the setting holds: it says so.
    auto* tray = new SettingsToggleRow(
        KitIcon::monitor, QStringLiteral("Minimize to tray"),
        TrayService::instance().isIconShown()
            ? QStringLiteral("Keep running in the background when closed")
            : QStringLiteral("This desktop shows no system tray, so closing the window quits Tarvex. The "
                             "setting applies once a tray is there."),
        true, [s](bool on) { applySetting(s->minimizeToTrayProvider().setEnabled(on)); });
    state.minimizeToTrayProvider().observe(
        tray, [tray](const AsyncValue<bool>& v) { tray->setValue(v.valueOr(true)); });
    auto* expanded = new SettingsToggleRow(
        KitIcon::people, QStringLiteral("Open profiles expanded"),
        QStringLiteral("Clicking a user opens the full profile, not the card"),
        state.profileCardStyleProvider().state() == ProfileCardStyle::expanded, [s](bool on) {
            applySetting(s->profileCardStyleProvider().setStyle(on ? ProfileCardStyle::expanded
                                                                   : ProfileCardStyle::compact));
        });
    state.profileCardStyleProvider().observe(expanded, [expanded](ProfileCardStyle style) {
        expanded->setValue(style == ProfileCardStyle::expanded);
    });
    auto* layout = new SettingsCard(QStringLiteral("Layout"), {layoutHeader});
    layout->addGap(8);
    layout->add(segment);
    layout->addGap(8);
    layout->add(invisible);
    layout->add(tray);
    layout->add(expanded);
    return settingsCardList({theme, background, layout});
}

}  // namespace tarvex
