/*
 * Works out the ordered lists the sidebar draws. effectiveLayout reconciles the saved layout with
 * the existing channels, and channelTreeRows flattens such a layout into rows, leaving out what
 * the given collapse flags hide. The friend helpers build or sort their own lists, so the caller's
 * data stays as it was.
 */
#include "ui/common/sidebar/channel_sidebar_state.h"

#include <QSet>
#include <algorithm>

namespace tarvex {

QList<PendingRequestRow> pendingRequestRows(const FriendsState& friends,
                                            const std::function<QString(const QString&)>& nameOf) {
    QList<PendingRequestRow> rows;
    for (const bool incoming : {true, false}) {
        const QString direction = incoming ? QStringLiteral("incoming") : QStringLiteral("outgoing");
        for (const FriendInfo& f : friends.friends)
            if (f.status == u"pending" && f.direction == direction)
                rows << PendingRequestRow{f.peerId, nameOf(f.peerId), incoming};
    }
    return rows;
}

QList<FriendRow> homeFriendOrder(QList<FriendRow> friends) {
    std::stable_sort(friends.begin(), friends.end(), [](const FriendRow& a, const FriendRow& b) {
        if (a.online != b.online) return a.online;
        // The peer id breaks ties, so a new message or a changed name does not move a row.
        return a.peerId < b.peerId;
    });
    return friends;
}

QList<LayoutItem> effectiveLayout(const QList<LayoutItem>& parsed, const QList<ChannelInfo>& channels) {
    QSet<QString> known;
    for (const ChannelInfo& c : channels) known.insert(c.channelId);
    QList<LayoutItem> result;
    QSet<QString> placed;
    for (const LayoutItem& item : parsed) {
        if (const auto* channel = std::get_if<ChannelItem>(&item)) {
            // A channel listed twice keeps its first place. Categories and separators are not
            // checked and stay even with no channel left under them.
            if (!known.contains(channel->channelId) || placed.contains(channel->channelId)) continue;
            placed.insert(channel->channelId);
        }
        result.append(item);
    }
    QList<ChannelInfo> rest;
    for (const ChannelInfo& c : channels) {
        if (!placed.contains(c.channelId)) rest.append(c);
    }
    std::stable_sort(rest.begin(), rest.end(),
                     [](const ChannelInfo& a, const ChannelInfo& b) { return a.name < b.name; });
    // Added after the last item, so they fall under the last category unless a separator follows
    // it. The layout c2, c9, c2 with the channels c1 "b", c2 "x" and c3 "a" gives c2, c3, c1.
    for (const ChannelInfo& c : rest) result.append(ChannelItem{c.channelId});
    return result;
}

QList<ChannelTreeRow> channelTreeRows(const QList<LayoutItem>& layout,
                                      const QHash<QString, bool>& collapsed) {
    QList<ChannelTreeRow> rows;
    std::optional<QString> category;
    for (int index = 0; index < layout.size(); ++index) {
        const LayoutItem& item = layout[index];
        if (const auto* cat = std::get_if<CategoryItem>(&item)) {
            category = cat->name;
            rows.append({ChannelTreeRow::Kind::category, index, cat->name, {}, false});
            continue;
        }
        if (std::holds_alternative<SeparatorItem>(item)) {
            category.reset();
            rows.append({ChannelTreeRow::Kind::separator, index, {}, {}, false});
            continue;
        }
        const bool last =
            index + 1 == layout.size() || !std::holds_alternative<ChannelItem>(layout[index + 1]);
        if (category && collapsed.value(*category, false)) continue;
        // std::get throws for any other kind of item, so a new layout item type needs its own
        // branch above.
        rows.append({ChannelTreeRow::Kind::channel, index, category.value_or(QString()),
                     std::get<ChannelItem>(item).channelId, last});
    }
    return rows;
}

QHash<QString, bool>& categoryCollapsedState() {
    // Handed out by reference, so a flag set by one caller is seen by the next.
    static QHash<QString, bool> state;
    return state;
}

}  // namespace tarvex
