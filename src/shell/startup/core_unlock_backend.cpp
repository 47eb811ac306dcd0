/*
 * Joins the unlock flow to the identity API and the AppLockService singleton, and puts its
 * questions to the user as dialogs. The backend half converts QString to std::string for the
 * identity calls and hands the service's tasks straight back. The prompt half awaits one dialog
 * per question and reduces its answer to a plain value, where a missing widget or answer counts as
 * a refusal.
 */
#include "shell/startup/core_unlock_backend.h"

#include "bridge/api/identity.h"
#include "app/services/app_lock_service.h"
#include "ui/common/startup/shell_dialogs.h"

namespace tarvex {

QCoro::Task<void> CoreUnlockBackend::unlock(std::optional<QString> password) {
    // No password stays an empty optional, which is distinct from a password that is an empty
    // string.
    std::optional<std::string> secret;
    if (password) secret = password->toStdString();
    auto unlocking = api::unlockIdentity(secret);
    co_await unlocking;
}

QCoro::Task<void> CoreUnlockBackend::restoreFromMnemonic(QString phrase) {
    auto restoring = api::restoreIdentityFromMnemonic(phrase.toStdString());
    co_await restoring;
}

QCoro::Task<std::optional<QString>> CoreUnlockBackend::lockType() {
    return AppLockService::instance().getLockType();
}
QCoro::Task<bool> CoreUnlockBackend::biometricEnabled() {
    return AppLockService::instance().isBiometricEnabled();
}
QCoro::Task<std::optional<QString>> CoreUnlockBackend::authenticateAndGetSecret() {
    return AppLockService::instance().authenticateAndGetSecret();
}
QCoro::Task<void> CoreUnlockBackend::disableBiometric() {
    return AppLockService::instance().disableBiometric();
}
QCoro::Task<void> CoreUnlockBackend::clearAppLock() {
    return AppLockService::instance().clearAll();
}

QCoro::Task<std::optional<QString>> DialogUnlockPrompts::askSecret(UnlockPrompt prompt) {
    if (!_context) co_return std::nullopt;
    auto waiting = awaitDialog(showUnlockDialog(_context, prompt));
    const auto value = co_await waiting;
    // A dialog closed without an answer, or answering with something other than a QString, gives
    // no secret.
    if (!value || value->typeId() != QMetaType::QString) co_return std::nullopt;
    co_return value->toString();
}

std::function<QCoro::Task<void>(QString)> DialogUnlockPrompts::recovery(bool clearLock) {
    // The callback holds the backend's address and not `this`, so it may outlive the prompts
    // object but not the backend.
    UnlockBackend* backend = &_backend;
    return [backend, clearLock](QString phrase) {
        return IdentityUnlockFlow::recover(*backend, std::move(phrase), clearLock);
    };
}

QCoro::Task<bool> DialogUnlockPrompts::askRecovery() {
    if (!_context) co_return false;
    auto waiting = awaitDialog(showRecoverDialog(_context, recovery(false)));
    const auto value = co_await waiting;
    co_return value && value->toBool();
}

QCoro::Task<bool> DialogUnlockPrompts::askDeviceBoundRecovery(std::optional<QString> message) {
    if (!_context) co_return false;
    auto waiting = awaitDialog(showDeviceBoundRecoveryDialog(_context, std::move(message), recovery(true)));
    const auto value = co_await waiting;
    co_return value && value->toBool();
}

}  // namespace tarvex
