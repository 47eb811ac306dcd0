#pragma once
// Frame encryption of one screen-share leg: a cryptor for every sender (or every receiver) of the
// leg's connection, under one participant id and the kinds "screen_video" and "screen_audio",
// following the key index the cryptor service is on.

#include <qcoro/qcorotask.h>
#include <QPointer>
#include <QString>

namespace tarvex::media {
class RTCPeerConnectionNative;
}

namespace tarvex {

class FrameCryptorService;

// The kind of a share cryptor for a track kind ("video" when the track is unknown).
QString shareCryptorKind(const QString& trackKind);

// Seals the senders (`sender`) or receivers of `pc` under `participant`. False, with nothing
// made, when `cryptors` holds no key yet or went meanwhile; false too when any sender or receiver
// was left without its cryptor (the ones made stay; `unsealShareLeg` drops them). Engine failures
// reach the caller.
QCoro::Task<bool> sealShareLeg(QPointer<FrameCryptorService> cryptors, media::RTCPeerConnectionNative* pc,
                               QString participant, bool sender);

// Drops the share cryptors of one direction of `participant`.
QCoro::Task<void> unsealShareLeg(QPointer<FrameCryptorService> cryptors, QString participant, bool sender);

}  // namespace tarvex
