// The identity family (the local identity, its protection and recovery phrase) and the part of
// the verification family that needs no network: safety numbers, verified contacts and the
// acknowledgement of security alerts.

#include <chrono>
#include <mutex>

#include "core_failure.h"
#include "core_paths.h"
#include "dispatcher.h"
#include "identity/identity_service.h"
#include "identity/peer_id.h"
#include "identity/safety_number.h"
#include "identity/security_alert_store.h"
#include "identity/verified_peer_store.h"
#include "services/services.h"
#include "transport/turn_server.h"
#include "core_clock.h"

namespace tarvex::corelib {

namespace ops = wire::ops;

namespace {

// Takes the view by value so that its fields can be moved out. They are matched by position, so
// their order must follow wire::IdentityInfo. The reply includes the mnemonic field and needs the
// same care as the phrase itself.
wire::IdentityInfo infoOf(IdentityView view) {
    // The second text carries this installation's device peer id.
    return {std::move(view.peerId), std::move(view.devicePeerId), std::move(view.mnemonic)};
}

// Also matched by position: protected, password, keychain, keychain available.
wire::ProtectionStatus statusOf(const ProtectionView& view) {
    return {view.isProtected, view.hasPassword, view.hasKeychain, view.keychainAvailable};
}

std::filesystem::path otherFolder(const std::string& folder) {
    // Joined with a file name, an empty path would point into the working directory instead of an
    // identity folder.
    if (folder.empty()) throw CoreFailure("the identity folder must not be empty");
    return folder;
}

// One writer at a time for the small trust files of the data folder.
std::mutex& trustFilesMutex() {
    // Created on first use, which C++ makes thread-safe. The verified-peer and alert handlers
    // share this one mutex, so they also exclude each other.
    static std::mutex mutex;
    return mutex;
}

// The argument is evaluated first, so the identity operation has finished by the time the TURN
// password is sealed. If that operation throws, sealing is not reached. The view passes through
// unchanged.
IdentityView unlockedThen(IdentityView view) {
    sealPendingTurnPassword();
    return view;
}

// The id counts as valid when a public key can be decoded from it; the key itself is dropped.
void requirePeerId(const std::string& id) {
    if (!publicKeyFromPeerId(id)) throw CoreFailure("not a valid peer id: " + id);
}

void registerIdentityFamily(Dispatcher& dispatcher) {
    // The handlers run after this function has returned. Their captured reference leads to the
    // service instance, not to a local object, so it stays usable as long as that instance exists.
    auto& service = IdentityService::instance();
    // A TURN password named before the identity unlocked is sealed as soon as it has.
    dispatcher.serve<ops::LoadOrCreateIdentity>([&service](const ops::LoadOrCreateIdentity::Args&) {
        return infoOf(unlockedThen(service.loadOrCreate()));
    });
    dispatcher.serve<ops::UnlockIdentity>([&service](const ops::UnlockIdentity::Args& args) {
        return infoOf(unlockedThen(service.unlock(args.password)));
    });
    dispatcher.serve<ops::RestoreIdentityFromMnemonic>(
        [&service](const ops::RestoreIdentityFromMnemonic::Args& args) {
            return infoOf(unlockedThen(service.restore(args.mnemonic)));
        });
    dispatcher.serve<ops::EnablePasswordProtection>(
        [&service](const ops::EnablePasswordProtection::Args& args) {
            // The flag asks for the password at every launch, as a set password always is here:
            // without it the protection could not be what was asked.
            service.setRequirePasswordOnLaunch(args.flag);
            // Comes after the flag on purpose: if the flag is refused with an exception, this call
            // sets no password.
            service.enablePassword(args.password);
            return wire::Unit{};
        });
    // wire::Unit carries no information, so a refused password can reach the caller only as an
    // exception.
    dispatcher.serve<ops::ChangePassword>([&service](const ops::ChangePassword::Args& args) {
        service.changePassword(args.currentPassword, args.newPassword);
        return wire::Unit{};
    });
    dispatcher.serve<ops::RemovePasswordProtection>(
        [&service](const ops::RemovePasswordProtection::Args& args) {
            service.removePassword(args.currentPassword);
            return wire::Unit{};
        });
    dispatcher.serve<ops::SetRequirePasswordOnLaunch>(
        [&service](const ops::SetRequirePasswordOnLaunch::Args& args) {
            service.setRequirePasswordOnLaunch(args.require);
            return wire::Unit{};
        });
    dispatcher.serve<ops::EnableOsKeychainProtection>(
        [&service](const ops::EnableOsKeychainProtection::Args&) {
            service.enableKeychain();
            return wire::Unit{};
        });
    dispatcher.serve<ops::DisableOsKeychainProtection>(
        [&service](const ops::DisableOsKeychainProtection::Args&) {
            service.disableKeychain();
            return wire::Unit{};
        });
    dispatcher.serve<ops::GetIdentityProtectionStatus>(
        [&service](const ops::GetIdentityProtectionStatus::Args&) { return statusOf(service.protection()); });
    // Captures no service: this and the next operation call static functions on the folder the
    // caller names.
    dispatcher.serve<ops::IdentityProtectionStatusAt>([](const ops::IdentityProtectionStatusAt::Args& args) {
        return statusOf(IdentityService::protectionAt(otherFolder(args.identityFolder)));
    });
    dispatcher.serve<ops::VerifyIdentityPasswordAt>([](const ops::VerifyIdentityPasswordAt::Args& args) {
        // The answer is a plain yes or no, but an empty folder name throws instead of giving
        // false.
        return IdentityService::opensAt(otherFolder(args.identityFolder), args.password);
    });
    // setDataDir is served with the process operations; the service follows the folder it sets.
}

// The handlers that use the trust files build their store anew for each call from the current data
// folder. They keep no store between calls, so a change of folder takes effect with the next one.
void registerVerificationFamily(Dispatcher& dispatcher) {
    dispatcher.serve<ops::FormatSafetyNumber>(
        [](const ops::FormatSafetyNumber::Args& args) { return formatSafetyNumber(args.safetyNumber); });
    dispatcher.serve<ops::SafetyNumbersMatch>([](const ops::SafetyNumbersMatch::Args& args) {
        return safetyNumbersMatch(args.ownSafetyNumber, args.enteredText);
    });
    dispatcher.serve<ops::SafetyNumberWith>([](const ops::SafetyNumberWith::Args& args) {
        // Decodes here instead of calling requirePeerId because the key is needed below. A bad id
        // is reported before the local identity is asked for its key.
        const auto peerKey = publicKeyFromPeerId(args.peerId);
        if (!peerKey) throw CoreFailure("not a valid peer id: " + args.peerId);
        return safetyNumber(IdentityService::instance().unlockedPublicKey(), *peerKey);
    });
    dispatcher.serve<ops::GetVerifiedPeers>([](const ops::GetVerifiedPeers::Args&) {
        // Held while the store is built and read, so the list cannot mix states from before and
        // after a change made by another handler.
        std::lock_guard lock(trustFilesMutex());
        return wire::List<wire::Pair<wire::Text, std::int64_t>>(
            VerifiedPeerStore(CorePaths::instance().dataDir()).list());
    });
    dispatcher.serve<ops::SetPeerVerified>([](const ops::SetPeerVerified::Args& args) {
        // Checked before the lock is taken, so an invalid id neither waits for the mutex nor
        // touches the file.
        requirePeerId(args.identityId);
        std::lock_guard lock(trustFilesMutex());
        // The time is read with the lock held, after any wait for another handler.
        VerifiedPeerStore(CorePaths::instance().dataDir()).add(args.identityId, nowMs());
        return wire::Unit{};
    });
    dispatcher.serve<ops::RemovePeerVerified>([](const ops::RemovePeerVerified::Args& args) {
        std::lock_guard lock(trustFilesMutex());
        // The id is passed on without requirePeerId, so an entry can be named for removal even if
        // its id does not decode.
        VerifiedPeerStore(CorePaths::instance().dataDir()).remove(args.identityId);
        return wire::Unit{};
    });
    dispatcher.serve<ops::AcknowledgeSecurityAlertsForPeer>(
        [](const ops::AcknowledgeSecurityAlertsForPeer::Args& args) {
            std::lock_guard lock(trustFilesMutex());
            // Works by peer, not by single alert: the caller passes no alert id.
            SecurityAlertStore(CorePaths::instance().dataDir()).acknowledgeForPeer(args.identityId, nowMs());
            return wire::Unit{};
        });
    dispatcher.serve<ops::GetSecurityAlerts>([](const ops::GetSecurityAlerts::Args&) {
        std::vector<wire::SecurityAlertFfi> alerts;
        {
            // The inner block limits the lock to reading the store and collecting the alerts; the
            // wire list is built after its release.
            std::lock_guard lock(trustFilesMutex());
            // A non-const reference lets the texts be moved out of the listed alerts. The fields
            // are matched by position with wire::SecurityAlertFfi.
            for (auto& a : SecurityAlertStore(CorePaths::instance().dataDir()).list())
                alerts.push_back({std::move(a.id), std::move(a.peerId), std::move(a.kind),
                                  std::move(a.detail), a.createdAt, a.acknowledgedAt});
        }
        return wire::List<wire::SecurityAlertFfi>(std::move(alerts));
    });
}

}  // namespace

// The two families serve different operation types, so neither registers a handler for an
// operation of the other.
void registerIdentityOperations(Dispatcher& dispatcher) {
    registerIdentityFamily(dispatcher);
    registerVerificationFamily(dispatcher);
}

}  // namespace tarvex::corelib
