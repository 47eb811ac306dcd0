#pragma once
// Keeps the shell's selection consistent with the holders: the active channel is subscribed for
// live delivery whenever it changes, a selected channel that is no longer visible gives way to
// the first text channel of the layout, and a server's last channel is remembered when the user
// picks one. Also what the channel sidebar's selections do (mark the conversation seen, remember,
// subscribe) and the user's permission bits in the selected server.

#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "app/providers/base/async_value.h"
#include "app/providers/base/future_notifier.h"

namespace tarvex {

class AppState;

// The insertion-ordered channel list subscribed for a server: the active channel first, then the
// server's channels that have unread messages (by their unread keys "<server>:<channel>").
QStringList activeChannelTopics(const QString& serverId, const QString& channelId,
                                const std::map<QString, int>& channelUnreadCounts);

// The Manage Channels permission bit.
inline constexpr std::uint32_t kManageChannelsBit = 2;

class ShellSelection : public QObject {
    Q_OBJECT
  public:
    using Subscribe = std::function<void(const QStringList& channelIds, const QString& serverId)>;

    // `subscribe` defaults to the process-wide channel topic subscriber.
    explicit ShellSelection(AppState& state, Subscribe subscribe = {}, QObject* parent = nullptr);

    // The sidebar's channel tile: select it, remember it as the server's last channel, mark it
    // seen up to its newest message and subscribe it.
    void selectChannel(const QString& channelId);
    // The sidebar's friend or saved-messages row: no tab, the peer selected and marked seen.
    void selectPeer(const QString& peerId);
    void subscribeActiveChannel(const QString& serverId, const QString& channelId);
    // Remembers `channelId` as the last channel of `serverId`.
    void rememberChannel(const QString& serverId, const QString& channelId);

    // The user holds Manage Channels in the selected server; false while the bits load or failed.
    bool canManageChannels() const;

  signals:
    // Something the views read changed (the permission bits).
    void changed();

  private:
    void onSelectedChannelChanged();
    void onVisibleChannelsChanged();
    void watchPermissions();

    AppState& _state;
    Subscribe _subscribe;
    std::optional<QString> _lastChannel;
    std::optional<QString> _permissionsServer;
    std::shared_ptr<FutureNotifier<std::uint32_t>> _permissions;
};

}  // namespace tarvex
