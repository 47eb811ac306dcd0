/*
 * Turns passed-in state into menu entries and tooltip text and keeps nothing itself; TrayService
 * acts on the entries by their keys, so a key changed here must change there too.
 */
#include "tray_menu.h"

namespace tarvex {

std::vector<TrayMenuEntry> buildTrayMenu(const TrayVoiceState& state) {
    std::vector<TrayMenuEntry> menu{{"show", "Open Tarvex"}, {}};
    const bool inVoice = state.identityLoaded && state.inVoiceChannel;
    // Voice wins when both are set, so the shared keys appear once and "leave" has one label.
    const bool inCall = state.identityLoaded && !inVoice && state.inActiveCall;
    if (inVoice || inCall) {
        menu.push_back({"mute", "Mute Microphone", true, state.muted});
        menu.push_back({"deafen", "Deafen", true, state.deafened});
        menu.push_back({"leave", inVoice ? "Leave Voice Channel" : "Hang Up Call"});
        menu.push_back({});
    }
    menu.push_back({"settings", "Settings"});
    menu.push_back({});
    menu.push_back({"quit", "Quit Tarvex"});
    return menu;
}

QString trayTooltip(const TrayStatus& status) {
    // While loading, the label shows even without an identity.
    QString text = "Tarvex: " + (status.loading || status.identityLoaded ? status.connectionLabel
                                                                         : QStringLiteral("No identity yet"));
    if (status.unread > 0) text += QStringLiteral(" · %1 unread").arg(status.unread);
    return text;
}

}  // namespace tarvex
