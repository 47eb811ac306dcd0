// The storage operations that read and write the settings store and the message store. The
// store's mutex serialises the SQLite work of the worker threads these handlers run on.

#include <chrono>

#include "../dispatcher.h"
#include "../services/services.h"
#include "store_registry.h"

namespace tarvex::corelib {

namespace ops = wire::ops;

namespace {

template <typename T>
wire::List<T> listOf(std::vector<T> items) {
    return wire::List<T>(std::move(items));
}

std::optional<wire::Bytes> bytesOf(std::optional<std::vector<std::uint8_t>> bytes) {
    if (!bytes) return std::nullopt;
    return wire::Bytes(std::move(*bytes));
}

std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::shared_ptr<MessageStore> store() { return StoreRegistry::instance().messages(); }

}  // namespace

void registerStoreOperations(Dispatcher& dispatcher) {
    // Settings.
    dispatcher.serve<ops::LoadSetting>([](const ops::LoadSetting::Args& a) {
        return StoreRegistry::instance().settings()->load(a.key);
    });
    dispatcher.serve<ops::SaveSetting>([](const ops::SaveSetting::Args& a) {
        StoreRegistry::instance().settings()->save(a.key, a.value);
        return wire::Unit{};
    });
    dispatcher.serve<ops::LoadSettingsWithPrefix>([](const ops::LoadSettingsWithPrefix::Args& a) {
        return listOf(StoreRegistry::instance().settings()->loadWithPrefix(a.prefix));
    });

    // Opening.
    dispatcher.serve<ops::OpenMessageStore>([](const ops::OpenMessageStore::Args&) {
        StoreRegistry::instance().openMessages();
        return wire::Unit{};
    });

    // Conversations.
    dispatcher.serve<ops::LoadMessages>(
        [](const ops::LoadMessages::Args& a) { return listOf(store()->loadMessages(a.peerId, a.limit)); });
    dispatcher.serve<ops::LoadChannelMessages>([](const ops::LoadChannelMessages::Args& a) {
        return listOf(store()->loadChannelMessages(a.serverId, a.channelId, a.limit));
    });
    dispatcher.serve<ops::LoadAllDmMessages>(
        [](const ops::LoadAllDmMessages::Args& a) { return listOf(store()->loadAllDmMessages(a.peerId)); });
    dispatcher.serve<ops::LoadAllChannelMessages>([](const ops::LoadAllChannelMessages::Args& a) {
        return listOf(store()->loadAllChannelMessages(a.serverId, a.channelId));
    });
    dispatcher.serve<ops::SearchDmMessages>([](const ops::SearchDmMessages::Args& a) {
        return listOf(store()->searchDmMessages(a.peerId, a.query, a.limit));
    });
    dispatcher.serve<ops::SearchChannelMessages>([](const ops::SearchChannelMessages::Args& a) {
        return listOf(store()->searchChannelMessages(a.serverId, a.channelId, a.query, a.limit));
    });
    dispatcher.serve<ops::GetDmPeerIds>([](const ops::GetDmPeerIds::Args&) { return listOf(store()->dmPeerIds()); });

    // Counts.
    dispatcher.serve<ops::CountDmMessages>(
        [](const ops::CountDmMessages::Args& a) { return store()->countDmMessages(a.peerId); });
    dispatcher.serve<ops::CountAllDmMessages>(
        [](const ops::CountAllDmMessages::Args&) { return store()->countAllDmMessages(); });
    dispatcher.serve<ops::CountChannelMessagesFfi>([](const ops::CountChannelMessagesFfi::Args& a) {
        return store()->countChannelMessages(a.serverId, a.channelId);
    });
    dispatcher.serve<ops::CountUnreadDm>([](const ops::CountUnreadDm::Args& a) {
        return store()->countUnreadDm(a.peerId, std::string_view(a.lastSeenMessageId));
    });
    dispatcher.serve<ops::CountAllUnreadDm>(
        [](const ops::CountAllUnreadDm::Args& a) { return store()->countUnreadDm(a.peerId, std::nullopt); });
    dispatcher.serve<ops::CountUnreadChannelWithMentions>([](const ops::CountUnreadChannelWithMentions::Args& a) {
        std::optional<std::string_view> seen;
        if (a.lastSeenMessageId) seen = *a.lastSeenMessageId;
        return store()->countUnreadChannelWithMentions(a.serverId, a.channelId, seen, a.mentionTokens.items());
    });

    // Reactions and edits.
    dispatcher.serve<ops::LoadReactions>(
        [](const ops::LoadReactions::Args& a) { return listOf(store()->loadReactions(a.messageIds.items())); });
    dispatcher.serve<ops::LoadMessageEdits>([](const ops::LoadMessageEdits::Args& a) {
        return listOf(store()->loadMessageEdits(a.messageIds.items()));
    });

    // Profiles.
    dispatcher.serve<ops::GetProfileLight>(
        [](const ops::GetProfileLight::Args& a) { return store()->profileLight(a.peerId); });
    dispatcher.serve<ops::GetAllProfilesLight>(
        [](const ops::GetAllProfilesLight::Args&) { return listOf(store()->allProfilesLight()); });
    dispatcher.serve<ops::GetAvatar>([](const ops::GetAvatar::Args& a) { return bytesOf(store()->avatar(a.peerId)); });
    dispatcher.serve<ops::GetBanner>([](const ops::GetBanner::Args& a) { return bytesOf(store()->banner(a.peerId)); });

    // Friends and blocked peers.
    dispatcher.serve<ops::LoadFriends>(
        [](const ops::LoadFriends::Args& a) { return listOf(store()->loadFriends(a.filter)); });
    dispatcher.serve<ops::LoadBlockedPeers>(
        [](const ops::LoadBlockedPeers::Args&) { return listOf(store()->blockedPeers()); });
    dispatcher.serve<ops::BlockPeer>([](const ops::BlockPeer::Args& a) {
        store()->blockPeer(a.peerId, nowMs());
        return wire::Unit{};
    });
    dispatcher.serve<ops::UnblockPeer>([](const ops::UnblockPeer::Args& a) {
        store()->unblockPeer(a.peerId);
        return wire::Unit{};
    });
}

}  // namespace tarvex::corelib
