/*
 * Works out what the phone's lists, strips, banner and sheets show, as functions that get all they
 * need from their arguments and remember nothing from one call to the next. The caller passes in
 * the current time, the online test and the name lookup, so no provider or clock is reached from
 * here. Optional data that is absent gives a defined result, such as an empty text, a zero count
 * or no strip. The sheet functions are chained: memberSheetDrag sets up a start state and leaves
 * the distance arithmetic to sheetDragStep.
 */
#include "ui/phone/phone_rules.h"
#include "theme/tarvex_theme.h"
#include "theme/contrast.h"
#include "ui/common/shell_selection.h"

#include <QEasingCurve>
#include <algorithm>
#include <cmath>

namespace tarvex {

namespace {

// Gives items without a time a fixed one, so that the sort can compare any two. Servers get no
// lastActivity in chatListItems and therefore all sort at this date.
QDateTime chatActivityOrEpoch(const ChatListItem& item) {
    static const QDateTime epoch(QDate(2000, 1, 1), QTime(0, 0));
    return item.lastActivity.value_or(epoch);
}

// Keeps the raw count apart from the shown one: a row with unreadCount 4 but unread false gets
// unread 4 and badge 0, so it sorts among the unread ones without showing a number.
ChatListItem chatDirectItem(const FriendRow& row) {
    ChatListItem item;
    item.id = row.peerId;
    item.name = row.name;
    item.unread = row.unreadCount;
    item.badge = row.unread ? row.unreadCount : 0;
    item.online = row.online;
    item.lastText = row.lastText;
    item.lastIsOwn = row.lastIsOwn;
    item.lastActivity = row.lastTime;
    return item;
}

}  // namespace

QList<ChatListItem> chatListItems(const QList<FriendRow>& friends, const QHash<QString, ServerInfo>& servers,
                                  const QHash<QString, ServerCounts>& counts,
                                  const std::optional<QString>& savedMessagesId,
                                  const std::optional<FriendRow>& savedMessagesLast) {
    QList<ChatListItem> items;
    for (const FriendRow& row : friends) items << chatDirectItem(row);
    // A QHash yields its servers in no fixed order; the name comparison in the sort is what gives
    // differently named ones a steady place.
    for (const ServerInfo& server : servers) {
        ChatListItem item;
        item.type = ChatListItem::Type::server;
        item.id = server.serverId;
        item.name = server.name;
        item.unread = counts.value(server.serverId).unread;
        item.badge = item.unread;
        item.memberCount = server.memberCount;
        items << item;
    }
    // Only whether something is unread counts, not how much: a friend with 1 unread and a newer
    // message stands above one with 50. An unread server follows unread friends who wrote after
    // the epoch date, yet precedes everything already read.
    std::stable_sort(items.begin(), items.end(), [](const ChatListItem& a, const ChatListItem& b) {
        const bool unreadA = a.unread > 0;
        if (unreadA != (b.unread > 0)) return unreadA;
        const QDateTime timeA = chatActivityOrEpoch(a);
        const QDateTime timeB = chatActivityOrEpoch(b);
        if (timeA != timeB) return timeA > timeB;
        return a.name < b.name;
    });
    // Added after the sort so that no comparison can move it from the top. The copied row keeps
    // its last message, while counts and presence are reset because they mean nothing for a
    // conversation with oneself.
    if (savedMessagesId) {
        ChatListItem saved = savedMessagesLast ? chatDirectItem(*savedMessagesLast) : ChatListItem{};
        saved.id = *savedMessagesId;
        saved.name = QStringLiteral("Saved messages");
        saved.savedMessages = true;
        saved.unread = 0;
        saved.badge = 0;
        saved.online = false;
        items.prepend(saved);
    }
    return items;
}

QString chatPreviewText(const ChatListItem& item) {
    if (!item.lastText) return {};
    return (item.lastIsOwn && !item.savedMessages ? QStringLiteral("You: ") : QString()) + *item.lastText;
}

// The plural is made by adding "s", so the noun has to be one that allows it. Zero and negative
// counts give the bare label.
QString navTabSpokenLabel(const QString& label, int count, const QString& noun) {
    if (count <= 0) return label;
    return label + QStringLiteral(", ") + QString::number(count) + u' ' + noun +
           (count == 1 ? QString() : QStringLiteral("s"));
}

FriendSections friendSections(const FriendsState& records, const std::vector<FriendInfo>& sorted,
                              const std::function<bool(const QString&)>& isOnline,
                              const QStringList& favourites, const IdentityOf& identityOf,
                              const std::function<QString(const QString&)>& resolvedName,
                              const QString& query) {
    FriendSections sections;
    for (const FriendInfo& f : records.friends) {
        // Accepted friends come from `sorted` instead; a pending record with some other direction
        // lands in neither list. The query is not applied to requests.
        if (f.status != QLatin1String("pending")) continue;
        if (f.direction == QLatin1String("incoming")) sections.incoming << f.peerId;
        if (f.direction == QLatin1String("outgoing")) sections.outgoing << f.peerId;
    }
    QStringList favouriteIdentities;
    // Favourites are turned into identities before they are compared with peer ids. If the list
    // a1, b, a2 maps to a, b, a, then a ranks 0 by its first place and b ranks 1.
    for (const QString& id : favourites) favouriteIdentities << identityOf(id);
    const auto rank = [&](const FriendListEntry& e) {
        const qsizetype at = favouriteIdentities.indexOf(e.peerId);
        return at < 0 ? favouriteIdentities.size() : at;
    };
    // Taken before the query filters anything, so that a search without matches can be told from
    // having no friends.
    sections.anyFriend = !sorted.empty();
    for (const FriendInfo& f : sorted) {
        const FriendListEntry entry{f.peerId, resolvedName(f.peerId)};
        if (!query.isEmpty() && !entry.name.toLower().contains(query)) continue;
        if (favouriteIdentities.contains(f.peerId)) {
            sections.favourites << entry;
        } else {
            (isOnline(f.peerId) ? sections.online : sections.offline) << entry;
        }
    }
    std::stable_sort(sections.favourites.begin(), sections.favourites.end(),
                     [&](const FriendListEntry& a, const FriendListEntry& b) { return rank(a) < rank(b); });
    const auto byName = [](const FriendListEntry& a, const FriendListEntry& b) {
        return QString::compare(a.name, b.name, Qt::CaseSensitive) < 0;
    };
    std::stable_sort(sections.online.begin(), sections.online.end(), byName);
    std::stable_sort(sections.offline.begin(), sections.offline.end(), byName);
    return sections;
}

// A server or channel that is not in the map counts as empty.
int voiceOccupantCount(const VoiceParticipants& participants, const QString& serverId,
                       const QString& channelId) {
    const OrderedMap<PeerSet>* server = participants.find(serverId);
    const PeerSet* people = server ? server->find(channelId) : nullptr;
    return people ? int(people->size()) : 0;
}

// The clock's turn holds 4.5 sweeps, and the phase is folded into a triangle so that the glint
// returns by the same path. At 0 the centre is -0.2, at 1/9 the phase is 0.5 and the centre 1.2.
// An ambient of 1 also gives 1.2, so a clock that wraps to 0 jumps between two points off the
// line.
double headerGlintCentre(double ambient) {
    const double scaled = ambient * 4.5;
    const double phase = scaled - std::floor(scaled);
    const double t = phase < 0.5 ? 2 * phase : 2 - 2 * phase;
    return QEasingCurve(QEasingCurve::InOutCubic).valueForProgress(t) * 1.4 - 0.2;
}

InChatBannerPick pickInChatBanner(const std::vector<NotificationCard>& cards, const ConversationKey& open,
                                  const std::optional<QString>& shownId, const QDateTime& now) {
    InChatBannerPick pick;
    // Walks from the back, so the cards must be ordered oldest first for the first fresh one to be
    // the newest.
    for (auto it = cards.rbegin(); it != cards.rend(); ++it) {
        const NotificationCard& card = *it;
        const bool here = card.isDm ? (open.isDirect() && card.peerId == open.peerId)
                                    : (open.isChannel() && card.serverId == open.serverId &&
                                       card.channelId == open.channelId);
        if (here) {
            pick.remove << card.id;
            continue;
        }
        const QDateTime at = card.messages.empty() ? card.createdAt : card.messages.back().timestamp;
        // Exactly 10000 ms still counts as fresh, and so does a timestamp ahead of `now`. Fresh
        // cards older than the chosen one are neither shown nor removed, which leaves them for a
        // later pick. A stale card stays only while it is the one on screen; with no shownId every
        // stale card goes.
        if (at.msecsTo(now) <= kInChatBannerFreshMs) {
            if (!pick.show) pick.show = card;
        } else if (card.id != shownId) {
            pick.remove << card.id;
        }
    }
    return pick;
}

// The tiny subtraction keeps a rounding error just above a whole number from adding a second.
// Progress 0 gives 5, 0.5 gives 3 (from 2.5), and 1 would give 0 but is clamped to 1.
int bannerSecondsLeft(double progress) {
    return std::clamp(int(std::ceil((1 - progress) * 5 - 1e-9)), 1, 5);
}

// Ignores legibility: phoneReadableVeil may ask for more than this upper limit.
double phoneBackgroundVeil(double panelOpacity) {
    return std::clamp(panelOpacity, 0.0, 0.92);
}

// Tries veils from 0 in steps of 0.01 and returns the first at which all the listed inks pass. A
// further text colour drawn over the background has to join that list to be covered. If an ink
// fails even on the plain page colour, the result is 1.0, which hides the picture.
double phoneReadableVeil(const TarvexTheme& theme) {
    const QColor page = theme.opaqueBackground();
    const QColor worst = Contrast::relativeLuminance(page) >= 0.5 ? QColor(Qt::black) : QColor(Qt::white);
    for (int step = 0; step <= 100; ++step) {
        const double veil = step / 100.0;
        const QColor seen = lerpColor(worst, page, veil);
        bool reads = true;
        for (const QColor& ink : {theme.textPrimary, theme.textSecondary, theme.textMuted, theme.accentText,
                                  theme.danger, theme.success, theme.warning})
            reads = reads && Contrast::ratio(ink, seen) >= Contrast::kTextRatio;
        if (reads) return veil;
    }
    return 1.0;
}

ServerSheetGate serverSheetGate(const AsyncValue<QString>& role,
                                const AsyncValue<std::uint32_t>& permissions) {
    ServerSheetGate gate;
    // Being owner does not by itself allow creating channels; the permission bit decides that
    // alone.
    gate.owner = role.hasData() && role.value == QStringLiteral("owner");
    gate.canCreateChannel =
        permissions.hasData() && permissions.value && (*permissions.value & kManageChannelsBit);
    return gate;
}

std::optional<QString> callStripText(const CallState& call, const QString& peerId, const QString& name) {
    if (call.peerId != peerId) return std::nullopt;
    // There is no default case, so a compiler that warns about switches can point out a status
    // added to the enum later.
    switch (call.status) {
        case CallStatus::idle:
            return std::nullopt;
        case CallStatus::ringing:
            if (call.direction == CallDirection::incoming) return std::nullopt;
            return QStringLiteral("Calling ") + name + QStringLiteral("...");
        case CallStatus::connecting:
            return QStringLiteral("Connecting...");
        case CallStatus::active:
            return QStringLiteral("In call with ") + name;
    }
    return std::nullopt;
}

// Does not check that a channel is joined: outside one it still returns a name, so voiceStripText
// tests the channel id first.
QString voiceStripChannelName(const VoiceChannelState& voice) {
    return voice.currentChannelName.value_or(QStringLiteral("Voice Channel"));
}

std::optional<QString> voiceStripText(const VoiceChannelState& voice) {
    if (!voice.currentChannelId) return std::nullopt;
    return QStringLiteral("In voice: #") + voiceStripChannelName(voice);
}

// Each stage uses up part of the distance and hands on the rest. With bounds 300 and 900, a sheet
// of height 400 scrolled by 30 and dragged down 200 scrolls back 30, shrinks 100 and is pulled 70.
// Dragging up 150 from there undoes the 70 and grows the sheet to 380. The incoming pull must not
// be negative.
SheetGesture sheetDragStep(const SheetGesture& from, int dy, int lowest, int highest, int maxScroll) {
    SheetGesture g = from;
    // Bounds given the wrong way round become a sheet of one height.
    highest = std::max(lowest, highest);
    if (dy < 0) {
        int up = -dy;
        const int unpull = std::min(up, g.pull);
        g.pull -= unpull;
        up -= unpull;
        const int grow = std::clamp(highest - g.height, 0, up);
        g.height += grow;
        up -= grow;
        g.scroll = std::clamp(g.scroll + up, 0, std::max(0, maxScroll));
        return g;
    }
    int down = dy;
    const int back = std::clamp(g.scroll, 0, down);
    g.scroll -= back;
    down -= back;
    const int shrink = std::clamp(g.height - lowest, 0, down);
    g.height -= shrink;
    g.pull += down - shrink;
    return g;
}

int memberSheetLowest(int windowHeight) {
    return int(std::lround(windowHeight * kMemberSheetMin));
}

int memberSheetHighest(int windowHeight) {
    return int(std::lround(windowHeight * kMemberSheetMax));
}

// `dy` is the whole distance since the drag began, not the last move, because every call starts
// with no pull. In a window of 800 the range is 240 to 720: from 400, a drag of 208 shrinks by 160
// and pulls 48, which keeps the sheet, while 209 closes it. With no content to scroll, the excess
// of an upward drag is dropped.
MemberSheetDrag memberSheetDrag(int windowHeight, int startHeight, int dy) {
    const int low = memberSheetLowest(windowHeight);
    const SheetGesture g =
        sheetDragStep({std::clamp(startHeight, low, std::max(low, memberSheetHighest(windowHeight))), 0, 0},
                      dy, low, memberSheetHighest(windowHeight), 0);
    return {g.height, g.pull > kMemberSheetCloseSlack};
}

}  // namespace tarvex
