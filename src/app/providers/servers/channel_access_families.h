#pragma once
// Per-server and per-channel values of what the user may see and do: a server's channel map,
// the temporary grants of a channel, the muted members of a server, and the user's own grant and
// mute. All are read from the core while a screen watches them (dropping the last handle cancels
// their timers) and never fail: an error gives an empty list or no value. A temporary grant or
// mute is evaluated again 500 ms after it ends.

#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>
#include <utility>

#include "app/providers/servers/channel_list_notifier.h"
#include "app/providers/base/expiring_future_notifier.h"
#include "app/providers/base/future_family.h"
#include "app/providers/people/identity_notifier.h"
#include "app/providers/people/peer_directory.h"
#include "tarvex/wire/records.h"

namespace tarvex {

// (channel id, server id)
using ChannelKey = std::pair<QString, QString>;
using GrantList = wire::List<wire::ChannelGrantFfi>;
using MutedList = wire::List<wire::MutedMemberFfi>;

class ChannelAccessFamilies {
  public:
    static constexpr qint64 kAfterEndMs = 500;

    // What the user's own records may carry: the device, its identity, or another device of the
    // identity (by the device links of the moment).
    struct Own {
        QString device;
        QString identity;
        std::function<QString(const QString&)> identityOf;
    };

    // The own device comes from the identity, its identity from the device links; a grant or
    // mute recorded for either counts as the user's own.
    ChannelAccessFamilies(IdentityNotifier& identity, const PeerDirectory& people,
                          ChannelListNotifier& channels,
                          const SettableValue<std::optional<QString>>& selectedServer);

    FutureFamily<QString, FutureNotifier<ChannelMap>> serverChannelsProvider;
    FutureFamily<ChannelKey, ExpiringFutureNotifier<GrantList>> channelGrantsProvider;
    FutureFamily<ChannelKey, ExpiringFutureNotifier<std::optional<wire::ChannelGrantFfi>>>
        myChannelGrantProvider;
    FutureFamily<QString, FutureNotifier<MutedList>> mutedMembersProvider;
    FutureFamily<QString, ExpiringFutureNotifier<std::optional<wire::MutedMemberFfi>>> myMuteStatusProvider;

    // The clock the end times are compared with (milliseconds since the epoch).
    std::function<qint64()> now = [] { return QDateTime::currentMSecsSinceEpoch(); };

  private:
    std::optional<Own> ownIds() const;
    template <typename Member>
    void reloadOnIdentityChange(Member& member);

    IdentityNotifier& _identity;
    const PeerDirectory& _people;
    ChannelListNotifier& _channels;
    const SettableValue<std::optional<QString>>& _selectedServer;
};

}  // namespace tarvex
