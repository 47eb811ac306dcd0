// The storage operations that read and write the settings store and the message store. The
// store's mutex serialises the SQLite work of the worker threads these handlers run on.

#include <chrono>

#include "../dispatcher.h"
#include "../services/services.h"
#include <map>

#include "../core_failure.h"
#include "../core_paths.h"
#include "backup/data_folder_backup.h"
#include "data_folder_files.h"
#include "identity/bip39.h"
#include "identity/identity_service.h"
#include "media_library/image_usage.h"
#include "node/node_service.h"
#include "store_registry.h"
#include "transport/turn_server.h"
#include "vault/vault_network.h"
#include "vault/vault_store.h"
#include "core_clock.h"

namespace tarvex::corelib {

namespace ops = wire::ops;

namespace {

// Takes the vector by value and moves it on, so a result fresh from the store reaches the wire
// list without its items being copied here.
template <typename T>
wire::List<T> listOf(std::vector<T> items) {
    return wire::List<T>(std::move(items));
}

// Keeps absent and empty apart: no value stays no value, while an empty vector becomes empty wire
// bytes.
std::optional<wire::Bytes> bytesOf(std::optional<std::vector<std::uint8_t>> bytes) {
    if (!bytes) return std::nullopt;
    return wire::Bytes(std::move(*bytes));
}

// Asks the registry anew at each use instead of caching the pointer, so handlers follow the
// registry when stores are closed or opened. The returned shared_ptr keeps the store object alive
// until the calling expression ends.
std::shared_ptr<MessageStore> store() {
    return StoreRegistry::instance().messages();
}

DataFolderFiles folderFiles() {
    return DataFolderFiles(CorePaths::instance().dataDir());
}

// Downloaded bytes the store may delete: only files inside the data folder's "downloads"
// folder. A recorded path elsewhere (a file the user sent from their own disk) is never deleted.
bool isDownload(const std::string& path) {
    std::error_code ec;
    const auto root = std::filesystem::weakly_canonical(CorePaths::instance().dataDir() / "downloads", ec);
    // Resolves links and ".." in the part of the path that exists, so the comparison below is
    // between real locations and not spellings.
    const auto file = std::filesystem::weakly_canonical(path, ec);
    if (ec) return false;
    const auto rel = file.lexically_relative(root);
    // With the root "/d/downloads", the file "/d/downloads/a/b.bin" gives "a/b.bin" and passes,
    // while "/d/other.txt" gives "../other.txt" and is refused. The folder itself gives "." and
    // falls at the regular file test, as does a path where nothing exists.
    return !rel.empty() && *rel.begin() != ".." && std::filesystem::is_regular_file(file, ec);
}

// A file that cannot be measured counts as 0 bytes, so one vanished file does not make a whole
// count fail.
std::uint64_t sizeOf(const std::string& path) {
    std::error_code ec;
    const auto n = std::filesystem::file_size(path, ec);
    return ec ? 0 : n;
}

// Deletes the downloaded bytes of the given files, forgets them in the store; the bytes freed.
std::uint64_t deleteDownloads(const std::vector<MessageStore::StoredFilePath>& files) {
    std::uint64_t freed = 0;
    std::vector<std::string> cleared;
    for (const auto& f : files) {
        if (!isDownload(f.diskPath)) continue;
        // Measured before the removal, as there is nothing left to measure afterwards.
        const auto n = sizeOf(f.diskPath);
        std::error_code ec;
        // A file that was not removed, by an error or because it was already gone, adds nothing to
        // the freed bytes and keeps its record in the store.
        if (!std::filesystem::remove(f.diskPath, ec) || ec) continue;
        freed += n;
        cleared.push_back(f.fileId);
    }
    // The records are cleared in one call after the loop, and only for files whose bytes were
    // really removed.
    store()->clearFileBytes(cleared);
    return freed;
}

// The line break keeps the two parts from running together: type "a" with id "bc" and type "ab"
// with id "c" would otherwise both give "abc".
std::string contextKey(const MessageStore::StoredFilePath& f) {
    return f.contextType + "\n" + f.contextId;
}

// Sums the downloads by context from the sizes on disk, then adds what the vault cache, the held
// vault bytes and the stored images take. Files outside the downloads folder are left out of both
// the totals and the contexts.
wire::StorageBreakdown breakdown() {
    std::map<std::string, wire::StorageContextUsage> contexts;
    std::uint64_t downloads = 0;
    std::uint32_t count = 0;
    for (const auto& f : store()->completeFiles()) {
        if (!isDownload(f.diskPath)) continue;
        const auto n = sizeOf(f.diskPath);
        downloads += n;
        ++count;
        // The first file of a context creates its entry with zeros and later ones find the same
        // entry: files of 100 and 50 bytes in one context end as 150 bytes and a count of 2.
        auto& usage =
            contexts.try_emplace(contextKey(f), wire::StorageContextUsage{f.contextType, f.contextId, 0, 0})
                .first->second;
        usage.bytes += n;
        ++usage.fileCount;
    }
    std::vector<wire::StorageContextUsage> list;
    for (auto& [key, usage] : contexts) list.push_back(std::move(usage));
    // Largest context first; contexts of equal size come in no fixed order.
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.bytes > b.bytes; });
    const auto vaultCache = VaultStore::instance().cacheBytes();
    const auto held = VaultNetwork::instance().heldBytesEverywhere();
    const auto assets = image_usage::storedBytes();
    // The values are matched to the fields by position. The first is the sum of the next four:
    // parts of 10, 20, 5 and 1 bytes give 36.
    return {downloads + vaultCache + held + assets,
            downloads,
            vaultCache,
            held,
            assets,
            count,
            listOf(std::move(list))};
}

