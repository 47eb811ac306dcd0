/*
 * Runs device linking as a state machine on one published state. The user's operations set a phase
 * and then call the core; the core's answers arrive later as events, which `route` hands to the
 * matching handler. Several handlers check the phase first, so an answer to a step that was
 * cancelled or replaced is dropped. Setting the phase before the call matters for the same reason:
 * an early answer must find the phase it belongs to.
 */
#include "app/providers/people/device_link_sync_notifier.h"

#include <QRandomGenerator>
#include <algorithm>
#include <cstring>
#include "bridge/api/network.h"
#include "app/detached_task.h"
#include "tarvex/log_area.h"
#include "app/models/qt_text.h"

namespace tarvex {

double DeviceLinkSyncState::progress() const {
    // Guards the division. Otherwise 50 of 200 gives 0.25, and a count above the total, such as
    // 210 of 200, is held at 1.
    if (totalBytes < 1) return 0;
    return std::clamp(double(bytesReceived) / double(totalBytes), 0.0, 1.0);
}

QString makeLinkCode() {
    // The length is 31 and `bounded` excludes its argument, so the index runs from 0 to 30 and
    // never reaches the terminating null. Six draws allow 31^6 = 887,503,681 codes.
    const auto size = static_cast<quint32>(std::strlen(kLinkCodeAlphabet));
    // The system generator reads the operating system's secure random source.
    QString code;
    for (int i = 0; i < 6; ++i) code += QChar(kLinkCodeAlphabet[QRandomGenerator::system()->bounded(size)]);
    return code;
}

QString linkCodeErrorText(const QString& coreError) {
    if (coreError == "not_found") return QStringLiteral("Code not found or expired. Check it and try again.");
    if (coreError == "invalid") return QStringLiteral("Invalid code format.");
    if (coreError == "taken") return QStringLiteral("Code already in use.");
    // An unlisted error is shown with its raw text: "timeout" reads "Link error: timeout".
    return QStringLiteral("Link error: ") + coreError;
}

QCoro::Task<void> DeviceLinkSyncNotifier::startShowingCode() {
    const QString code = makeLinkCode();
    // A fresh state, not an update: the peer, counts and error of an earlier attempt are cleared
    // with it.
    setState({.phase = LinkPhase::showingCode, .code = code});
    co_await api::claimLinkCode(code.toStdString());
}

QCoro::Task<void> DeviceLinkSyncNotifier::cancelShowingCode() {
    // Back to idle before the release, so a claim confirmed late is ignored by onCodeClaimed.
    setState({});
    co_await api::releaseLinkCode();
}

QCoro::Task<void> DeviceLinkSyncNotifier::enterCode(QString code) {
    // The alphabet has only upper-case letters, so "ab2cd3" is looked up, and shown, as "AB2CD3".
    const QString upper = code.toUpper();
    setState({.phase = LinkPhase::waiting, .code = upper});
    co_await api::resolveLinkCode(upper.toStdString());
}

QCoro::Task<void> DeviceLinkSyncNotifier::acceptPush(QString peerId, bool includeFiles, bool includeShards) {
    // An update rather than a fresh state: the counts announced by the other device stay available
    // while sending.
    update([&](DeviceLinkSyncState s) {
        s.phase = LinkPhase::sending;
        s.peerId = peerId;
        return s;
    });
    // The flags go to the core in the reverse of this method's order. Both are bool, so the
    // compiler would not notice a swap.
    co_await api::acceptLinkPush(peerId.toStdString(), includeShards, includeFiles);
}

QCoro::Task<void> DeviceLinkSyncNotifier::declinePush(QString peerId) {
    setState({});
    co_await api::declineLinkPush(peerId.toStdString());
}

void DeviceLinkSyncNotifier::onCodeClaimed(const QString& code) {
    if (state().phase != LinkPhase::showingCode) return;
    update([&](DeviceLinkSyncState s) {
        // The code reported by the core replaces the one shown.
        s.code = code;
        return s;
    });
}

void DeviceLinkSyncNotifier::onCodeError(const QString& error) {
    // A collision is not shown to the user: a new code is drawn and claimed. It runs detached
    // because this handler is no coroutine and cannot await it.
    if (state().phase == LinkPhase::showingCode && error == "taken") {
        startDetached(startShowingCode(), logs::app(u"Claiming a new link code failed: "));
        return;
    }
    // Past this point only an entered code can fail; an error in any other phase changes nothing.
    if (state().phase != LinkPhase::waiting) return;
    update([&](DeviceLinkSyncState s) {
        s.phase = LinkPhase::failed;
        s.error = linkCodeErrorText(error);
        return s;
    });
}

void DeviceLinkSyncNotifier::onSiblingLinkAvailable(const QString& peerId, long long msgs, long long friends,
                                                    bool hasProfile) {
    // A device that is itself receiving a link ignores the request.
    if (state().phase == LinkPhase::waiting || state().phase == LinkPhase::receiving) return;
    // The `their` counts describe the asking device and are kept apart from the counts that
    // onLinkComplete fills in.
    update([&](DeviceLinkSyncState s) {
        s.phase = LinkPhase::confirmPush;
        s.peerId = peerId;
        s.theirMsgCount = msgs;
        s.theirFriendCount = friends;
        s.theirHasProfile = hasProfile;
        return s;
    });
}

// The first report moves the phase on to receiving. Both numbers are absolute and replace the
// earlier ones; they are not added up.
void DeviceLinkSyncNotifier::onLinkProgress(long long received, long long total) {
    update([&](DeviceLinkSyncState s) {
        s.phase = LinkPhase::receiving;
        s.bytesReceived = received;
        s.totalBytes = total;
        return s;
    });
}

void DeviceLinkSyncNotifier::onLinkComplete(long long msgs, long long friends, long long servers) {
    update([&](DeviceLinkSyncState s) {
        s.phase = LinkPhase::done;
        s.msgCount = msgs;
        s.friendCount = friends;
        s.serverCount = servers;
        return s;
    });
}

void DeviceLinkSyncNotifier::onLinkFailed(const QString& error) {
    update([&](DeviceLinkSyncState s) {
        s.phase = LinkPhase::failed;
        // Stored as the core worded it, without passing through linkCodeErrorText.
        s.error = error;
        return s;
    });
}

void DeviceLinkSyncNotifier::onPushComplete() {
    // Only a push still being sent can finish; a completion that arrives after a reset does not
    // bring the flow back.
    if (state().phase != LinkPhase::sending) return;
    update([](DeviceLinkSyncState s) {
        s.phase = LinkPhase::pushDone;
        return s;
    });
}

void DeviceLinkSyncNotifier::onDisconnected() {
    // A code or a request that went through the relay is gone with it.
    const LinkPhase phase = state().phase;
    // The remaining phases are kept: a transfer under way goes on until its own events end it, and
    // a shown result or error stays readable.
    if (phase == LinkPhase::showingCode || phase == LinkPhase::confirmPush || phase == LinkPhase::pushDone)
        setState({});
}

// At most one handler runs per event. The numeric fields are passed on unchecked; the handlers and
// progress() deal with their ranges.
bool DeviceLinkSyncNotifier::route(const wire::NetworkEvent& event) {
    if (const auto* e = event.as<wire::NetworkEvent_LinkCodeClaimed>()) {
        onCodeClaimed(q(e->code));
    } else if (const auto* e = event.as<wire::NetworkEvent_LinkCodeError>()) {
        onCodeError(q(e->error));
    } else if (const auto* e = event.as<wire::NetworkEvent_SiblingLinkAvailable>()) {
        onSiblingLinkAvailable(q(e->peerId), e->theirMsgCount, e->theirFriendCount, e->theirHasProfile);
    } else if (const auto* e = event.as<wire::NetworkEvent_LinkProgress>()) {
        onLinkProgress(static_cast<long long>(e->bytesReceived), static_cast<long long>(e->totalBytes));
    } else if (const auto* e = event.as<wire::NetworkEvent_LinkComplete>()) {
        onLinkComplete(e->msgCount, e->friendCount, e->serverCount);
    } else if (const auto* e = event.as<wire::NetworkEvent_LinkFailed>()) {
        onLinkFailed(q(e->error));
    } else if (event.as<wire::NetworkEvent_LinkPushComplete>()) {
        onPushComplete();
    } else {
        // A disconnect may reset the state here, yet false is returned, because the event is not
        // one of the link flow's own.
        if (event.as<wire::NetworkEvent_RelayDisconnected>()) onDisconnected();
        return false;
    }
    return true;
}

}  // namespace tarvex

#include "moc_device_link_sync_notifier.cpp"
