/*
 * Holds the blocked ids as a set that changes ahead of the core. Loading replaces the whole set
 * with the stored one, while blocking and unblocking edit one entry, save it and take the edit
 * back if the save throws.
 */
#include "app/providers/people/blocked_users_notifier.h"

#include <QDebug>
#include <QPointer>
#include <exception>

#include "bridge/api/storage.h"
#include "tarvex/log_area.h"

namespace tarvex {

QCoro::Task<void> BlockedUsersNotifier::load() {
    QPointer<BlockedUsersNotifier> self(this);
    try {
        auto loading = api::loadBlockedPeers();
        const auto ids = co_await loading;
        QSet<QString> next;
        for (const auto& id : ids) next.insert(QString::fromStdString(id));
        // Published only after every id is converted; a failed read keeps the previous set.
        if (self) setState(std::move(next));
    } catch (const std::exception& e) {
        logs::app.warning() << "Failed to load blocked peers: " + QString::fromUtf8(e.what());
    }
}

QCoro::Task<void> BlockedUsersNotifier::block(QString peerId) {
    // Also keeps the undo below honest: it only ever removes an id that this call added.
    if (contains(peerId)) co_return;
    QPointer<BlockedUsersNotifier> self(this);
    setState(state() + QSet<QString>{peerId});
    try {
        auto saving = api::blockPeer(peerId.toStdString());
        co_await saving;
    } catch (...) {
        // Starts from the state as it is now, not from a copy taken before the save. If A is being
        // saved and B is added meanwhile, a failure for A leaves B in the set.
        if (self) setState(state() - QSet<QString>{peerId});
        // The caller gets the error even when the holder is gone.
        throw;
    }
}

QCoro::Task<void> BlockedUsersNotifier::unblock(QString peerId) {
    // An id that is not blocked causes neither a state change nor a call to the core.
    if (!contains(peerId)) co_return;
    QPointer<BlockedUsersNotifier> self(this);
    setState(state() - QSet<QString>{peerId});
    try {
        auto saving = api::unblockPeer(peerId.toStdString());
        co_await saving;
    } catch (...) {
        if (self) setState(state() + QSet<QString>{peerId});
        throw;
    }
}

}  // namespace tarvex

#include "moc_blocked_users_notifier.cpp"
