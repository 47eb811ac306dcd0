/*
 * Gives routes and conversations their text forms and decides which host shows a kind.
 * ScreenRoute::key() builds on the other two texts: main-pane kinds get short keys of their own,
 * and the remaining kinds combine routeKindName(), ConversationKey::text() and the target.
 */
#include "screen_route.h"

namespace tarvex {

// The order of the tests matters: the server alone is tested after server and channel, or a
// channel would be reported as its server. Server "s1" with channel "c7" gives "ch:s1:c7". A
// server wins over a peer, in line with isDirect(), and a channel without a server gives the empty
// text.
QString ConversationKey::text() const {
    if (serverId && channelId) return QStringLiteral("ch:") + *serverId + ':' + *channelId;
    if (serverId) return QStringLiteral("sv:") + *serverId;
    if (peerId) return QStringLiteral("dm:") + *peerId;
    return {};
}

RouteHost hostOf(RouteKind kind) {
    switch (kind) {
        case RouteKind::empty:
        case RouteKind::home:
        case RouteKind::guestBrowser:
        case RouteKind::shareDashboard:
        case RouteKind::archiveDashboard:
        case RouteKind::conferenceDashboard:
        case RouteKind::serverSettings:
        case RouteKind::conversation:
        case RouteKind::voiceChannel:
        case RouteKind::channelPlaceholder:
            return RouteHost::mainPane;
        // A kind not listed above counts as an overlay. A new main-pane kind must be added to the
        // list, and the default keeps the compiler from warning when it is forgotten.
        default:
            break;
    }
    return RouteHost::overlay;
}

// The switch has no default, so a compiler that checks enum switches can report a kind without a
// name; "unknown" is left for values outside the enum. The names also end up in widget object
// names and in ScreenRoute::key(), so changing one affects code that looks for them.
QString routeKindName(RouteKind kind) {
    switch (kind) {
        case RouteKind::empty:
            return QStringLiteral("empty");
        case RouteKind::home:
            return QStringLiteral("home");
        case RouteKind::guestBrowser:
            return QStringLiteral("guestBrowser");
        case RouteKind::shareDashboard:
            return QStringLiteral("shareDashboard");
        case RouteKind::archiveDashboard:
            return QStringLiteral("archiveDashboard");
        case RouteKind::conferenceDashboard:
            return QStringLiteral("conferenceDashboard");
        case RouteKind::serverSettings:
            return QStringLiteral("serverSettings");
        case RouteKind::conversation:
            return QStringLiteral("conversation");
        case RouteKind::voiceChannel:
            return QStringLiteral("voiceChannel");
        case RouteKind::channelPlaceholder:
            return QStringLiteral("channelPlaceholder");
        case RouteKind::settings:
            return QStringLiteral("settings");
        case RouteKind::helpPanel:
            return QStringLiteral("helpPanel");
        case RouteKind::downloads:
            return QStringLiteral("downloads");
        case RouteKind::friendsManager:
            return QStringLiteral("friendsManager");
        case RouteKind::invite:
            return QStringLiteral("invite");
        case RouteKind::recoveryPhrase:
            return QStringLiteral("recoveryPhrase");
        case RouteKind::createChannel:
            return QStringLiteral("createChannel");
        case RouteKind::folderPopup:
            return QStringLiteral("folderPopup");
        case RouteKind::homeMenu:
            return QStringLiteral("homeMenu");
        case RouteKind::serverMenu:
            return QStringLiteral("serverMenu");
        case RouteKind::folderMenu:
            return QStringLiteral("folderMenu");
        case RouteKind::channelMenu:
            return QStringLiteral("channelMenu");
        case RouteKind::categoryMenu:
            return QStringLiteral("categoryMenu");
        case RouteKind::sidebarMenu:
            return QStringLiteral("sidebarMenu");
        case RouteKind::userMenu:
            return QStringLiteral("userMenu");
        case RouteKind::peerCard:
            return QStringLiteral("peerCard");
        case RouteKind::storageDashboard:
            return QStringLiteral("storageDashboard");
        case RouteKind::showcaseEditor:
            return QStringLiteral("showcaseEditor");
        case RouteKind::chatList:
            return QStringLiteral("chatList");
        case RouteKind::friendsList:
            return QStringLiteral("friendsList");
        case RouteKind::phoneCall:
            return QStringLiteral("phoneCall");
        case RouteKind::phoneVoiceChannel:
            return QStringLiteral("phoneVoiceChannel");
        case RouteKind::phoneConferences:
            return QStringLiteral("phoneConferences");
        case RouteKind::phoneArchive:
            return QStringLiteral("phoneArchive");
        case RouteKind::phoneArchiveViewer:
            return QStringLiteral("phoneArchiveViewer");
        case RouteKind::phoneImportedArchiveViewer:
            return QStringLiteral("phoneImportedArchiveViewer");
        case RouteKind::phoneProfile:
            return QStringLiteral("phoneProfile");
    }
    return QStringLiteral("unknown");
}

// Title, pane and anchor keep their defaults; a caller that needs them sets them on the returned
// route.
ScreenRoute ScreenRoute::of(RouteKind kind, ConversationKey conversation, QString target) {
    ScreenRoute route;
    route.kind = kind;
    route.conversation = std::move(conversation);
    route.target = std::move(target);
    return route;
}

// Title, pane and anchor do not enter the key, so the same conversation has the same key in both
// panes of a split view. sameScreen() is the stricter test, as it compares title and pane too.
QString ScreenRoute::key() const {
    switch (kind) {
        case RouteKind::guestBrowser:
            return QStringLiteral("guest");
        case RouteKind::shareDashboard:
            return QStringLiteral("share");
        case RouteKind::archiveDashboard:
            return QStringLiteral("archive");
        case RouteKind::conferenceDashboard:
            return QStringLiteral("conference");
        case RouteKind::serverSettings:
            // The tab in `target` is left out, so moving between tabs of one server's settings
            // does not change the key.
            return QStringLiteral("settings-") + conversation.serverId.value_or(QString());
        case RouteKind::conversation:
            // isDirect() guarantees that peerId is set, which makes the dereference valid.
            if (conversation.isDirect()) return *conversation.peerId;
            return conversation.channelId.value_or(QString());
        case RouteKind::voiceChannel:
        case RouteKind::channelPlaceholder:
            // The same id that a text channel uses. A channel that goes from placeholder to
            // conversation therefore keeps its key, and the pane does not cross-fade.
            return conversation.channelId.value_or(QString());
        // The dock's home dashboard and the classic empty pane stand in the same place.
        case RouteKind::home:
        case RouteKind::empty:
            return QStringLiteral("empty");
        default:
            break;
    }
    // A user menu for peer "p1" without a conversation gives "userMenu::p1"; the empty middle part
    // keeps its separators.
    return routeKindName(kind) + ':' + conversation.text() + ':' + target;
}

}  // namespace tarvex
