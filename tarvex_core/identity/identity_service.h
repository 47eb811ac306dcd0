#pragma once
// The local identity of the data folder in use: creates, unlocks and restores it, changes its
// protection, and keeps the unlocked key pair in memory for the operations that need it. The
// unlocked identity belongs to one folder; when the data folder changes it is forgotten.
//
// The recovery phrase leaves the core only in the result of the call that created the identity,
// so the welcome flow can show it once; every other result leaves it absent.

#include <array>
#include <filesystem>
#include <span>
#include <mutex>
#include <optional>
#include <string>

#include "identity/identity_key_pair.h"
#include "identity/secret_bytes.h"

namespace tarvex::corelib {

struct IdentityView {
    std::string peerId;
    std::string devicePeerId;
    std::optional<std::string> mnemonic;
};

struct ProtectionView {
    bool isProtected = false;
    bool hasPassword = false;
    bool hasKeychain = false;
    bool keychainAvailable = false;
};

class IdentityService {
public:
    static IdentityService& instance();

    IdentityView loadOrCreate();
    IdentityView unlock(const std::optional<std::string>& password);
    IdentityView restore(const std::string& phrase);

    void enablePassword(const std::string& password);
    void changePassword(const std::string& currentPassword, const std::string& newPassword);
    void removePassword(const std::string& currentPassword);
    void setRequirePasswordOnLaunch(bool require);
    void enableKeychain();
    void disableKeychain();

    static ProtectionView protectionAt(const std::filesystem::path& folder);
    static bool opensAt(const std::filesystem::path& folder, const std::optional<std::string>& password);

    ProtectionView protection();
    // The public key of the unlocked identity; throws CoreFailure when none is unlocked.
    Ed25519PublicKey unlockedPublicKey();
    // The peer id of the unlocked identity, and a detached Ed25519 signature made with its key;
    // both throw CoreFailure when none is unlocked.
    std::string unlockedPeerId();
    std::array<std::uint8_t, 64> signDetached(std::span<const std::uint8_t> message);

private:
    struct Unlocked {
        std::filesystem::path folder;
        SecretBytes entropy;
        IdentityKeyPair keys;
        std::string devicePeerId;
    };

    IdentityService() = default;

    std::filesystem::path currentFolder();
    IdentityView remember(const std::filesystem::path& folder, SecretBytes entropy, bool replaceDamagedDevice = false);
    IdentityView viewOf(const Unlocked& unlocked) const;

    std::mutex _mutex;
    std::optional<Unlocked> _unlocked;
};

}  // namespace tarvex::corelib
