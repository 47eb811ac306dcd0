/*
 * Keeps the WebRtcService that carries peer connections and mirrors their progress in a
 * WebRtcState. Core events enter through route(), which starts a dial, passes on a signal, relays
 * an operation or disconnects a peer. Dials go through ensureConnection(), which limits how many
 * general lanes open at once and queues the rest. Lane callbacks from the service update the state
 * and call startWaitingDials() to take up the freed places. A change of the own id retires the
 * service, and the next call to service() builds another.
 */
#include "web_rtc_notifier.h"

#include <QDebug>
#include <QDir>
#include <QPointer>
#include <QTimer>

#include <algorithm>

#include "bridge/api/network.h"
#include "app/data_directory.h"
#include "app/detached_task.h"
#include "app/providers/people/identity_notifier.h"
#include "app/providers/people/peer_directory.h"
#include "tarvex/deployment.h"
#include "tarvex/log_area.h"
#include "app/models/qt_text.h"
#include "app/models/console_line.h"

namespace tarvex {

QString webRtcPeerStatusText(WebRtcPeerStatus status) {
    return status == WebRtcPeerStatus::connected ? QStringLiteral("WebRtcPeerStatus.connected")
                                                 : QStringLiteral("WebRtcPeerStatus.connecting");
}

// A linear search through the list; nullopt means the peer is not listed, which handleSignal()
// relies on to spot a new one.
std::optional<WebRtcPeerStatus> WebRtcState::statusOf(const QString& peerId) const {
    for (const auto& [id, status] : peers)
        if (id == peerId) return status;
    return std::nullopt;
}

// Returns a changed copy and leaves this state as it was. A listed peer is updated in place and a
// new one appended, so no id is added twice and the order stays stable.
WebRtcState WebRtcState::withPeer(const QString& peerId, WebRtcPeerStatus status) const {
    WebRtcState next = *this;
    for (auto& [id, current] : next.peers) {
        if (id == peerId) {
            current = status;
            return next;
        }
    }
    next.peers.emplace_back(peerId, status);
    return next;
}

WebRtcState WebRtcState::withoutPeer(const QString& peerId) const {
    WebRtcState next = *this;
    std::erase_if(next.peers, [&](const auto& entry) { return entry.first == peerId; });
    return next;
}

WebRtcNotifier::WebRtcNotifier(IdentityNotifier& identity, PeerDirectory& directory, QObject* parent)
    : StateNotifier(WebRtcState{}, parent), _identity(identity), _directory(directory) {
    connect(&_identity, &StateHolder::changed, this, &WebRtcNotifier::onIdentityChanged);
}

WebRtcNotifier::~WebRtcNotifier() = default;

QString WebRtcNotifier::shareUnreachableText(const QString& peerId) {
    // Cuts ids longer than 12 characters: one of 20 is shown as its first 12 plus dots, one of
    // exactly 12 in full.
    const QString shown = peerId.size() > 12 ? peerId.left(12) + QStringLiteral("...") : peerId;
    return QStringLiteral("Share: peer ") + shown + QStringLiteral(" unreachable (strict NAT)");
}

// Creates the service at the first call and hands it the current ICE configuration at each one, so
// use this for new work. Code that must not bring a service into being tests _service instead.
WebRtcService& WebRtcNotifier::service() {
    const QVariantMap ice = iceConfiguration ? iceConfiguration() : QVariantMap{};
    if (!_service) {
        // Remembered so that onIdentityChanged() can tell a new own id from other changes to the
        // identity.
        _servicePeerId = _identity.state().ownId();
        // Read once for the life of the service, unlike the ICE configuration; a later domain is
        // picked up when the service is next built.
        const QString relay = relayDomain
                                  ? relayDomain()
                                  : QString::fromUtf8(deployment::kDefaultRelayDomain.data(),
                                                      qsizetype(deployment::kDefaultRelayDomain.size()));
        auto folder = filesFolder ? filesFolder
                                  : [] { return QDir(tarvexDataDir()).filePath(QStringLiteral("files")); };
        // The service keeps this plain pointer in its lookup function, so the directory has to
        // outlive it.
        PeerDirectory* directory = &_directory;
        _service = std::make_unique<WebRtcService>(
            ice, _servicePeerId, relay,
            [directory](const QString& peerId) { return directory->identityOf(peerId); }, std::move(folder),
            timings, limits);
        // Wired before the service is handed out, so that the first dial already reports its
        // lanes.
        wireCallbacks(*_service);
    }
    _service->setIceConfiguration(ice);
    return *_service;
}

void WebRtcNotifier::wireCallbacks(WebRtcService& service) {
    service.onSendComplete = [](const QString& transferId) {
        console(logs::webrtc(u"Provider: send complete ") + transferId);
    };
    service.onReceiveComplete = [](const QString& transferId, const QString& path, const QString&,
                                   const QString&, std::uint16_t) {
        console(logs::webrtc(u"Provider: receive complete ") + transferId + QStringLiteral(" at ") + path);
    };
    // The callbacks hold a QPointer because the service can outlive this object:
    // onIdentityChanged() gives a retired one to a detached task.
    QPointer<WebRtcNotifier> self(this);
    service.onTransferProgress = [self](const QString& transferId, std::uint64_t received,
                                        std::uint64_t total) {
        // The received count is capped at the total, so 1050 of 1000 is reported as 1000 of 1000.
        if (self && self->onTransferProgress)
            self->onTransferProgress(transferId, std::min(received, total), total);
    };
    service.onScreenAudioPacket = [self](const QString& peerId, const QByteArray& packet) {
        if (self && self->onScreenAudioPacket) self->onScreenAudioPacket(peerId, packet);
    };
    service.onShareConnectFailed = [self](const QString& peerId) {
        console(logs::share(u"STUN-only connection failed to ") + peerId +
                QStringLiteral(" — peer unreachable without TURN"));
        if (self) self->toast(shareUnreachableText(peerId), true);
    };
    // A peer counts as connected while its general lane is open.
    service.onLaneOpened = [self](const QString& peerId, DataLane lane) {
        // Other lanes leave the peer's status and the dial queue alone.
        if (!self || lane != DataLane::general) return;
        self->update([&](const WebRtcState& s) { return s.withPeer(peerId, WebRtcPeerStatus::connected); });
        // Asked after this call returns, when the lane no longer counts as opening.
        QTimer::singleShot(0, self, [self] {
            if (self) self->startWaitingDials();
        });
    };
    service.onLaneClosed = [self](const QString& peerId, DataLane lane) {
        if (!self || lane != DataLane::general) return;
        self->update([&](const WebRtcState& s) { return s.withoutPeer(peerId); });
        // Deferred to the event loop as for an opened lane, so the queue is looked at after the
        // service has finished its callback.
        QTimer::singleShot(0, self, [self] {
            if (self) self->startWaitingDials();
        });
    };
}

// Another identity takes over: the connections were made for the old one.
void WebRtcNotifier::onIdentityChanged() {
    // With no service there is nothing to retire, and with the same own id the connections still
    // fit.
    if (!_service || _identity.state().ownId() == _servicePeerId) return;
    // The move leaves _service empty, so the next service() call builds one for the new id. The
    // shared pointer goes to the coroutine as a parameter, which keeps the old service alive until
    // dispose() has finished.
    std::shared_ptr<WebRtcService> old(std::move(_service));
    setState(WebRtcState{});
    startDetached(
        [](std::shared_ptr<WebRtcService> old) -> QCoro::Task<void> {
            auto disposing = old->dispose();
            co_await disposing;
        }(old),
        logs::webrtc(u"dispose failed: "));
}

void WebRtcNotifier::run(QCoro::Task<void> task) {
    startDetached(std::move(task), logs::webrtc());
}

// Events of other types are ignored. The handlers started here take their strings by value, since
// they can still be running after the event is gone.
void WebRtcNotifier::route(const wire::NetworkEvent& event) {
    if (const auto* e = event.as<wire::NetworkEvent_SessionEstablished>()) {
        run(ensureConnection(q(e->peerId)));
    } else if (const auto* e = event.as<wire::NetworkEvent_GossipConnect>()) {
        run(ensureConnection(q(e->peerId)));
    } else if (const auto* e = event.as<wire::NetworkEvent_WebRtcSignal>()) {
        run(handleSignal(q(e->peerId), q(e->signalType), q(e->payload), q(e->connId)));
    } else if (const auto* e = event.as<wire::NetworkEvent_GossipRelayOp>()) {
        std::vector<QString> targets;
        for (const auto& target : e->targets.items()) targets.push_back(q(target));
        const auto& bytes = e->payload.items();
        relayGossipOp(QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())),
                      targets);
    } else if (const auto* e = event.as<wire::NetworkEvent_PeerDisconnected>()) {
        run(disconnectPeer(q(e->peerId)));
    } else if (const auto* e = event.as<wire::NetworkEvent_PeerExpired>()) {
        run(disconnectPeer(q(e->peerId)));
    } else if (const auto* e = event.as<wire::NetworkEvent_GossipDisconnect>()) {
        run(disconnectPeer(q(e->peerId)));
    }
}

