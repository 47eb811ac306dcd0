#pragma once
// The phase of linking a device. The existing device shows a six-character code, the new device
// enters it and asks for the identity and data, the user confirms on the existing device, the
// core transfers everything and the new device restarts. The user's operations call the core;
// the core's link events come in through `route`, fed by the event hub.

#include <qcoro/qcorotask.h>
#include <QString>
#include <optional>
#include "app/providers/base/state_holder.h"
#include "tarvex/wire/network_event_fwd.h"

namespace tarvex {

enum class LinkPhase {
    idle,
    showingCode,
    confirmPush,
    waiting,
    receiving,
    sending,
    importing,
    done,
    pushDone,
    failed
};

struct DeviceLinkSyncState {
    LinkPhase phase = LinkPhase::idle;
    std::optional<QString> code{};
    std::optional<QString> peerId{};
    long long theirMsgCount = 0;
    long long theirFriendCount = 0;
    bool theirHasProfile = false;
    long long bytesReceived = 0;
    long long totalBytes = 0;
    long long msgCount = 0;
    long long friendCount = 0;
    long long serverCount = 0;
    std::optional<QString> error{};

    // Received over total, within 0..1; 0 while the total is unknown.
    double progress() const;
    bool operator==(const DeviceLinkSyncState&) const = default;
};

// The link code alphabet: upper-case letters without I, L and O, digits without 0 and 1.
inline constexpr const char* kLinkCodeAlphabet = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";
// Six characters drawn uniformly from the alphabet by the system's secure random source.
QString makeLinkCode();
// What the user reads for a code error the core reports while a code is entered.
QString linkCodeErrorText(const QString& coreError);

class DeviceLinkSyncNotifier : public StateNotifier<DeviceLinkSyncState> {
    Q_OBJECT
  public:
    using StateNotifier::StateNotifier;

    // The user's side; each sets the state first, then calls the core and fails with its text.
    QCoro::Task<void> startShowingCode();
    QCoro::Task<void> cancelShowingCode();
    QCoro::Task<void> enterCode(QString code);
    QCoro::Task<void> acceptPush(QString peerId, bool includeFiles, bool includeShards);
    QCoro::Task<void> declinePush(QString peerId);
    void reset() { setState({}); }

    // The core's side: true when the event was one of the link flow's.
    bool route(const wire::NetworkEvent& event);

    void onCodeClaimed(const QString& code);
    void onCodeError(const QString& error);
    void onSiblingLinkAvailable(const QString& peerId, long long msgs, long long friends, bool hasProfile);
    void onLinkProgress(long long received, long long total);
    void onLinkComplete(long long msgs, long long friends, long long servers);
    void onLinkFailed(const QString& error);
    void onPushComplete();
    void onDisconnected();
};

}  // namespace tarvex
