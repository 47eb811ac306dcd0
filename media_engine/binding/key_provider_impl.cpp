/*
 * Sends the key holder's operations to the engine, each naming the holder by the id given at
 * construction. No key is kept in the object.
 */
#include "binding/key_provider_impl.h"

#include "binding/engine_error.h"

namespace tarvex::media {

QVariantMap KeyProviderOptions::toMap() const {
    // Only the salt and the failure tolerance come from the options; the other entries are the
    // same for every provider.
    return QVariantMap{{QStringLiteral("sharedKey"), true},
                       {QStringLiteral("ratchetSalt"), ratchetSalt},
                       {QStringLiteral("ratchetWindowSize"), 16},
                       {QStringLiteral("failureTolerance"), failureTolerance},
                       {QStringLiteral("keyRingSize"), 16},
                       {QStringLiteral("discardFrameWhenCryptorNotReady"), false},
                       {QStringLiteral("keyDerivationAlgorithm"), 0}};
}

// The key is taken by value, so the coroutine owns its copy and the caller's array may go away
// while the call is pending.
QCoro::Task<void> KeyProviderImpl::setSharedKey(qint64 keyIndex, QByteArray key) {
    const QVariantMap args{{QStringLiteral("keyProviderId"), _keyProviderId},
                           {QStringLiteral("keyIndex"), keyIndex},
                           {QStringLiteral("key"), key}};
    co_await invokeWrapped(QStringLiteral("KeyProviderImpl::setSharedKey"),
                           QStringLiteral("keyProviderSetSharedKey"), args);
}

QCoro::Task<void> KeyProviderImpl::dispose() {
    // The id stays in the object afterwards, so a later setSharedKey would still name the disposed
    // provider.
    const QVariantMap args{{QStringLiteral("keyProviderId"), _keyProviderId}};
    co_await invokeWrapped(QStringLiteral("KeyProviderImpl::dispose"), QStringLiteral("keyProviderDispose"),
                           args);
}

}  // namespace tarvex::media
