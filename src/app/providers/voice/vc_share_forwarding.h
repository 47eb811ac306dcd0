#pragma once
// Puts this node's share forwarder between the channel's share holder and the core. Forwarder
// signals the holder addresses to this node's own device (a peer forwarder watching through its
// own engine, a sharer's stream registered there) go to the forwarder, and the forwarder's to
// this device come back to the holder, both from the event loop and without the network; every
// other one travels through `outgoing`. Signals that arrive for this node reach the forwarder
// first; a feed the holder starts or stops also starts or stops at the forwarder.

#include <qcoro/qcorotask.h>
#include <QString>

#include <functional>

namespace tarvex {

class ShareForwarder;
class VcScreenShare;

void attachShareForwarder(
    VcScreenShare& share, ShareForwarder& forwarder, std::function<QString()> ownDevice,
    std::function<QCoro::Task<void>(QString to, QString type, QString payload)> outgoing);

}  // namespace tarvex
