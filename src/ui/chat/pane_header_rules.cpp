/*
 * Turns plain facts about a conversation (names, connection, widths, counts) into the texts,
 * button looks and visible items of its header. The functions keep no state and depend on their
 * arguments and the header's constants alone, so they can be called in any order. `dmHeaderTitle`
 * builds on `dmHeaderBaseName`, and `profilePanelPlace` on `profilePanelFitsBeside`.
 */
#include "pane_header_rules.h"

namespace tarvex {

QString dmHeaderBaseName(const QString& displayName, const QString& peerId) {
    if (!displayName.isEmpty()) return displayName;
    // An id of 16 characters is shown whole; one of 17 becomes its first 16 plus the dots, 19 in
    // all.
    if (peerId.size() > kPeerIdTitleLimit) return peerId.left(kPeerIdTitleLimit) + QStringLiteral("...");
    return peerId;
}

HeaderTitle dmHeaderTitle(bool savedMessages, const QString& displayName, const QString& peerId,
                          const std::optional<QString>& localNickname) {
    if (savedMessages) return {QString::fromLatin1(kSavedMessagesTitle), std::nullopt};
    const QString base = dmHeaderBaseName(displayName, peerId);
    // An empty nickname counts as none, so the first line falls back to the base name and there is
    // no second line.
    if (localNickname && !localNickname->isEmpty()) return {*localNickname, base};
    return {base, std::nullopt};
}

ConnectionStage dmConnectionStage(bool peerConnected, bool peerHidden, bool customRelay) {
    // A connected peer that is hidden is treated like an unconnected one, so the relay setting
    // decides the stage.
    if (peerConnected && !peerHidden) return ConnectionStage::encrypted;
    return customRelay ? ConnectionStage::customNetwork : ConnectionStage::offline;
}

std::optional<QString> dmConnectionTooltip(ConnectionStage stage) {
    if (stage == ConnectionStage::offline) return QStringLiteral("This person isn't reachable right now");
    return std::nullopt;
}

HeaderButtonLook voiceCallButtonLook(bool online, bool busy, bool inCallHere) {
    HeaderButtonLook look;
    look.enabled = online && !busy;
    look.inCall = inCallHere;
    // The in-call face replaces both texts but leaves `enabled` as worked out above.
    if (inCallHere) {
        look.tooltip = look.label = QStringLiteral("In call");
        return look;
    }
    // Only the tooltip drops "Start" while no call can be made; the label stays the same.
    look.tooltip = (!online || busy) ? QStringLiteral("Voice call") : QStringLiteral("Start voice call");
    look.label = QStringLiteral("Start voice call");
    return look;
}

HeaderButtonLook videoCallButtonLook(bool online, bool busy) {
    return {QStringLiteral("Start video call"), QStringLiteral("Start video call"), online && !busy, false};
}

QString muteToggleTooltip(bool notificationsOn) {
    return notificationsOn ? QStringLiteral("Mute notifications") : QStringLiteral("Unmute notifications");
}

bool profilePanelFitsBeside(int paneWidth, int panelWidth) {
    return paneWidth - panelWidth >= kMinConversationWidth;
}

ProfilePanelPlace profilePanelPlace(int paneWidth, int panelWidth, bool shownWhereRoomy, bool askedOver) {
    // Each flag counts on its own side of the limit. With a 340 wide panel, a pane of 800 leaves
    // 460, so `shownWhereRoomy` decides; a pane of 760 leaves 420, under 440, so `askedOver` does.
    if (profilePanelFitsBeside(paneWidth, panelWidth))
        return shownWhereRoomy ? ProfilePanelPlace::beside : ProfilePanelPlace::none;
    return askedOver ? ProfilePanelPlace::over : ProfilePanelPlace::none;
}

QString profileToggleTooltip(bool panelShown) {
    return panelShown ? QStringLiteral("Hide profile") : QStringLiteral("Show profile");
}

QString splitToggleTooltip(bool split) {
    return split ? QStringLiteral("Close this pane") : QStringLiteral("Split view");
}

std::optional<QString> pinnedButtonTooltip(int pinnedCount) {
    if (pinnedCount <= 0) return std::nullopt;
    return QString::number(pinnedCount) + QStringLiteral(" pinned message") +
           (pinnedCount == 1 ? QString() : QStringLiteral("s"));
}

QString startCallDialogBody(const std::optional<QString>& voiceChannelName) {
    // With no channel name, or an empty one, the sentence says "#voice".
    const QString name =
        voiceChannelName && !voiceChannelName->isEmpty() ? *voiceChannelName : QStringLiteral("voice");
    return QStringLiteral("Starting this call will disconnect you from #") + name + QStringLiteral(".");
}

bool isConferenceServer(const QString& serverId) {
    return serverId.startsWith(QLatin1String("conf:"));
}

ChannelHeaderItems channelHeaderItems(double width, bool conference, std::optional<bool> nsfw,
                                      int pinnedCount, bool dockLayout) {
    ChannelHeaderItems items;
    items.ephemeralChip = conference;
    // An unknown setting shows no badge.
    items.nsfwBadge = nsfw.value_or(false);
    items.connectionStatus = width >= kHeaderConnectionMinWidth;
    items.pinnedButton = pinnedCount > 0;
    items.memberToggle = !conference;
    // The split toggle outlasts the connection status as the pane narrows: at 250 it can still
    // show (200 is enough), while the status needs 280.
    items.splitToggle = width >= kHeaderSplitMinWidth && !conference && dockLayout;
    return items;
}

}  // namespace tarvex
