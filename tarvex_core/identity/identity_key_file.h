#pragma once
// "identity.key" in the data folder: the recovery phrase's 32 bytes of entropy, from which the
// identity key pair and the phrase are derived.
//
// Layout (little-endian):
//   "TVXK", version 1, protection (0 none, 1 password), then
//   none:     the 32 entropy bytes (the file is readable by its owner only);
//   password: Argon2id ops limit (u64), memory limit (u64), salt (16), nonce (24), and the entropy
//             sealed with XChaCha20-Poly1305 under the Argon2id key; everything before the
//             sealed bytes is authenticated as additional data, so the stored cost cannot be
//             changed without the file failing to open.

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "identity/password_hash_cost.h"
#include "identity/secret_bytes.h"

namespace tarvex::corelib {

class IdentityKeyFile {
  public:
    static constexpr std::string_view kFileName = "identity.key";

    enum class Protection { none, password };

    // The file in that folder; absent when there is none. Throws CoreFailure when it is damaged.
    static std::optional<IdentityKeyFile> readFrom(const std::filesystem::path& folder);

    // Writes a file without protection. With createNew, an existing file is left alone and false
    // is returned.
    static bool writeUnprotected(const std::filesystem::path& folder, const SecretBytes& entropy,
                                 bool createNew = false);
    static void writeProtected(const std::filesystem::path& folder, const SecretBytes& entropy,
                               std::string_view password, const PasswordHashCost& cost);

    ~IdentityKeyFile();
    IdentityKeyFile(IdentityKeyFile&&) noexcept = default;
    IdentityKeyFile& operator=(IdentityKeyFile&&) noexcept = default;
    IdentityKeyFile(const IdentityKeyFile&) = delete;
    IdentityKeyFile& operator=(const IdentityKeyFile&) = delete;

    Protection protection() const { return _protection; }

    // The entropy. Throws CoreFailure with a text that says "password" when the file is protected
    // and no password or a wrong one is given; a password given for an unprotected file is ignored.
    SecretBytes open(const std::optional<std::string>& password) const;
    // The same, absent where open would refuse the password.
    std::optional<SecretBytes> tryOpen(const std::optional<std::string>& password) const;

  private:
    explicit IdentityKeyFile(std::vector<std::uint8_t> bytes, Protection protection);

    std::vector<std::uint8_t> _bytes;
    Protection _protection;
};

}  // namespace tarvex::corelib
