// The lookups a notification makes without the application's state (a sender's name and
// picture, a channel's names and the user's level for it), the live channel subscription, and
// reports of users.

#include <chrono>
#include <mutex>
#include <nlohmann/json.hpp>

#include "core_failure.h"
#include "core_paths.h"
#include "debug_log.h"
#include "dispatcher.h"
#include "identity/atomic_file.h"
#include "messaging/messaging_service.h"
#include "servers/server_service.h"
#include "store/store_registry.h"

namespace tarvex::corelib::messaging {

namespace {

namespace ops = wire::ops;
using Json = nlohmann::json;

constexpr const char* kReportsFile = "reports.json";
constexpr std::size_t kReportsFileBytes = 4 << 20;
constexpr std::size_t kMaxReports = 10'000;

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

// There is no service to hand a report to: it is kept in the data folder ("reports.json", the
// newest kMaxReports), where moderation of the user's own servers can find it.
void reportUser(const ops::ReportUser::Args& a) {
    static std::mutex mutex;
    if (a.peerId.empty()) throw CoreFailure("the reported peer id must not be empty");
    if (a.category != "spam" && a.category != "harassment" && a.category != "illegal_content" &&
        a.category != "impersonation")
        throw CoreFailure("not a report category: " + a.category);
    std::lock_guard lock(mutex);
    const auto file = CorePaths::instance().dataDir() / kReportsFile;
    Json reports = Json::array();
    if (const auto bytes = readSmallFile(file, kReportsFileBytes)) {
        auto parsed = Json::parse(bytes->begin(), bytes->end(), nullptr, false);
        if (parsed.is_array()) reports = std::move(parsed);
    }
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    reports.push_back({{"peerId", a.peerId}, {"category", a.category}, {"reportedAt", now}});
    while (reports.size() > kMaxReports) reports.erase(reports.begin());
    const auto text = reports.dump();
    writeFileAtomically(file, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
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
    dispatcher.serve<ops::ReportUser>([](const ops::ReportUser::Args& a) {
        reportUser(a);
        return wire::Unit{};
    });
}

}  // namespace tarvex::corelib::messaging
