#pragma once
// The channels of the selected server, keyed by channel id.

#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <qcoro/qcorotask.h>

#include "app/models/channel_info.h"
#include "app/providers/base/preference_notifier.h"
#include "app/providers/base/state_holder.h"

namespace tarvex {

using ChannelMap = std::map<QString, ChannelInfo>;

class ChannelListNotifier : public StateNotifier<ChannelMap> {
    Q_OBJECT
  public:
    // Reads the selected server: channel events of other servers are not shown.
    explicit ChannelListNotifier(const SettableValue<std::optional<QString>>& selectedServer,
                                 QObject* parent = nullptr)
        : StateNotifier({}, parent), _selectedServer(selectedServer) {}

    static QCoro::Task<ChannelMap> fetchChannels(QString serverId);
    QCoro::Task<void> loadForServer(QString serverId);
    void onChannelAdded(const QString& serverId, const QString& channelId, const QString& name,
                        const QString& kind);
    void onChannelRemoved(const QString& serverId, const QString& channelId);
    void onChannelRenamed(const QString& serverId, const QString& channelId, const QString& newName);
    void clear() { setState({}); }
    // The channels of a server read beforehand, shown as the list of the server about to be selected.
    void replace(ChannelMap channels) { setState(std::move(channels)); }
    // Shows a setting change at once around the caller's own core call; only for a listed channel.
    void updateChannel(const QString& channelId, const std::function<ChannelInfo(const ChannelInfo&)>& edit);

  private:
    bool isSelected(const QString& serverId) const { return _selectedServer.state() == serverId; }

    const SettableValue<std::optional<QString>>& _selectedServer;
};

}  // namespace tarvex
