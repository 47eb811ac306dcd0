#pragma once
// Receives the application links ("tarvex://" server, room and conference invites, recovery-pool
// invites, share links), keeps them until the shell is ready, brings the window to the front and
// dispatches them one at a time (the next only once the last one's question is answered; a link
// already waiting or being handled is dropped as a repeat) by kind: invites are confirmed before anything is
// joined; recovery and share links open their dialogs directly. Classification, dialogs, toasts and joins
// belong to other areas and reach the service as hooks, which `main` wires.

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace tarvex {

enum class DeepLinkKind { share, serverInvite, roomInvite, recovery, conference };
enum class DeepLinkToastType { info, error };

// A recognised link: its kind, canonical url and the id it names.
struct DeepLinkTarget {
    DeepLinkKind kind = DeepLinkKind::share;
    QString url;
    QString id;

    bool operator==(const DeepLinkTarget&) const = default;
};

struct DeepLinkHooks {
    std::function<std::optional<DeepLinkTarget>(const QString& link)> classify;
    std::function<QCoro::Task<void>()> bringToFront;
    // Whether the navigator has a current view to show dialogs and toasts on.
    std::function<bool()> hasViewContext;
    std::function<QCoro::Task<bool>(const QString& title, const QString& message, const QString& detail)>
        confirm;
    std::function<void(const QString& message, DeepLinkToastType type)> toast;
    // The kinds whose screens exist set their handler; a link of a kind without one goes to
    // `notYetAvailable`, which tells the user what the link is.
    std::function<void(const QString& url)> openShareLink;
    std::function<void(const QString& url)> openRecoveryJoin;
    std::function<void(const DeepLinkTarget& target)> notYetAvailable;
    std::function<bool(const QString& serverId)> isJoinedServer;
    // Shows a server the user has joined already.
    std::function<void(const QString& serverId)> openServer;
    // Throws with the core's text on a failure.
    std::function<QCoro::Task<void>(const QString& serverId)> joinServer;
    std::function<void(const QString& url)> joinRoom;
    std::function<void(const QString& conferenceId)> joinConference;
};

class DeepLinkService : public QObject {
  public:
    // Links kept while the shell is not ready or another link is being handled; past this the
    // oldest give way.
    static constexpr qsizetype kMaxPendingLinks = 16;

    static DeepLinkService& instance();
    DeepLinkService() = default;

    // Stores the hooks and takes the links the process was started with.
    void init(DeepLinkHooks hooks, const QStringList& startLinks = {});
    void notifyShellReady();
    // Every incoming link comes here (start links, links forwarded by a second start).
    void onUri(const QString& link);

    const QStringList& pendingLinks() const { return _pending; }
    // Whether a link is being handled (its question may be open).
    bool busy() const { return _busy; }

  private:
    QCoro::Task<void> handle(QString link);
    QCoro::Task<void> confirmJoinServer(DeepLinkTarget target);
    QCoro::Task<void> confirmJoinRoom(DeepLinkTarget target);
    QCoro::Task<void> confirmJoinConference(DeepLinkTarget target);
    bool hasView() const { return _hooks.hasViewContext && _hooks.hasViewContext(); }
    bool handles(DeepLinkKind kind) const;
    void keep(const QString& link);
    // Starts on the next waiting link unless one is being handled or there is nowhere to show it.
    void handleNext();
    void logDrop(const char* why);
    void toast(const QString& message, DeepLinkToastType type);

    DeepLinkHooks _hooks;
    QStringList _pending;
    bool _shellReady = false;
    bool _busy = false;
    QString _current;
    bool _dropLogged = false;
};

}  // namespace tarvex
