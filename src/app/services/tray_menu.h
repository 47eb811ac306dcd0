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
// What the tray's tooltip tells: the connection state (its label), whether an identity exists
// (without one the node's connection is nobody's: "No identity yet"), and how many messages are
// unread.
struct TrayStatus {
    QString connectionLabel;
    bool loading = false;  // the connection state is still loading
    bool identityLoaded = true;
    int unread = 0;
};

// "Tarvex: " + the state: the connection's label ("Loading…" while loading), "No identity yet"
// without an identity, then " · N unread" while messages are unread.
QString trayTooltip(const TrayStatus& status);
inline QString trayTooltip(const QString& connectionLabel) {
    return trayTooltip(TrayStatus{connectionLabel});
}

}  // namespace tarvex
