#pragma once
// The frame encryption of a screen share's leg: every track of a leg is sealed with the share
// kinds "screen_video" and "screen_audio", through the one connection seal the voice channel's
// member connections use.

#include <qcoro/qcorotask.h>
#include <QPointer>
#include <QString>

#include "app/media/transport/connection_seal.h"

namespace tarvex {

// The kind of a share cryptor for a track kind ("video" when the track is unknown).
QString shareCryptorKind(const QString& trackKind);

// Seals one direction of a share leg under `participant`, every track with its share kind.
QCoro::Task<bool> sealShareLeg(QPointer<FrameCryptorService> cryptors, media::RTCPeerConnectionNative* pc,
                               QString participant, bool sender);

// Drops the share cryptors of one direction of `participant`.
QCoro::Task<void> unsealShareLeg(QPointer<FrameCryptorService> cryptors, QString participant, bool sender);

}  // namespace tarvex
