#pragma once
// A fixed-size buffer for key material: kept in guarded memory that is locked against swapping
// and wiped when released, so secrets do not linger in freed heap blocks.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tarvex::corelib {

class SecretBytes {
  public:
    explicit SecretBytes(std::size_t size);
    SecretBytes(std::span<const std::uint8_t> bytes);
    ~SecretBytes();

    SecretBytes(const SecretBytes& other);
    SecretBytes& operator=(const SecretBytes& other);
    SecretBytes(SecretBytes&& other) noexcept;
    SecretBytes& operator=(SecretBytes&& other) noexcept;

    std::uint8_t* data() { return _data; }
    const std::uint8_t* data() const { return _data; }
    std::size_t size() const { return _size; }
    std::span<const std::uint8_t> view() const { return {_data, _size}; }

    // Constant-time comparison.
    bool operator==(const SecretBytes& other) const;

  private:
    void release() noexcept;

    std::uint8_t* _data = nullptr;
    std::size_t _size = 0;
};

// `plain` sealed under a 32-byte key (libsodium's secretbox): a random nonce, then the box.
std::vector<std::uint8_t> sealedUnder(std::span<const std::uint8_t> plain, const SecretBytes& key);
// What `sealedUnder` sealed with the same key; absent when `sealed` was not, or was altered.
std::optional<std::vector<std::uint8_t>> openedUnder(std::span<const std::uint8_t> sealed,
                                                     const SecretBytes& key);

}  // namespace tarvex::corelib
