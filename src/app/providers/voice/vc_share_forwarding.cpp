/*
 * Fills the callbacks of both objects so that each reaches the other through closures. A send asks
 * for the own device id anew: a target equal to it becomes a queued local call with that id as the
 * sender, while another target, or an own id that is still empty, goes to `outgoing`. The closures
 * hold guarded pointers, so they may outlive the object they call into.
 */
#include "vc_share_forwarding.h"

#include <QPointer>
#include <QTimer>

#include "app/detached_task.h"
#include "tarvex/log_area.h"
#include "app/media/voice_channels/share_forwarder.h"
#include "vc_screen_share.h"

namespace tarvex {

void attachShareForwarder(
    VcScreenShare& share, ShareForwarder& forwarder, std::function<QString()> ownDevice,
    std::function<QCoro::Task<void>(QString to, QString type, QString payload)> outgoing) {
    QPointer<VcScreenShare> holder(&share);
    QPointer<ShareForwarder> engine(&forwarder);
    share.sendForwarder = [engine, ownDevice, outgoing](QString to, QString type,
                                                        QString payload) -> QCoro::Task<void> {
        const QString own = ownDevice();
        if (own.isEmpty() || to != own) {
            co_await outgoing(to, type, payload);
            co_return;
        }
        // Queued, so the forwarder handles the signal after the holder's send has unwound and its
        // answer can't re-enter that send. As context object, the forwarder cancels the call if it
        // dies first.
        QTimer::singleShot(0, engine, [engine, own, type, payload] {
            if (engine) engine->handle(own, type, payload);
        });
    };
    forwarder.send = [holder, ownDevice, outgoing](const QString& to, const QString& type,
                                                   const QString& payload) {
        const QString own = ownDevice();
        if (own.isEmpty() || to != own) {
            startDetached(outgoing(to, type, payload), logs::fwd(type + QStringLiteral(" send failed: ")));
            return;
        }
        QTimer::singleShot(0, holder, [holder, own, type, payload] {
            if (holder) startDetached(holder->handleForwarderSignal(own, type, payload));
        });
    };
    // Yields false once the forwarder is gone, as for a signal it did not take.
    share.ownForwarder = [engine](const QString& from, const QString& type, const QString& payload) {
        return engine && engine->handle(from, type, payload);
    };
    share.forgetAtOwnForwarder = [engine](const QString& peerId) {
        if (engine) engine->forget(peerId);
    };
    // The init-capture reads the old callback before the assignment replaces it, so both run, the
    // old one first.
    share.setForwarderFeed = [engine, previous = share.setForwarderFeed](
                                 const QString& origin, const QString& kind, const QString& stream,
                                 const QString& target, bool active) {
        if (previous) previous(origin, kind, stream, target, active);
        if (engine) engine->setFeed(SignalOrigin{origin, kind, stream}, target, active);
    };
}

}  // namespace tarvex
