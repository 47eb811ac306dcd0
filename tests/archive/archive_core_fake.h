/*
 * Answers core calls from public members that a test fills beforehand and inspects afterwards.
 * Most replies go through answer(), which yields a value or fails with a given error text. Two
 * calls let the test control what happens meanwhile: joining a pool runs a hook, and starting one
 * waits for a flag. Not every override is counted, so an absent entry in calls does not prove that
 * an operation was never requested.
 */
#pragma once
// A core that serves the archive holders' settings, stored conversations and channels from memory
// and counts what was asked.

#include <chrono>
#include <functional>
#include <qcoro/qcorotimer.h>
#include <map>
#include <string>
#include <vector>

#include "fake_core_api.h"

namespace tarvex::testing {

class ArchiveCoreFake : public FakeCoreApi {
  public:
    std::map<std::string, std::string> settings;
    // While this is not empty, each save is counted but fails, and settings keeps its old content.
    std::string saveError;
    std::vector<std::string> dmPeers;
    std::map<std::string, std::uint32_t> dmCounts;
    std::vector<wire::ServerFfi> servers;
    std::map<std::string, std::vector<wire::ChannelFfi>> channels;
    std::map<std::string, std::uint32_t> channelCounts;  // "<server>/<channel>"
    // Keyed by operation name without the API prefix, such as "saveSetting". Reading a name that
    // was never counted gives 0.
    std::map<std::string, int> calls;
    // The storage clean-ups: what each frees, or the error they all fail with.
    std::uint64_t freed = 0;
    // Shared by the four clean-up calls. When it is set, freed is not delivered.
    std::string clearError;
    std::pair<std::string, std::string> clearedContext;

    // Takes both arguments by value, so the coroutine's frame owns them however long the task
    // lives. The throw happens inside the coroutine, so the caller meets the error when it awaits
    // the task, not when it makes the call.
    template <typename T>
    static QCoro::Task<T> answer(T value, std::string error = {}) {
        if (!error.empty()) throw CoreError(error);
        co_return value;
    }

