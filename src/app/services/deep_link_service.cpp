/*
 * Queues incoming application links and works through them one at a time on a chain of coroutines.
 * `onUri` adds a link to `_pending`, and `handleNext` takes the oldest once the shell is ready, a
 * view exists and no other link is in progress. `handle` classifies the link, raises the window,
 * then calls a hook directly or asks the user first in one of the confirmJoin methods. When that
 * ends, the chain calls `handleNext` again, so the queue drains by itself. Nothing polls for a
 * view: without one, links wait until something calls `handleNext` again.
 */
#include "deep_link_service.h"
#include "tarvex/log_area.h"

#include <QDebug>
#include <exception>

namespace tarvex {

DeepLinkService& DeepLinkService::instance() {
    static DeepLinkService service;
    return service;
}

// The hooks must be in place before the first link goes in, since `onUri` leads straight to
// `handleNext`, which asks them for a view. Start links pass the same repeat check and size limit
// as later ones.
void DeepLinkService::init(DeepLinkHooks hooks, const QStringList& startLinks) {
    _hooks = std::move(hooks);
    for (const QString& link : startLinks) onUri(link);
}

void DeepLinkService::notifyShellReady() {
    _shellReady = true;
    handleNext();
}

// Said once until the queue runs empty, so that a flood of links writes one line.
void DeepLinkService::logDrop(const char* why) {
    // `handleNext` lowers this flag when it takes the last waiting link.
    if (_dropLogged) return;
    _dropLogged = true;
    logs::app.warning() << QString::fromLatin1(why);
}

void DeepLinkService::keep(const QString& link) {
    _pending << link;
    if (_pending.size() <= kMaxPendingLinks) return;
    // With 16 links waiting, a 17th makes the size 17, so 17 - 16 = 1 link goes from the front and
    // the newest stays.
    _pending.remove(0, _pending.size() - kMaxPendingLinks);
    logDrop("deep link queue full: the oldest links are dropped");
}

bool DeepLinkService::handles(DeepLinkKind kind) const {
    // Without a default case, a compiler can warn when a new kind is added but not listed here.
    switch (kind) {
        case DeepLinkKind::share:
            return bool(_hooks.openShareLink);
        case DeepLinkKind::recovery:
            return bool(_hooks.openRecoveryJoin);
        case DeepLinkKind::serverInvite:
            return bool(_hooks.joinServer);
        case DeepLinkKind::roomInvite:
            return bool(_hooks.joinRoom);
        case DeepLinkKind::conference:
            return bool(_hooks.joinConference);
    }
    return false;
}

void DeepLinkService::onUri(const QString& link) {
    // The comparison is on the exact text, so two spellings of one target count as different
    // links. `_current` matters only while `_busy` is set.
    if ((_busy && link == _current) || _pending.contains(link)) {
        logDrop("deep link dropped: the same link is already waiting");
        return;
    }
    keep(link);
    handleNext();
}

void DeepLinkService::handleNext() {
    // Callers need not check anything themselves: a call at the wrong moment leaves the queue as
    // it is.
    if (_busy || _pending.isEmpty() || !_shellReady || !hasView()) return;
    // Set before the coroutine starts, because it runs at once up to its first suspension and a
    // link arriving meanwhile must find the service busy.
    _busy = true;
    _current = _pending.takeFirst();
    if (_pending.isEmpty()) _dropLogged = false;
    // The service and the link are parameters, not captures: parameters are copied into the
    // coroutine's frame, while captures would die with the lambda object at the end of this
    // statement.
    [](DeepLinkService* self, QString link) -> QCoro::Task<void> {
        try {
            auto handling = self->handle(std::move(link));
            co_await handling;
        } catch (const std::exception& e) {
            logs::app.warning() << "deep link handling failed: " + QString::fromUtf8(e.what());
        }
        // `_busy` has to fall before `handleNext` is called, or its first check would return and
        // the remaining links would wait for another trigger.
        self->_busy = false;
        self->_current.clear();
        self->handleNext();
    }(this, _current);
}

// Every task is named before it is awaited: GCC 12 can end the life of a temporary inside a
// co_await expression while the coroutine is still suspended on it.
QCoro::Task<void> DeepLinkService::handle(QString link) {
    const std::optional<DeepLinkTarget> target = _hooks.classify ? _hooks.classify(link) : std::nullopt;
    // Raising the window is a courtesy: if it throws, the link is still handled.
    if (_hooks.bringToFront) {
        try {
            auto bringing = _hooks.bringToFront();
            co_await bringing;
        } catch (const std::exception&) {
        }
    }
    // The view was there when the link was taken, but it can go away while the window is being
    // raised.
    if (!hasView()) {
        // Calls `keep` and not `onUri`, which would refuse the link as a repeat because it is
        // still `_current`. It goes to the back of the queue.
        keep(link);
        co_return;
    }
    if (!target) {
        // Only the length: the link itself may carry a key.
        logs::app.info()
            << QStringLiteral("deep link refused: not a valid link (%1 characters)").arg(link.size());
        toast("This is not a valid Tarvex link", DeepLinkToastType::error);
        co_return;
    }
    // A joined server opens without a handler for joins; everything else needs its handler.
    if (!handles(target->kind) && !(target->kind == DeepLinkKind::serverInvite && _hooks.isJoinedServer &&
                                    _hooks.isJoinedServer(target->id))) {
        if (_hooks.notYetAvailable) _hooks.notYetAvailable(*target);
        co_return;
    }
    switch (target->kind) {
        case DeepLinkKind::share:
            if (_hooks.openShareLink) _hooks.openShareLink(target->url);
            break;
        case DeepLinkKind::recovery:
            if (_hooks.openRecoveryJoin) _hooks.openRecoveryJoin(target->url);
            break;
        case DeepLinkKind::serverInvite: {
            auto confirming = confirmJoinServer(*target);
            co_await confirming;
        } break;
        case DeepLinkKind::roomInvite: {
            auto confirming = confirmJoinRoom(*target);
            co_await confirming;
        } break;
        case DeepLinkKind::conference: {
            auto confirming = confirmJoinConference(*target);
            co_await confirming;
        } break;
    }
}

QCoro::Task<void> DeepLinkService::confirmJoinServer(DeepLinkTarget target) {
    // Membership is checked before the question, so a member is taken to the server without being
    // asked to join it.
    if (_hooks.isJoinedServer && _hooks.isJoinedServer(target.id)) {
        toast("Already a member of this server", DeepLinkToastType::info);
        if (_hooks.openServer) _hooks.openServer(target.id);
        co_return;
    }
    // Without a way to ask, nothing is joined.
    if (!_hooks.confirm) co_return;
    auto asking =
        _hooks.confirm(QStringLiteral("Join Server?"),
                       QStringLiteral("You opened a server invite link. Join this server?"), target.id);
    if (!co_await asking) co_return;
    if (!_hooks.joinServer) co_return;
    // Caught here so that the user sees the reason; an exception that reached `handleNext` would
    // only be logged.
    try {
        co_await _hooks.joinServer(target.id);
        toast("Joining server...", DeepLinkToastType::info);
    } catch (const std::exception& e) {
        toast("Failed to join server: " + QString::fromUtf8(e.what()), DeepLinkToastType::error);
    }
}

QCoro::Task<void> DeepLinkService::confirmJoinRoom(DeepLinkTarget target) {
    if (!_hooks.confirm) co_return;
    auto asking = _hooks.confirm(QStringLiteral("Join Room?"),
                                 QStringLiteral("You opened a room invite link. Join this room?"), target.id);
    if (!co_await asking) co_return;
    // A room is joined by the link's url, a conference by its id, though both questions show the
    // id.
    if (_hooks.joinRoom) _hooks.joinRoom(target.url);
}

QCoro::Task<void> DeepLinkService::confirmJoinConference(DeepLinkTarget target) {
    if (!_hooks.confirm) co_return;
    auto asking = _hooks.confirm(
        QStringLiteral("Join Conference?"),
        QStringLiteral("You opened a conference invite link. Ask to join this meeting?"), target.id);
    if (!co_await asking) co_return;
    if (_hooks.joinConference) _hooks.joinConference(target.id);
}

void DeepLinkService::toast(const QString& message, DeepLinkToastType type) {
    // The view is checked for each message, since it may have closed while a question or a join
    // was pending.
    if (hasView() && _hooks.toast) _hooks.toast(message, type);
}

}  // namespace tarvex
