/*
 * Gathers from the app's holders what the member rules and the row texts need, as a snapshot for
 * one server. It reads the holders once and subscribes to nothing, so the caller has to fill again
 * when one of them changes.
 */
#include "ui/common/people/member_panel_state.h"

#include "app/providers/app_state.h"

namespace tarvex {

void fillServerMembers(AppState& state, const QString& serverId, const AsyncValue<MemberList>* list,
                       MemberPanelState& members) {
    members.serverId = serverId;
    members.names.clear();
    members.profileTwitch.clear();
    members.syncing.clear();
    MemberListInput& input = members.members;
    // Starting from a blank input keeps nothing of the previous server. With no `list`, records
    // and error both stay unset, which `serverMemberEntries` reports as loading.
    input = MemberListInput{};
    input.serverId = serverId;
    if (list) {
        if (list->value)
            input.members = std::vector<wire::MemberFfi>(list->value->begin(), list->value->end());
        // An error is passed on only without records, because the grouping would show it in their
        // place.
        if (list->hasError() && !list->value) input.error = list->error;
    }
    for (const QString& id : state.onlineIdentitiesProvider().state()) input.onlineIdentities.insert(id);
    input.ownId = state.identityProvider().state().ownId();
    input.invisible = state.invisibleModeProvider().state();
    const auto& groups = state.collapsedMemberGroupsProvider().state();
    input.collapsedGroups = std::set<std::string>(groups.begin(), groups.end());
    // The stored function keeps this pointer, so the app state must outlive `members`.
    const PeerDirectory* directory = &state.peerDirectory();
    input.identityOf = [directory](const QString& id) { return directory->identityOf(id); };
    const ProfileMap& profiles = state.profileProvider().state();
    if (input.members) {
        // Rows are named after the person their device records merge into.
        for (const wire::MemberFfi& m : *input.members) {
            const QString id = directory->identityOf(QString::fromStdString(m.peerId));
            // A person's first device record settles the name; later ones are skipped.
            if (members.names.contains(id)) continue;
            const std::string person = id.toStdString();
            members.names.insert(id,
                                 QString::fromStdString(serverDisplayNameFor(profiles, person, m.nickname)));
            if (const auto it = profiles.find(person);
                it != profiles.end() && !it->second.twitchUsername.empty()) {
                members.profileTwitch.insert(id, QString::fromStdString(it->second.twitchUsername));
            }
        }
    }
    const auto& syncing = state.syncingPeersProvider().state();
    if (const auto it = syncing.find(serverId); it != syncing.end()) members.syncing = it->second;
}

}  // namespace tarvex
