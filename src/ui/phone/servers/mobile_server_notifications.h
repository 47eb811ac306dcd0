#pragma once
// The notification section of the phone's server settings page: this device's level for the whole
// server as three pills, and a row per channel the user can see with its override, changed in a
// bottom sheet. It keeps nothing of its own: it shows and changes the notification settings holder
// the desktop panel uses.

#include <QWidget>
#include <memory>

#include "app/providers/servers/channel_list_notifier.h"

class QVBoxLayout;

namespace tarvex {

class AppState;
template <typename T>
class FutureNotifier;

class MobileServerNotifications : public QWidget {
  public:
    MobileServerNotifications(AppState& state, const QString& serverId, QWidget* parent = nullptr);

    // Opens the sheet of a channel's override.
    void openChannelSheet(const QString& channelId, const QString& channelName);

  private:
    void rebuild();

    AppState& _state;
    QString _serverId;
    QVBoxLayout* _column;
    std::shared_ptr<FutureNotifier<ChannelMap>> _channels;
};

}  // namespace tarvex
