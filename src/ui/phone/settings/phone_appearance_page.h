#pragma once
// The phone's Appearance page (theme with the accent hue and its saved presets, the background
// image with its panel opacity, appearing invisible) and Accessibility page (interface and chat
// text scales, reduced motion, reduced transparency). Their controls are the settings window's own
// where both show the same thing, on the same holders, so a change made in either layout is what
// the other one shows at once.

class QWidget;

namespace tarvex {

class AppState;

QWidget* buildPhoneAppearancePage(AppState& state);
QWidget* buildPhoneAccessibilityPage(AppState& state);

}  // namespace tarvex