std::uint64_t mebibytes(std::uint64_t mib) {
    // A shift by 20 multiplies by 1048576, so 500 gives 524288000. From 2^44 upwards the product
    // would no longer fit in 64 bits, so the result stays at the maximum, which works as no cap,
    // instead of wrapping round to a small one that would delete nearly everything.
    return mib > (UINT64_MAX >> 20) ? UINT64_MAX : mib << 20;
}

// Oldest downloads first, until what stays is within the cap.
std::uint64_t enforceDownloadsCap(std::uint64_t capMiB) {
    const std::uint64_t cap = mebibytes(capMiB);
    auto files = store()->completeFiles();  // oldest completion first
    std::uint64_t total = 0;
    // The first pass has to finish before a victim is chosen, because how much must go depends on
    // the total of all downloads.
    for (const auto& f : files)
        if (isDownload(f.diskPath)) total += sizeOf(f.diskPath);
    std::vector<MessageStore::StoredFilePath> victims;
    for (const auto& f : files) {
        // A total equal to the cap is within it. With a cap of 100 MiB and downloads of 60, 50 and
        // 30 MiB, oldest first, the total of 140 drops to 80 after the first file and the other
        // two stay.
        if (total <= cap) break;
        if (!isDownload(f.diskPath)) continue;
        // The size is read a second time and the file may have grown since the first pass; the
        // minimum keeps the unsigned total from wrapping below zero.
        total -= std::min(total, sizeOf(f.diskPath));
        victims.push_back(f);
    }
    return deleteDownloads(victims);
}

}  // namespace

