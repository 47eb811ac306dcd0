/*
 * Stores the 32 bytes of entropy either in clear or sealed under a key made from a password, and
 * reads them back. Reading checks the format and keeps the file's bytes in the object; the entropy
 * is extracted when tryOpen is called, directly or through open. The offsets below define the
 * layout for writer and reader alike, so a change to one of them makes existing files unreadable.
 */
#include "identity/identity_key_file.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>

#include "core_failure.h"
#include "identity/atomic_file.h"
#include "identity/bip39.h"

namespace tarvex::corelib {

namespace {

constexpr std::uint8_t kKeyFileMagic[4] = {'T', 'V', 'X', 'K'};
constexpr std::uint8_t kKeyFileVersion = 1;
constexpr std::size_t kKeyFileHeaderBytes = 6;
constexpr std::size_t kPlainBytes = kKeyFileHeaderBytes + kIdentityEntropyBytes;
// The two u64 cost values fill bytes 6 to 21, so the salt starts at 22, the nonce at 38 and the
// sealed part at 62. With the 16-byte tag the file has 62 + 32 + 16 = 110 bytes; an unprotected
// one has 38.
constexpr std::size_t kKeyFileSaltOffset = kKeyFileHeaderBytes + 16;
constexpr std::size_t kNonceOffset = kKeyFileSaltOffset + crypto_pwhash_SALTBYTES;
constexpr std::size_t kSealedOffset = kNonceOffset + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kSealedBytes =
    kSealedOffset + kIdentityEntropyBytes + crypto_aead_xchacha20poly1305_ietf_ABYTES;
constexpr std::size_t kMaxKeyFileBytes = 4096;

const std::string kDamaged = "the identity file identity.key is damaged or has an unknown format";

// Lowest byte first, whatever the machine's byte order: 258 is written as 2, 1 and six zeros.
// getU64 is the inverse.
void putU64(std::vector<std::uint8_t>& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::uint64_t getU64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// The first six bytes of both forms. The values 0 and 1 must match the mode that readFrom tests.
std::vector<std::uint8_t> header(IdentityKeyFile::Protection protection) {
    std::vector<std::uint8_t> out(std::begin(kKeyFileMagic), std::end(kKeyFileMagic));
    out.push_back(kKeyFileVersion);
    out.push_back(protection == IdentityKeyFile::Protection::none ? 0 : 1);
    return out;
}

void requireSodium() {
    if (sodium_init() < 0) throw CoreFailure("the cryptography library cannot be initialised");
}

}  // namespace

// Private, and called from readFrom after its checks, so the size of the bytes fits the protection
// and tryOpen can use fixed offsets.
IdentityKeyFile::IdentityKeyFile(std::vector<std::uint8_t> bytes, Protection protection)
    : _bytes(std::move(bytes)), _protection(protection) {}

// A moved-from object has an empty vector and nothing to wipe.
IdentityKeyFile::~IdentityKeyFile() {
    if (!_bytes.empty()) sodium_memzero(_bytes.data(), _bytes.size());
}

std::optional<IdentityKeyFile> IdentityKeyFile::readFrom(const std::filesystem::path& folder) {
    auto bytes = readSmallFile(folder / kFileName, kMaxKeyFileBytes);
    if (!bytes) return std::nullopt;
    // Even a file that is rejected may hold entropy in clear, so its bytes are wiped before the
    // exception is made.
    auto damaged = [&]() {
        sodium_memzero(bytes->data(), bytes->size());
        return CoreFailure(kDamaged);
    };
    if (bytes->size() < kKeyFileHeaderBytes ||
        !std::equal(std::begin(kKeyFileMagic), std::end(kKeyFileMagic), bytes->begin()) ||
        (*bytes)[4] != kKeyFileVersion) {
        throw damaged();
    }
    const std::uint8_t mode = (*bytes)[5];
    if (mode == 0 && bytes->size() == kPlainBytes)
        return IdentityKeyFile(std::move(*bytes), Protection::none);
    if (mode == 1 && bytes->size() == kSealedBytes) {
        const PasswordHashCost cost{getU64(bytes->data() + 6),
                                    static_cast<std::size_t>(getU64(bytes->data() + 14))};
        // The cost comes from the file and is checked before it can drive a hash; tryOpen uses it
        // without a second check.
        if (!acceptablePasswordHashCost(cost)) throw damaged();
        return IdentityKeyFile(std::move(*bytes), Protection::password);
    }
    throw damaged();
}

bool IdentityKeyFile::writeUnprotected(const std::filesystem::path& folder, const SecretBytes& entropy,
                                       bool createNew) {
    if (entropy.size() != kIdentityEntropyBytes) throw CoreFailure("an identity has 32 bytes of entropy");
    auto bytes = header(Protection::none);
    bytes.insert(bytes.end(), entropy.data(), entropy.data() + entropy.size());
    bool written = false;
    try {
        written = writeFileAtomically(folder / kFileName, bytes,
                                      createNew ? AtomicWrite::createNew : AtomicWrite::replace);
    } catch (...) {
        // These bytes hold the entropy in clear, so they are wiped when the write throws as well
        // as when it returns.
        sodium_memzero(bytes.data(), bytes.size());
        throw;
    }
    sodium_memzero(bytes.data(), bytes.size());
    return written;
}

void IdentityKeyFile::writeProtected(const std::filesystem::path& folder, const SecretBytes& entropy,
                                     std::string_view password, const PasswordHashCost& cost) {
    requireSodium();
    if (entropy.size() != kIdentityEntropyBytes) throw CoreFailure("an identity has 32 bytes of entropy");
    if (password.empty()) throw CoreFailure("the password must not be empty");
    // The same test as in readFrom, so that a file written here is not refused for its cost when
    // read.
    if (!acceptablePasswordHashCost(cost)) throw CoreFailure("the password hashing cost is out of range");

    auto bytes = header(Protection::password);
    putU64(bytes, cost.opsLimit);
    putU64(bytes, cost.memLimit);
    // Makes room for salt, nonce and sealed bytes, which are then filled in place. Both random
    // values are drawn anew for each write, even if the password stays the same.
    bytes.resize(kSealedBytes);
    randombytes_buf(bytes.data() + kKeyFileSaltOffset, crypto_pwhash_SALTBYTES);
    randombytes_buf(bytes.data() + kNonceOffset, crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);

    const SecretBytes key = passwordKey(password, bytes.data() + kKeyFileSaltOffset, cost);
    unsigned long long sealedLength = 0;
    // The additional data is bytes 0 to 61, nonce included. They must all be final by now: a later
    // change to one of them would make decryption fail.
    crypto_aead_xchacha20poly1305_ietf_encrypt(bytes.data() + kSealedOffset, &sealedLength, entropy.data(),
                                               entropy.size(), bytes.data(), kSealedOffset, nullptr,
                                               bytes.data() + kNonceOffset, key.data());
    writeFileAtomically(folder / kFileName, bytes);
}

SecretBytes IdentityKeyFile::open(const std::optional<std::string>& password) const {
    if (_protection == Protection::password && !password) {
        throw CoreFailure("this identity is protected by a password: unlock it with its password");
    }
    auto entropy = tryOpen(password);
    // A damaged sealed part cannot be told from a wrong password; the password is by far the likelier.
    if (!entropy) throw CoreFailure("wrong password");
    return std::move(*entropy);
}

// An absent result means that no password was given or that decryption failed. Other failures,
// such as libsodium not starting, are thrown.
std::optional<SecretBytes> IdentityKeyFile::tryOpen(const std::optional<std::string>& password) const {
    if (_protection == Protection::none) {
        return SecretBytes(std::span(_bytes.data() + kKeyFileHeaderBytes, kIdentityEntropyBytes));
    }
    if (!password) return std::nullopt;
    requireSodium();
    const PasswordHashCost cost{getU64(_bytes.data() + 6),
                                static_cast<std::size_t>(getU64(_bytes.data() + 14))};
    const SecretBytes key = passwordKey(*password, _bytes.data() + kKeyFileSaltOffset, cost);
    SecretBytes entropy(kIdentityEntropyBytes);
    unsigned long long length = 0;
    // The additional data must be the same 62 bytes as in writeProtected. A nonzero result means
    // the tag did not match, through a wrong password or changed bytes.
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(
            entropy.data(), &length, nullptr, _bytes.data() + kSealedOffset, _bytes.size() - kSealedOffset,
            _bytes.data(), kSealedOffset, _bytes.data() + kNonceOffset, key.data()) != 0 ||
        length != kIdentityEntropyBytes) {
        return std::nullopt;
    }
    return entropy;
}

}  // namespace tarvex::corelib
