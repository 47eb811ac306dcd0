// The frame encryption of the call: the key, and the cryptors of its senders and receivers.
#include "app/media/calls/voice_service.h"

#include <qcoro/qcorotimer.h>
#include <QPointer>

#include <exception>

#include "binding/rtc_states.h"
#include "binding/video/rtc_video_renderer.h"
#include "app/detached_task.h"
#include "app/media/transport/frame_cryptor_service.h"
#include "tarvex/log_area.h"
#include "app/models/qt_text.h"
#include "app/media/calls/voice_service_parts.h"

namespace tarvex {

using namespace voice_service_parts;

// ---- frame encryption ----

QCoro::Task<void> VoiceService::setSframeKey(QString peerId, QByteArray key) {
    // Without a connection the key is not kept, so it has to be given once one exists, and again
    // after replaceConnection, which takes the cryptor away. Sender and receiver have separate try
    // blocks: if one fails, the other is still set up.
    if (!_pc) co_return;
    QPointer<VoiceService> self(this);
    if (!_cryptor) _cryptor = std::make_unique<FrameCryptorService>();
    // Kept to recognise the cryptor after each suspension. If _cryptor has become another object
    // meanwhile, the connection was replaced or the call ended, and this run must not bind
    // anything more.
    FrameCryptorService* cryptor = _cryptor.get();
    if (log) cryptor->log = log;
    if (!_cryptorReady) {
        // Set before the await, so that a second key arriving during init does not start init
        // again.
        _cryptorReady = true;
        co_await cryptor->init();
        if (!self || _cryptor.get() != cryptor) co_return;
        cryptor->onCryptorState = [self](const QString&, const QString& kind, bool isReceiver,
                                         media::CryptorState state) {
            if (self) self->onCryptorState(kind, isReceiver, state);
        };
    }
    // The key goes in before the senders and receivers are enabled; the video methods below also
    // return at once while keyActive() is false.
    co_await cryptor->rotateKey(0, std::move(key));
    if (!self || _cryptor.get() != cryptor || !_pc) co_return;
    try {
        const auto senders = co_await _pc->getSenders();
        for (const auto& sender : senders) {
            if (!isAudio(sender->track())) continue;
            if (!self || _cryptor.get() != cryptor) co_return;
            co_await cryptor->enableForSender(peerId, sender);
            // Only the first audio sender is enabled, and likewise the first audio receiver below.
            break;
        }
    } catch (const std::exception& e) {
        if (self) voice(QStringLiteral("Failed to enable SFrame sender: ") + what(e));
    }
    if (!self || _cryptor.get() != cryptor || !_pc) co_return;
    try {
        const auto receivers = co_await _pc->getReceivers();
        for (const auto& receiver : receivers) {
            if (!isAudio(receiver.track)) continue;
            if (!self || _cryptor.get() != cryptor) co_return;
            co_await cryptor->enableForReceiver(peerId, receiver);
            break;
        }
    } catch (const std::exception& e) {
        if (self) voice(QStringLiteral("Failed to enable SFrame receiver: ") + what(e));
    }
    if (!self || _cryptor.get() != cryptor) co_return;
    if (_videoOn) co_await enableSframeVideoSender();
    if (!self || _cryptor.get() != cryptor) co_return;
    if (_remoteRenderer) co_await rebindSframeVideoReceiver(std::nullopt);
    if (!self) co_return;
    voice(QStringLiteral("SFrame E2EE enabled for DM call with ") + peerId);
}

// Does nothing until a key is active. setSframeKey calls it when the camera is already on, so
// video started before the key arrived is covered too.
QCoro::Task<void> VoiceService::enableSframeVideoSender() {
    if (!_peerId || !_pc || !_cryptor || !_cryptor->keyActive()) co_return;
    QPointer<VoiceService> self(this);
    FrameCryptorService* cryptor = _cryptor.get();
    const QString peerId = *_peerId;
    try {
        const auto senders = co_await _pc->getSenders();
        if (!self || _cryptor.get() != cryptor) co_return;
        for (const auto& sender : senders) {
            if (!isVideo(sender->track())) continue;
            co_await cryptor->enableForSender(peerId, sender, QStringLiteral("video"));
            break;
        }
    } catch (const std::exception& e) {
        if (self) voice(QStringLiteral("Failed to enable SFrame video sender: ") + what(e));
    }
}

// Moves the video decryption to the given receiver, or to one looked up on the connection. The old
// binding is removed first; if no video receiver is found, none takes its place.
QCoro::Task<void> VoiceService::rebindSframeVideoReceiver(std::optional<RTCRtpReceiverNative> receiver) {
    if (!_peerId || !_pc || !_cryptor || !_cryptor->keyActive()) co_return;
    QPointer<VoiceService> self(this);
    FrameCryptorService* cryptor = _cryptor.get();
    const QString peerId = *_peerId;
    const QString kind = QStringLiteral("video");
    try {
        co_await cryptor->disableReceiver(peerId, kind);
        if (!self || _cryptor.get() != cryptor) co_return;
        if (!receiver) {
            if (!_pc) co_return;
            const auto receivers = co_await _pc->getReceivers();
            if (!self || _cryptor.get() != cryptor) co_return;
            // There is no break, so the last video receiver wins: of audio, video 1 and video 2,
            // the loop picks video 2.
            for (const auto& r : receivers)
                if (isVideo(r.track)) receiver = r;
            if (!receiver) co_return;
        }
        co_await cryptor->enableForReceiver(peerId, *receiver, kind);
    } catch (const std::exception& e) {
        if (self) voice(QStringLiteral("SFrame video receiver rebind failed: ") + what(e));
    }
}

// Reacts to the four failure states and ignores the others.
void VoiceService::onCryptorState(const QString& kind, bool isReceiver, media::CryptorState state) {
    using media::CryptorState;
    if (state != CryptorState::MissingKey && state != CryptorState::DecryptionFailed &&
        state != CryptorState::EncryptionFailed && state != CryptorState::InternalError)
        return;
    const std::int64_t now = nowUs();
    // Heals at most once in 5,000,000 microseconds, that is 5 seconds. After a heal at 10,000,000
    // a failure at 12,000,000 is ignored, while one at 15,000,000 heals again. The time is stored
    // before the healing starts, so failures reported during it do not start another.
    if (_lastHealUs && now - *_lastHealUs < 5000000) return;
    _lastHealUs = now;
    voice(QStringLiteral("SFrame cryptor failing (%1 %2: %3) — healing")
              .arg(kind, isReceiver ? QStringLiteral("rx") : QStringLiteral("tx"), media::toText(state)));
    startDetached(rebindSframeReceivers(), kLog());
    if (onSframeHealNeeded) onSframeHealNeeded();
}

QCoro::Task<void> VoiceService::rebindSframeReceivers() {
    return rebindSframeAudioReceiver(std::nullopt);
}

// Takes the given receiver, else the one remembered by onRemoteTrack, else the last audio receiver
// of the connection. Only that last case needs _pc, so it is not required at the start.
QCoro::Task<void> VoiceService::rebindSframeAudioReceiver(std::optional<RTCRtpReceiverNative> receiver) {
    if (!_peerId || !_cryptor || !_cryptor->keyActive()) co_return;
    QPointer<VoiceService> self(this);
    FrameCryptorService* cryptor = _cryptor.get();
    const QString peerId = *_peerId;
    try {
        // Removes the existing audio binding before the new one is made.
        co_await cryptor->disableReceiver(peerId);
        if (!self || _cryptor.get() != cryptor) co_return;
        if (!receiver) receiver = _audioReceiver;
        if (!receiver) {
            if (!_pc) co_return;
            const auto receivers = co_await _pc->getReceivers();
            if (!self || _cryptor.get() != cryptor) co_return;
            for (const auto& r : receivers)
                if (isAudio(r.track)) receiver = r;
            if (!receiver || !_pc) co_return;
        }
        co_await cryptor->enableForReceiver(peerId, *receiver);
        if (self) voice(QStringLiteral("SFrame receiver re-bound to new audio track"));
    } catch (const std::exception& e) {
        if (self) voice(QStringLiteral("SFrame receiver rebind failed: ") + what(e));
    }
}

}  // namespace tarvex
