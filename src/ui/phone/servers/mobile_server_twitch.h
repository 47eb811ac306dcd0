#pragma once
// The phone's Twitch verification page of one server (Manage Server): whether joining asks for a
// Twitch follow, the channel's id (filled from the user's connected account) and name, the days
// of following, and whether a subscription or the owner's own check is needed, saved together.
// The loads and the save are the desktop Overview tab's.

#include <QWidget>
#include <qcoro/qcorotask.h>

namespace tarvex {

class AppState;
class TarvexButton;
class TarvexTextField;
class TarvexToggle;

class MobileServerTwitch : public QWidget {
    Q_OBJECT
  public:
    MobileServerTwitch(AppState& state, const QString& serverId, QWidget* parent = nullptr);

  private:
    QCoro::Task<void> load();
    QCoro::Task<void> fill();
    QCoro::Task<void> save();
    void showFields();

    AppState& _state;
    QString _serverId;
    TarvexToggle* _enabled;
    QWidget* _fields;
    TarvexTextField* _channelId;
    TarvexTextField* _channelName;
    TarvexTextField* _days;
    TarvexToggle* _sub;
    TarvexToggle* _owner;
    TarvexButton* _save;
};

}  // namespace tarvex
