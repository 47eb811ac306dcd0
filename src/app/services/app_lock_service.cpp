/*
 * Keeps two entries in the secure store and shields callers from its exceptions: a failed read
 * answers as if nothing were stored, a failed write is logged, and a failed removal of the
 * biometric secret passes silently.
 */
#include "app_lock_service.h"
#include "tarvex/log_area.h"

#include <QDebug>
#include <exception>

namespace tarvex {

AppLockService& AppLockService::instance() {
    static AppLockService service;
    return service;
}

AppLockService::AppLockService(std::unique_ptr<SecureStore> store) : _store(std::move(store)) {}

QCoro::Task<std::optional<QString>> AppLockService::getLockType() {
    try {
        co_return _store->read(kLockTypeKey);
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

// Without a kind the entry is removed, so getLockType then finds none rather than an empty text.
QCoro::Task<void> AppLockService::setLockType(std::optional<QString> kind) {
    try {
        if (kind) {
            _store->write(kLockTypeKey, *kind);
        } else {
            _store->remove(kLockTypeKey);
        }
    } catch (const std::exception& e) {
        logs::applock.warning() << "setLockType failed: " + QString::fromUtf8(e.what());
    }
    co_return;
}

QCoro::Task<bool> AppLockService::isBiometricEnabled() {
    try {
        const auto secret = _store->read(kLockSecretKey);
        // An entry with empty text counts as not enabled.
        co_return secret && !secret->isEmpty();
    } catch (const std::exception&) {
        co_return false;
    }
}

QCoro::Task<void> AppLockService::disableBiometric() {
    try {
        _store->remove(kLockSecretKey);
    } catch (const std::exception&) {
        // Nothing here may keep the user from unlocking with the secret itself.
    }
    co_return;
}

QCoro::Task<bool> AppLockService::canUseBiometrics() {
    co_return false;
}

QCoro::Task<std::optional<QString>> AppLockService::authenticateAndGetSecret() {
    co_return std::nullopt;
}

QCoro::Task<void> AppLockService::clearAll() {
    // A store failure here is caught inside setLockType, so the biometric secret is still removed
    // afterwards.
    co_await setLockType(std::nullopt);
    co_await disableBiometric();
}

}  // namespace tarvex
