#pragma once
// The one owner of the data-channel transport. It makes the service on first use, wires its
// hooks into the rest of the state, turns the core's data-channel events into service calls and
// keeps a small record of the peers whose general lane it is dialling or has open. The call and
// voice-channel holders reach the same service through `service()`. The core sends files, shards
// and share chunks over its own streams and never asks for them over a data channel, so the holder
// waits for no such request.

#include <qcoro/qcorotask.h>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "app/providers/base/state_holder.h"
#include "app/media/transport/web_rtc_service.h"

namespace tarvex {

namespace wire {
class NetworkEvent;
}

class IdentityNotifier;
struct PeerDirectory;

enum class WebRtcPeerStatus { connecting, connected };
QString webRtcPeerStatusText(WebRtcPeerStatus status);

struct WebRtcState {
    // In the order the peers were first seen.
    std::vector<std::pair<QString, WebRtcPeerStatus>> peers;

    std::optional<WebRtcPeerStatus> statusOf(const QString& peerId) const;
    WebRtcState withPeer(const QString& peerId, WebRtcPeerStatus status) const;
    WebRtcState withoutPeer(const QString& peerId) const;
    bool operator==(const WebRtcState&) const = default;
};

class WebRtcNotifier : public StateNotifier<WebRtcState> {
    Q_OBJECT
  public:
    WebRtcNotifier(IdentityNotifier& identity, PeerDirectory& directory, QObject* parent = nullptr);
    ~WebRtcNotifier() override;

    // Created on first use; every read first brings its general-lane configuration up to date.
    WebRtcService& service();
    bool hasService() const { return _service != nullptr; }

    // Routes the core's data-channel events; other events pass untouched.
    void route(const wire::NetworkEvent& event);

    // Dials the peer's general lane unless it is open or being opened. At most
    // `kMaxDialsInFlight` lanes open at once; a dial past them waits (the newest
    // `kMaxDialsWaiting`, each once) until one of them opens or ends.
    QCoro::Task<void> ensureConnection(QString peerId);
    static constexpr std::size_t kMaxDialsInFlight = 8;
    static constexpr std::size_t kMaxDialsWaiting = 64;
    std::size_t dialsWaiting() const { return _waitingDials.size(); }
    QCoro::Task<void> handleSignal(QString peerId, QString signalType, QString payload, QString connectionId);
    void relayGossipOp(const QByteArray& operation, const std::vector<QString>& targets);
    QCoro::Task<void> disconnectPeer(QString peerId);
    // The quit sequence's step: every connection closed, unfinished files deleted.
    QCoro::Task<void> disposeAll();

    // Seams the owners fill: the ICE configuration, the relay host, the data folder's "files"
    // folder, and the toast (none until the shell shows them).
    std::function<QVariantMap()> iceConfiguration;
    std::function<QString()> relayDomain;
    std::function<QString()> filesFolder;
    std::function<void(const QString& text, bool isError)> toast = [](const QString&, bool) {};
    // Screen-share sound received from a peer (the channel's peer id and the packet).
    std::function<void(const QString& peerId, const QByteArray& packet)> onScreenAudioPacket;
    // A transfer coming in over a data channel: its bytes so far (never past the total) and its
    // announced size; the file transfers show it on the file's card.
    std::function<void(const QString& transferId, std::uint64_t received, std::uint64_t total)>
        onTransferProgress;
    // Timings and limits of the next service made (tests shorten them).
    WebRtcTimings timings;
    IncomingTransferLimits limits;

    // The share failure toast's text: the peer id cut to 12 characters and "..." when longer.
    static QString shareUnreachableText(const QString& peerId);

  private:
    void wireCallbacks(WebRtcService& service);
    void onIdentityChanged();
    void run(QCoro::Task<void> task);
    // Starts the waiting dials the bound lets start now.
    void startWaitingDials();

    IdentityNotifier& _identity;
    PeerDirectory& _directory;
    std::unique_ptr<WebRtcService> _service;
    QString _servicePeerId;
    std::deque<QString> _waitingDials;  // oldest first
};

}  // namespace tarvex
