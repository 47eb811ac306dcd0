/*
 * Gives the tracks of a screen share their own cryptor kinds and passes the sealing on to
 * `sealConnection`, while unsealing drops the video and the audio cryptor one after the other.
 */
#include "app/media/screen_share/share_leg_seal.h"

#include <array>

#include "binding/media_stream_track_native.h"
#include "app/media/transport/frame_cryptor_service.h"

namespace tarvex {

QString shareCryptorKind(const QString& trackKind) {
    return QStringLiteral("screen_") + (trackKind.isEmpty() ? QStringLiteral("video") : trackKind);
}

QCoro::Task<bool> sealShareLeg(QPointer<FrameCryptorService> cryptors, media::RTCPeerConnectionNative* pc,
                               QString participant, bool sender) {
    // This never yields an empty kind, so `sealConnection` skips no sender or receiver of the leg;
    // a missing track counts as video.
    const SealKindOf kindOf = [](const media::MediaStreamTrackPtr& track, const QString&) {
        return shareCryptorKind(track ? track->kind() : QString());
    };
    co_return co_await sealConnection(std::move(cryptors), pc, std::move(participant), sender, kindOf);
}

QCoro::Task<void> unsealShareLeg(QPointer<FrameCryptorService> cryptors, QString participant, bool sender) {
    // A named range: a loop's temporary range is not kept across a suspension by every compiler.
    const std::array<const char*, 2> tracks{"video", "audio"};
    for (const char* track : tracks) {
        // Looked at again in each round, as the service may go while the previous drop is awaited.
        if (!cryptors) co_return;
        const QString kind = shareCryptorKind(QString::fromLatin1(track));
        if (sender)
            co_await cryptors->disableSender(participant, kind);
        else
            co_await cryptors->disableReceiver(participant, kind);
    }
}

}  // namespace tarvex
