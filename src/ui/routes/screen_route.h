#pragma once
// What a host (the main pane, the window's overlay) is asked to show: a small value naming the
// kind of screen and its key. Direct and channel conversations share one conversation key, so a
// screen that serves both is written once.

#include <QPoint>
#include <QString>
#include <optional>

namespace tarvex {

// A conversation as the screens see it: a direct one (a peer id) or a channel of a server.
struct ConversationKey {
    std::optional<QString> serverId;
    std::optional<QString> channelId;
    std::optional<QString> peerId;

    static ConversationKey direct(const QString& peerId) { return {std::nullopt, std::nullopt, peerId}; }
    static ConversationKey channel(const QString& serverId, const QString& channelId) {
        return {serverId, channelId, std::nullopt};
    }
    static ConversationKey server(const QString& serverId) { return {serverId, std::nullopt, std::nullopt}; }

    bool isDirect() const { return peerId.has_value() && !serverId; }
    bool isChannel() const { return serverId.has_value() && channelId.has_value(); }
    bool isEmpty() const { return !serverId && !channelId && !peerId; }
    // "dm:<peer>", "ch:<server>:<channel>", "sv:<server>" or the empty text.
    QString text() const;

    bool operator==(const ConversationKey&) const = default;
};

enum class RouteKind {
    // Shown by the main pane.
    empty,                // the classic layout's "Select a peer" placeholder
    home,                 // the dock layout's home dashboard
    guestBrowser,         // public channels of servers the user has not joined
    shareDashboard,       // large files shared by link
    archiveDashboard,     // the signed archives
    conferenceDashboard,  // conference rooms
    serverSettings,       // the server administration panel, one tab of it in `target`
    conversation,         // a direct conversation or a text channel
    voiceChannel,         // a voice channel's stage
    channelPlaceholder,   // a channel that cannot be shown (not visible, not loaded)
    // Opened over the window.
    settings,        // the settings window, one section of it in `target`
    helpPanel,       // the guides
    downloads,       // the download manager
    friendsManager,  // friends, requests and adding a friend
    invite,          // inviting people to a server
    recoveryPhrase,  // the identity's recovery phrase
    createChannel,   // a new channel in a server
    folderPopup,     // a server folder's servers (`target` is the folder id)
    homeMenu,
    serverMenu,        // a server's context menu
    folderMenu,        // a folder's context menu (`target` is the folder id)
    channelMenu,       // a channel's context menu (`target` is the channel id)
    categoryMenu,      // a category's context menu (`target` is the category name)
    sidebarMenu,       // the channel list's own context menu
    userMenu,          // a person's context menu (`target` is the peer id)
    peerCard,          // a person's profile card (`target` is the peer id)
    storageDashboard,  // a server's vault storage, pledges and retention (`conversation` is the server)
    showcaseEditor,    // the editor of the user's own profile showcase
    // Shown by the phone shell.
    chatList,            // saved messages, the friends' conversations and the joined servers in one list
    friendsList,         // requests, favourites, online and offline friends, with a search
    phoneCall,           // the one-to-one call's page (`conversation` is the peer)
    phoneVoiceChannel,   // a joined voice channel's or meeting's page (`title` is its name)
    phoneConferences,    // meeting rooms, the lobby and the running meeting
    phoneArchive,        // the Archive tab: the stored conversations, vault files and imported archives
    phoneArchiveViewer,  // a stored conversation read-only (`conversation` is the peer or channel)
    phoneImportedArchiveViewer,  // an imported archive file read-only (`target` is its path)
    phoneProfile,                // a person's profile as a sheet (`target` is the peer id, `title` a role)
};

// Where a route is shown.
enum class RouteHost { mainPane, overlay };
RouteHost hostOf(RouteKind kind);
// The kind's name, for logs and object names ("conversation", "serverMenu").
QString routeKindName(RouteKind kind);

struct ScreenRoute {
    RouteKind kind = RouteKind::empty;
    ConversationKey conversation;
    // The section, tab, folder, channel, category or peer the route names, when it names one.
    QString target;
    // A channel's name for the panes that show it.
    QString title;
    // The pane of a split view a conversation is shown in: 0 the single or left one, 1 the right.
    int pane = 0;
    // Where a menu or popup opens (global coordinates); not part of what the route is.
    std::optional<QPoint> anchor;

    static ScreenRoute of(RouteKind kind, ConversationKey conversation = {}, QString target = {});

    // The main pane's switch key: a change of key cross-fades the pane. "guest", "share",
    // "archive", "conference", "settings-<server>", the channel id, the peer id or "empty".
    QString key() const;
    // Identity of what is shown: two routes with the same identity show the same screen.
    bool sameScreen(const ScreenRoute& other) const {
        return kind == other.kind && conversation == other.conversation && target == other.target &&
               title == other.title && pane == other.pane;
    }
    bool operator==(const ScreenRoute& other) const { return sameScreen(other) && anchor == other.anchor; }
};

}  // namespace tarvex
