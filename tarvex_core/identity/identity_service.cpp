/*
 * Keeps one unlocked identity in memory, guarded by a mutex and tied to the data folder it was
 * read from. Creating, unlocking and restoring end in `remember`, which fills `_unlocked`;
 * signing, key agreement and key derivation then work from it and throw while it is empty.
 * Password changes work on the key file and do not refill `_unlocked`, since the entropy stays the
 * same under the new protection. Public methods that read `_unlocked` first take the lock and call
 * `currentFolder`, so an identity of another folder is dropped before use.
 */
#include "identity/identity_service.h"

#include <sodium.h>

#include <cctype>

#include "core_failure.h"
#include "core_paths.h"
#include "identity/bip39.h"
#include "identity/device_key.h"
#include "identity/identity_key_file.h"

namespace tarvex::corelib {

namespace fs = std::filesystem;

namespace {

const std::string kNoIdentity = "there is no identity in this data folder yet";
const std::string kNoKeychain =
    "the OS keychain is not available on this system, so device protection cannot be used";

// Counts the steps from white space into a word, so leading, trailing and repeated blanks add
// nothing: "  one  two " gives 2.
std::size_t wordCount(std::string_view text) {
    std::size_t count = 0;
    bool inWord = false;
    for (char c : text) {
        const bool space = std::isspace(static_cast<unsigned char>(c));
        if (!space && !inWord) ++count;
        inWord = !space;
    }
    return count;
}

void ensureFolder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) throw CoreFailure("cannot use the data folder " + folder.string() + ": " + ec.message());
}

IdentityKeyFile requireFile(const fs::path& folder, const std::string& missing) {
    auto file = IdentityKeyFile::readFrom(folder);
    if (!file) throw CoreFailure(missing);
    return std::move(*file);
}

}  // namespace

IdentityService& IdentityService::instance() {
    // Allocated once and never deleted, so the service stays usable while other static objects are
    // destroyed at exit.
    static IdentityService* service = new IdentityService();
    return *service;
}

// The caller must hold `_mutex`, as this may reset `_unlocked`. Several methods call it for that
// effect alone and ignore the result: after a switch from folder A to B, the next call forgets A's
// identity before it could be used for B.
fs::path IdentityService::currentFolder() {
    fs::path folder = CorePaths::instance().dataDir();
    if (_unlocked && _unlocked->folder != folder) _unlocked.reset();
    return folder;
}

IdentityView IdentityService::viewOf(const Unlocked& unlocked) const {
    return {unlocked.keys.peerId(), unlocked.devicePeerId, std::nullopt};
}

IdentityView IdentityService::remember(const fs::path& folder, SecretBytes entropy,
                                       bool replaceDamagedDevice) {
    // Both keys are obtained before `_unlocked` is touched, so an exception from either leaves the
    // earlier state in place. The pair must also be derived before `entropy` is moved away.
    const auto device = DeviceKey::loadOrCreate(folder, replaceDamagedDevice);
    auto keys = IdentityKeyPair::fromEntropy(entropy.view());
    _unlocked.emplace(Unlocked{folder, std::move(entropy), std::move(keys), device.peerId()});
    return viewOf(*_unlocked);
}

IdentityView IdentityService::loadOrCreate() {
    std::lock_guard lock(_mutex);
    const auto folder = currentFolder();
    if (_unlocked) return viewOf(*_unlocked);
    // A file that is present is opened without a password, and an exception from `open` ends the
    // call, so no new identity is generated over a stored one.
    if (auto file = IdentityKeyFile::readFrom(folder)) return remember(folder, file->open(std::nullopt));

    ensureFolder(folder);
    if (sodium_init() < 0) throw CoreFailure("the cryptography library cannot be initialised");
    SecretBytes entropy(kIdentityEntropyBytes);
    randombytes_buf(entropy.data(), entropy.size());
    // The read above and this write are separate steps, so the write itself has to settle who came
    // first. On false the fresh entropy is discarded and the result carries no phrase.
    if (!IdentityKeyFile::writeUnprotected(folder, entropy, /*createNew=*/true)) {
        // Another writer created one meanwhile: that one is the identity.
        return remember(folder, requireFile(folder, kNoIdentity).open(std::nullopt));
    }
    auto phrase = bip39EntropyToPhrase(entropy.view());
    auto view = remember(folder, std::move(entropy));
    view.mnemonic = std::move(phrase);
    return view;
}

