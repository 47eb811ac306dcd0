#pragma once
// The phone's Files & Storage page: what the data takes on disk (the settings window's breakdown
// view), the four cache limits as sliders with their value at the right of the label, and the
// quality images are sent at as three chips. Every control shows and writes the same holder as
// the window's section, and the core trims the caches after a limit changes as it does there.

class QWidget;

namespace tarvex {

class AppState;

QWidget* buildPhoneStoragePage(AppState& state);

}  // namespace tarvex
