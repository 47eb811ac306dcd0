// The lookups a notification makes without the application's state (a sender's name and
// picture, a channel's names and the user's level for it) and the live channel subscription.
// Reports of users are `servers/member_reports.*`.

#include "core_failure.h"
#include "debug_log.h"
#include "dispatcher.h"
#include "messaging/messaging_service.h"
#include "servers/server_service.h"
#include "store/store_registry.h"

namespace tarvex::corelib::messaging {

namespace {

namespace ops = wire::ops;

const ServerChannel& channelOf(const ServerState& state, const std::string& channelId) {
    const auto it = state.channels.find(channelId);
    if (it == state.channels.end()) throw CoreFailure("unknown channel: " + channelId);
    return it->second;
}

// The channel's own level, else the server's, else every message.
std::string notifyLevel(const std::string& serverId, const std::string& channelId) {
    auto settings = StoreRegistry::instance().settings();
    for (const auto& key : {"notif:" + serverId + ":" + channelId, "notif:" + serverId}) {
        const auto level = settings->load(key);
        if (level && (*level == "all" || *level == "mentions" || *level == "nothing")) return *level;
    }
    return "all";
}

std::optional<wire::PushProfile> pushProfile(const std::string& peerId) {
    auto store = StoreRegistry::instance().messages();
    const auto profile = store->profileLight(peerId);
    auto avatar = store->avatar(peerId);
    if (!profile && !avatar) return std::nullopt;
    wire::PushProfile out{};
    out.displayName = profile ? profile->displayName : std::string();
    if (avatar) out.avatar = wire::Bytes(std::move(*avatar));
    return out;
}

wire::PushChannelMeta pushChannelMeta(const std::string& serverId, const std::string& channelId) {
    const auto state = ServerService::instance().memberState(serverId);
    return {state.name, channelOf(state, channelId).name, notifyLevel(serverId, channelId)};
}

// Every member gets each channel message as it is sent, so a subscription only has to name
// channels this user can read.
void subscribeChannels(const ops::SubscribeChannels::Args& a) {
    const auto state = ServerService::instance().memberState(a.serverId);
    for (const auto& channelId : a.channelIds) channelOf(state, channelId);
}

}  // namespace

void registerPushLookups(Dispatcher& dispatcher) {
    dispatcher.serve<ops::GetPushProfile>(
        [](const ops::GetPushProfile::Args& a) { return pushProfile(a.peerId); });
    dispatcher.serve<ops::GetPushChannelMeta>([](const ops::GetPushChannelMeta::Args& a) {
        return std::optional<wire::PushChannelMeta>(pushChannelMeta(a.serverId, a.channelId));
    });
    dispatcher.serve<ops::SubscribeChannels>([](const ops::SubscribeChannels::Args& a) {
        subscribeChannels(a);
        return wire::Unit{};
    });
}

}  // namespace tarvex::corelib::messaging
