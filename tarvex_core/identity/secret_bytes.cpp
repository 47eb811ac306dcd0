/*
 * Manages buffers from libsodium's guarded allocator and seals or opens byte strings with keys
 * held in them. Each `SecretBytes` owns its allocation alone: copies allocate anew, moves hand the
 * pointer over, and `release` ends both destruction and the old value in a move assignment.
 */
#include "identity/secret_bytes.h"

#include <sodium.h>

#include <cstring>
#include <new>
#include <stdexcept>

namespace tarvex::corelib {

namespace {

std::uint8_t* allocate(std::size_t size) {
    if (sodium_init() < 0) throw std::runtime_error("libsodium cannot be initialised");
    // sodium_malloc refuses a zero size on some builds; one spare byte costs nothing.
    auto* p = static_cast<std::uint8_t*>(sodium_malloc(size == 0 ? 1 : size));
    if (!p) throw std::bad_alloc();
    return p;
}

}  // namespace

SecretBytes::SecretBytes(std::size_t size) : _data(allocate(size)), _size(size) {
    // `sodium_malloc` fills new memory with a non-zero pattern, so the zeros have to be written
    // here.
    sodium_memzero(_data, size);
}

SecretBytes::SecretBytes(std::span<const std::uint8_t> bytes) : SecretBytes(bytes.size()) {
    // An empty span may hold a null pointer, which must not reach `memcpy`.
    if (!bytes.empty()) std::memcpy(_data, bytes.data(), bytes.size());
}

SecretBytes::~SecretBytes() {
    release();
}

SecretBytes::SecretBytes(const SecretBytes& other) : SecretBytes(other.view()) {}

SecretBytes& SecretBytes::operator=(const SecretBytes& other) {
    if (this != &other) {
        // The copy is made before the old buffer is released, so a failed allocation leaves this
        // object unchanged.
        SecretBytes copy(other);
        *this = std::move(copy);
    }
    return *this;
}

SecretBytes::SecretBytes(SecretBytes&& other) noexcept : _data(other._data), _size(other._size) {
    // The source must give up the pointer, or both destructors would free it. It stays valid as an
    // empty buffer.
    other._data = nullptr;
    other._size = 0;
}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
        release();
        _data = other._data;
        _size = other._size;
        other._data = nullptr;
        other._size = 0;
    }
    return *this;
}

bool SecretBytes::operator==(const SecretBytes& other) const {
    // Different sizes return early, so the constant time covers the contents, not the length.
    return _size == other._size && (_size == 0 || sodium_memcmp(_data, other._data, _size) == 0);
}

void SecretBytes::release() noexcept {
    if (_data) sodium_free(_data);  // wipes before freeing
    _data = nullptr;
    _size = 0;
}

std::vector<std::uint8_t> sealedUnder(std::span<const std::uint8_t> plain, const SecretBytes& key) {
    if (key.size() != crypto_secretbox_KEYBYTES) throw std::invalid_argument("a secretbox key has 32 bytes");
    // Laid out as 24 bytes of nonce, 16 of authentication tag, then the ciphertext: 32 plain bytes
    // give 72.
    std::vector<std::uint8_t> out(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size());
    randombytes_buf(out.data(), crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(out.data() + crypto_secretbox_NONCEBYTES, plain.data(), plain.size(), out.data(),
                          key.data());
    return out;
}

std::optional<std::vector<std::uint8_t>> openedUnder(std::span<const std::uint8_t> sealed,
                                                     const SecretBytes& key) {
    if (key.size() != crypto_secretbox_KEYBYTES) throw std::invalid_argument("a secretbox key has 32 bytes");
    // Without this check the unsigned subtraction below would wrap for input under 40 bytes.
    // Exactly 40 can still be valid and opens to an empty result.
    if (sealed.size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) return std::nullopt;
    std::vector<std::uint8_t> plain(sealed.size() - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES);
    if (crypto_secretbox_open_easy(plain.data(), sealed.data() + crypto_secretbox_NONCEBYTES,
                                   sealed.size() - crypto_secretbox_NONCEBYTES, sealed.data(),
                                   key.data()) != 0)
        return std::nullopt;
    return plain;
}

}  // namespace tarvex::corelib