// `open` runs before `remember`, so when it throws, an identity unlocked earlier for this folder
// stays in memory.
IdentityView IdentityService::unlock(const std::optional<std::string>& password) {
    std::lock_guard lock(_mutex);
    const auto folder = currentFolder();
    // Always checked against the file, so a wrong password fails even while already unlocked.
    return remember(folder, requireFile(folder, kNoIdentity).open(password));
}

IdentityView IdentityService::restore(const std::string& phrase) {
    if (const auto words = wordCount(phrase); words != kIdentityPhraseWords) {
        throw CoreFailure("a recovery phrase has 24 words, not " + std::to_string(words));
    }
    // Decoding comes before the lock and the write, so an exception here leaves the stored file
    // and `_unlocked` untouched.
    auto entropy = bip39PhraseToEntropy(phrase);
    std::lock_guard lock(_mutex);
    const auto folder = currentFolder();
    ensureFolder(folder);
    // The restored identity starts without a password, replacing whatever was stored.
    IdentityKeyFile::writeUnprotected(folder, entropy);
    // The file now holds the restored identity. Dropping the old one first means that a failure in
    // `remember` leaves nothing unlocked, rather than an identity the file no longer contains.
    _unlocked.reset();
    return remember(folder, std::move(entropy), /*replaceDamagedDevice=*/true);
}

void IdentityService::enablePassword(const std::string& password) {
    std::lock_guard lock(_mutex);
    const auto folder = currentFolder();
    const auto file = requireFile(folder, "there is no identity to protect in this data folder");
    if (file.protection() == IdentityKeyFile::Protection::password) {
        throw CoreFailure("a password is already set: change the password instead");
    }
    if (password.empty()) throw CoreFailure("the password must not be empty");
    // The entropy goes straight from the opened file into the sealed one, so no prior unlock is
    // needed.
    IdentityKeyFile::writeProtected(folder, file.open(std::nullopt), password, passwordHashCostForNewFiles());
}

void IdentityService::changePassword(const std::string& currentPassword, const std::string& newPassword) {
    std::lock_guard lock(_mutex);
    const auto folder = currentFolder();
    const auto file = requireFile(folder, kNoIdentity);
    if (file.protection() != IdentityKeyFile::Protection::password) {
        throw CoreFailure("no password is set for this identity");
    }
    if (newPassword.empty()) throw CoreFailure("the new password must not be empty");
    // The current password is tried while the arguments are evaluated, so an exception from `open`
    // prevents the write.
    IdentityKeyFile::writeProtected(folder, file.open(currentPassword), newPassword,
                                    passwordHashCostForNewFiles());
}

void IdentityService::removePassword(const std::string& currentPassword) {
    std::lock_guard lock(_mutex);
    const auto folder = currentFolder();
    const auto file = requireFile(folder, kNoIdentity);
    if (file.protection() != IdentityKeyFile::Protection::password) {
        throw CoreFailure("no password is set for this identity");
    }
    IdentityKeyFile::writeUnprotected(folder, file.open(currentPassword));
}

void IdentityService::setRequirePasswordOnLaunch(bool require) {
    // Without a keychain to hold the key between launches, a set password is asked at every
    // launch; only that choice can be made here.
    if (!require) throw CoreFailure(kNoKeychain);
}

void IdentityService::enableKeychain() {
    throw CoreFailure(kNoKeychain);
}

void IdentityService::disableKeychain() {
    throw CoreFailure(kNoKeychain);
}

