#pragma once
// The unlock flow bound to the real core (identity family) and the application lock, and its
// dialogs shown over a shell widget.

#include <QPointer>
#include <QWidget>
#include "ui/common/startup/identity_unlock_flow.h"

namespace tarvex {

class CoreUnlockBackend : public UnlockBackend {
  public:
    QCoro::Task<void> unlock(std::optional<QString> password) override;
    QCoro::Task<void> restoreFromMnemonic(QString phrase) override;
    QCoro::Task<std::optional<QString>> lockType() override;
    QCoro::Task<bool> biometricEnabled() override;
    QCoro::Task<std::optional<QString>> authenticateAndGetSecret() override;
    QCoro::Task<void> disableBiometric() override;
    QCoro::Task<void> clearAppLock() override;
};

class DialogUnlockPrompts : public UnlockPrompts {
  public:
    // `setUnlocking` shows or hides the shell's overlay.
    DialogUnlockPrompts(QWidget* context, UnlockBackend& backend, std::function<void(bool)> setUnlocking)
        : _context(context), _backend(backend), _setUnlocking(std::move(setUnlocking)) {}
    QCoro::Task<std::optional<QString>> askSecret(UnlockPrompt prompt) override;
    QCoro::Task<bool> askRecovery() override;
    QCoro::Task<bool> askDeviceBoundRecovery(std::optional<QString> message) override;
    void setUnlocking(bool on) override { _setUnlocking(on); }
    bool mounted() const override { return !_context.isNull(); }

  private:
    std::function<QCoro::Task<void>(QString)> recovery(bool clearLock);
    QPointer<QWidget> _context;
    UnlockBackend& _backend;
    std::function<void(bool)> _setUnlocking;
};

}  // namespace tarvex