// Binds each operation type to its handler. The handlers capture nothing and look up the stores
// and services when they are called, so registering needs no open store. A refused request is
// thrown as CoreFailure, and operations with nothing to report answer with wire::Unit.
void registerStoreOperations(Dispatcher& dispatcher) {
    // Settings.
    // The TURN password is the core's own: it reads as absent, and the TURN keys are written only
    // through the operation that checks them.
    dispatcher.serve<ops::LoadSetting>([](const ops::LoadSetting::Args& a) -> std::optional<std::string> {
        // Answers just as for a key that was never written, so the caller cannot tell a withheld
        // key from an unset one.
        if (!settingReadable(a.key)) return std::nullopt;
        return StoreRegistry::instance().settings()->load(a.key);
    });
    dispatcher.serve<ops::SaveSetting>([](const ops::SaveSetting::Args& a) {
        if (!settingWritable(a.key)) throw CoreFailure("set through its own operation: " + a.key);
        // This setting is handed to its own save function in place of the plain save below; the
        // return keeps it from also being written here as ordinary text.
        if (isMediaForwarderSetting(a.key)) {
            saveMediaForwarderSetting(a.value);
            return wire::Unit{};
        }
        StoreRegistry::instance().settings()->save(a.key, a.value);
        return wire::Unit{};
    });
    dispatcher.serve<ops::LoadSettingsWithPrefix>([](const ops::LoadSettingsWithPrefix::Args& a) {
        auto entries = StoreRegistry::instance().settings()->loadWithPrefix(a.prefix);
        // Applies the same test as the single load. Without it, a short or empty prefix would list
        // the values that LoadSetting withholds.
        std::erase_if(entries, [](const wire::SettingEntry& e) { return !settingReadable(e.key); });
        return listOf(std::move(entries));
    });

    // Opening.
    dispatcher.serve<ops::OpenMessageStore>([](const ops::OpenMessageStore::Args&) {
        StoreRegistry::instance().openMessages();
        return wire::Unit{};
    });

    // Identity files, pending wipe and pending link.
    dispatcher.serve<ops::HasIdentity>(
        [](const ops::HasIdentity::Args&) { return IdentityService::instance().hasIdentity(); });
    dispatcher.serve<ops::GetMnemonic>(
        [](const ops::GetMnemonic::Args&) { return IdentityService::instance().unlockedPhrase(); });
    dispatcher.serve<ops::SaveMnemonic>([](const ops::SaveMnemonic::Args& a) {
        // The phrase is the identity's own secret, which "identity.key" already keeps (sealed
        // under the password when one is set): a phrase is accepted when it is that identity's,
        // and no second copy is written.
        const auto own = IdentityService::instance().unlockedPhrase();
        // Without the unlocked phrase there is nothing to compare with, so the request is refused
        // instead of being accepted unchecked.
        if (!own) throw CoreFailure("the identity is not unlocked yet");
        const auto given = bip39PhraseToEntropy(a.phrase);
        // The phrases are compared by the entropy they decode to, not by their text.
        if (!(given == bip39PhraseToEntropy(*own)))
            throw CoreFailure("this recovery phrase does not belong to the unlocked identity");
        return wire::Unit{};
    });
    dispatcher.serve<ops::HasPendingWipe>(
        [](const ops::HasPendingWipe::Args&) { return folderFiles().hasPendingWipe(); });
    dispatcher.serve<ops::StashPendingWipe>([](const ops::StashPendingWipe::Args&) {
        folderFiles().stashPendingWipe();
        return wire::Unit{};
    });
    dispatcher.serve<ops::PerformPendingWipe>([](const ops::PerformPendingWipe::Args&) {
        const auto files = folderFiles();
        // With no wipe pending, the call ends before anything is closed, so the stores stay open
        // and the identity stays unlocked.
        if (!files.hasPendingWipe()) return wire::Unit{};
        // The stores are closed and the identity is forgotten before the files go; otherwise open
        // connections and the keys in memory would outlive the data they belong to.
        StoreRegistry::instance().closeAll();
        IdentityService::instance().forget();
        files.performPendingWipe();
        return wire::Unit{};
    });
    dispatcher.serve<ops::HasPendingLink>(
        [](const ops::HasPendingLink::Args&) { return folderFiles().hasPendingLink(); });
    dispatcher.serve<ops::ImportPendingLink>([](const ops::ImportPendingLink::Args&) {
        // As with the wipe, closing comes before the folder's files are touched. There is no test
        // for a pending link here; HasPendingLink is the operation that answers that.
        StoreRegistry::instance().closeAll();
        IdentityService::instance().forget();
        folderFiles().importPendingLink();
        return wire::Unit{};
    });

    // Backups.
    dispatcher.serve<ops::ExportBackup>([](const ops::ExportBackup::Args& a) {
        const auto folder = CorePaths::instance().dataDir();
        std::optional<SecretBytes> key;
        std::error_code ec;
        // The message store's key is derived only when its file exists. In a folder without one
        // the key stays empty and the export gets a null pointer, so such a backup does not need
        // the identity for this.
        if (std::filesystem::exists(folder / MessageStore::kFileName, ec))
            key = IdentityService::instance().derivedKey(StoreRegistry::kMessageStoreKeyContext);
        return exportDataFolderBackup(folder, a.outputPath, {a.includeVaultShards, a.includeDownloadedFiles},
                                      a.passphrase, key ? &*key : nullptr);
    });
    dispatcher.serve<ops::ImportBackup>([](const ops::ImportBackup::Args& a) {
        // The closing is passed in as a callback, so the import itself decides at what point the
        // stores are closed and the identity is forgotten, instead of that happening before the
        // call.
        importDataFolderBackup(CorePaths::instance().dataDir(), a.backupPath, a.passphrase, [] {
            StoreRegistry::instance().closeAll();
            IdentityService::instance().forget();
        });
        return wire::Unit{};
    });

    // File records.
    dispatcher.serve<ops::GetFileMetadata>(
        [](const ops::GetFileMetadata::Args& a) { return store()->fileMetadata(a.fileId); });
    dispatcher.serve<ops::GetContentIdForFile>(
        [](const ops::GetContentIdForFile::Args& a) { return store()->contentIdForFile(a.fileId); });
    dispatcher.serve<ops::MarkFileComplete>([](const ops::MarkFileComplete::Args& a) {
        // The time given here matters later: completed files are listed by oldest completion
        // first, and that order decides which downloads the cap deletes first.
        if (!store()->markFileComplete(a.fileId, a.diskPath, nowMs()))
            throw CoreFailure("no such file: " + a.fileId);
        return wire::Unit{};
    });
    dispatcher.serve<ops::GetMissingFileIdsForDm>([](const ops::GetMissingFileIdsForDm::Args& a) {
        return listOf(store()->missingFileIdsForDm(a.peerId));
    });
    dispatcher.serve<ops::ResetStaleFiles>(
        [](const ops::ResetStaleFiles::Args&) { return store()->resetStaleFiles(); });

    // Storage accounting.
    dispatcher.serve<ops::GetStorageBreakdown>(
        [](const ops::GetStorageBreakdown::Args&) { return breakdown(); });
    // The caps are the three numbers; the list names nothing this core keeps, so it must be empty.
    dispatcher.serve<ops::EnforceStorageCaps>([](const ops::EnforceStorageCaps::Args& a) {
        // Checked before any cap is enforced, so a refused request has deleted nothing.
        if (!a.extraList.empty()) throw CoreFailure("the storage caps take no list: it must be empty");
        // Each cap is enforced by itself, so room left under one is not lent to another, and the
        // answer is the sum of the three results. C++ does not fix the order in which the three
        // calls run, so none may rely on another having gone first.
        return std::uint64_t{enforceDownloadsCap(a.downloadedFilesCapMib) +
                             VaultStore::instance().enforceCacheCap(mebibytes(a.vaultCacheCapMib)) +
                             image_usage::enforceCap(mebibytes(a.assetCacheCapMib))};
    });
    // Although all completed files are passed in, deleteDownloads skips those outside the
    // downloads folder, so files sent from the user's own disk remain.
    dispatcher.serve<ops::ClearAllFileBytes>(
        [](const ops::ClearAllFileBytes::Args&) { return deleteDownloads(store()->completeFiles()); });
    dispatcher.serve<ops::ClearFileBytesForContext>([](const ops::ClearFileBytesForContext::Args& a) {
        auto files = store()->completeFiles();
        // A file stays in the list only when both type and id match, since the same id could occur
        // under another type.
        std::erase_if(files, [&](const auto& f) {
            return f.contextType != a.contextType || f.contextId != a.contextId;
        });
        return deleteDownloads(files);
    });
    dispatcher.serve<ops::ClearVaultCache>(
        [](const ops::ClearVaultCache::Args&) { return VaultStore::instance().clearCache(); });
    dispatcher.serve<ops::ClearUnreferencedAssetBlobs>(
        [](const ops::ClearUnreferencedAssetBlobs::Args&) { return image_usage::clearUnused(); });

    // Conversations.
    dispatcher.serve<ops::LoadMessages>(
        [](const ops::LoadMessages::Args& a) { return listOf(store()->loadMessages(a.peerId, a.limit)); });
    dispatcher.serve<ops::LoadChannelMessages>([](const ops::LoadChannelMessages::Args& a) {
        return listOf(store()->loadChannelMessages(a.serverId, a.channelId, a.limit));
    });
    dispatcher.serve<ops::LoadMessagesBefore>([](const ops::LoadMessagesBefore::Args& a) {
        // Before and after share one store method; the last argument picks the direction, false
        // for before and true for after. Swapping it would page the wrong way without an error.
        return listOf(store()->loadMessagesBeside(a.peerId, a.messageId, a.timestamp, a.limit, false));
    });
    dispatcher.serve<ops::LoadMessagesAfter>([](const ops::LoadMessagesAfter::Args& a) {
        return listOf(store()->loadMessagesBeside(a.peerId, a.messageId, a.timestamp, a.limit, true));
    });
    dispatcher.serve<ops::LoadChannelMessagesBefore>([](const ops::LoadChannelMessagesBefore::Args& a) {
        // The flag works as in the direct message pair above, with server and channel in place of
        // the peer.
        return listOf(store()->loadChannelMessagesBeside(a.serverId, a.channelId, a.messageId, a.timestamp,
                                                         a.limit, false));
    });
    dispatcher.serve<ops::LoadChannelMessagesAfter>([](const ops::LoadChannelMessagesAfter::Args& a) {
        return listOf(store()->loadChannelMessagesBeside(a.serverId, a.channelId, a.messageId, a.timestamp,
                                                         a.limit, true));
    });
    // Takes no limit, unlike LoadMessages, so the answer grows with the whole conversation.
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
    dispatcher.serve<ops::GetDmPeerIds>(
        [](const ops::GetDmPeerIds::Args&) { return listOf(store()->dmPeerIds()); });

    // Counts.
    dispatcher.serve<ops::CountDmMessages>(
        [](const ops::CountDmMessages::Args& a) { return store()->countDmMessages(a.peerId); });
    dispatcher.serve<ops::CountAllDmMessages>(
        [](const ops::CountAllDmMessages::Args&) { return store()->countAllDmMessages(); });
    dispatcher.serve<ops::CountChannelMessagesFfi>([](const ops::CountChannelMessagesFfi::Args& a) {
        return store()->countChannelMessages(a.serverId, a.channelId);
    });
    dispatcher.serve<ops::CountUnreadDm>([](const ops::CountUnreadDm::Args& a) {
        // The id is always passed as present, even when its text is empty; counting with no last
        // seen message is the separate operation below, which passes nullopt.
        return store()->countUnreadDm(a.peerId, std::string_view(a.lastSeenMessageId));
    });
    dispatcher.serve<ops::CountAllUnreadDm>(
        [](const ops::CountAllUnreadDm::Args& a) { return store()->countUnreadDm(a.peerId, std::nullopt); });
    dispatcher.serve<ops::CountUnreadChannelWithMentions>(
        [](const ops::CountUnreadChannelWithMentions::Args& a) {
            std::optional<std::string_view> seen;
            // The view points into the request's own string, which lives as long as the handler
            // runs; a missing id stays nullopt.
            if (a.lastSeenMessageId) seen = *a.lastSeenMessageId;
            return store()->countUnreadChannelWithMentions(a.serverId, a.channelId, seen,
                                                           a.mentionTokens.items());
        });

    // Reactions and edits.
    dispatcher.serve<ops::LoadReactions>([](const ops::LoadReactions::Args& a) {
        // Takes a list of message ids, so the reactions of a whole page of messages can come from
        // one call.
        return listOf(store()->loadReactions(a.messageIds.items()));
    });
    dispatcher.serve<ops::LoadMessageEdits>([](const ops::LoadMessageEdits::Args& a) {
        return listOf(store()->loadMessageEdits(a.messageIds.items()));
    });

    // Profiles.
    dispatcher.serve<ops::GetProfileLight>(
        [](const ops::GetProfileLight::Args& a) { return store()->profileLight(a.peerId); });
    dispatcher.serve<ops::GetAllProfilesLight>(
        [](const ops::GetAllProfilesLight::Args&) { return listOf(store()->allProfilesLight()); });
    dispatcher.serve<ops::GetAvatar>(
        [](const ops::GetAvatar::Args& a) { return bytesOf(store()->avatar(a.peerId)); });
    dispatcher.serve<ops::GetBanner>(
        [](const ops::GetBanner::Args& a) { return bytesOf(store()->banner(a.peerId)); });

    // Friends and blocked peers.
    dispatcher.serve<ops::LoadFriends>(
        [](const ops::LoadFriends::Args& a) { return listOf(store()->loadFriends(a.filter)); });
    dispatcher.serve<ops::LoadBlockedPeers>(
        [](const ops::LoadBlockedPeers::Args&) { return listOf(store()->blockedPeers()); });
    dispatcher.serve<ops::BlockPeer>([](const ops::BlockPeer::Args& a) {
        // The time of blocking is taken from the core's clock here, not from the request.
        store()->blockPeer(a.peerId, nowMs());
        return wire::Unit{};
    });
    dispatcher.serve<ops::UnblockPeer>([](const ops::UnblockPeer::Args& a) {
        store()->unblockPeer(a.peerId);
        return wire::Unit{};
    });
}

}  // namespace tarvex::corelib
