/*
 * Merges a stored layout with the channels that exist, and guards the current layout text against
 * stale replacements. Edits start from the same effective layout that readers get. _editing blocks
 * incoming layouts for one server for a while after an edit, and _generation with _lastEdit drops
 * a fetch that began before that server's last edit.
 */
#include "app/providers/servers/channel_layout_notifier.h"

#include <QDebug>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <algorithm>
#include <exception>

#include "bridge/api/crdt.h"
#include "app/detached_task.h"
#include "tarvex/log_area.h"

namespace tarvex {

// Items that are not channels pass through. With channels a "Zoo", b "News" and c "art", the items
// [b, x] give b, a, c: x is not in the map, and "Zoo" sorts before "art".
QList<LayoutItem> effectiveLayoutFrom(const QList<LayoutItem>& items, const ChannelMap& channels) {
    QList<LayoutItem> shown;
    QSet<QString> named;
    for (const LayoutItem& item : items) {
        if (const auto* channel = std::get_if<ChannelItem>(&item)) {
            if (!channels.count(channel->channelId)) continue;
            named.insert(channel->channelId);
        }
        shown.push_back(item);
    }
    std::vector<const ChannelInfo*> missing;
    for (const auto& [id, info] : channels) {
        if (!named.contains(id)) missing.push_back(&info);
    }
    std::stable_sort(missing.begin(), missing.end(),
                     [](const ChannelInfo* a, const ChannelInfo* b) { return a->name < b->name; });
    for (const ChannelInfo* info : missing) shown.push_back(ChannelItem{info->channelId});
    return shown;
}

QList<LayoutItem> effectiveLayout(const QString& layoutJson, const ChannelMap& channels) {
    return effectiveLayoutFrom(parseLayoutJson(layoutJson), channels);
}

std::optional<QString> firstTextChannelInLayout(const ChannelMap& channels, const QString& layoutJson) {
    for (const LayoutItem& item : effectiveLayout(layoutJson, channels)) {
        const auto* channel = std::get_if<ChannelItem>(&item);
        if (!channel) continue;
        const auto it = channels.find(channel->channelId);
        if (it != channels.end() && it->second.type == ChannelType::text) return channel->channelId;
    }
    return std::nullopt;
}

QCoro::Task<QString> ChannelLayoutNotifier::fetchLayout(QString serverId) {
    auto fetching = api::getChannelLayout(serverId.toStdString());
    const std::string text = co_await fetching;
    co_return QString::fromStdString(text);
}

QCoro::Task<void> ChannelLayoutNotifier::loadForServer(QString serverId) {
    if (_editing == serverId) co_return;
    QPointer<ChannelLayoutNotifier> self(this);
    const quint64 before = _generation;
    QString text = QStringLiteral("[]");
    try {
        auto fetching = fetchLayout(serverId);
        text = co_await fetching;
    } catch (const std::exception& e) {
        logs::app.warning() << "Failed to load channel layout: " + QString::fromUtf8(e.what());
    }
    if (!self) co_return;
    // An edit made during the fetch wins: with before at 4, the edit stores 5, and 5 > 4 drops the
    // fetched text. An edit made before the fetch stored at most 4 and lets it through.
    if (const auto it = _lastEdit.find(serverId); it != _lastEdit.end() && it->second > before) co_return;
    setState(std::move(text));
}

void ChannelLayoutNotifier::setLayout(const QString& layoutJson, const QString& serverId) {
    if (_editing == serverId) return;
    // Reached only for another server, whose layout ends the edited server's window early; the
    // pending timer then has nothing to clear.
    _editing.reset();
    setState(layoutJson);
}

void ChannelLayoutNotifier::mutate(const QString& serverId, const ChannelMap& channels, const Edit& edit) {
    const QString next = layoutToJson(edit(effectiveLayout(state(), channels)));
    // The edit is recorded before setState, so a load or setLayout for this server that the new
    // text sets off is already refused.
    const quint64 generation = ++_generation;
    _lastEdit[serverId] = generation;
    _editing = serverId;
    setState(next);
    startDetached(api::updateChannelLayout(serverId.toStdString(), next.toStdString()),
                  logs::app(u"Failed to save channel layout: "));
    // Only the newest edit's timer may end the window: after edits at 0 and 1000 ms, the first
    // finds a newer generation at 1500 and the second clears _editing at 2500.
    QTimer::singleShot(kEditWindowMs, this, [this, generation, serverId] {
        if (_generation == generation && _editing == serverId) _editing.reset();
    });
}

}  // namespace tarvex

#include "moc_channel_layout_notifier.cpp"
