/*
 * Holds the friend records as one state value and derives the lists and counts shown from it.
 * loadAll rebuilds that value from the core's records and the dropped-request setting and
 * publishes it in one step. The request operations share requestThenReload, so they never edit the
 * records themselves but read them again through loadAll. The free functions at the end work on
 * their arguments alone: friendsBarDisplay expects the merged result of sortedFriends, while
 * pendingFriendCount reads the unmerged records.
 */
#include "app/providers/people/friends_notifier.h"

#include <QDebug>
#include <QPointer>
#include <algorithm>
#include <exception>
#include <map>

#include "bridge/api/network.h"
#include "app/providers/base/setting_writes.h"
#include "bridge/api/storage.h"
#include "tarvex/log_area.h"

namespace tarvex {

namespace {

// The initialiser follows the member order of FriendInfo, so createdAt lands in firstNumber and
// updatedAt in secondNumber; reordering those members would silently swap them. Status and
// direction are copied unchecked, and an unknown text simply matches none of the later
// comparisons.
FriendInfo infoFrom(const wire::FriendFfi& r) {
    return FriendInfo{QString::fromStdString(r.peerId), QString::fromStdString(r.status),
                      QString::fromStdString(r.direction), r.createdAt, r.updatedAt};
}

constexpr const char* kDroppedRequestsSetting = "friend_requests_dropped";

// The setting's count; anything but a whole number is none.
std::uint32_t droppedCountOf(const std::optional<QString>& text) {
    if (!text) return 0;
    bool ok = false;
    // "7" gives 7, while "4294967296" does not fit in 32 bits, clears `ok` and counts as 0.
    const uint count = text->toUInt(&ok);
    return ok ? count : 0;
}

void logFailure(const char* what, const std::exception& e) {
    logs::app.warning() << QString::fromUtf8(what) + QString::fromUtf8(e.what());
}

}  // namespace

// The pointer refers into this state's own vector, so it must not be kept beyond that state value
// or across a change to `friends`. An unknown id gives null.
const FriendInfo* FriendsState::find(const QString& peerId) const {
    for (const auto& f : friends) {
        if (f.peerId == peerId) return &f;
    }
    return nullptr;
}

QCoro::Task<void> FriendsNotifier::loadAll() {
    QPointer<FriendsNotifier> self(this);
    try {
        auto loading = api::loadFriends(std::optional<std::string>());
        const auto records = co_await loading;
        if (!self) co_return;
        FriendsState next;
        std::map<QString, std::size_t> position;
        for (const auto& r : records) {
            FriendInfo info = infoFrom(r);
            // A repeated peer id keeps its first place and takes the later record.
            if (const auto it = position.find(info.peerId); it != position.end()) {
                // Records A1, B, A2, where A1 and A2 share a peer id, end as A2, B. The map stores
                // indexes because pointers into the vector would dangle when it grows.
                next.friends[it->second] = std::move(info);
                continue;
            }
            // Must come before the push_back, which moves the id out of `info` and changes the
            // size used as the index.
            position.emplace(info.peerId, next.friends.size());
            next.friends.push_back(std::move(info));
        }
        // Nothing has been published yet, so an exception from this read also keeps the previous
        // records.
        auto reading = readSettingText(kDroppedRequestsSetting);
        const std::optional<QString> dropped = co_await reading;
        if (!self) co_return;
        next.droppedRequests = droppedCountOf(dropped);
        next.loaded = true;
        setState(std::move(next));
    } catch (const std::exception& e) {
        logFailure("Failed to load friends: ", e);
        // A failed first load still counts as ended, so `loaded` does not stay false forever.
        // After a later failure the state is left untouched.
        if (self && !state().loaded) {
            FriendsState next = state();
            next.loaded = true;
            setState(std::move(next));
        }
    }
}

// The count replaces the old one and is not added to it: 3 followed by 5 leaves 5. Only the state
// changes here, not the setting.
void FriendsNotifier::onRequestsDropped(std::uint32_t count) {
    FriendsState next = state();
    next.droppedRequests = count;
    setState(std::move(next));
}

QCoro::Task<void> FriendsNotifier::acknowledgeDroppedRequests() {
    FriendsState next = state();
    // The zero is published before the write and stays if the write fails; the next loadAll then
    // takes whatever count the setting still holds.
    next.droppedRequests = 0;
    setState(std::move(next));
    try {
        auto saving = saveSettingInOrder(std::string(kDroppedRequestsSetting), "0");
        co_await saving;
    } catch (const std::exception& e) {
        logFailure("Failed to reset the dropped friend requests: ", e);
    }
}

namespace {

// The request operations: the core first, then a reload; the map stays as it was on failure.
template <typename Call>
QCoro::Task<void> requestThenReload(QPointer<FriendsNotifier> self, QString peerId, const char* failure,
                                    Call call) {
    // The id and the callable are by-value parameters, so they live in the coroutine frame across
    // the suspensions, even after the method that started it has returned.
    try {
        auto asking = call(peerId.toStdString());
        co_await asking;
    } catch (const std::exception& e) {
        logFailure(failure, e);
        throw;
    }
    // The request has succeeded by now, so a destroyed holder only skips the reload. loadAll logs
    // its own failures, so a failed reload does not make the request look failed to the caller.
    if (!self) co_return;
    auto reloading = self->loadAll();
    co_await reloading;
}

}  // namespace

QCoro::Task<void> FriendsNotifier::sendRequest(QString peerId) {
    return requestThenReload(this, std::move(peerId), "Failed to send friend request: ", [](std::string id) {
        return api::sendFriendRequest(std::move(id));
    });
}

QCoro::Task<void> FriendsNotifier::acceptRequest(QString peerId) {
    return requestThenReload(this, std::move(peerId), "Failed to accept friend request: ",
                             [](std::string id) { return api::acceptFriendRequest(std::move(id)); });
}

QCoro::Task<void> FriendsNotifier::rejectRequest(QString peerId) {
    return requestThenReload(this, std::move(peerId), "Failed to reject friend request: ",
                             [](std::string id) { return api::rejectFriendRequest(std::move(id)); });
}

QCoro::Task<void> FriendsNotifier::removeFriend(QString peerId) {
    return requestThenReload(this, std::move(peerId), "Failed to remove friend: ", [](std::string id) {
        return api::removeFriend(std::move(id));
    });
}

std::vector<FriendInfo> sortedFriends(const FriendsState& friends, const std::set<QString>& onlineIdentities,
                                      const IdentityOf& identityOf,
                                      const std::function<QString(const QString&)>& displayName) {
    std::vector<FriendInfo> kept;
    std::map<QString, std::size_t> position;
    for (const FriendInfo& f : friends.friends) {
        // Filtering comes before merging, so a pending record with a greater secondNumber cannot
        // displace an accepted one of the same identity.
        if (f.status != QLatin1String("accepted")) continue;
        const QString identity = identityOf(f.peerId);
        FriendInfo record = identity == f.peerId ? f : f.withPeerId(identity);
        // If two devices of one identity carry secondNumber 5 and then 9, the second replaces the
        // first in its slot; a third with 7 is dropped.
        if (const auto it = position.find(identity); it != position.end()) {
            // Among equal numbers the later record wins; the identity keeps its first place.
            if (record.secondNumber >= kept[it->second].secondNumber) kept[it->second] = std::move(record);
            continue;
        }
        position.emplace(identity, kept.size());
        kept.push_back(std::move(record));
    }
    // Presence and name are looked up once per friend, so the comparator does not call displayName
    // for each comparison.
    struct Keyed {
        bool online;
        QString name;
        FriendInfo info;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(kept.size());
    // Braced initialisers are evaluated left to right, so both lookups read f.peerId before the
    // last one moves `f` away. Putting `info` first would break them.
    for (auto& f : kept)
        keyed.push_back({onlineIdentities.count(f.peerId) != 0, displayName(f.peerId), std::move(f)});
    // Stable, so friends with equal presence and name keep their merged order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.online != b.online) return a.online;
        return a.name < b.name;
    });
    std::vector<FriendInfo> sorted;
    sorted.reserve(keyed.size());
    for (auto& k : keyed) sorted.push_back(std::move(k.info));
    return sorted;
}

