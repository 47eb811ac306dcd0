#pragma once
// A server's channels under its row in the chats tab: categories, separators and channels as
// the server's layout orders them, joined by thin tree lines, with their unread counts, the
// people in each voice channel and a public mark, and "New Channel" at the end for those who
// manage channels. Loaded as soon as the row exists, collapsed or not.

#include <QHash>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include "app/models/channel_info.h"
#include "app/models/server_info.h"
#include "app/providers/base/future_notifier.h"

class QVBoxLayout;

namespace tarvex {

class AppState;
class ShellNavigator;

class MobileChannelTree : public QWidget {
    Q_OBJECT
  public:
    MobileChannelTree(AppState& state, ShellNavigator& navigator, QString serverId,
                      std::function<void(const ChannelInfo&)> onChannel, QWidget* parent = nullptr);
    bool isLoading() const { return _loading; }
    // The load's failure while nothing has loaded yet; shown in place of the tree.
    const std::optional<QString>& loadError() const { return _error; }
    QStringList shownChannelIds() const;
    void toggleCategory(const QString& name);
    // Run by a long press on a channel row; opens the channel's actions sheet.
    std::function<void(const ChannelInfo&, bool canManage)> onChannelActions;
    bool canManageChannels() const;
    void reload();

  private:
    QCoro::Task<void> load();
    void rebuild();

    AppState& _state;
    ShellNavigator& _navigator;
    QString _serverId;
    std::function<void(const ChannelInfo&)> _onChannel;
    bool _loading = true;
    std::optional<QString> _error;
    int _generation = 0;
    QList<ChannelInfo> _channels;
    QString _layoutJson;
    std::optional<ServerInfo> _server;
    std::shared_ptr<FutureNotifier<std::uint32_t>> _permissions;
    std::optional<std::uint32_t> _loadedBits;
    QHash<QString, bool> _collapsed;
    QVBoxLayout* _rows;
};

}  // namespace tarvex
