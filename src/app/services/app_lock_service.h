#pragma once
// What the application remembers about the identity's protection between runs: which kind of
// secret protects it ("password" or "pin") and whether a secret for biometric unlock is stored.
// The secret itself is checked by the core and never stored here. There is no biometric unlock
// on the desktop.

#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "secure_store.h"

namespace tarvex {

class AppLockService {
  public:
    static constexpr const char* kLockTypeKey = "tarvex_app_lock_type";
    static constexpr const char* kLockSecretKey = "tarvex_app_lock_secret";

    static AppLockService& instance();
    explicit AppLockService(std::unique_ptr<SecureStore> store = std::make_unique<SecureStore>());

    QCoro::Task<std::optional<QString>> getLockType();
    QCoro::Task<void> setLockType(std::optional<QString> kind);
    QCoro::Task<bool> isBiometricEnabled();
    QCoro::Task<void> disableBiometric();
    QCoro::Task<bool> canUseBiometrics();
    QCoro::Task<std::optional<QString>> authenticateAndGetSecret();
    QCoro::Task<void> clearAll();

  private:
    std::unique_ptr<SecureStore> _store;
};

}  // namespace tarvex
