/*
 * Makes the cryptors for one direction of a connection and lets negotiation steps wait until such
 * a seal is ready. Both are coroutines whose service or owner can go at a suspension, so they look
 * at their guarded pointer again before using it. A waiter sleeps on a timer of its own, which
 * `wake` cuts short.
 */
#include "app/media/transport/connection_seal.h"

#include <qcoro/qcorosignal.h>
#include <QTimer>

#include <memory>

#include "binding/media_stream_track_native.h"
#include "binding/rtc_peer_connection_native.h"
#include "binding/rtc_rtp_receiver_native.h"
#include "binding/rtc_rtp_sender_native.h"
#include "app/media/transport/frame_cryptor_service.h"

namespace tarvex {

QCoro::Task<bool> sealConnection(QPointer<FrameCryptorService> cryptors, media::RTCPeerConnectionNative* pc,
                                 QString participant, bool sender, SealKindOf kindOf) {
    if (!pc || !cryptors || !cryptors->keyActive()) co_return false;
    // A connection without senders or receivers yet has nothing to seal.
    bool whole = false;
    bool first = true;
    // The lists are held in locals, not as temporaries of the loops' ranges.
    if (sender) {
        const auto senders = co_await pc->getSenders();
        for (const auto& s : senders) {
            if (!cryptors) co_return false;
            const QString kind = kindOf(s->track(), s->senderId());
            // A skipped entry leaves `whole` and `first` alone, so it cannot spoil the result; if
            // all are skipped the result is false.
            if (kind.isEmpty()) continue;
            co_await cryptors->enableForSender(participant, s, kind);
            if (!cryptors) co_return false;
            // Enabling reports no failure itself, so the map is asked instead. `first` lets the
            // first entry set the result, and one miss then sticks: made, missing, made gives
            // true, false, false.
            whole = (first || whole) && cryptors->hasSenderCryptor(participant, kind);
            first = false;
        }
    } else {
        const auto receivers = co_await pc->getReceivers();
        for (const auto& r : receivers) {
            if (!cryptors) co_return false;
            const QString kind = kindOf(r.track, r.receiverId);
            if (kind.isEmpty()) continue;
            co_await cryptors->enableForReceiver(participant, r, kind);
            if (!cryptors) co_return false;
            whole = (first || whole) && cryptors->hasReceiverCryptor(participant, kind);
            first = false;
        }
    }
    if (!cryptors) co_return false;
    // Brings the participant's cryptors, new and old, to the index in use, which may have changed
    // during the waits above.
    co_await cryptors->setKeyIndexForPeer(participant, cryptors->currentKeyIndex());
    co_return whole&& cryptors;
}

QCoro::Task<bool> SealWaiters::until(QPointer<QObject> owner, std::function<bool()> ready,
                                     std::function<bool()> lost) {
    // The timer of one wait, listed while it runs; a step that resumes after its owner went
    // touches nothing of the owner's.
    struct Wait {
        SealWaiters* waiters;
        // Refers to the coroutine's own parameter, which outlives this object, so the destructor
        // sees whether the owner, and with it the timer set, is gone.
        const QPointer<QObject>& owner;
        QTimer timer;
        Wait(SealWaiters* w, const QPointer<QObject>& o) : waiters(w), owner(o) {
            timer.setSingleShot(true);
            waiters->_timers.insert(&timer);
        }
        Wait(const Wait&) = delete;
        Wait& operator=(const Wait&) = delete;
        ~Wait() {
            if (owner) waiters->_timers.erase(&timer);
        }
    };
    while (owner) {
        // Asked before `lost`, so a wait for which both hold ends with true.
        if (ready()) co_return true;
        if (lost && lost()) co_return false;
        const auto wait = std::make_unique<Wait>(this, owner);
        wait->timer.start(kPollMs);
        co_await qCoro(&wait->timer, &QTimer::timeout);
    }
    co_return false;
}

void SealWaiters::wake() {
    // Restarting with 0 makes the timer fire from the event loop, not inside this call, so no
    // waiter changes the set while it is walked.
    for (QTimer* timer : _timers) timer->start(0);
}

}  // namespace tarvex
