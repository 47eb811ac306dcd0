// The frame encryption of every leg: the senders' and receivers' cryptors and the channel's key.
#include "app/media/voice_channels/voice_channel_service.h"

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include <exception>

#include "binding/rtc_rtp_sender_native.h"
#include "binding/video/rtc_video_renderer.h"
#include "app/media/transport/frame_cryptor_service.h"
#include "tarvex/log_area.h"
#include "app/models/qt_text.h"
#include "app/media/voice_channels/voice_channel_service_parts.h"

namespace tarvex {

using namespace voice_channel_service_parts;

// ---- frame encryption ----

bool VoiceChannelService::hasFrameKey() const {
    // True once a cryptor exists and its key is active; the sealing methods here give up without
    // it, and setSframeKey binds the legs when a key arrives.
    return _cryptor && _cryptor->keyActive();
}

// Seals the first sender of the kind on the member's connection. False means that no connection or
// key was there, or that a sender was found but not sealed; connectToPeer and handleSdpOffer then
// break the dial off rather than send a description.
QCoro::Task<bool> VoiceChannelService::enableSframeSender(QString peerId, QString kind) {
    RTCPeerConnectionNative* pc = pcFor(peerId);
    if (!pc || !hasFrameKey()) co_return false;
    // The service can be destroyed while a coroutine is suspended. The QPointer turns null then,
    // so it is tested after an await before members are touched.
    QPointer<VoiceChannelService> self(this);
    // The first sender of the kind: the microphone or the camera (forwarded audio comes later).
    const QString trackKind = kind == kVideoKind ? kVideoKind : kAudioKind;
    // The flag is shared because the lambda works on its own captures, while the return value
    // below needs to know whether a sender was claimed.
    auto taken = std::make_shared<bool>(false);
    const SealKindOf kindOf = [trackKind, kind, taken](const MediaStreamTrackPtr& track, const QString&) {
        // An empty string claims nothing for this track. After the first match the later senders
        // of the same kind, such as forwarded audio, get the empty string too.
        if (*taken || !track || track->kind() != trackKind) return QString();
        *taken = true;
        return kind;
    };
    bool sealed = false;
    try {
        sealed = co_await sealConnection(_cryptor.get(), pc, peerId, true, kindOf);
    } catch (const std::exception& e) {
        if (self) writeLog(kLog(u"Failed to enable SFrame sender: ") + what(e));
    }
    // With no microphone sender, sealed and *taken are both false and the result is true. A sender
    // that was claimed but whose sealing threw leaves sealed false and *taken true, so the result
    // is false.
    co_return sealed || !*taken;  // nothing of the kind to send is nothing left open
}

// Binds decryption to the member's own track of the kind, and for audio remembers which receiver
// was taken, so that rebindSframeReceiver can tell later whether it is still the same one.
QCoro::Task<void> VoiceChannelService::enableSframeReceiver(QString peerId, QString kind) {
    RTCPeerConnectionNative* pc = pcFor(peerId);
    const Leg* leg = legOf(peerId);
    if (!pc || !leg || !hasFrameKey()) co_return;
    QPointer<VoiceChannelService> self(this);
    // The member's own audio is its first audio section; later ones are forwarded.
    std::set<QString> forwarded;
    // The ids are copied before the await, since the leg they come from may be closed while the
    // connection is being sealed.
    for (const auto& [trackId, f] : leg->forwardedTracks) forwarded.insert(trackId);
    const QString trackKind = kind == kVideoKind ? kVideoKind : kAudioKind;
    auto chosen = std::make_shared<QString>();  // the receiver's id
    const SealKindOf kindOf = [trackKind, kind, forwarded, chosen](const MediaStreamTrackPtr& track,
                                                                   const QString& id) {
        // Tracks listed as forwarded are passed over here; bindForwardCryptors gives them kinds of
        // their own.
        if (!chosen->isEmpty() || !track || track->kind() != trackKind || forwarded.count(track->id()))
            return QString();
        *chosen = id;
        return kind;
    };
    try {
        const bool sealed = co_await sealConnection(_cryptor.get(), pc, peerId, false, kindOf);
        // A leg made anew during the await has another connection, and the receiver id found on
        // the old one must not be written to it.
        if (!self || pcFor(peerId) != pc) co_return;
        if (Leg* bound = legOf(peerId); bound && sealed && kind == kAudioKind)
            bound->audioReceiverId = *chosen;
    } catch (const std::exception& e) {
        if (self) writeLog(kLog(u"Failed to enable SFrame receiver: ") + what(e));
    }
}

// Moves the member's audio decryption to the given receiver, or, with none given, to the first
// audio receiver of the connection.
QCoro::Task<void> VoiceChannelService::rebindSframeReceiver(QString peerId,
                                                            std::optional<RTCRtpReceiverNative> receiver) {
    if (!_cryptor || !_cryptor->keyActive()) co_return;
    QPointer<VoiceChannelService> self(this);
    // Kept to compare with _cryptor after an await: a different pointer means that the cryptor was
    // replaced and this work belongs to the former one.
    FrameCryptorService* cryptor = _cryptor.get();
    // The receiver already decrypting keeps its cryptor: a gap would hand sealed frames to the
    // decoder.
    const Leg* bound = legOf(peerId);
    if (receiver && bound && receiver->receiverId == bound->audioReceiverId &&
        cryptor->hasReceiverCryptor(peerId)) {
        co_await cryptor->setKeyIndexForPeer(peerId, _keyIndex);
        co_return;
    }
    try {
        // The old binding goes before the new one is made, as both are held under the same peer
        // id.
        co_await cryptor->disableReceiver(peerId);
        if (!self || _cryptor.get() != cryptor) co_return;
        if (!receiver) {
            RTCPeerConnectionNative* pc = pcFor(peerId);
            if (!pc) co_return;
            const auto receivers = co_await pc->getReceivers();
            if (!self) co_return;
            for (const auto& r : receivers)
                if (isKind(r.track, "audio")) {
                    receiver = r;  // the member's own audio: the first audio section
                    break;
                }
            if (!receiver) co_return;
        }
        co_await cryptor->enableForReceiver(peerId, *receiver);
        if (!self || _cryptor.get() != cryptor) co_return;
        // Recorded only after the cryptor is enabled, because a matching id is what lets the next
        // call take the short way above.
        if (Leg* leg = legOf(peerId)) leg->audioReceiverId = receiver->receiverId;
        co_await cryptor->setKeyIndexForPeer(peerId, _keyIndex);
        if (self) writeLog(kLog(u"SFrame receiver re-bound for ") + peerId);
    } catch (const std::exception& e) {
        if (self) writeLog(kLog(u"SFrame receiver rebind failed for %1: %2").arg(peerId, what(e)));
    }
}

// Binds the audio receiver again and, where the leg has a renderer, the video receiver too. Video
// is disabled first so that enableSframeReceiver starts from no binding.
QCoro::Task<void> VoiceChannelService::rebindReceiversFor(QString peerId) {
    if (!pcFor(peerId) || !_cryptor) co_return;
    QPointer<VoiceChannelService> self(this);
    co_await rebindSframeReceiver(peerId, std::nullopt);
    if (!self || !_cryptor) co_return;
    Leg* leg = legOf(peerId);
    if (leg && leg->renderer) {
        co_await _cryptor->disableReceiver(peerId, kVideoKind);
        if (!self) co_return;
        co_await enableSframeReceiver(peerId, kVideoKind);
    }
}

// Installs the channel's key and then goes through the legs, binding what could not be bound while
// no key was active.
QCoro::Task<void> VoiceChannelService::setSframeKey(std::int64_t epoch, QByteArray key) {
    if (!_cryptor) co_return;
    QPointer<VoiceChannelService> self(this);
    FrameCryptorService* cryptor = _cryptor.get();
    // The low four bits give an index from 0 to 15: epoch 18 gives 2, and epoch 16 gives 0 again.
    _keyIndex = static_cast<int>(epoch & 15);
    // The rotation comes before the binding loop, since the enabling methods return at once while
    // no key is active.
    co_await cryptor->rotateKey(_keyIndex, std::move(key));
    if (!self || _cryptor.get() != cryptor) co_return;
    // The ids are copied because legs may come and go during the awaits below. A member gone by
    // its turn is passed over, as the methods called look its leg up again.
    QStringList peers;
    for (const auto& [id, leg] : _legs) peers << id;
    for (const QString& peer : peers) {
        if (!self || _cryptor.get() != cryptor) co_return;
        co_await enableSframeSender(peer, kAudioKind);
        co_await enableSframeReceiver(peer, kAudioKind);
        if (!self) co_return;
        // Video is sealed only while the camera is on, and received video only on a leg that has a
        // renderer.
        if (_cameraOn) co_await enableSframeSender(peer, kVideoKind);
        if (!self) co_return;
        if (Leg* leg = legOf(peer); leg && leg->renderer) co_await enableSframeReceiver(peer, kVideoKind);
        if (!self) co_return;
        co_await bindForwardCryptors(peer);
    }
    if (!self) co_return;
    writeLog(kLog(u"SFrame key set for epoch %1, enabled on %2 PCs").arg(epoch).arg(peers.size()));
    _keyWaiters.wake();  // dials and offers that waited for the key
}

}  // namespace tarvex
