#pragma once
// Unlocking an existing identity before anything else is loaded: first without a secret, then,
// by what the core answers, through the password (or PIN) dialog of the application lock or the
// "Identity Locked" recovery dialog. The core calls and the dialogs sit behind two interfaces so
// that the flow runs against the real core with real dialogs, or against fakes.

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace tarvex {

// What the flow asks of the core and of the application lock. Core failures are thrown as
// exceptions carrying the core's text.
class UnlockBackend {
  public:
    virtual ~UnlockBackend() = default;
    virtual QCoro::Task<void> unlock(std::optional<QString> password) = 0;
    virtual QCoro::Task<void> restoreFromMnemonic(QString phrase) = 0;
    virtual QCoro::Task<std::optional<QString>> lockType() = 0;
    virtual QCoro::Task<bool> biometricEnabled() = 0;
    virtual QCoro::Task<std::optional<QString>> authenticateAndGetSecret() = 0;
    virtual QCoro::Task<void> disableBiometric() = 0;
    virtual QCoro::Task<void> clearAppLock() = 0;
};

// The secret prompt as the flow shows it.
struct UnlockPrompt {
    QString word;  // "password" or "PIN"
    int failedAttempts = 0;
    bool biometric = false;
};

// The answers of the password dialog that are not a secret.
inline const QString kRecoverSentinel = QStringLiteral("__recover__");
inline const QString kBiometricSentinel = QStringLiteral("__biometric__");

// The dialogs and the shell's unlocking flag.
class UnlockPrompts {
  public:
    virtual ~UnlockPrompts() = default;
    // The typed secret, a sentinel, or none when the dialog closed otherwise.
    virtual QCoro::Task<std::optional<QString>> askSecret(UnlockPrompt prompt) = 0;
    // The phrase dialogs: true only after `recover` succeeded inside them.
    virtual QCoro::Task<bool> askRecovery() = 0;
    virtual QCoro::Task<bool> askDeviceBoundRecovery(std::optional<QString> message) = 0;
    virtual void setUnlocking(bool on) = 0;
    virtual bool mounted() const = 0;
};

class IdentityUnlockFlow {
  public:
    IdentityUnlockFlow(UnlockBackend& backend, UnlockPrompts& prompts)
        : _backend(backend), _prompts(prompts) {}

    // True when the identity is unlocked by any route, false when the user gave up.
    QCoro::Task<bool> unlockIdentity();
    // The phrase check shared by both recovery dialogs; throws the core's failure. With
    // `clearLock` the application lock is removed afterwards.
    static QCoro::Task<void> recover(UnlockBackend& backend, QString phrase, bool clearLock);

  private:
    QCoro::Task<bool> showPasswordUnlock();
    QCoro::Task<bool> tryBiometric();

    UnlockBackend& _backend;
    UnlockPrompts& _prompts;
};

}  // namespace tarvex
