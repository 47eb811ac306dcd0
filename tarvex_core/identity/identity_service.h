#pragma once
// The local identity of the data folder in use: creates, unlocks and restores it, changes its
// protection, and keeps the unlocked key pair in memory for the operations that need it. The
// unlocked identity belongs to one folder; when the data folder changes it is forgotten.
//
// The recovery phrase leaves the core only in the result of the call that created the identity,
// so the welcome flow can show it once; every other result leaves it absent.

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <mutex>
#include <optional>
#include <span>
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
    // A detached Ed25519 signature by the unlocked identity; throws CoreFailure when none is
    // unlocked. The key itself never leaves the service.
    std::array<std::uint8_t, 64> sign(std::span<const std::uint8_t> message);
    // The peer id of the unlocked identity; throws CoreFailure when none is unlocked.
    std::string unlockedPeerId();
    // This device's own peer id under the unlocked identity; throws CoreFailure when none is
    // unlocked.
    std::string unlockedDevicePeerId();
    // The crypto_box key shared between the unlocked identity and a peer's Ed25519 key (both
    // converted to X25519, then crypto_box_beforenm), so the node can seal and open envelopes as
    // the identity while its secret key stays here. Throws CoreFailure when none is unlocked or
    // the peer's key is not a usable point.
    SecretBytes boxKeyWith(const Ed25519PublicKey& peerKey);

    // A 32-byte key for one purpose, derived from the unlocked identity's secret with libsodium's
    // KDF (`context` is 8 characters naming the purpose). The same identity always gives the same
    // key; nothing of it is written anywhere. Throws CoreFailure when no identity is unlocked.
    SecretBytes derivedKey(const char (&context)[9], std::uint64_t subkeyId = 1);

    // The recovery phrase of the unlocked identity, derived from its secret (so no second copy of
    // it is kept on disk); absent when no identity is unlocked.
    std::optional<std::string> unlockedPhrase();

    // Whether the current data folder holds an identity ("identity.key").
    bool hasIdentity();
    // Forgets the unlocked identity (its files are about to be erased or replaced).
    void forget();

  private:
    struct Unlocked {
        std::filesystem::path folder;
        SecretBytes entropy;
        IdentityKeyPair keys;
        std::string devicePeerId;
    };

    IdentityService() = default;

    std::filesystem::path currentFolder();
    IdentityView remember(const std::filesystem::path& folder, SecretBytes entropy,
                          bool replaceDamagedDevice = false);
    IdentityView viewOf(const Unlocked& unlocked) const;

    std::mutex _mutex;
    std::optional<Unlocked> _unlocked;
};

}  // namespace tarvex::corelib
