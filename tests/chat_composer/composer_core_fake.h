/*
 * Answers the core calls that the composer and the holders behind it make, from plain public
 * fields. A test fills the fields before the call that reads them and afterwards checks the
 * recorded arguments. Each answer is a coroutine that receives its data as a parameter, so
 * changing a field later does not alter an answer already given. Calls about a server ignore which
 * one is asked for. The helpers at the end build channel rows and test names for the tables.
 */
#pragma once
// A core for the composer's tests: records direct and channel sends and typing signals, fails a
// send with `sendError` when set, and serves one server's channel list, the user's role, the
// muted members and stored settings.

#include <cctype>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fake_core_api.h"

namespace tarvex::testing {

class ComposerCoreFake : public FakeCoreApi {
  public:
    std::vector<wire::ops::SendMessage::Args> sent;
    std::vector<wire::ops::SendChannelMessage::Args> sentToChannel;
    std::vector<wire::ops::SendTypingIndicator::Args> typing;
    std::vector<wire::ChannelFfi> channels;
    std::map<std::string, std::string> settings;
    // Stays in force until cleared and applies to direct and channel sends alike; typing signals
    // succeed regardless.
    std::string sendError;
    // The default is a role that slow mode applies to.
    std::string role = "member";
    std::vector<wire::MutedMemberFfi> muted;
    // Runs as a channel send is taken, before it returns (a core's event that comes first).
    std::function<void(const wire::ops::SendChannelMessage::Args&)> onChannelSend;

    // The error is thrown inside the coroutine, so it reaches the caller when the task is awaited
    // and not at the call itself.
    static QCoro::Task<wire::Unit> answer(std::string error) {
        if (!error.empty()) throw CoreError(error);
        co_return wire::Unit{};
    }

    ApiResult<wire::ops::SendMessage> coreApiNetworkSendMessage(wire::ops::SendMessage::Args a) override {
        // Recorded before the answer is made, so failed attempts are counted too.
        sent.push_back(a);
        return answer(sendError);
    }
    ApiResult<wire::ops::SendChannelMessage> coreApiNetworkSendChannelMessage(
        wire::ops::SendChannelMessage::Args a) override {
        sentToChannel.push_back(a);
        if (onChannelSend) onChannelSend(a);
        return answer(sendError);
    }
    ApiResult<wire::ops::SendTypingIndicator> coreApiNetworkSendTypingIndicator(
        wire::ops::SendTypingIndicator::Args a) override {
        typing.push_back(a);
        return answer({});
    }
    ApiResult<wire::ops::LoadSetting> coreApiStorageLoadSetting(wire::ops::LoadSetting::Args a) override {
        const auto it = settings.find(a.key);
        // The lambda captures nothing on purpose: its closure is gone after this statement, while
        // a parameter is copied into the coroutine and lives as long as it does.
        return [](std::optional<std::string> text) -> QCoro::Task<std::optional<std::string>> {
            co_return text;
        }(it == settings.end() ? std::nullopt : std::optional<std::string>(it->second));
    }
    // Reports success without storing anything, so a later load still returns what the test put
    // into settings.
    ApiResult<wire::ops::SaveSetting> coreApiStorageSaveSetting(wire::ops::SaveSetting::Args) override {
        return answer({});
    }
    ApiResult<wire::ops::GetMyRole> coreApiCrdtGetMyRole(wire::ops::GetMyRole::Args) override {
        return [](std::string r) -> QCoro::Task<std::string> { co_return r; }(role);
    }
    ApiResult<wire::ops::GetMutedMembers> coreApiCrdtGetMutedMembers(
        wire::ops::GetMutedMembers::Args) override {
        return [](std::vector<wire::MutedMemberFfi> rows) -> QCoro::Task<wire::List<wire::MutedMemberFfi>> {
            co_return wire::List<wire::MutedMemberFfi>(std::move(rows));
        }(muted);
    }
    ApiResult<wire::ops::GetChannelGrants> coreApiCrdtGetChannelGrants(
        wire::ops::GetChannelGrants::Args) override {
        return []() -> QCoro::Task<wire::List<wire::ChannelGrantFfi>> { co_return {}; }();
    }
    ApiResult<wire::ops::GetServerChannels> coreApiCrdtGetServerChannels(
        wire::ops::GetServerChannels::Args) override {
        return [](std::vector<wire::ChannelFfi> rows) -> QCoro::Task<wire::List<wire::ChannelFfi>> {
            co_return wire::List<wire::ChannelFfi>(std::move(rows));
        }(channels);
    }
};

inline wire::ChannelFfi channelRecord(const std::string& id, const std::string& name, bool mediaOnly,
                                      bool canPost) {
    // Fields not set below keep their default values. Slow mode tests set slowModeSecs on the
    // returned row.
    wire::ChannelFfi c{};
    c.channelId = id;
    c.name = name;
    c.channelType = "text";
    c.visibility = "everyone";
    c.posting = "everyone";
    c.mediaOnly = mediaOnly;
    c.canView = true;
    c.canPost = canPost;
    return c;
}

// A table case's name as a GoogleTest name: anything but letters and digits becomes "_".
inline std::string caseName(std::string name) {
    // "two stickers" becomes "two_stickers". Names that differ only in replaced characters would
    // collide, and GoogleTest needs them unique. The cast is there because isalnum is undefined
    // for negative char values.
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
}

}  // namespace tarvex::testing