// Needs neither the password nor the lock, as it does not touch `_unlocked`. The first two flags
// are equal because a password is the one protection recognised here.
ProtectionView IdentityService::protectionAt(const fs::path& folder) {
    const auto file = requireFile(folder, "there is no identity in " + folder.string());
    const bool password = file.protection() == IdentityKeyFile::Protection::password;
    return {password, password, false, false};
}

bool IdentityService::opensAt(const fs::path& folder, const std::optional<std::string>& password) {
    const auto file = requireFile(folder, "there is no identity in " + folder.string());
    return file.tryOpen(password).has_value();
}

ProtectionView IdentityService::protection() {
    fs::path folder;
    {
        std::lock_guard lock(_mutex);
        folder = currentFolder();
    }
    // A folder without a key file gives four false flags, where `protectionAt` would throw.
    if (!IdentityKeyFile::readFrom(folder)) return {};
    return protectionAt(folder);
}

Ed25519PublicKey IdentityService::unlockedPublicKey() {
    std::lock_guard lock(_mutex);
    currentFolder();
    if (!_unlocked) throw CoreFailure("the identity is not unlocked yet");
    return _unlocked->keys.publicKey();
}

std::array<std::uint8_t, 64> IdentityService::sign(std::span<const std::uint8_t> message) {
    std::lock_guard lock(_mutex);
    currentFolder();
    if (!_unlocked) throw CoreFailure("the identity is not unlocked yet");
    std::array<std::uint8_t, crypto_sign_BYTES> signature{};
    crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(),
                         _unlocked->keys.secretKey().data());
    return signature;
}

SecretBytes IdentityService::boxKeyWith(const Ed25519PublicKey& peerKey) {
    std::lock_guard lock(_mutex);
    currentFolder();
    if (!_unlocked) throw CoreFailure("the identity is not unlocked yet");
    return _unlocked->keys.boxKeyWith(peerKey);
}

std::string IdentityService::unlockedPeerId() {
    std::lock_guard lock(_mutex);
    currentFolder();
    if (!_unlocked) throw CoreFailure("the identity is not unlocked yet");
    return _unlocked->keys.peerId();
}

std::string IdentityService::unlockedDevicePeerId() {
    std::lock_guard lock(_mutex);
    currentFolder();
    if (!_unlocked) throw CoreFailure("the identity is not unlocked yet");
    return _unlocked->devicePeerId;
}

SecretBytes IdentityService::derivedKey(const char (&context)[9], std::uint64_t subkeyId) {
    // `context` has 9 elements for 8 characters and the terminating zero; the KDF reads the 8. The
    // entropy serves directly as the master key, hence the check that the sizes agree. The result
    // depends on entropy, context and subkey id, so it survives a password change.
    static_assert(crypto_kdf_CONTEXTBYTES == 8 && crypto_kdf_KEYBYTES == kIdentityEntropyBytes);
    std::lock_guard lock(_mutex);
    currentFolder();
    if (!_unlocked) throw CoreFailure("the identity is not unlocked yet");
    if (sodium_init() < 0) throw CoreFailure("the cryptography library cannot be initialised");
    SecretBytes key(32);
    if (crypto_kdf_derive_from_key(key.data(), key.size(), subkeyId, context, _unlocked->entropy.data()) != 0)
        throw CoreFailure("cannot derive a key from the identity");
    return key;
}

std::optional<std::string> IdentityService::unlockedPhrase() {
    std::lock_guard lock(_mutex);
    currentFolder();
    if (!_unlocked) return std::nullopt;
    return bip39EntropyToPhrase(_unlocked->entropy.view());
}

bool IdentityService::hasIdentity() {
    std::lock_guard lock(_mutex);
    std::error_code ec;
    // Tests for presence alone: a file that does not open as an identity still counts, while a
    // failed lookup, recorded in `ec`, gives false.
    return fs::exists(currentFolder() / IdentityKeyFile::kFileName, ec);
}

void IdentityService::forget() {
    std::lock_guard lock(_mutex);
    _unlocked.reset();
}

}  // namespace tarvex::corelib
