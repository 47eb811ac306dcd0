/*
 * Builds five families of values, each member reading the core through a free coroutine that turns
 * errors into empty results. The own grant and mute are picked from the same lists the other
 * families show, by comparing each record's peer with the device, its identity and the device
 * links. Timed values also compute how long to wait before they are evaluated again. An ended
 * grant reaches further than an ended mute: it also refreshes the channels of its server. A change
 * of the own device id reloads both own values.
 */
#include "app/providers/servers/channel_access_families.h"

#include <algorithm>

#include "bridge/api/crdt.h"
#include "app/detached_task.h"

namespace tarvex {

namespace {

using Clock = std::function<qint64()>;
using Own = ChannelAccessFamilies::Own;
using OwnIds = std::optional<Own>;

// Free coroutines with arguments by value: a member may be dropped while its load waits. Lookups
// never fail; an error is an empty list.
QCoro::Task<GrantList> loadGrants(QString serverId, QString channelId) {
    try {
        auto loading = api::getChannelGrants(serverId.toStdString(), channelId.toStdString());
        // Awaited inside the `try`, so an error raised while the call is waiting also becomes an
        // empty list.
        co_return co_await loading;
    } catch (const std::exception&) {
        co_return GrantList{};
    }
}

QCoro::Task<MutedList> loadMuted(QString serverId) {
    try {
        auto loading = api::getMutedMembers(serverId.toStdString());
        co_return co_await loading;
    } catch (const std::exception&) {
        co_return MutedList{};
    }
}

// The device itself, the identity, or another device of the identity.
bool isOwn(const std::string& memberId, const Own& own) {
    const QString id = QString::fromStdString(memberId);
    // The link lookup runs at each comparison, so a record from another device counts as own as
    // soon as the links tie it to this identity.
    return id == own.device || id == own.identity || own.identityOf(id) == own.identity;
}

// The first own record that still holds; one that ended is none even while the core lists it.
template <typename Record, typename Ends, typename Open>
std::optional<Record> ownRecord(const wire::List<Record>& records, const Own& own, qint64 now, Ends endsAt,
                                Open open) {
    for (const Record& r : records) {
        if (!isOwn(r.peerId, own)) continue;
        // An open-ended record holds whatever its end time says. For the others the end is
        // exclusive: with an end of 1000, a record holds at 999 and no longer at 1000.
        if (open(r) || endsAt(r) > now) return r;
        return std::nullopt;
    }
    return std::nullopt;
}

QCoro::Task<std::optional<wire::ChannelGrantFfi>> loadMyGrant(QString serverId, QString channelId, OwnIds own,
                                                              Clock now) {
    // Without an own device nothing can match, so the core is not asked.
    if (!own) co_return std::nullopt;
    auto loading = loadGrants(serverId, channelId);
    const GrantList grants = co_await loading;
    // The clock is read after the list has arrived, so a grant that ended during the wait is not
    // reported as running.
    co_return ownRecord(
        grants, *own, now(), [](const wire::ChannelGrantFfi& g) { return g.expiresAtMs; },
        [](const wire::ChannelGrantFfi& g) { return g.untilRevoked; });
}

QCoro::Task<std::optional<wire::MutedMemberFfi>> loadMyMute(QString serverId, OwnIds own, Clock now) {
    if (!own) co_return std::nullopt;
    auto loading = loadMuted(serverId);
    const MutedList muted = co_await loading;
    co_return ownRecord(
        muted, *own, now(), [](const wire::MutedMemberFfi& m) { return m.mutedUntilMs; },
        [](const wire::MutedMemberFfi& m) { return m.permanent; });
}

std::optional<qint64> afterEnd(qint64 endsAt, qint64 now) {
    // An end at 10000 seen at 4000 gives 6000 + 500 = 6500 ms. The extra time puts the next
    // evaluation past the end, where the record no longer passes the check in `ownRecord`.
    return endsAt - now + ChannelAccessFamilies::kAfterEndMs;
}

}  // namespace

ChannelAccessFamilies::ChannelAccessFamilies(IdentityNotifier& identity, const PeerDirectory& people,
                                             ChannelListNotifier& channels,
                                             const SettableValue<std::optional<QString>>& selectedServer)
    : serverChannelsProvider(Retention::whileWatched,
                             [](const QString& serverId) {
                                 // Members are dropped from outside through `invalidate`, which
                                 // the grant handler below calls when channel rights change.
                                 return std::make_unique<FutureNotifier<ChannelMap>>(
                                     [serverId] { return ChannelListNotifier::fetchChannels(serverId); });
                             }),
      channelGrantsProvider(Retention::whileWatched,
                            [this](const ChannelKey& key) {
                                // Copied when the member is created: replacing `now` later affects
                                // new members, not this one.
                                Clock clock = now;
                                // The key holds the channel first and the server second, while
                                // `loadGrants` takes the server first, hence the swap.
                                return std::make_unique<ExpiringFutureNotifier<GrantList>>(
                                    [key] { return loadGrants(key.second, key.first); },
                                    [clock](const GrantList& grants) -> std::optional<qint64> {
                                        // One reading serves the whole list, so all grants are
                                        // measured against the same moment.
                                        const qint64 at = clock();
                                        std::optional<qint64> soonest;
                                        for (const auto& g : grants) {
                                            if (g.untilRevoked) continue;
                                            const qint64 left = g.expiresAtMs - at;
                                            // Grants that have already ended are passed over,
                                            // since they would otherwise give a wait that is over
                                            // at once. With 8000, -300 and 2000 ms left, 2000 is
                                            // chosen and the wait is 2500 ms.
                                            if (left > 0 && (!soonest || left < *soonest)) soonest = left;
                                        }
                                        // Nothing here ends by itself: the list is empty, or holds
                                        // only open-ended and ended grants.
                                        if (!soonest) return std::nullopt;
                                        return *soonest + kAfterEndMs;
                                    });
                            }),
      myChannelGrantProvider(
          Retention::whileWatched,
          [this](const ChannelKey& key) {
              Clock clock = now;
              const QString serverId = key.second;
              // `ownIds()` is evaluated on every load, so a reload after an identity change
              // compares against the new device. The lambda passes values into the coroutine,
              // which therefore keeps no reference to this member.
              auto member = std::make_unique<ExpiringFutureNotifier<std::optional<wire::ChannelGrantFfi>>>(
                  [this, key, clock] { return loadMyGrant(key.second, key.first, ownIds(), clock); },
                  [clock](const std::optional<wire::ChannelGrantFfi>& g) -> std::optional<qint64> {
                      if (!g || g->untilRevoked) return std::nullopt;
                      return afterEnd(g->expiresAtMs, clock());
                  },
                  nullptr);
              // The handler needs the member it belongs to, and that exists only after
              // construction. A plain pointer is enough, because the handler is stored in the
              // object it points to, and it stays valid when the `unique_ptr` is returned.
              auto* raw = member.get();
              // When the grant ends the channel's rights change: the map and the
              // server's channels are asked again, then this value.
              raw->setExpired([this, raw, serverId] {
                  // Checked when the grant ends, not when the member is made: the channel list is
                  // loaded again only if this server is the selected one at that moment.
                  if (_selectedServer.state() == serverId) {
                      startDetached(_channels.loadForServer(serverId));
                  }
                  serverChannelsProvider.invalidate(serverId);
                  raw->reload();
              });
              reloadOnIdentityChange(*raw);
              return member;
          }),
      mutedMembersProvider(
          Retention::whileWatched,
          [](const QString& serverId) {
              return std::make_unique<FutureNotifier<MutedList>>([serverId] { return loadMuted(serverId); });
          }),
      myMuteStatusProvider(
          Retention::whileWatched,
          [this](const QString& serverId) {
              Clock clock = now;
              // No handler is set here, unlike for the grant, so the end of a mute does not cause
              // the channel map to be asked for again.
              auto member = std::make_unique<ExpiringFutureNotifier<std::optional<wire::MutedMemberFfi>>>(
                  [this, serverId, clock] { return loadMyMute(serverId, ownIds(), clock); },
                  [clock](const std::optional<wire::MutedMemberFfi>& m) -> std::optional<qint64> {
                      if (!m || m->permanent) return std::nullopt;
                      return afterEnd(m->mutedUntilMs, clock());
                  });
              reloadOnIdentityChange(*member);
              return member;
          }),
      _identity(identity),
      _people(people),
      _channels(channels),
      _selectedServer(selectedServer) {}

OwnIds ChannelAccessFamilies::ownIds() const {
    const QString device = _identity.state().ownId();
    // An empty id means no identity is loaded; both own values then resolve to none.
    if (device.isEmpty()) return std::nullopt;
    // The identity is resolved once for this load, while the lookup function travels along for
    // checking the peers of the records.
    return Own{device, _people.identityOf(device), _people.identityOf};
}

template <typename Member>
void ChannelAccessFamilies::reloadOnIdentityChange(Member& member) {
    // The member is the context object, so the connection ends with it and the captured reference
    // is not used after its destruction.
    QObject::connect(&_identity, &StateHolder::changed, &member,
                     [this, &member, last = _identity.state().ownId()]() mutable {
                         const QString current = _identity.state().ownId();
                         // The signal also fires for identity changes that keep the device id;
                         // comparing with the last one seen avoids needless reads. When the id
                         // becomes empty, the reload clears the value.
                         if (current == last) return;
                         last = current;
                         member.reload();
                     });
}

}  // namespace tarvex
