/*
 * Merges a parsed layout with the channels that exist into the final row order, and holds the
 * category collapse flags for the life of the process.
 */
#include "shell/sidebar/channel_sidebar_state.h"

#include <QSet>
#include <algorithm>

namespace tarvex {

// Unknown and repeated channels are dropped, other items pass through, and unplaced channels
// follow by name: layout A, X, A with channels C, B, A gives A, B, C.
QList<LayoutItem> effectiveLayout(const QList<LayoutItem>& parsed, const QList<ChannelInfo>& channels) {
    QSet<QString> known;
    for (const ChannelInfo& c : channels) known.insert(c.channelId);
    QList<LayoutItem> result;
    QSet<QString> placed;
    for (const LayoutItem& item : parsed) {
        if (const auto* channel = std::get_if<ChannelItem>(&item)) {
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
    for (const ChannelInfo& c : rest) result.append(ChannelItem{c.channelId});
    return result;
}

QHash<QString, bool>& categoryCollapsedState() {
    static QHash<QString, bool> state;
    return state;
}

}  // namespace tarvex
