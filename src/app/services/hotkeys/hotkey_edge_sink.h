#pragma once
// What both hotkey backends are handed by the controller: where press and release edges go, and
// whether a text field is being edited right now.

#include <functional>
#include <utility>
#include <vector>

#include "hotkey_action.h"
#include "hotkey_binding.h"

namespace tarvex {

using HotkeyEdgeCallback = std::function<void(HotkeyAction action, bool isDown)>;
using HotkeySuppressedCallback = std::function<bool()>;
// In the controller's order; edges are reported in this order.
using HotkeyBindings = std::vector<std::pair<HotkeyAction, HotkeyBinding>>;

}  // namespace tarvex
