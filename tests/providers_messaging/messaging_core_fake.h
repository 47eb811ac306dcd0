/*
 * Stands in for the core in the messaging tests, answering calls from public containers that a
 * test fills beforehand and reads afterwards. Calls that change something record their arguments
 * first and then finish, or throw a CoreError if the matching error string is set. Loading calls
 * copy rows out of the containers, and both paging calls share besidePage. Each conversation must
 * be filled oldest first, since paging, the latest-rows load and the search go by position and do
 * not sort. Answers come back as coroutine tasks, so callers await them as they would a real call.
 */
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
    // One entry per call in call order, including calls that then fail with sendError.
    std::vector<wire::ops::SendMessage::Args> sent;
    std::string sendError;   // non-empty: sendMessage fails with it
    std::string claimError;  // non-empty: claimNickname fails with it
    std::vector<std::string> claimed;
    std::map<std::string, std::vector<wire::StoredMessage>> stored;
    std::map<std::string, std::string> settings;
    std::map<std::string, std::vector<wire::ChannelFfi>> channels;
    std::vector<std::string> searches;

    // The stored rows beside a message (or a time), oldest first, as the store pages them.
    QCoro::Task<wire::List<wire::StoredMessage>> besidePage(std::string peer, std::optional<std::string> id,
                                                            std::int64_t ts, std::uint32_t limit,
                                                            bool newer) {
        // Indexing creates an empty conversation for an unknown peer, so the page is empty and not
        // an error.
        const auto& all = stored[peer];
        // The end position stands for "not found". An unknown id then gives no newer rows, and the
        // last rows of the conversation as older ones.
        std::size_t at = all.size();
        for (std::size_t i = 0; i < all.size(); ++i) {
            // With an id the row must match exactly and the time is ignored. Without one, the
            // first row at or after the time is taken.
            if (id ? all[i].messageId == id : all[i].timestamp >= ts) {
                at = i;
                break;
            }
        }
        std::size_t begin = 0, end = 0;
        if (newer) {
            // The anchor row is skipped when it was found by id, but a row found by time belongs
            // to the newer page. With rows r0 to r4, id r2 and limit 2, the newer page is r3, r4
            // and the older page r0, r1.
            begin = std::min(all.size(), id && at < all.size() ? at + 1 : at);
            end = std::min(all.size(), begin + limit);
        } else {
            end = at;
            // The comparison keeps the unsigned subtraction from wrapping when fewer than limit
            // rows come before the anchor.
            begin = end > limit ? end - limit : 0;
        }
        std::vector<wire::StoredMessage> rows(all.begin() + std::ptrdiff_t(begin),
                                              all.begin() + std::ptrdiff_t(end));
        co_return wire::List<wire::StoredMessage>(std::move(rows));
    }

    ApiResult<wire::ops::SendMessage> coreApiNetworkSendMessage(wire::ops::SendMessage::Args a) override {
        sent.push_back(a);
        // The error is passed as a parameter, not captured. Parameters are copied into the
        // coroutine's frame, while captures would go with the temporary lambda.
        return [](std::string error) -> QCoro::Task<wire::Unit> {
            if (!error.empty()) throw CoreError(error);
            co_return wire::Unit{};
        }(sendError);
    }
    ApiResult<wire::ops::LoadMessages> coreApiStorageLoadMessages(wire::ops::LoadMessages::Args a) override {
        std::vector<wire::StoredMessage> all = stored[a.peerId];
        // Drops rows from the front, so the newest ones stay, still oldest first: limit 2 of r0 to
        // r4 leaves r3, r4.
        if (all.size() > a.limit) all.erase(all.begin(), all.end() - a.limit);
        return [](std::vector<wire::StoredMessage> rows) -> QCoro::Task<wire::List<wire::StoredMessage>> {
            co_return wire::List<wire::StoredMessage>(std::move(rows));
        }(std::move(all));
    }
    ApiResult<wire::ops::LoadMessagesBefore> coreApiStorageLoadMessagesBefore(
        wire::ops::LoadMessagesBefore::Args a) override {
        return besidePage(a.peerId, a.messageId, a.timestamp, a.limit, false);
    }
    ApiResult<wire::ops::LoadMessagesAfter> coreApiStorageLoadMessagesAfter(
        wire::ops::LoadMessagesAfter::Args a) override {
        return besidePage(a.peerId, a.messageId, a.timestamp, a.limit, true);
    }
    ApiResult<wire::ops::SearchDmMessages> coreApiStorageSearchDmMessages(
        wire::ops::SearchDmMessages::Args a) override {
        // Recorded even when nothing matches, so a test can see which queries reached the core.
        searches.push_back(a.query);
        std::vector<wire::StoredMessage> hits;
        const auto& all = stored[a.peerId];
        // Walks from the newest row back, so hits come newest first and the limit cuts off the
        // oldest. The match is a case-sensitive substring.
        for (auto it = all.rbegin(); it != all.rend() && hits.size() < a.limit; ++it) {
            if (it->text.view().find(a.query) != std::string::npos) hits.push_back(*it);
        }
        return [](std::vector<wire::StoredMessage> rows) -> QCoro::Task<wire::List<wire::StoredMessage>> {
            co_return wire::List<wire::StoredMessage>(std::move(rows));
        }(std::move(hits));
    }
    ApiResult<wire::ops::LoadReactions> coreApiStorageLoadReactions(wire::ops::LoadReactions::Args) override {
        return []() -> QCoro::Task<wire::List<wire::StoredReaction>> { co_return {}; }();
    }
    ApiResult<wire::ops::SaveSetting> coreApiStorageSaveSetting(wire::ops::SaveSetting::Args a) override {
        // A later save under the same key replaces the earlier value.
        settings[a.key] = a.value;
        return []() -> QCoro::Task<wire::Unit> { co_return wire::Unit{}; }();
    }
    ApiResult<wire::ops::ClaimNickname> coreApiNetworkClaimNickname(
        wire::ops::ClaimNickname::Args a) override {
        // Recorded before the error is thrown, so refused claims show up here too.
        claimed.push_back(a.nickname);
        return [](std::string error) -> QCoro::Task<wire::Unit> {
            if (!error.empty()) throw CoreError(error);
            co_return wire::Unit{};
        }(claimError);
    }
    ApiResult<wire::ops::BlockPeer> coreApiStorageBlockPeer(wire::ops::BlockPeer::Args) override {
        return []() -> QCoro::Task<wire::Unit> { co_return wire::Unit{}; }();
    }
    ApiResult<wire::ops::GetServerChannels> coreApiCrdtGetServerChannels(
        wire::ops::GetServerChannels::Args a) override {
        // A server without an entry in channels gives an empty list.
        return [](std::vector<wire::ChannelFfi> rows) -> QCoro::Task<wire::List<wire::ChannelFfi>> {
            co_return wire::List<wire::ChannelFfi>(std::move(rows));
        }(channels[a.serverId]);
    }
};

// Builds a row whose text contains its id, so a search for the id finds it. Fields not set here
// keep their value-initialized state.
inline wire::StoredMessage storedMessage(const std::string& peer, const std::string& id, std::int64_t ms,
                                         bool own) {
    wire::StoredMessage m{};
    m.peerId = peer;
    m.text = "text " + id;
    m.isOwn = own;
    m.timestamp = ms;
    m.messageId = id;
    return m;
}

}  // namespace tarvex::testing
