#pragma once
// What the channel sidebar shows, handed to it whole by the shell, and the rule that lines the
// server's saved channel layout up with the channels that really exist.

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include "app/models/channel_info.h"
#include "app/models/layout_item.h"
#include "app/models/server_info.h"
#include "app/providers/people/friends_notifier.h"

namespace tarvex {

struct ChannelCounts {
    int unread = 0;
    int mentions = 0;
    bool muted = false;
    bool operator==(const ChannelCounts&) const = default;
};

struct VoiceParticipant {
    QString peerId;  // as the voice channel lists it
    QString name;
    bool own = false;
    bool speaking = false;
    bool muted = false;
    bool deafened = false;
    bool sharingScreen = false;
    bool cameraOn = false;
    bool recording = false;
    bool operator==(const VoiceParticipant&) const = default;
};

struct FriendRow {
    QString peerId;
    QString name;
    bool online = false;
    std::optional<QString> lastText;
    std::optional<QDateTime> lastTime;
    bool lastIsOwn = false;  // the newest message is the user's: its line reads "You: " first
    bool unread = false;     // unread and not muted
    int unreadCount = 0;     // the raw count, muted or not
    bool encrypted = false;  // an encrypted link to one of the friend's devices is up
    bool operator==(const FriendRow&) const = default;
};

// A friend request waiting for an answer, listed in the home's PENDING section.
struct PendingRequestRow {
    QString peerId;
    QString name;
    bool incoming = true;  // else sent by the user
    bool operator==(const PendingRequestRow&) const = default;
};

struct ChannelSidebarState {
    std::optional<ServerInfo> server;  // none: the direct-message home
    QList<ChannelInfo> channels;
    QString layoutJson;
    std::optional<QString> selectedChannelId;
    std::optional<QString> selectedPeerId;
    QHash<QString, ChannelCounts> counts;                  // by channel id
    QHash<QString, QList<VoiceParticipant>> participants;  // by voice channel id
    std::optional<QString> joinedVoiceChannelId;           // in this server
    QList<FriendRow> friends;
    QList<PendingRequestRow> pending;  // incoming first, then outgoing
    std::optional<QString> savedMessagesPeerId;
    std::optional<FriendRow> savedMessagesLast;  // the saved conversation's newest message
    bool canManageChannels = false;
    double width = 240;
    bool dockMode = false;
    bool showUserBar = true;
    bool showRightBorder = false;
    bool operator==(const ChannelSidebarState&) const = default;
};

// The layout with channels that no longer exist dropped and channels it does not mention
// appended in name order.
QList<LayoutItem> effectiveLayout(const QList<LayoutItem>& parsed, const QList<ChannelInfo>& channels);

// The friend requests waiting for an answer: incoming ones first, then the user's own, each in
// the friends list's order; a pending entry of neither direction is left out.
QList<PendingRequestRow> pendingRequestRows(const FriendsState& friends,
                                            const std::function<QString(const QString&)>& nameOf);

// The home list's friends in their order: online ones first, then by peer id.
QList<FriendRow> homeFriendOrder(QList<FriendRow> friends);

// One row of a server's channel list, as both layouts draw it.
struct ChannelTreeRow {
    enum class Kind { category, separator, channel };
    Kind kind = Kind::channel;
    int layoutIndex = 0;  // the item's place in the effective layout
    QString category;     // a category row's name, or the category a channel falls under
    QString channelId;
    bool lastInGroup = false;  // a channel followed by a category, a separator or the end
    bool operator==(const ChannelTreeRow&) const = default;
};

// The rows of an effective layout, top to bottom: a channel falls under the category before it
// until a separator; channels of a collapsed category are left out.
QList<ChannelTreeRow> channelTreeRows(const QList<LayoutItem>& layout, const QHash<QString, bool>& collapsed);

// Category collapse flags, keyed by the category's name alone for the life of the process.
QHash<QString, bool>& categoryCollapsedState();

}  // namespace tarvex
