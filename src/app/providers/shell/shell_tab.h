#pragma once
// The four exclusive full-pane tabs of the shell. Each has its own flag, owned by the subsystem
// that runs the tab; opening one closes the others.

#include <optional>

#include "app/providers/base/preference_notifier.h"

namespace tarvex {

enum class ShellTab { archive, conference, guest, share };

struct ShellTabFlags {
    SettableValue<bool>& guest;
    SettableValue<bool>& share;
    SettableValue<bool>& archive;
    SettableValue<bool>& conference;
};

// Writes all four flags, in the order guest, share, archive, conference; none closes all.
void setShellTab(const ShellTabFlags& flags, std::optional<ShellTab> tab);
bool anyShellTabOpen(const ShellTabFlags& flags);

}  // namespace tarvex
