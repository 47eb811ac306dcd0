#pragma once
// Shared-key frame encryption of a call's or channel's senders and receivers: one engine key
// provider, one cryptor per protected sender or receiver (keyed by participant id, ":" and kind),
// and the key rotation the owner asks for. The key itself is never logged.

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>

#include "binding/frame_cryptor_impl.h"
#include "binding/rtc_rtp_receiver_native.h"
#include "binding/rtc_rtp_sender_native.h"
#include "tarvex/log_area.h"

namespace tarvex::media {
class KeyProviderImpl;
}

namespace tarvex {

class FrameCryptorService : public QObject {
    Q_OBJECT
  public:
    static constexpr const LogArea& kLog = logs::sframe;
    // The same on every installation: both ends derive the frame key from the shared key with it.
    static inline const QByteArray kRatchetSalt = QByteArrayLiteral("TarvexFrameSalt-v1");
    static inline const QString kAudio = QStringLiteral("audio");

    explicit FrameCryptorService(QObject* parent = nullptr);
    ~FrameCryptorService() override;

    // Creates the engine's key provider; a failure reaches the owner.
    QCoro::Task<void> init();
    QCoro::Task<void> rotateKey(int keyIndex, QByteArray key);
    QCoro::Task<void> enableForSender(QString participantId, media::RTCRtpSenderPtr sender,
                                      QString kind = kAudio);
    QCoro::Task<void> enableForReceiver(QString participantId, media::RTCRtpReceiverNative receiver,
                                        QString kind = kAudio);
    QCoro::Task<void> setKeyIndexForPeer(QString participantId, int keyIndex);
    QCoro::Task<void> disableSender(QString participantId, QString kind = kAudio);
    QCoro::Task<void> disableReceiver(QString participantId, QString kind = kAudio);
    QCoro::Task<void> disableForPeer(QString participantId);
    // Never fails.
    QCoro::Task<void> dispose();

    bool initialized() const { return static_cast<bool>(_keyProvider); }
    bool keyActive() const { return _keyActive; }
    int currentKeyIndex() const { return _currentKeyIndex; }
    bool hasSenderCryptor(const QString& participantId, const QString& kind = kAudio) const;
    bool hasReceiverCryptor(const QString& participantId, const QString& kind = kAudio) const;
    std::size_t senderCount() const { return _senders.size(); }
    std::size_t receiverCount() const { return _receivers.size(); }

    std::function<void(const QString& participantId, const QString& kind, bool isReceiver,
                       media::CryptorState state)>
        onCryptorState;
    // Where log lines go; the core's log by default.
    std::function<void(const QString& line)> log;

    static QString cryptorKey(const QString& participantId, const QString& kind) {
        return participantId + QLatin1Char(':') + kind;
    }

  private:
    using Cryptors = std::map<QString, std::unique_ptr<media::FrameCryptorImpl>>;
    void writeLog(const QString& line) const;
    // Enters a cryptor that was just made and enabled, ending one of the same key made before it.
    void adopt(Cryptors& cryptors, const QString& key, std::unique_ptr<media::FrameCryptorImpl> cryptor);
    static QCoro::Task<void> drop(std::unique_ptr<media::FrameCryptorImpl> cryptor);

    std::unique_ptr<media::KeyProviderImpl> _keyProvider;
    Cryptors _senders;
    Cryptors _receivers;
    bool _keyActive = false;
    int _currentKeyIndex = 0;
};

}  // namespace tarvex
