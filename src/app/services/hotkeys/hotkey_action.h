#pragma once
// The actions a global hotkey can drive; the hotkey controller of the call state decides what each
// press and release does.

namespace tarvex {

enum class HotkeyAction { pushToTalk, toggleMute, toggleDeafen };

}  // namespace tarvex
