/*
 * Converts the core's channel records into a map and keeps that map current as channels are added,
 * removed, renamed or edited. The changes work on a copy of the map and publish it whole through
 * setState. Event handlers first check that the event belongs to the selected server, while
 * loadForServer, replace and updateChannel leave that choice to the caller.
 */
#include "app/providers/servers/channel_list_notifier.h"

#include <QDebug>
#include <QPointer>
#include <exception>

#include "bridge/api/crdt.h"
#include "tarvex/log_area.h"

namespace tarvex {

namespace {

QStringList texts(const wire::List<std::string>& list) {
    QStringList out;
    for (const auto& t : list) out << QString::fromStdString(t);
    return out;
}

}  // namespace

QCoro::Task<ChannelMap> ChannelListNotifier::fetchChannels(QString serverId) {
    auto loading = api::getServerChannels(serverId.toStdString());
    const auto records = co_await loading;
    ChannelMap map;
    for (const auto& r : records) {
        ChannelInfo c;
        c.channelId = QString::fromStdString(r.channelId);
        c.name = QString::fromStdString(r.name);
        if (r.category) c.category = QString::fromStdString(*r.category);
        // Any type other than "voice" is taken as text, as in onChannelAdded.
        c.type = r.channelType == "voice" ? ChannelType::voice : ChannelType::text;
        c.visibility = QString::fromStdString(r.visibility);
        c.posting = QString::fromStdString(r.posting);
        c.isPublic = r.isPublic;
        c.slowModeSecs = int(r.slowModeSecs);
        c.mediaOnly = r.mediaOnly;
        c.visibilityLabels = texts(r.visibilityLabels);
        c.postingLabels = texts(r.postingLabels);
        c.canView = r.canView;
        c.canPost = r.canPost;
        // emplace does not overwrite, so of two records with one id the first is kept.
        map.emplace(c.channelId, std::move(c));
    }
    co_return map;
}

QCoro::Task<void> ChannelListNotifier::loadForServer(QString serverId) {
    QPointer<ChannelListNotifier> self(this);
    try {
        auto loading = fetchChannels(serverId);
        auto map = co_await loading;
        // Publishing inside the try means a failed fetch leaves the previous channels in place.
        // The guard is needed because the notifier may be destroyed while the fetch is suspended.
        if (self) setState(std::move(map));
    } catch (const std::exception& e) {
        logs::app.warning() << "Failed to load channels: " + QString::fromUtf8(e.what());
    }
}

void ChannelListNotifier::onChannelAdded(const QString& serverId, const QString& channelId,
                                         const QString& name, const QString& kind) {
    // With no server selected the optional is empty and equals no id, so the event is dropped.
    if (!isSelected(serverId)) return;
    ChannelInfo c;
    c.channelId = channelId;
    c.name = name;
    c.type = kind == "voice" ? ChannelType::voice : ChannelType::text;
    ChannelMap next = state();
    // Assignment replaces the whole entry if the id is already listed; fields the event does not
    // carry get ChannelInfo's defaults.
    next[channelId] = std::move(c);
    setState(std::move(next));
}

void ChannelListNotifier::onChannelRemoved(const QString& serverId, const QString& channelId) {
    if (!isSelected(serverId)) return;
    ChannelMap next = state();
    // erase returns 0 for an unknown id, and then nothing is published.
    if (next.erase(channelId)) setState(std::move(next));
}

void ChannelListNotifier::onChannelRenamed(const QString& serverId, const QString& channelId,
                                           const QString& newName) {
    if (!isSelected(serverId)) return;
    const auto it = state().find(channelId);
    // Without this test, next[channelId] below would insert an entry for a channel that is not
    // listed.
    if (it == state().end()) return;
    ChannelMap next = state();
    next[channelId] = it->second.copyWith({.name = newName});
    setState(std::move(next));
}

}  // namespace tarvex

namespace tarvex {

void ChannelListNotifier::updateChannel(const QString& channelId,
                                        const std::function<ChannelInfo(const ChannelInfo&)>& edit) {
    const auto it = state().find(channelId);
    if (it == state().end()) return;
    ChannelMap next = state();
    // The iterator points into the published map, not into next, so it stays valid until setState
    // replaces that map.
    next[channelId] = edit(it->second);
    setState(std::move(next));
}

}  // namespace tarvex

#include "moc_channel_list_notifier.cpp"
