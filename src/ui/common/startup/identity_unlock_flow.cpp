/*
 * Unlocks the identity, first without asking anything and then with the user's help.
 * unlockIdentity tries without a secret and, going by the error text, turns to the password prompt
 * or to device-bound recovery; the password path tries biometrics first if enabled and then
 * repeats its prompt. The prompts may go away during an await, so mounted is asked again before
 * they are used.
 */
#include "ui/common/startup/identity_unlock_flow.h"

#include <exception>

namespace tarvex {

QCoro::Task<bool> IdentityUnlockFlow::unlockIdentity() {
    QString error;
    try {
        auto unlocking = _backend.unlock(std::nullopt);
        co_await unlocking;
        co_return true;
    } catch (const std::exception& e) {
        // Only the text is kept here, because co_await is not allowed inside a catch handler.
        error = QString::fromUtf8(e.what());
    }
    if (!_prompts.mounted()) co_return false;
    // The path hangs on the wording of the error. "Wrong password" leads to the prompt, "keychain
    // locked" to recovery without a message, and "disk full" to recovery with "Failed to unlock
    // identity: disk full".
    if (error.contains("password") || error.contains("Password")) {
        auto asking = showPasswordUnlock();
        co_return co_await asking;
    }
    std::optional<QString> message;
    if (!(error.contains("credentials") || error.contains("device") || error.contains("keychain"))) {
        message = QStringLiteral("Failed to unlock identity: ") + error;
    }
    auto asking = _prompts.askDeviceBoundRecovery(message);
    co_return co_await asking;
}

QCoro::Task<bool> IdentityUnlockFlow::showPasswordUnlock() {
    auto readingType = _backend.lockType();
    const std::optional<QString> type = co_await readingType;
    auto readingBiometric = _backend.biometricEnabled();
    const bool biometric = co_await readingBiometric;
    if (biometric) {
        auto trying = tryBiometric();
        if (co_await trying) co_return true;
    }
    if (!_prompts.mounted()) co_return false;
    UnlockPrompt prompt{type == QStringLiteral("pin") ? QStringLiteral("PIN") : QStringLiteral("password"), 0,
                        biometric};
    while (_prompts.mounted()) {
        auto asking = _prompts.askSecret(prompt);
        const std::optional<QString> answer = co_await asking;
        if (!answer || !_prompts.mounted()) break;
        // The sentinels arrive the same way as a typed secret, so they are sorted out before the
        // answer is tried for unlocking.
        if (*answer == kRecoverSentinel) {
            auto recovering = _prompts.askRecovery();
            if (co_await recovering) {
                // The lock goes only after recovery succeeded; otherwise the prompt returns
                // without counting a failed attempt.
                auto clearing = _backend.clearAppLock();
                co_await clearing;
                co_return true;
            }
            continue;
        }
        if (*answer == kBiometricSentinel) {
            auto trying = tryBiometric();
            if (co_await trying) co_return true;
            continue;
        }
        _prompts.setUnlocking(true);
        bool refused = false;
        try {
            auto unlocking = _backend.unlock(*answer);
            co_await unlocking;
        } catch (const std::exception&) {
            refused = true;
        }
        if (!refused) co_return true;
        if (_prompts.mounted()) _prompts.setUnlocking(false);
        // Only refused typed secrets count, and the next prompt carries the number: 2 after two
        // wrong ones.
        ++prompt.failedAttempts;
    }
    co_return false;
}

QCoro::Task<bool> IdentityUnlockFlow::tryBiometric() {
    auto authenticating = _backend.authenticateAndGetSecret();
    const std::optional<QString> secret = co_await authenticating;
    if (!secret) co_return false;
    if (_prompts.mounted()) _prompts.setUnlocking(true);
    bool refused = false;
    try {
        auto unlocking = _backend.unlock(*secret);
        co_await unlocking;
    } catch (const std::exception&) {
        refused = true;
    }
    if (!refused) co_return true;
    if (_prompts.mounted()) _prompts.setUnlocking(false);
    // Reached when a secret was obtained but refused; with no secret the function returned earlier
    // and left biometrics enabled.
    auto disabling = _backend.disableBiometric();
    co_await disabling;
    co_return false;
}

// The order matters: the lock is cleared last, so an exception from restoring or unlocking leaves
// it in place and passes to the caller.
QCoro::Task<void> IdentityUnlockFlow::recover(UnlockBackend& backend, QString phrase, bool clearLock) {
    auto restoring = backend.restoreFromMnemonic(phrase.trimmed());
    co_await restoring;
    auto unlocking = backend.unlock(std::nullopt);
    co_await unlocking;
    if (clearLock) {
        auto clearing = backend.clearAppLock();
        co_await clearing;
    }
}

}  // namespace tarvex