QCoro::Task<void> WebRtcNotifier::ensureConnection(QString peerId) {
    // Calling service() here also refreshes the ICE configuration before a dial.
    WebRtcService& rtc = service();
    // An open, existing or starting connection ends the call here, so repeated events for one peer
    // start no second dial.
    if (rtc.hasPeerChannel(peerId) || rtc.connectionIdOf(peerId, DataLane::general) ||
        rtc.isDialling(peerId, DataLane::general))
        co_return;
    if (rtc.lanesOpening(DataLane::general) >= kMaxDialsInFlight) {
        // A peer that already waits keeps its place and is not queued twice.
        if (std::find(_waitingDials.begin(), _waitingDials.end(), peerId) != _waitingDials.end()) co_return;
        // A full queue gives up its oldest entry for the newest, so its length never passes
        // kMaxDialsWaiting.
        if (_waitingDials.size() >= kMaxDialsWaiting) {
            console(logs::webrtc(u"too many dials waiting; dropped the one to ") + _waitingDials.front());
            _waitingDials.pop_front();
        }
        _waitingDials.push_back(peerId);
        co_return;
    }
    // The peer may still be queued from an earlier call; left there, it would be taken up again
    // later.
    std::erase(_waitingDials, peerId);
    // A peer already shown as connected is not set back to connecting.
    update([&](const WebRtcState& s) {
        return s.statusOf(peerId) == WebRtcPeerStatus::connected
                   ? s
                   : s.withPeer(peerId, WebRtcPeerStatus::connecting);
    });
    QPointer<WebRtcNotifier> self(this);
    {
        auto awaited = rtc.connectToPeer(peerId);
        co_await awaited;
    }
    // A dial that failed at once frees its place.
    if (self) startWaitingDials();
}

