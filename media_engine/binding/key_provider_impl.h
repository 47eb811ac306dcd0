#pragma once
// The engine's holder of shared frame keys.

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QString>
#include <QVariantMap>

namespace tarvex::media {

struct KeyProviderOptions {
    QByteArray ratchetSalt;
    qint64 failureTolerance = -1;
    // The engine's map: shared keys, ring and ratchet window of 16, PBKDF2 derivation.
    QVariantMap toMap() const;
};

class KeyProviderImpl {
  public:
    explicit KeyProviderImpl(QString keyProviderId) : _keyProviderId(std::move(keyProviderId)) {}

    const QString& keyProviderId() const { return _keyProviderId; }

    QCoro::Task<void> setSharedKey(qint64 keyIndex, QByteArray key);
    QCoro::Task<void> dispose();

  private:
    QString _keyProviderId;
};

}  // namespace tarvex::media
