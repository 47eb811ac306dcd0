// Who may be in a voice channel, as the node sees it: a conference's voice ("conf:" and its id)
// follows the meeting's members; a server's voice channel is open to the members of that server
// who may see the channel, and only while the user is a member too. The node asks this for every
// announcement in a voice topic (a refused peer is not among the channel's members, so it gets
// neither signals nor the frame key) and again whenever a server's membership, roles or
// channels change, which drops a kicked or banned member from the channel at once.
//
// The node also follows every voice channel the user can see in the servers the user is a member
// of, joined or not (`followVisibleVoiceChannels`), so who is in each is shown before joining it;
// the set is taken again at each of those changes and when a channel is added or a server joined.

#include <chrono>
#include <set>

#include "debug_log.h"

#include "core_failure.h"
#include "events/event_hub.h"
#include "node_service.h"
#include "servers/server_service.h"

namespace tarvex::corelib {

namespace {

constexpr std::string_view kConferencePrefix = "conf:";

// A change of one of these may take someone's right to a voice channel away (or give it).
bool changesVoiceAccess(const wire::NetworkEventRef& event) {
    const auto* e = event.get();
    return dynamic_cast<const wire::NetworkEvent_MemberLeft*>(e) ||
           dynamic_cast<const wire::NetworkEvent_MemberJoined*>(e) ||
           dynamic_cast<const wire::NetworkEvent_RoleChanged*>(e) ||
           dynamic_cast<const wire::NetworkEvent_ServerUpdated*>(e) ||
           dynamic_cast<const wire::NetworkEvent_ChannelRemoved*>(e) ||
           dynamic_cast<const wire::NetworkEvent_ServerDeleted*>(e);
}

// A change of one of these may add a voice channel the user can see.
bool addsVoiceChannels(const wire::NetworkEventRef& event) {
    const auto* e = event.get();
    return dynamic_cast<const wire::NetworkEvent_ChannelAdded*>(e) ||
           dynamic_cast<const wire::NetworkEvent_ServerJoined*>(e) ||
           dynamic_cast<const wire::NetworkEvent_ServerCreated*>(e) ||
           dynamic_cast<const wire::NetworkEvent_SyncCompleted*>(e);
}

std::int64_t voiceAccessNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

bool mayUseVoiceChannel(const std::string& serverId, const std::string& channelId,
                        const std::string& person) {
    if (serverId.starts_with(kConferencePrefix)) return mayUseVoice(serverId, person);
    try {
        const auto state = ServerService::instance().memberState(serverId);
        const auto channel = state.channels.find(channelId);
        return channel != state.channels.end() && channel->second.type == "voice" &&
               state.canView(person, channel->second, voiceAccessNowMs());
    } catch (const CoreFailure&) {
        return false;  // not a server the user is in
    }
}

void requireVoiceJoin(const std::string& serverId, const std::string& channelId, const std::string& self) {
    if (serverId.empty() || channelId.empty())
        throw CoreFailure("a voice channel needs a server and a channel");
    if (serverId.starts_with(kConferencePrefix)) {
        if (!mayUseVoice(serverId, self)) throw CoreFailure("not in this meeting");
        return;
    }
    const auto state = ServerService::instance().memberState(serverId);  // unknown server: CoreFailure
    const auto channel = state.channels.find(channelId);
    if (channel == state.channels.end() || channel->second.type != "voice")
        throw CoreFailure("no such voice channel in this server");
    if (!mayUseVoiceChannel(serverId, channelId, self))
        throw CoreFailure("you may not join this voice channel");
}

void followVisibleVoiceChannels(node::PeerNode& node) {
    std::set<std::pair<std::string, std::string>> visible;
    try {
        auto& servers = ServerService::instance();
        const auto self = node.identityId();
        const auto now = voiceAccessNowMs();
        for (const auto& state : servers.log()->sharedStates()) {
            if (state->deleted || !state->isMember(self)) continue;
            for (const auto& [channelId, channel] : state->channels)
                if (channel.type == "voice" && state->canView(self, channel, now))
                    visible.emplace(state->serverId, channelId);
        }
    } catch (const std::exception& e) {
        logs::node.write(std::string("cannot list the visible voice channels: ") + e.what());
        return;
    }
    node.followVoiceChannels(std::move(visible));
}

void watchVoiceAccess() {
    EventHub::instance().observe([](const wire::NetworkEventRef& event) {
        const bool access = changesVoiceAccess(event);
        if (!access && !addsVoiceChannels(event)) return;
        const auto node = runningPeerNode();
        if (!node) return;
        if (access) node->recheckVoiceMembers();
        followVisibleVoiceChannels(*node);
    });
}

}  // namespace tarvex::corelib