void WebRtcNotifier::startWaitingDials() {
    if (!_service) return;
    // The limit is read again on each round, since a queued peer that is connected by now returns
    // from ensureConnection() without taking a place.
    while (!_waitingDials.empty() && _service->lanesOpening(DataLane::general) < kMaxDialsInFlight) {
        // Copied and removed before the dial starts: the coroutine runs at once and can call back
        // into this method, which must not find the same peer in front.
        const QString next = _waitingDials.front();
        _waitingDials.pop_front();
        run(ensureConnection(next));
    }
}

QCoro::Task<void> WebRtcNotifier::handleSignal(QString peerId, QString signalType, QString payload,
                                               QString connectionId) {
    // Share signals leave the status alone, and a listed peer keeps the one it has, so a late
    // signal cannot turn connected into connecting.
    if (!signalType.startsWith(QLatin1String("share_")) && !state().statusOf(peerId))
        setState(state().withPeer(peerId, WebRtcPeerStatus::connecting));
    {
        auto awaited = service().handleSignal(peerId, signalType, payload, connectionId);
        co_await awaited;
    }
}

void WebRtcNotifier::relayGossipOp(const QByteArray& operation, const std::vector<QString>& targets) {
    WebRtcService& rtc = service();
    for (const QString& target : targets) rtc.sendGossipOp(target, operation);
}

QCoro::Task<void> WebRtcNotifier::disconnectPeer(QString peerId) {
    // Tested directly so that a disconnect does not create a service. The closing runs detached,
    // and the peer leaves the state without waiting for it.
    if (_service) startDetached(_service->disconnectPeer(peerId), logs::webrtc());
    setState(state().withoutPeer(peerId));
    co_return;
}

QCoro::Task<void> WebRtcNotifier::disposeAll() {
    QPointer<WebRtcNotifier> self(this);
    if (_service) {
        {
            auto awaited = _service->dispose();
            co_await awaited;
        }
        // This object may have been destroyed during the wait, and setState would then touch freed
        // memory.
        if (!self) co_return;
    }
    // Cleared after the wait, so lane callbacks that arrive during disposal cannot leave entries
    // behind.
    setState(WebRtcState{});
}

}  // namespace tarvex

#include "moc_web_rtc_notifier.cpp"
