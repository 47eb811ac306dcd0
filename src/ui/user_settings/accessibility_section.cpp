// The Accessibility category: window zoom (applied on release), chat text and side panel sizes,
// reduced motion and reduced transparency.

#include <QVBoxLayout>
#include <cmath>

#include "app/providers/app_state.h"
#include "look_controls.h"
#include "settings_controls.h"
#include "settings_sections.h"
#include "theme/kit_scale.h"
#include "ui/components/tarvex_ui_scale.h"

namespace tarvex {

namespace {

// A sample message drawn at the chat text scale.
QWidget* chatTextPreview(AppState& state) {
    // The card and its three labels are built once. A change of the chat text size later sets new
    // fonts on these same labels, so the observer below can keep plain pointers to them.
    auto* box = new SettingsCard(QString());
    box->setObjectName(QStringLiteral("chatTextPreview"));
    auto* author = new SettingsText(QStringLiteral("Tarvex"), 14, SettingsInk::primary, 600, false);
    auto* time = new SettingsText(QStringLiteral("Today at 12:34"), 12, SettingsInk::muted, 400, false);
    auto* body =
        new SettingsText(QStringLiteral("This is how your messages will look."), 14, SettingsInk::primary);
    box->add(settingsRow({author, time, settingsStretch()}));
    box->addGap(2);
    box->add(body);
    // The observer is tied to the card, which also holds the labels the lambda captures by
    // pointer.
    state.chatTextScaleProvider().observe(box, [author, time, body](double scale) {
        const double f = chatTextScaleFactor(scale);
        // The unscaled sizes are repeated here and must match those given to the constructors
        // above. Starting from them, and not from the label's current font, keeps repeated changes
        // from multiplying up.
        for (auto [label, size] : {std::pair{author, 14.0}, std::pair{time, 12.0}, std::pair{body, 14.0}}) {
            QFont font = label->font();
            // Rounds to whole pixels and never goes below 1, as Qt rejects a pixel size of 0 or
            // less. If KitScale::px(14) gives 14 and the factor is 1.25, the product 17.5 becomes
            // 18.
            font.setPixelSize(std::max(1, static_cast<int>(std::lround(KitScale::px(size) * f))));
            label->setFont(font);
        }
    });
    return box;
}

}  // namespace

// The first card gets its zoom control through the constructor and the rest through add, in the
// order shown on screen, so moving a line here moves the control.
QWidget* buildAccessibilitySection(AppState& state) {
    auto* size = new SettingsCard(QStringLiteral("Display Size"), {interfaceScaleControl(state)});
    size->addGap(16);
    size->add(chatTextScaleControl(state));
    size->addGap(8);
    size->add(chatTextPreview(state));
    size->addGap(16);
    size->add(followingScaleControl(
        state.panelScaleProvider(), KitIcon::people, QStringLiteral("Side panel size"),
        QStringLiteral("Icons and names in the server, channel and member lists"), 0.8, 1.4));
    size->addGap(8);
    size->add(
        settingsCaption(QStringLiteral("Drag the edge between the channel list, the chat and the member list "
                                       "to make a panel wider or narrower. "
                                       "Double-click that edge to put it back.")));
    size->addGap(8);
    size->add(
        settingsCaption(QString::fromUtf8("Both stack on top of your system's own display scaling and text "
                                          "size. Ctrl + and Ctrl \u2212 zoom the "
                                          "interface, Ctrl 0 resets it.")));

    return settingsCardList(
        {size, new SettingsCard(QStringLiteral("Motion"), {reduceMotionControl(state)}),
         new SettingsCard(QStringLiteral("Transparency"), {reduceTransparencyRow(state)})});
}

}  // namespace tarvex
