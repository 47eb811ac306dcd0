#pragma once
// The phone layout's rules that do not depend on a widget: the chats list's items and their
// order, and the bottom bar's spoken labels and counts.

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <cstdint>
#include <optional>
#include "app/providers/base/async_value.h"
#include "app/providers/events/system_notification_notifier.h"
#include "ui/routes/screen_route.h"
#include "app/models/server_info.h"
#include "app/providers/people/friends_notifier.h"
#include "app/providers/calls/call_state.h"
#include "app/providers/voice/voice_channel_state.h"
#include "ui/common/sidebar/channel_sidebar_state.h"
#include "ui/common/strip/strip_state.h"

namespace tarvex {

struct TarvexTheme;

// One entry of the chats list: a direct conversation or a joined server.
struct ChatListItem {
    enum class Type { dm, server };
    Type type = Type::dm;
    QString id;  // the peer id or the server id
    QString name;
    int unread = 0;  // the raw count, muted conversations too (it orders the list)
    int badge = 0;   // what the row shows: 0 for a muted conversation
    bool online = false;
    bool savedMessages = false;
    std::optional<QString> lastText;
    bool lastIsOwn = false;
    std::optional<QDateTime> lastActivity;
    int memberCount = 0;
    bool operator==(const ChatListItem&) const = default;
};

// The friends (in the order given) and the servers, unread ones first, then by last activity
// (none counting as 1 January 2000, the later first), then by name; the saved-messages row, when
// the own id is known, heads the list whatever its state.
QList<ChatListItem> chatListItems(const QList<FriendRow>& friends, const QHash<QString, ServerInfo>& servers,
                                  const QHash<QString, ServerCounts>& counts,
                                  const std::optional<QString>& savedMessagesId,
                                  const std::optional<FriendRow>& savedMessagesLast);

// The line under a conversation's name: its last message, "You: " first for the user's own
// (not in saved messages).
QString chatPreviewText(const ChatListItem& item);

// A bottom-bar tab as a screen reader says it: "Chats, 12 unreads", "Friends, 1 friend request";
// the label alone without a count. The count is never capped.
QString navTabSpokenLabel(const QString& label, int count, const QString& noun);

// The friends tab's lists. Requests keep the order of the friend records, incoming ones apart from
// outgoing ones. Each accepted friend (one per identity) whose resolved name, lower-cased,
// contains the query lands in exactly one of favourites (ordered by favourite rank), online or
// offline (both ordered by name, by code unit). The query is the search text lower-cased, not
// trimmed.
struct FriendListEntry {
    QString peerId;
    QString name;
    bool operator==(const FriendListEntry&) const = default;
};
struct FriendSections {
    QStringList incoming;
    QStringList outgoing;
    QList<FriendListEntry> favourites;
    QList<FriendListEntry> online;
    QList<FriendListEntry> offline;
    bool anyFriend = false;  // accepted friends exist, matching or not
    bool hasRequests() const { return !incoming.isEmpty() || !outgoing.isEmpty(); }
};
FriendSections friendSections(const FriendsState& records, const std::vector<FriendInfo>& sorted,
                              const std::function<bool(const QString&)>& isOnline,
                              const QStringList& favourites, const IdentityOf& identityOf,
                              const std::function<QString(const QString&)>& resolvedName,
                              const QString& query);

// The number of people in a server's voice channel, as the voice holder knows them.
int voiceOccupantCount(const VoiceParticipants& participants, const QString& serverId,
                       const QString& channelId);

// Where the glint of the chats tab's header line stands (a fraction of the line's width, from
// -0.2 to 1.2 so that it starts and ends just outside) at a phase of the 45 s ambient clock: it
// sweeps there and back every 10 s.
double headerGlintCentre(double ambient);

// What the in-chat banner of an open conversation does with the notification cards: the newest
// card of another conversation whose last line (or creation, without lines) is at most 10 s old
// is the one to show; the cards of the open conversation, and stale ones other than the one on
// screen, go.
struct InChatBannerPick {
    std::optional<NotificationCard> show;
    QStringList remove;
};
inline constexpr qint64 kInChatBannerFreshMs = 10000;
InChatBannerPick pickInChatBanner(const std::vector<NotificationCard>& cards, const ConversationKey& open,
                                  const std::optional<QString>& shownId, const QDateTime& now);
// The whole seconds left on the banner's 5 s ring at a progress of 0..1: 5 down to 1, never 0.
int bannerSecondsLeft(double progress);

// The opacity of the page-coloured veil over the phone's custom background: the panel opacity,
// at most 0.92 so that the image always shows through.
double phoneBackgroundVeil(double panelOpacity);
// The least veil of `theme`'s page colour over any picture (the darkest for a light page, the
// brightest for a dark one) under which every text colour of the theme still reads (a contrast of
// 4.5 to 1): the veil a custom background is shown under never goes below it, so no text vanishes.
double phoneReadableVeil(const TarvexTheme& theme);

// What a server's context sheet offers, from the user's role and permission bits: while either
// is loading or failed it counts as "member" with no bits (so an owner is offered "Leave Server"
// until the role arrives, and nobody "Create Channel" before the bits do).
struct ServerSheetGate {
    bool owner = false;
    bool canCreateChannel = false;
    bool operator==(const ServerSheetGate&) const = default;
};
ServerSheetGate serverSheetGate(const AsyncValue<QString>& role,
                                const AsyncValue<std::uint32_t>& permissions);

// The line of a direct conversation page's call strip for the call with `peerId` (`name`): "Calling
// <name>..." while it rings out, "Connecting...", "In call with <name>"; none for another peer's
// call, no call, or a call still ringing in.
std::optional<QString> callStripText(const CallState& call, const QString& peerId, const QString& name);
// The voice strip's line while the user is in a voice channel: "In voice: #<name>", the name
// "Voice Channel" when none is known; none outside a voice channel.
std::optional<QString> voiceStripText(const VoiceChannelState& voice);
QString voiceStripChannelName(const VoiceChannelState& voice);

// One step of a drag by `dy` pixels (down positive) on a sheet whose content scrolls: a drag up
// first takes back what pulled the sheet below its lowest height, then grows the sheet to
// `highest`, then scrolls the content on (to `maxScroll`); a drag down scrolls the content back
// to its top, then shrinks the sheet to `lowest`, then pulls it further down (`pull`). A sheet of
// one height (`lowest` equal to `highest`) only scrolls and is pulled.
struct SheetGesture {
    int height = 0;
    int scroll = 0;
    int pull = 0;
    bool operator==(const SheetGesture&) const = default;
};
SheetGesture sheetDragStep(const SheetGesture& from, int dy, int lowest, int highest, int maxScroll);

// The member sheet's height while its top is dragged by `dy` (down positive) from `startHeight`:
// between 30 % and 90 % of the window's height; a release more than 48 px below the lowest
// height closes the sheet.
struct MemberSheetDrag {
    int height = 0;
    bool closes = false;
    bool operator==(const MemberSheetDrag&) const = default;
};
inline constexpr double kMemberSheetStart = 0.5, kMemberSheetMin = 0.3, kMemberSheetMax = 0.9;
inline constexpr int kMemberSheetCloseSlack = 48;
MemberSheetDrag memberSheetDrag(int windowHeight, int startHeight, int dy);
// The member sheet's least and greatest heights in a window of `windowHeight`.
int memberSheetLowest(int windowHeight);
int memberSheetHighest(int windowHeight);

}  // namespace tarvex
