// The crdt family's vault, pledge and recovery-pool operations.

#include "dispatcher.h"
#include "events/event_hub.h"
#include "media_library/server_access.h"
#include "servers/server_service.h"
#include "services/services.h"
#include "store/store_registry.h"
#include "store/message_store.h"
#include "vault/recovery_pools.h"
#include "vault/vault_network.h"
#include "vault/vault_store.h"

namespace tarvex::corelib {

namespace {

namespace ops = wire::ops;
namespace events = wire::network_event;

// The vault of a server belongs to its members.
void requireMember(const std::string& serverId) {
    requireServer(serverId, false);
}

// The file record points at its vault copy, for `getContentIdForFile`; without an open store
// (or a record) there is nothing to point.
void recordContentId(const std::string& fileId, const std::string& contentId) {
    if (fileId.empty()) return;
    try {
        StoreRegistry::instance().messages()->setContentId(fileId, contentId);
    } catch (const CoreFailure&) {
    }
}

}  // namespace

void registerVaultOperations(Dispatcher& dispatcher) {
    RecoveryPools::instance().attachToRouter();
    VaultNetwork::instance().attachToRouter();

    dispatcher.serve<ops::VaultUploadFile>([](const ops::VaultUploadFile::Args& a) {
        requireMember(a.serverId);
        // A file of a channel is sealed for that channel's readers: the uploader must be one.
        if (!a.channelId.empty() &&
            !VaultNetwork::instance().mayRead(a.serverId, a.channelId, ServerService::instance().ownPeerId()))
            throw CoreFailure("unknown channel or one this member may not read: " + a.channelId);
        const auto stored = VaultStore::instance().upload(a.serverId, a.channelId, a.filePath, a.fileId);
        recordContentId(a.fileId, stored.contentId);
        // With members to hand it to, the holders' answers complete the upload.
        if (stored.sentTo > 0) {
            publishEvent(events::vaultUploadProgress(a.serverId, stored.contentId, "distributing", 0.0f));
        } else {
            publishEvent(events::vaultUploadProgress(a.serverId, stored.contentId, "stored", 1.0f));
            publishEvent(events::vaultUploadComplete(a.serverId, stored.contentId, a.channelId));
        }
        return stored.contentId;
    });
    dispatcher.serve<ops::VaultDownloadFile>([](const ops::VaultDownloadFile::Args& a) {
        requireMember(a.serverId);
        try {
            const auto path = VaultStore::instance().download(a.serverId, a.contentId);
            if (!path) return std::string();  // being rebuilt from the members: events follow
            publishEvent(events::vaultDownloadComplete(a.serverId, a.contentId, path->string()));
            return path->string();
        } catch (const CoreFailure& failure) {
            publishEvent(events::vaultDownloadFailed(a.serverId, a.contentId, failure.what()));
            throw;
        }
    });
    dispatcher.serve<ops::GetVaultFileStatuses>([](const ops::GetVaultFileStatuses::Args& a) {
        requireMember(a.serverId);
        return wire::List<wire::VaultFileStatusFfi>(VaultStore::instance().statuses(a.serverId));
    });
    dispatcher.serve<ops::GetStorageStats>([](const ops::GetStorageStats::Args& a) {
        requireMember(a.serverId);
        return VaultStore::instance().stats(a.serverId);
    });
    dispatcher.serve<ops::SetStoragePledge>([](const ops::SetStoragePledge::Args& a) {
        requireMember(a.serverId);
        VaultStore::instance().setPledge(a.serverId, static_cast<std::uint64_t>(a.pledgeBytes));
        return wire::Unit{};
    });
    dispatcher.serve<ops::InitiateRecoveryPool>([](const ops::InitiateRecoveryPool::Args& a) {
        return RecoveryPools::instance().initiate(a.serverId);
    });
    dispatcher.serve<ops::JoinRecoveryPool>([](const ops::JoinRecoveryPool::Args& a) {
        RecoveryPools::instance().join(a.inviteLink);
        return wire::Unit{};
    });
    dispatcher.serve<ops::StopRecoveryPool>([](const ops::StopRecoveryPool::Args& a) {
        RecoveryPools::instance().stop(a.serverId);
        return wire::Unit{};
    });
}

}  // namespace tarvex::corelib
