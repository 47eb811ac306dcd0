/*
 * Assembles the phone's Appearance and Accessibility pages from controls shared with the other
 * settings code, grouping them into titled cards. The one control made here is the background
 * section. Its buttons and slider only write to the background provider, and an observer on that
 * provider brings the widgets in line with the new state. Because of the raw AppState pointer in
 * its handlers, the state must outlive the pages.
 */
#include "ui/phone/settings/phone_appearance_page.h"

#include <QPointer>
#include <QVBoxLayout>
#include <cmath>

#include "app/providers/app_state.h"
#include "ui/components/tarvex_button.h"
#include "ui/phone/settings/phone_settings_parts.h"
#include "ui/user_settings/look_controls.h"
#include "ui/user_settings/section_support.h"
#include "ui/user_settings/settings_controls.h"

namespace tarvex {

namespace {

// The background image's choice and, while one is set, the opacity of the panels over it.
class PhoneBackgroundSection : public QWidget {
  public:
    explicit PhoneBackgroundSection(AppState& state) : _state(state) {
        setObjectName(QStringLiteral("phoneBackground"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        QPointer<QWidget> self(this);
        AppState* s = &state;
        // Picking runs detached, so this handler returns before an image is chosen. It changes no
        // widget itself; the observer below does that when the provider's state changes.
        _change = new TarvexButton(QStringLiteral("Set image"), TarvexButtonVariant::ghost, [self, s] {
            if (self)
                startDetached(pickBackgroundImage(self, *s, QStringLiteral("Crop Background")),
                              logs::app(u"Background pick failed: "));
        });
        _change->setObjectName(QStringLiteral("background:pick"));
        _change->setCompact(true);
        _remove = new TarvexButton(QStringLiteral("Remove"), TarvexButtonVariant::ghost,
                                   [s] { applySetting(s->backgroundProvider().clearImage()); });
        _remove->setObjectName(QStringLiteral("background:remove"));
        _remove->setCompact(true);
        column->addWidget(
            settingsRow({new SettingsIcon(KitIcon::image, 16), settingsBody(QStringLiteral("Background")),
                         settingsStretch(), settingsRow({_change, _remove}, 4)}));
        _percent = new SettingsText(QString(), 12, SettingsInk::accent, 600, false);
        _percent->setObjectName(QStringLiteral("background:opacityValue"));
        _opacity = new SettingsSlider(0, kMaxOpacity, 23, 0);
        _opacity->setObjectName(QStringLiteral("background:opacity"));
        connect(_opacity, &SettingsSlider::realValueChanged, this,
                [s](double v) { applySetting(s->backgroundProvider().setOpacity(v)); });
        // The caption row and the slider share one parent, so that a single setVisible call shows
        // or hides both.
        _opacityBlock = new QWidget();
        auto* block = new QVBoxLayout(_opacityBlock);
        block->setContentsMargins(0, 0, 0, 0);
        block->setSpacing(4);
        block->addWidget(settingsRow({settingsBody(QStringLiteral("Panel opacity"), SettingsInk::secondary),
                                      settingsStretch(), _percent}));
        block->addWidget(_opacity);
        column->addWidget(_opacityBlock);
        // Registered last, because the callback uses the buttons, the slider and the percentage
        // label, whose pointers must all be set before it can run.
        state.backgroundProvider().observe(this, [this](const BackgroundState& bg) {
            const bool has = bg.hasBackground();
            _change->setLabel(has ? QStringLiteral("Change") : QStringLiteral("Set image"));
            _remove->setVisible(has);
            _opacityBlock->setVisible(has);
            // The stored value is brought into the slider's range first: 0.95 would put the slider
            // at 0.92.
            _opacity->setRealValue(std::clamp(bg.panelOpacity, 0.0, kMaxOpacity));
            // Rounded, not cut: 0.29 * 100 falls just below 29 in floating point, and a plain cast
            // would show 28. Only "%1" is replaced by arg(); the last percent sign stays as text.
            _percent->setText(QStringLiteral("%1%").arg(std::lround(bg.panelOpacity * 100)));
        });
    }

  private:
    // Upper end of both the slider's range and the clamp in the observer, which have to agree.
    static constexpr double kMaxOpacity = 0.92;

    AppState& _state;
    TarvexButton* _change;
    TarvexButton* _remove;
    SettingsSlider* _opacity;
    SettingsText* _percent;
    QWidget* _opacityBlock;
};

// A card holding `widgets` one under the other, `gaps[i]` px before widget i + 1.
PhoneSettingsCard* phoneCard(const std::vector<std::pair<QWidget*, int>>& widgets) {
    // Each pair's number is the space above that same widget: {picker, 12} puts 12 px between the
    // picker and the row before it. The column's own spacing is set to 0 so that these gaps are
    // not added to another one.
    auto* card = new PhoneSettingsCard();
    card->column()->setSpacing(0);
    for (const auto& [widget, gapBefore] : widgets) {
        if (gapBefore > 0) card->column()->addSpacing(gapBefore);
        card->column()->addWidget(widget);
    }
    return card;
}

}  // namespace

// The page comes back without a parent given here, so the caller takes it over. Sections appear in
// the order they are listed.
QWidget* buildPhoneAppearancePage(AppState& state) {
    QWidget* page = phoneSettingsList(
        {phoneSettingsSection(
             QStringLiteral("Theme"),
             phoneCard({{darkModeRow(state), 0}, {accentColorPicker(state, LookSkin::phone), 12}})),
         phoneSettingsSection(QStringLiteral("Background"),
                              phoneCard({{new PhoneBackgroundSection(state), 0}})),
         phoneSettingsSection(QStringLiteral("Layout"), phoneCard({{invisibleModeRow(state), 0}}))});
    page->setObjectName(QStringLiteral("phoneAppearancePage"));
    return page;
}

QWidget* buildPhoneAccessibilityPage(AppState& state) {
    // Made ahead of the list because it needs an object name. Its "Both" refers to the two scale
    // controls above it in the same card, so it has to stay below them.
    SettingsText* footnote = settingsCaption(
        QStringLiteral("Both stack on top of your device's display size and font size settings."), 11);
    footnote->setObjectName(QStringLiteral("displaySizeFootnote"));
    QWidget* page = phoneSettingsList(
        {phoneSettingsSection(QStringLiteral("Display Size"), phoneCard({{interfaceScaleControl(state), 0},
                                                                         {chatTextScaleControl(state), 16},
                                                                         {footnote, 8}})),
         phoneSettingsSection(QStringLiteral("Motion"), phoneCard({{reduceMotionControl(state), 0}})),
         phoneSettingsSection(QStringLiteral("Transparency"),
                              phoneCard({{reduceTransparencyRow(state), 0}}))});
    page->setObjectName(QStringLiteral("phoneAccessibilityPage"));
    return page;
}

}  // namespace tarvex
