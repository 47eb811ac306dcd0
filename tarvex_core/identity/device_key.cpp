/*
 * Loads the Ed25519 key pair of this installation from its file, or makes a random seed and stores
 * it. The file's magic, version and size are checked before the seed is used. A new key pair is
 * handed out only after its seed has been written, so a later start finds the same key.
 */
#include "identity/device_key.h"

#include <sodium.h>

#include <algorithm>
#include <vector>

#include "core_failure.h"
#include "identity/atomic_file.h"

namespace tarvex::corelib {

namespace {

constexpr std::uint8_t kMagic[4] = {'T', 'V', 'X', 'D'};
constexpr std::uint8_t kVersion = 1;
constexpr std::size_t kHeaderBytes = 5;
// 5 + 32 = 37 bytes; a file of another length counts as damaged.
constexpr std::size_t kFileBytes = kHeaderBytes + crypto_sign_SEEDBYTES;

// The seed of a well-formed file; absent when the file is missing or damaged.
std::optional<SecretBytes> seedIn(const std::vector<std::uint8_t>& bytes) {
    // The size is compared first, which keeps the reads of the magic and of byte 4 in range.
    if (bytes.size() != kFileBytes || !std::equal(std::begin(kMagic), std::end(kMagic), bytes.begin()) ||
        bytes[4] != kVersion) {
        return std::nullopt;
    }
    return SecretBytes(std::span(bytes.data() + kHeaderBytes, crypto_sign_SEEDBYTES));
}

}  // namespace

IdentityKeyPair DeviceKey::loadOrCreate(const std::filesystem::path& folder, bool replaceDamaged) {
    if (sodium_init() < 0) throw CoreFailure("the cryptography library cannot be initialised");
    const auto path = folder / kFileName;
    // The second pass serves the case where the write reports false because the file has appeared
    // meanwhile: that file is then read and its key used instead of the new one.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (auto bytes = readSmallFile(path, 4096)) {
            auto seed = seedIn(*bytes);
            // The raw bytes contain the seed, so they are wiped before the function returns or
            // throws.
            sodium_memzero(bytes->data(), bytes->size());
            if (seed) return IdentityKeyPair::fromSeed(seed->view());
            if (!replaceDamaged) throw CoreFailure("the device key file identity.device is damaged");
        }
        SecretBytes seed(crypto_sign_SEEDBYTES);
        randombytes_buf(seed.data(), seed.size());
        std::vector<std::uint8_t> bytes(std::begin(kMagic), std::end(kMagic));
        bytes.push_back(kVersion);
        bytes.insert(bytes.end(), seed.data(), seed.data() + seed.size());
        // A damaged file is replaced; a missing one is created only if nobody else did meanwhile.
        const bool damaged = std::filesystem::exists(path);
        const bool written =
            writeFileAtomically(path, bytes, damaged ? AtomicWrite::replace : AtomicWrite::createNew);
        sodium_memzero(bytes.data(), bytes.size());
        if (written) return IdentityKeyPair::fromSeed(seed.view());
    }
    throw CoreFailure("cannot create the device key file identity.device");
}

}  // namespace tarvex::corelib
