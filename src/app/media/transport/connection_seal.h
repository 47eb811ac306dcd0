#pragma once
// Frame encryption of a connection before it negotiates, for every connection of a voice channel
// (each member's voice and camera) and of its screen shares alike: no offer or answer goes out
// on a connection before its cryptors are set. A connection made before the channel's key is
// held waits, offering and answering nothing; each key applied (its arrival, a rotation, a heal's
// re-apply) wakes it to be sealed and go on.
//
// `sealConnection` makes the cryptors of one direction of a connection under one participant id,
// on the key index in use; `SealWaiters` holds the negotiation steps that wait for a seal.

#include <qcoro/qcorotask.h>
#include <QPointer>
#include <QString>

#include <functional>
#include <set>

#include "binding/media_stream_native.h"

class QTimer;

namespace tarvex::media {
class RTCPeerConnectionNative;
}

namespace tarvex {

class FrameCryptorService;

// The cryptor kind that seals a sender's or receiver's track (none when the track is unknown),
// given with the sender's or receiver's id; empty leaves that one to another seal.
using SealKindOf = std::function<QString(const media::MediaStreamTrackPtr& track, const QString& id)>;

// Seals the senders (`sender`) or receivers of `pc` under `participant`, each with the kind
// `kindOf` gives it. False, with nothing made, when `cryptors` holds no key yet or went meanwhile;
// false too when a sender or receiver chosen was left without its cryptor (the ones made stay).
// Engine failures reach the caller.
QCoro::Task<bool> sealConnection(QPointer<FrameCryptorService> cryptors, media::RTCPeerConnectionNative* pc,
                                 QString participant, bool sender, SealKindOf kindOf);

// The negotiation steps that wait for their connection's seal. Each looks again whenever `wake`
// is called (a key applied, a seal made) and at least every second, from the event loop.
class SealWaiters {
  public:
    static constexpr int kPollMs = 1000;
    // Waits until `ready` holds: true then; false once `lost` holds (the connection went) or
    // `owner`, whose member this is, went meanwhile.
    QCoro::Task<bool> until(QPointer<QObject> owner, std::function<bool()> ready,
                            std::function<bool()> lost = {});
    void wake();

  private:
    std::set<QTimer*> _timers;
};

}  // namespace tarvex
