#pragma once
// The loads and saves of a server's own settings that both the desktop panel and the phone page
// run: each makes its core calls, shows its toast over `context` while that view lives (a closed
// view gets none, while the write itself completes), and tells the caller how it went. The icon
// and banner go through `ServerPictureEditor`, which keeps the upload in flight and its preview.

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <utility>
#include <qcoro/qcorotask.h>

class QWidget;

namespace tarvex {

class AppState;

// The stored access and catch-up settings, as the controls show them.
struct ServerAccessValues {
    bool isPrivate = false;
    bool isNsfw = false;
    QString maxMembers;  // empty for no limit
    int catchUpDays = 0;
};
// Null when any read fails (the controls keep their start values, and nothing is said).
QCoro::Task<std::optional<ServerAccessValues>> loadServerAccess(QString serverId);
// The description, empty when unset or unreadable.
QCoro::Task<QString> loadServerDescription(QString serverId);
// The user's own nickname in the server, empty when unset or unreadable.
QCoro::Task<QString> loadOwnServerNickname(AppState* state, QString serverId);

// An empty name does nothing (false).
QCoro::Task<bool> renameServerFlow(QPointer<QWidget> context, QString serverId, QString name);
QCoro::Task<bool> saveServerDescription(QPointer<QWidget> context, QString serverId, QString text);
QCoro::Task<bool> saveOwnServerNickname(QPointer<QWidget> context, AppState* state, QString serverId,
                                        QString nickname);
// Checks the typed cap against the member count, then writes private, NSFW and the cap in this
// order. Gives the cap's text as the field should show it once saved, null when refused or failed.
QCoro::Task<std::optional<QString>> saveServerAccess(QPointer<QWidget> context, QString serverId,
                                                     QString typedCap, bool isPrivate, bool isNsfw);
// Writes the catch-up window (0 days: off); false, with a toast, when the core refuses.
QCoro::Task<bool> writeServerCatchUp(QPointer<QWidget> context, QString serverId, int days);

// The Twitch gate of joining: verification on or off, the channel, the days of following, and
// whether a subscription or the owner's own check is asked for.
struct ServerTwitchGate {
    bool enabled = false;
    QString channelName;
    QString channelId;
    QString minFollowDays = QStringLiteral("0");
    bool requireSub = false;
    bool ownerVerify = false;
};
// Null when any read fails.
QCoro::Task<std::optional<ServerTwitchGate>> loadServerTwitch(QString serverId);
// Writes the gate's settings and, while it is on, records the user's own Twitch name.
QCoro::Task<bool> saveServerTwitch(QPointer<QWidget> context, AppState* state, QString serverId,
                                   ServerTwitchGate gate);
// The user's own Twitch id and name from the connected account; null, with a toast, without one.
QCoro::Task<std::optional<std::pair<QString, QString>>> ownTwitchAccount(QPointer<QWidget> context);

// Asks, then leaves the server (or deletes it, for its owner); on success the user is taken out of
// the server's views and `done` runs while `context` lives.
void confirmLeaveOrDeleteServer(QWidget* context, AppState& state, const QString& serverId, bool owner,
                                std::function<void()> done = {});

// The server's icon and banner being changed: a pick (cropped square or 3:1 when still, up to
// 2 MB uncropped when animated) shows as the preview while it uploads; the newest pick or removal
// wins, an overtaken one drops its outcome silently.
class ServerPictureEditor : public QObject {
  public:
    // Lives as a child of `context`, over which its dialogs and toasts show.
    ServerPictureEditor(AppState& state, QString serverId, QWidget* context, std::function<void()> onChanged);

    void pick(bool banner);
    void remove(bool banner);
    // The picked bytes while they upload.
    const std::optional<QByteArray>& pending(bool banner) const { return slot(banner).pending; }

  private:
    struct Slot {
        std::optional<QByteArray> pending;
        int generation = 0;
    };
    Slot& slot(bool banner) { return banner ? _banner : _icon; }
    const Slot& slot(bool banner) const { return banner ? _banner : _icon; }
    QCoro::Task<void> runPick(bool banner);
    QCoro::Task<void> runRemove(bool banner);

    AppState& _state;
    QString _serverId;
    QWidget* _context;
    std::function<void()> _onChanged;
    Slot _icon;
    Slot _banner;
};

}  // namespace tarvex
