/*
 * Loads the identity, then opens the message store, and publishes success only after both have
 * finished, so isLoaded never turns true on the identity alone. An exception from either step goes
 * into the state as an error text.
 */
#include "app/providers/people/identity_notifier.h"

#include <QDebug>
#include <QPointer>
#include <exception>

#include "bridge/api/identity.h"
#include "bridge/api/storage.h"
#include "tarvex/log_area.h"

namespace tarvex {

QCoro::Task<void> IdentityNotifier::load() {
    QPointer<IdentityNotifier> self(this);
    try {
        auto loading = api::loadOrCreateIdentity();
        const auto info = co_await loading;
        auto opening = api::openMessageStore();
        co_await opening;
        if (!self) co_return;
        std::optional<QString> mnemonic;
        if (info.mnemonic) mnemonic = QString::fromStdString(*info.mnemonic);
        // A load that returns no phrase keeps one an earlier load returned.
        setState(state().copyWith(
            {.peerId = QString::fromStdString(info.peerId), .mnemonic = mnemonic, .isLoaded = true}));
    } catch (const std::exception& e) {
        logs::app.warning() << "Identity load error: " + QString::fromUtf8(e.what());
        // Only the error is named, so a peer id, phrase and loaded flag from an earlier load
        // survive a failed one.
        if (self) setState(state().copyWith({.error = QString::fromUtf8(e.what())}));
    }
}

}  // namespace tarvex

#include "moc_identity_notifier.cpp"
