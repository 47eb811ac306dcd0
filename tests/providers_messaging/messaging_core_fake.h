#pragma once
// A core that serves the messaging operations from memory: a direct-message store, a settings
// map, channel lists, and a record of what was sent.

#include <map>
#include <string>
#include <vector>

#include "fake_core_api.h"

namespace tarvex::testing {

class MessagingCoreFake : public FakeCoreApi {
public:
    std::vector<wire::ops::SendMessage::Args> sent;
    std::string sendError;  // non-empty: sendMessage fails with it
    std::string claimError;  // non-empty: claimNickname fails with it
    std::vector<std::string> claimed;
    std::map<std::string, std::vector<wire::StoredMessage>> stored;
    std::map<std::string, std::string> settings;
    std::map<std::string, std::vector<wire::ChannelFfi>> channels;

    ApiResult<wire::ops::SendMessage> coreApiNetworkSendMessage(wire::ops::SendMessage::Args a) override {
        sent.push_back(a);
        return [](std::string error) -> QCoro::Task<wire::Unit> {
            if (!error.empty()) throw CoreError(error);
            co_return wire::Unit{};
        }(sendError);
    }
    ApiResult<wire::ops::LoadMessages> coreApiStorageLoadMessages(wire::ops::LoadMessages::Args a) override {
        std::vector<wire::StoredMessage> all = stored[a.peerId];
        if (all.size() > a.limit) all.erase(all.begin(), all.end() - a.limit);
        return [](std::vector<wire::StoredMessage> rows) -> QCoro::Task<wire::List<wire::StoredMessage>> {
            co_return wire::List<wire::StoredMessage>(std::move(rows));
        }(std::move(all));
    }
    ApiResult<wire::ops::LoadReactions> coreApiStorageLoadReactions(wire::ops::LoadReactions::Args) override {
        return []() -> QCoro::Task<wire::List<wire::StoredReaction>> { co_return {}; }();
    }
    ApiResult<wire::ops::SaveSetting> coreApiStorageSaveSetting(wire::ops::SaveSetting::Args a) override {
        settings[a.key] = a.value;
        return []() -> QCoro::Task<wire::Unit> { co_return wire::Unit{}; }();
    }
    ApiResult<wire::ops::ClaimNickname> coreApiNetworkClaimNickname(wire::ops::ClaimNickname::Args a) override {
        claimed.push_back(a.nickname);
        return [](std::string error) -> QCoro::Task<wire::Unit> {
            if (!error.empty()) throw CoreError(error);
            co_return wire::Unit{};
        }(claimError);
    }
    ApiResult<wire::ops::BlockPeer> coreApiStorageBlockPeer(wire::ops::BlockPeer::Args) override {
        return []() -> QCoro::Task<wire::Unit> { co_return wire::Unit{}; }();
    }
    ApiResult<wire::ops::GetServerChannels> coreApiCrdtGetServerChannels(wire::ops::GetServerChannels::Args a) override {
        return [](std::vector<wire::ChannelFfi> rows) -> QCoro::Task<wire::List<wire::ChannelFfi>> {
            co_return wire::List<wire::ChannelFfi>(std::move(rows));
        }(channels[a.serverId]);
    }
};

inline wire::StoredMessage storedMessage(const std::string& peer, const std::string& id, std::int64_t ms, bool own) {
    wire::StoredMessage m{};
    m.peerId = peer;
    m.text = "text " + id;
    m.isOwn = own;
    m.timestamp = ms;
    m.messageId = id;
    return m;
}

}  // namespace tarvex::testing