    ApiResult<wire::ops::LoadSetting> coreApiStorageLoadSetting(wire::ops::LoadSetting::Args a) override {
        const auto it = settings.find(a.key);
        // An unknown key is an empty optional, not an error, and differs from a key stored with an
        // empty value.
        return answer(it == settings.end() ? std::optional<std::string>()
                                           : std::optional<std::string>(it->second));
    }
    ApiResult<wire::ops::SaveSetting> coreApiStorageSaveSetting(wire::ops::SaveSetting::Args a) override {
        ++calls["saveSetting"];
        if (saveError.empty()) settings[a.key] = a.value;
        return answer(wire::Unit{}, saveError);
    }
    ApiResult<wire::ops::GetDmPeerIds> coreApiStorageGetDmPeerIds(wire::ops::GetDmPeerIds::Args) override {
        return answer(wire::List<wire::Text>(dmPeers));
    }
    ApiResult<wire::ops::CountDmMessages> coreApiStorageCountDmMessages(
        wire::ops::CountDmMessages::Args a) override {
        // A peer without an entry counts as 0, and the lookup adds that entry to the map. The
        // channel lookups below behave the same way.
        return answer(dmCounts[a.peerId]);
    }
    ApiResult<wire::ops::GetJoinedServers> coreApiCrdtGetJoinedServers(
        wire::ops::GetJoinedServers::Args) override {
        return answer(wire::List<wire::ServerFfi>(servers));
    }
    ApiResult<wire::ops::GetServerChannels> coreApiCrdtGetServerChannels(
        wire::ops::GetServerChannels::Args a) override {
        return answer(wire::List<wire::ChannelFfi>(channels[a.serverId]));
    }
    ApiResult<wire::ops::CountChannelMessagesFfi> coreApiStorageCountChannelMessagesFfi(
        wire::ops::CountChannelMessagesFfi::Args a) override {
        // Server "s1" and channel "c1" are looked up as "s1/c1", so a test has to fill the map
        // with keys joined like this.
        return answer(channelCounts[a.serverId + "/" + a.channelId]);
    }
    ApiResult<wire::ops::GetStorageBreakdown> coreApiStorageGetStorageBreakdown(
        wire::ops::GetStorageBreakdown::Args) override {
        ++calls["getStorageBreakdown"];
        wire::StorageBreakdown b;
        // Just this one figure is set here, which gives a test a known number to look for.
        b.vaultCacheBytes = 100;
        return answer(b);
    }
    ApiResult<wire::ops::ClearVaultCache> coreApiStorageClearVaultCache(
        wire::ops::ClearVaultCache::Args) override {
        return answer(freed, clearError);
    }
    ApiResult<wire::ops::ClearAllFileBytes> coreApiStorageClearAllFileBytes(
        wire::ops::ClearAllFileBytes::Args) override {
        return answer(freed, clearError);
    }
    ApiResult<wire::ops::ClearUnreferencedAssetBlobs> coreApiStorageClearUnreferencedAssetBlobs(
        wire::ops::ClearUnreferencedAssetBlobs::Args) override {
        return answer(freed, clearError);
    }
    ApiResult<wire::ops::ClearFileBytesForContext> coreApiStorageClearFileBytesForContext(
        wire::ops::ClearFileBytesForContext::Args a) override {
        // Recorded before the answer is made, so the requested context can be checked even when
        // the clean-up fails.
        clearedContext = {a.contextType, a.contextId};
        return answer(freed, clearError);
    }
    // Joining a recovery pool: `onJoin` stands for what the network reports afterwards.
    std::function<void()> onJoin;
    ApiResult<wire::ops::JoinRecoveryPool> coreApiCrdtJoinRecoveryPool(
        wire::ops::JoinRecoveryPool::Args) override {
        ++calls["joinRecoveryPool"];
        // Runs before the answer exists, so what the hook reports reaches the holders before the
        // join is seen to succeed. The check is needed because calling an empty std::function
        // throws.
        if (onJoin) onJoin();
        return answer(wire::Unit{});
    }
    // Starting a recovery pool answers once `startReleased` is set: the link, or `startError`.
    bool startReleased = false;
    std::string startError;
    ApiResult<wire::ops::InitiateRecoveryPool> coreApiCrdtInitiateRecoveryPool(
        wire::ops::InitiateRecoveryPool::Args) override {
        ++calls["initiateRecoveryPool"];
        // The fake is passed as a parameter instead of being captured. A capture would live in the
        // temporary lambda, which is gone once this statement ends, while a parameter is kept in
        // the coroutine's frame. The fake itself must outlive the task, since the loop reads its
        // flag every 10 ms.
        return [](ArchiveCoreFake* self) -> QCoro::Task<std::string> {
            while (!self->startReleased) co_await QCoro::sleepFor(std::chrono::milliseconds(10));
            // Read only after the release, so a test can still choose between link and error while
            // the start is pending.
            if (!self->startError.empty()) throw CoreError(self->startError);
            co_return "tarvex://recovery?server=srv&token=t";
        }(this);
    }
    ApiResult<wire::ops::StopRecoveryPool> coreApiCrdtStopRecoveryPool(
        wire::ops::StopRecoveryPool::Args) override {
        ++calls["stopRecoveryPool"];
        // Stopping fails each time after being counted, so a caller has to cope with a pool that
        // no longer exists.
        return answer(wire::Unit{}, "already gone");
    }
    ApiResult<wire::ops::LoadAllChannelMessages> coreApiStorageLoadAllChannelMessages(
        wire::ops::LoadAllChannelMessages::Args) override {
        ++calls["loadAllChannelMessages"];
        // The list is empty whatever channels holds; the count is what a test can check here.
        return answer(wire::List<wire::StoredChannelMessage>());
    }
};

}  // namespace tarvex::testing
