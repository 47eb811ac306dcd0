#pragma once
// The tray's tooltip and menu as plain values, built from the current voice and call state each
// time the menu opens, so check marks always show the present mute and deafen state.

#include <QString>
#include <vector>

namespace tarvex {

struct TrayVoiceState {
    bool identityLoaded = false;
    bool inVoiceChannel = false;  // the voice-channel state has a current channel
    bool inActiveCall = false;    // the call state's status is active
    // Of the voice channel when in one, else of the call.
    bool muted = false;
    bool deafened = false;
};

struct TrayMenuEntry {
    QString key;  // empty for a separator
    QString label;
    bool checkable = false;
    bool checked = false;

    bool isSeparator() const { return key.isEmpty(); }
    bool operator==(const TrayMenuEntry&) const = default;
};

std::vector<TrayMenuEntry> buildTrayMenu(const TrayVoiceState& state);
// "Tarvex: " + the overall connection state's label.
QString trayTooltip(const QString& connectionLabel);

}  // namespace tarvex
