/*
 * Answers the holders' calls from plain members that a test fills before it acts and inspects
 * afterwards. Each override does its lookup or recording during the call itself and passes the
 * outcome to one shared coroutine, which waits, throws or returns it. Operations do not feed each
 * other unless they share a member: a saved setting can be loaded again, but a friend request adds
 * no record, so a test puts the expected records in place itself.
 */
#pragma once
// A core that serves the friends, settings and server-state lookups of the holders from memory,
// counts what was asked and can fail or delay single operations.

#include <qcoro/qcorotimer.h>
#include <QTimer>
#include <map>
#include <string>
#include <vector>

#include "fake_core_api.h"

namespace tarvex::testing {

// The members are read at each call, so a test can change them between two calls, for instance to
// clear an error and try again.
class HoldersCoreFake : public FakeCoreApi {
  public:
    std::vector<wire::FriendFfi> friends;
    std::map<std::string, std::string> settings;
    std::string saveError;     // non-empty: saveSetting fails with it
    std::string requestError;  // non-empty: the friend request operations fail with it
    // By server id; a server without an entry answers with an empty text.
    std::map<std::string, std::string> layouts;
    std::string layoutError;  // non-empty: getChannelLayout fails with it
    // Lets a test act while a layout is still on its way.
    int layoutDelayMs = 0;
    // Server id and layout text in the order of the updates. They are not copied to `layouts`, so
    // a later lookup still gives what the test put there.
    std::vector<std::pair<std::string, std::string>> savedLayouts;
    std::map<std::string, std::vector<wire::ChannelFfi>> channels;
    std::map<std::string, std::vector<wire::MemberFfi>> members;
    std::map<std::string, std::string> serverSettings;  // "<server>/<key>"
    // Grants and muted members are the same whatever server or channel is asked for.
    std::vector<wire::ChannelGrantFfi> grants;
    std::vector<wire::MutedMemberFfi> muted;
    std::vector<wire::ops::JoinServer::Args> joins;
    // Only operations that raise a counter appear here. Loading a setting or updating a layout
    // does not, so their names would read 0 however often they ran.
    std::map<std::string, int> calls;

    // The parameters are taken by value because the coroutine may outlive the call: references to
    // the caller's temporaries would dangle after the wait.
    template <typename T>
    static QCoro::Task<T> answer(T value, std::string error = {}, int delayMs = 0) {
        // The wait comes before the error check, so a failure can arrive late as well. Without a
        // delay nothing suspends.
        if (delayMs > 0) {
            auto waiting = QCoro::sleepFor(std::chrono::milliseconds(delayMs));
            co_await waiting;
        }
        // Thrown inside the coroutine, the error is kept in the task and reaches whoever awaits
        // it, not the code that made the call.
        if (!error.empty()) throw CoreError(error);
        co_return value;
    }
    template <typename T>
    static wire::List<T> list(std::vector<T> items) {
        return wire::List<T>(std::move(items));
    }

    ApiResult<wire::ops::LoadFriends> coreApiStorageLoadFriends(wire::ops::LoadFriends::Args) override {
        ++calls["loadFriends"];
        return answer(list(friends));
    }
    ApiResult<wire::ops::SendFriendRequest> coreApiNetworkSendFriendRequest(
        wire::ops::SendFriendRequest::Args) override {
        ++calls["sendFriendRequest"];
        return answer(wire::Unit{}, requestError);
    }
    ApiResult<wire::ops::AcceptFriendRequest> coreApiNetworkAcceptFriendRequest(
        wire::ops::AcceptFriendRequest::Args) override {
        ++calls["acceptFriendRequest"];
        return answer(wire::Unit{}, requestError);
    }
    ApiResult<wire::ops::LoadSetting> coreApiStorageLoadSetting(wire::ops::LoadSetting::Args a) override {
        const auto it = settings.find(a.key);
        // A missing key gives no value, which differs from a stored empty text.
        return answer(it == settings.end() ? std::optional<std::string>()
                                           : std::optional<std::string>(it->second));
    }
    ApiResult<wire::ops::SaveSetting> coreApiStorageSaveSetting(wire::ops::SaveSetting::Args a) override {
        ++calls["saveSetting"];
        // A failing save leaves the old value in place, though it was counted.
        if (saveError.empty()) settings[a.key] = a.value;
        return answer(wire::Unit{}, saveError);
    }
    ApiResult<wire::ops::GetChannelLayout> coreApiCrdtGetChannelLayout(
        wire::ops::GetChannelLayout::Args a) override {
        ++calls["getChannelLayout"];
        // The layout is copied now, before the delay, so a change to `layouts` during the wait
        // does not alter this answer.
        return answer(layouts[a.serverId], layoutError, layoutDelayMs);
    }
    ApiResult<wire::ops::UpdateChannelLayout> coreApiCrdtUpdateChannelLayout(
        wire::ops::UpdateChannelLayout::Args a) override {
        savedLayouts.emplace_back(a.serverId, a.layout);
        return answer(wire::Unit{});
    }
    ApiResult<wire::ops::GetServerChannels> coreApiCrdtGetServerChannels(
        wire::ops::GetServerChannels::Args a) override {
        ++calls["getServerChannels"];
        return answer(list(channels[a.serverId]));
    }
    ApiResult<wire::ops::GetServerMembers> coreApiCrdtGetServerMembers(
        wire::ops::GetServerMembers::Args a) override {
        ++calls["getServerMembers"];
        return answer(list(members[a.serverId]));
    }
    ApiResult<wire::ops::GetServerSetting> coreApiCrdtGetServerSetting(
        wire::ops::GetServerSetting::Args a) override {
        return answer(serverSettings[a.serverId + "/" + a.key]);
    }
    ApiResult<wire::ops::GetMyRole> coreApiCrdtGetMyRole(wire::ops::GetMyRole::Args) override {
        ++calls["getMyRole"];
        return answer(std::string("member"));
    }
    ApiResult<wire::ops::GetChannelGrants> coreApiCrdtGetChannelGrants(
        wire::ops::GetChannelGrants::Args) override {
        ++calls["getChannelGrants"];
        return answer(list(grants));
    }
    ApiResult<wire::ops::GetMutedMembers> coreApiCrdtGetMutedMembers(
        wire::ops::GetMutedMembers::Args) override {
        ++calls["getMutedMembers"];
        return answer(list(muted));
    }
    ApiResult<wire::ops::JoinServer> coreApiCrdtJoinServer(wire::ops::JoinServer::Args a) override {
        joins.push_back(a);
        return answer(wire::Unit{});
    }
};

// A channel open to everyone unless told otherwise. canPost stays true even when canView is false,
// so a test that needs both off must change it afterwards.
inline wire::ChannelFfi channelRecord(const std::string& id, const std::string& name,
                                      const std::string& type = "text", bool canView = true) {
    wire::ChannelFfi c{};
    c.channelId = id;
    c.name = name;
    c.channelType = type;
    c.visibility = "everyone";
    c.posting = "everyone";
    c.canView = canView;
    c.canPost = true;
    return c;
}

}  // namespace tarvex::testing
