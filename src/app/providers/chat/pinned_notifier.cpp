/*
 * Loads a channel's pinned ids and replaces that channel's entry in the shared map.
 */
#include "app/providers/chat/pinned_notifier.h"

#include <QDebug>
#include <QPointer>
#include <exception>

#include "bridge/api/crdt.h"
#include "tarvex/log_area.h"

namespace tarvex {

QCoro::Task<void> PinnedNotifier::loadPins(QString serverId, QString channelId) {
    QPointer<PinnedNotifier> self(this);
    try {
        auto loading = api::getPinnedMessages(serverId.toStdString(), channelId.toStdString());
        const auto ids = co_await loading;
        if (!self) co_return;
        QStringList pins;
        for (const auto& id : ids) pins << QString::fromStdString(id);
        // Copied after the wait, so changes made to other channels meanwhile survive; a copy taken
        // before it would undo them. An empty answer still leaves an entry, with an empty list.
        PinnedState next = state();
        next[serverId + ":" + channelId] = pins;
        setState(std::move(next));
    } catch (const std::exception& e) {
        logs::app.warning() << "Failed to load pins: " + QString::fromUtf8(e.what());
    }
}

}  // namespace tarvex

#include "moc_pinned_notifier.cpp"
