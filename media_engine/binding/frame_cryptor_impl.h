#pragma once
// One engine frame cryptor bound to a sender or receiver: enabled flag, key index, state events.

#include "tarvex/media/engine_channels.h"

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace tarvex::media {

enum class CryptorState {
    New,
    Ok,
    DecryptionFailed,
    EncryptionFailed,
    InternalError,
    KeyRatcheted,
    MissingKey
};

std::optional<CryptorState> cryptorStateFromText(const QString& text);
QString toText(CryptorState state);

class FrameCryptorImpl : public QObject {
  public:
    // Subscribes at once to the cryptor's events.
    explicit FrameCryptorImpl(QString frameCryptorId);

    static QString eventChannelName(const QString& frameCryptorId);

    const QString& frameCryptorId() const { return _frameCryptorId; }

    QCoro::Task<bool> setEnabled(bool enabled);
    QCoro::Task<bool> setKeyIndex(qint64 keyIndex);
    // Stops the events first; the callback no longer fires.
    QCoro::Task<void> dispose();

    std::function<void(const QString& participantId, CryptorState state)> onStateChanged;

  private:
    void handleEvent(const QVariantMap& event);

    QString _frameCryptorId;
    EventSubscription _events;
};

}  // namespace tarvex::media
