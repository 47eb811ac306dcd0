// The Appearance category: theme, accent hue with saved presets, background image, window layout,
// invisible presence, minimise to tray and how profiles open (the controls the phone shares are in
// look_controls).

#include <QFile>
#include <QPointer>
#include <QVBoxLayout>
#include <cmath>

#include "app/services/tray_service.h"
#include "app/providers/app_state.h"
#include "look_controls.h"
#include "section_support.h"
#include "settings_controls.h"
#include "settings_io.h"
#include "settings_sections.h"
#include "ui/components/tarvex_button.h"
#include "tarvex/log_area.h"

namespace tarvex {

namespace {

// The background image row and, under it, the Darken row. The buttons and the slider change
// nothing on screen themselves: they write to the background provider, and the observer at the end
// of the constructor redraws the whole picker from the state it is handed.
class BackgroundPicker : public QWidget {
  public:
    explicit BackgroundPicker(AppState& state) : _state(state) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        _change = new TarvexButton(QStringLiteral("Set image"), TarvexButtonVariant::ghost, [this] {
            // Picking and cropping run on as a detached task after the press returns. A failure
            // there ends up in the app log under this prefix.
            startDetached(pickBackgroundImage(this, _state, QStringLiteral("Crop background")),
                          logs::app(u"Background pick failed: "));
        });
        _change->setObjectName(QStringLiteral("background:pick"));
        _remove = new TarvexButton(QStringLiteral("Remove"), TarvexButtonVariant::ghost,
                                   [this] { applySetting(_state.backgroundProvider().clearImage()); });
        _remove->setObjectName(QStringLiteral("background:remove"));
        column->addWidget(
            settingsRow({new SettingsIcon(KitIcon::monitor, 14), settingsBody(QStringLiteral("Background")),
                         settingsStretch(), _change, _remove}));
        // The slider sets the panels' opacity, from 0.4 to 1.0, so panels over an image cannot be
        // made clearer than 0.4 from here.
        _opacity = new SettingsSlider(0.4, 1.0, 0, state.backgroundProvider().state().panelOpacity);
        _percent = settingsCaption(QString(), 10);
        connect(_opacity, &SettingsSlider::realValueChanged, this,
                [this](double v) { applySetting(_state.backgroundProvider().setOpacity(v)); });
        _darken = settingsRow({settingsCaption(QStringLiteral("Darken"), 11), _opacity, _percent});
        column->addWidget(_darken);
        state.backgroundProvider().observe(this, [this](const BackgroundState& bg) {
            // Without a background there is nothing to remove or darken, so both controls are
            // hidden and the first button reads "Set image". With one they appear and it reads
            // "Change".
            const bool has = bg.hasBackground();
            _change->setLabel(has ? QStringLiteral("Change") : QStringLiteral("Set image"));
            _remove->setVisible(has);
            _darken->setVisible(has);
            _opacity->setRealValue(bg.panelOpacity);
            // Rounded, not truncated, so that a product just under a whole number still shows
            // right: an opacity of 0.65 reads "65%".
            _percent->setText(QStringLiteral("%1%").arg(std::lround(bg.panelOpacity * 100)));
        });
    }

  private:
    // Held by reference and used by the button and slider handlers, so the state must outlive this
    // widget.
    AppState& _state;
    TarvexButton* _change;
    TarvexButton* _remove;
    SettingsSlider* _opacity;
    SettingsText* _percent;
    QWidget* _darken;
};

}  // namespace

QWidget* buildAppearanceSection(AppState& state) {
    // The handlers below run long after this function has returned. They copy this pointer, which
    // stays good for as long as the AppState itself lives.
    AppState* s = &state;
    QWidget* dark = darkModeRow(state);
    auto* theme = new SettingsCard(QStringLiteral("Theme"), {dark});
    theme->addGap(16);
    theme->add(accentColorPicker(state, LookSkin::window));

    auto* background = new SettingsCard(QStringLiteral("Background"), {new BackgroundPicker(state)});

    // Filled in by settingsHeaderRow through its last argument. The observer further down copies
    // the pointer, so the header has to be built before that observer is registered.
    SettingsText* layoutCaption = nullptr;
    auto* segment = TriStateSegment::of<LayoutMode>(
        state.layoutModeProvider().state(),
        {{LayoutMode::dock, QStringLiteral("Dock")}, {LayoutMode::classic, QStringLiteral("Classic")}},
        [s](LayoutMode mode) {
            // Going to the classic layout closes the split view first and then stores the mode.
            // Choosing the dock layout leaves the split view as it is.
            if (mode == LayoutMode::classic) s->splitViewProvider().closeSplit();
            applySetting(s->layoutModeProvider().setMode(mode));
        });
    segment->setObjectName(QStringLiteral("segment:layout"));
    auto* layoutHeader = settingsHeaderRow(KitIcon::monitor, QStringLiteral("Window layout"), QString(),
                                           nullptr, &layoutCaption);
    // The segment and its caption follow the provider and not the tap, so a mode changed from
    // elsewhere shows here too.
    state.layoutModeProvider().observe(segment, [segment, layoutCaption](LayoutMode mode) {
        segment->setEnum(mode);
        layoutCaption->setText(mode == LayoutMode::dock
                                   ? QStringLiteral("Dock: friends strip on top, dock bar at the bottom")
                                   : QStringLiteral("Classic: server strip, channels, chat, members"));
    });
    QWidget* invisible = invisibleModeRow(state);
    // Without a tray to come back through, closing quits whatever the setting holds: it says so.
    auto* tray = new SettingsToggleRow(
        KitIcon::monitor, QStringLiteral("Minimize to tray"),
        TrayService::instance().isIconShown()
            ? QStringLiteral("Keep running in the background when closed")
            : QStringLiteral("This desktop shows no system tray, so closing the window quits Tarvex. The "
                             "setting applies once a tray is there."),
        true, [s](bool on) { applySetting(s->minimizeToTrayProvider().setEnabled(on)); });
    // Until the stored value is known the switch shows on, the same as its starting value. The
    // switch follows later changes, while the description above was picked once, when the section
    // was built.
    state.minimizeToTrayProvider().observe(
        tray, [tray](const AsyncValue<bool>& v) { tray->setValue(v.valueOr(true)); });
    auto* expanded = new SettingsToggleRow(
        KitIcon::people, QStringLiteral("Open profiles expanded"),
        QStringLiteral("Clicking a user opens the full profile, not the card"),
        state.profileCardStyleProvider().state() == ProfileCardStyle::expanded, [s](bool on) {
            // The switch has two positions for two styles: on stores expanded, off stores compact.
            // The observer below maps back the same way, with any style but expanded shown as off.
            applySetting(s->profileCardStyleProvider().setStyle(on ? ProfileCardStyle::expanded
                                                                   : ProfileCardStyle::compact));
        });
    state.profileCardStyleProvider().observe(expanded, [expanded](ProfileCardStyle style) {
        expanded->setValue(style == ProfileCardStyle::expanded);
    });
    // The rows were made above, where their observers needed them, and are put in order here. This
    // sequence alone decides what the card shows from top to bottom.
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
