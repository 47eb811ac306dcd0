#pragma once
// What the conversation headers say and show, as pure rules over what the panes observe: the
// title block, the peer's connection stage, the call buttons, the toggles and the channel row.

#include <QString>
#include <optional>

#include "ui/components/connection_progress.h"

namespace tarvex {

inline constexpr int kPeerIdTitleLimit = 16;

struct HeaderTitle {
    QString first;
    std::optional<QString> second;  // the base name under a local nickname
    bool operator==(const HeaderTitle&) const = default;
};

// The display name when not empty, else the peer id cut to 16 characters and "...".
QString dmHeaderBaseName(const QString& displayName, const QString& peerId);
HeaderTitle dmHeaderTitle(bool savedMessages, const QString& displayName, const QString& peerId,
                          const std::optional<QString>& localNickname);

ConnectionStage dmConnectionStage(bool peerConnected, bool peerHidden, bool customRelay);
// The badge's tooltip: its own text for every stage but offline.
std::optional<QString> dmConnectionTooltip(ConnectionStage stage);

struct HeaderButtonLook {
    QString tooltip;
    QString label;
    bool enabled = false;
    bool inCall = false;  // the voice button's in-call face, in the success colour
    bool operator==(const HeaderButtonLook&) const = default;
};
HeaderButtonLook voiceCallButtonLook(bool online, bool busy, bool inCallHere);
HeaderButtonLook videoCallButtonLook(bool online, bool busy);

// Where a direct conversation's profile panel goes. Beside the conversation it takes its width
// from the pane, so it stands there only while the pane keeps `kMinConversationWidth` for the
// header and the composer (their controls and about 20 characters of text); a narrower pane
// shows it only when asked for there, over the messages, and the header and composer keep the
// pane's whole width.
inline constexpr int kMinConversationWidth = 440;
enum class ProfilePanelPlace { none, beside, over };
// `shownWhereRoomy`: the process-wide profile flag; `askedOver`: the user opened it in this narrow
// pane.
ProfilePanelPlace profilePanelPlace(int paneWidth, int panelWidth, bool shownWhereRoomy, bool askedOver);
bool profilePanelFitsBeside(int paneWidth, int panelWidth);

QString muteToggleTooltip(bool notificationsOn);
QString profileToggleTooltip(bool panelShown);
QString splitToggleTooltip(bool split);
// None when there are no pins (no button at all).
std::optional<QString> pinnedButtonTooltip(int pinnedCount);
QString startCallDialogBody(const std::optional<QString>& voiceChannelName);

inline constexpr char kStartCallTitle[] = "Start Call?";
inline constexpr char kSavedMessagesTitle[] = "Saved messages";
inline constexpr char kEphemeralChipText[] = "Ephemeral";
inline constexpr char kEphemeralChipTooltip[] =
    "Meeting chat isn't stored. It disappears when the meeting ends";

// A meeting chat's server id begins with "conf:".
bool isConferenceServer(const QString& serverId);

struct ChannelHeaderItems {
    bool ephemeralChip = false;
    bool nsfwBadge = false;
    bool connectionStatus = false;
    bool pinnedButton = false;
    bool memberToggle = false;
    bool splitToggle = false;
    bool operator==(const ChannelHeaderItems&) const = default;
};
inline constexpr double kHeaderConnectionMinWidth = 280;
inline constexpr double kHeaderSplitMinWidth = 200;
ChannelHeaderItems channelHeaderItems(double width, bool conference, std::optional<bool> nsfw,
                                      int pinnedCount, bool dockLayout);

}  // namespace tarvex