std::vector<FriendInfo> friendsBarDisplay(const std::vector<FriendInfo>& sorted,
                                          const QStringList& favourites, const IdentityOf& identityOf) {
    // Only an empty favourites list shows everyone; favourites that match no friend give an empty
    // result.
    if (favourites.isEmpty()) return sorted;
    std::map<QString, const FriendInfo*> byId;
    // The pointers refer into `sorted`, which stays unchanged throughout; matches are copied out
    // below.
    for (const auto& f : sorted) byId.emplace(f.peerId, &f);
    std::vector<FriendInfo> shown;
    std::set<QString> added;
    for (const QString& favourite : favourites) {
        // Favourites can be device ids while `sorted` is keyed by identity. Two favourites that
        // are devices of one person therefore show once, at the first one's place.
        const QString identity = identityOf(favourite);
        const auto it = byId.find(identity);
        if (it == byId.end() || !added.insert(identity).second) continue;
        shown.push_back(*it->second);
    }
    return shown;
}

int pendingFriendCount(const FriendsState& friends) {
    return int(std::count_if(friends.friends.begin(), friends.friends.end(), [](const FriendInfo& f) {
        return f.status == QLatin1String("pending") && f.direction == QLatin1String("incoming");
    }));
}

}  // namespace tarvex

#include "moc_friends_notifier.cpp"
