#pragma once
// What a list of members shows, the desktop's member panel and the phone's member sheet alike:
// the server's members as the member rules group them, their shown names, Twitch names and who is
// being synced, or without a server the people online now.

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>
#include "app/providers/base/async_value.h"
#include "app/providers/servers/server_families.h"
#include "ui/common/people/member_list.h"

namespace tarvex {

class AppState;

// One person of the no-server list (one row however many devices they use).
struct PeerMemberRow {
    QString identityId;
    QString name;
    bool encrypted = false;    // some device has an encrypted connection
    bool dataChannel = false;  // the media engine's data channel to them is up
};

struct MemberPanelState {
    std::optional<QString> serverId;
    MemberListInput members;
    QHash<QString, QString> names;          // shown name by peer id (server nickname first)
    QHash<QString, QString> profileTwitch;  // the profile's Twitch name, for members without one
    QSet<QString> syncing;                  // members whose server state is being synced
    QList<PeerMemberRow> peers;
    double width = 240;
};

// Fills `members` for the members of `serverId` from the holders the panel reads: `list` (the
// server's member records, none while not watched), who is online, the user, the collapsed
// groups, names, Twitch names and who is syncing. The desktop's panel and the phone's sheet alike.
void fillServerMembers(AppState& state, const QString& serverId, const AsyncValue<MemberList>* list,
                       MemberPanelState& members);

}  // namespace tarvex
