#pragma once
// The friend records the core keeps, one per (device) peer id, and the shapes screens read: the
// accepted friends merged per identity (`sortedFriends`), what the friends bar shows
// (`friendsBarDisplay`) and the badge of incoming requests (`pendingFriendCount`).

#include <qcoro/qcorotask.h>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "app/providers/base/state_holder.h"

namespace tarvex {

struct FriendInfo {
    QString peerId{};
    // "pending" or "accepted".
    QString status{};
    // "incoming" or "outgoing"; meaningful while pending.
    QString direction{};
    // Carried as the core gives them; the greater `secondNumber` decides which device record
    // stands for an identity.
    qint64 firstNumber = 0;
    qint64 secondNumber = 0;

    FriendInfo withPeerId(QString id) const {
        FriendInfo copy = *this;
        copy.peerId = std::move(id);
        return copy;
    }
    bool operator==(const FriendInfo&) const = default;
};

// The records by peer id, in the order the core returned them.
struct FriendsState {
    std::vector<FriendInfo> friends{};
    // Incoming requests the core dropped to make room (too many were waiting) and that the user
    // has not been told of yet.
    std::uint32_t droppedRequests = 0;
    // The first load has ended: until then no friends is not yet known, rather than none.
    bool loaded = false;

    const FriendInfo* find(const QString& peerId) const;
    bool operator==(const FriendsState&) const = default;
};

class FriendsNotifier : public StateNotifier<FriendsState> {
    Q_OBJECT
  public:
    using StateNotifier::StateNotifier;

    // Never fails: a failure is logged and keeps the records. Also reads how many requests the
    // core dropped (the setting friend_requests_dropped).
    QCoro::Task<void> loadAll();
    // The core's count of dropped requests, raised with each drop.
    void onRequestsDropped(std::uint32_t count);
    // The user has been told: the count goes back to 0, in the core's setting too.
    QCoro::Task<void> acknowledgeDroppedRequests();
    // Each asks the core, then reloads; a failure is logged, leaves the records and reaches the
    // caller with the core's text.
    QCoro::Task<void> sendRequest(QString peerId);
    QCoro::Task<void> acceptRequest(QString peerId);
    QCoro::Task<void> rejectRequest(QString peerId);
    QCoro::Task<void> removeFriend(QString peerId);
};

using IdentityOf = std::function<QString(const QString&)>;

// One record per identity of the accepted friends, under the identity's peer id: online first,
// then by display name (by code unit).
std::vector<FriendInfo> sortedFriends(const FriendsState& friends, const std::set<QString>& onlineIdentities,
                                      const IdentityOf& identityOf,
                                      const std::function<QString(const QString&)>& displayName);
// The favourites among the sorted friends in favourite order, or all sorted friends without
// favourites.
std::vector<FriendInfo> friendsBarDisplay(const std::vector<FriendInfo>& sorted,
                                          const QStringList& favourites, const IdentityOf& identityOf);
// Incoming requests, counted per device record.
int pendingFriendCount(const FriendsState& friends);

}  // namespace tarvex
