#pragma once
// The pinned message ids of the channels opened in this run, keyed server id ":" channel id.

#include <QString>
#include <QStringList>
#include <map>
#include <qcoro/qcorotask.h>

#include "app/providers/base/state_holder.h"

namespace tarvex {

using PinnedState = std::map<QString, QStringList>;

class PinnedNotifier : public StateNotifier<PinnedState> {
    Q_OBJECT
  public:
    using StateNotifier::StateNotifier;

    // Never fails; a failed load keeps the list.
    QCoro::Task<void> loadPins(QString serverId, QString channelId);

    void applyPin(const QString& serverId, const QString& channelId, const QString& messageId) {
        const QString key = serverId + ":" + channelId;
        PinnedState next = state();
        QStringList& pins = next[key];
        if (pins.contains(messageId)) return;
        pins << messageId;
        setState(std::move(next));
    }

    void applyUnpin(const QString& serverId, const QString& channelId, const QString& messageId) {
        const QString key = serverId + ":" + channelId;
        PinnedState next = state();
        const auto it = next.find(key);
        if (it == next.end()) return;
        it->second.removeAll(messageId);
        if (it->second.isEmpty()) next.erase(it);
        setState(std::move(next));
    }
};

}  // namespace tarvex
