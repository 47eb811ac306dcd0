/*
 * Turns a byte stream into an encrypted, authenticated container and back, holding one chunk of
 * plaintext in memory at a time. Both directions start from the passphrase and the header: the
 * stored cost and salt give a master key, and its two subkeys serve the header check and the
 * message stream. The writer gathers bytes until a chunk is full, seals it and starts the next;
 * the reader opens a chunk when its buffered plaintext is used up. Writing must end with one
 * `finish`, and reading with `expectEnd`, which proves that nothing was left over. The caller
 * opens and closes the FILE in both cases.
 */
#include "backup/backup_file.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core_failure.h"
#include "identity/password_hash_cost.h"

namespace tarvex::corelib {

namespace {

using Stream = crypto_secretstream_xchacha20poly1305_state;

constexpr std::uint8_t kMagic[4] = {'T', 'V', 'X', 'B'};
constexpr std::uint8_t kVersion = 1;
// The cost takes two 8-byte numbers, so the fields start at 5 (cost), 21 (salt), 37 (stream
// header) and 61 (check), and the header is 93 bytes. Moving any of them makes existing backups
// unreadable.
constexpr std::size_t kCostOffset = 5;
constexpr std::size_t kSaltOffset = kCostOffset + 16;
constexpr std::size_t kStreamHeaderOffset = kSaltOffset + crypto_pwhash_SALTBYTES;
constexpr std::size_t kCheckOffset = kStreamHeaderOffset + crypto_secretstream_xchacha20poly1305_HEADERBYTES;
constexpr std::size_t kCheckBytes = 32;
constexpr std::size_t kHeaderBytes = kCheckOffset + kCheckBytes;
// Sealing adds 17 bytes to a message, so a full one takes 65536 + 17 = 65553 bytes in the file.
constexpr std::size_t kSealedChunkBytes =
    BackupFile::kChunkBytes + crypto_secretstream_xchacha20poly1305_ABYTES;

// The context and the subkey numbers are part of the format: with other values the same passphrase
// gives other keys, and an existing backup is refused as having a wrong passphrase.
constexpr char kKdfContext[crypto_kdf_CONTEXTBYTES + 1] = "tvxbckup";
constexpr std::uint64_t kStreamSubkey = 1;
constexpr std::uint64_t kCheckSubkey = 2;

using Header = std::array<std::uint8_t, kHeaderBytes>;

// Lowest byte first on every platform: 258 is stored as 02 01 00 00 00 00 00 00.
void putU64(std::uint8_t* p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint64_t getU64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

void requireSodium() {
    // sodium_init returns 1 when the library is already initialised, so only a negative result is
    // a failure.
    if (sodium_init() < 0) throw CoreFailure("the cryptography library cannot be initialised");
}

struct Keys {
    SecretBytes stream{crypto_secretstream_xchacha20poly1305_KEYBYTES};
    SecretBytes check{crypto_generichash_KEYBYTES};
};

// Reads the cost and the salt out of the header, so both must be in place before the call. Writer
// and reader share it and so reach the same keys from the same header bytes.
Keys deriveKeys(std::string_view passphrase, const Header& header) {
    const PasswordHashCost cost{getU64(header.data() + kCostOffset),
                                static_cast<std::size_t>(getU64(header.data() + kCostOffset + 8))};
    const SecretBytes master = passwordKey(passphrase, header.data() + kSaltOffset, cost);
    Keys keys;
    crypto_kdf_derive_from_key(keys.stream.data(), keys.stream.size(), kStreamSubkey, kKdfContext,
                               master.data());
    crypto_kdf_derive_from_key(keys.check.data(), keys.check.size(), kCheckSubkey, kKdfContext,
                               master.data());
    return keys;
}

// The keyed hash of everything in the header before the check itself.
std::array<std::uint8_t, kCheckBytes> headerCheck(const Header& header, const SecretBytes& key) {
    std::array<std::uint8_t, kCheckBytes> out{};
    // Covers bytes 0 to 60, which include the stream header.
    crypto_generichash(out.data(), out.size(), header.data(), kCheckOffset, key.data(), key.size());
    return out;
}

void writeAll(std::FILE* out, const std::uint8_t* data, std::size_t size) {
    if (size != 0 && std::fwrite(data, 1, size, out) != size)
        throw CoreFailure(std::string("cannot write the backup file: ") + std::strerror(errno));
}

// A short count means the end of the file and is not an error here; each caller decides what a
// short read means at its point in the format.
std::size_t readUpTo(std::FILE* in, std::uint8_t* data, std::size_t size) {
    const std::size_t n = std::fread(data, 1, size, in);
    if (n < size && std::ferror(in))
        throw CoreFailure(std::string("cannot read the backup file: ") + std::strerror(errno));
    return n;
}

}  // namespace

BackupWriter::BackupWriter(std::FILE* out, std::string_view passphrase) : _out(out) {
    requireSodium();
    if (passphrase.empty()) throw CoreFailure("the backup passphrase must not be empty");
    const PasswordHashCost cost = passwordHashCostForNewFiles();
    Header header{};
    std::copy(std::begin(kMagic), std::end(kMagic), header.begin());
    header[4] = kVersion;
    putU64(header.data() + kCostOffset, cost.opsLimit);
    putU64(header.data() + kCostOffset + 8, cost.memLimit);
    randombytes_buf(header.data() + kSaltOffset, crypto_pwhash_SALTBYTES);
    const Keys keys = deriveKeys(passphrase, header);
    // This fills in the stream header, so the check over the header can only be computed
    // afterwards.
    crypto_secretstream_xchacha20poly1305_init_push(&_state, header.data() + kStreamHeaderOffset,
                                                    keys.stream.data());
    const auto check = headerCheck(header, keys.check);
    std::copy(check.begin(), check.end(), header.begin() + kCheckOffset);
    writeAll(_out, header.data(), header.size());
    // `write` never lets the buffer grow past this size, so it is not reallocated and no unwiped
    // copy of the plaintext is left on the heap.
    _plain.reserve(BackupFile::kChunkBytes);
    _sealed.resize(kSealedChunkBytes);
}

// Does not finish the container: without `finish` the buffered bytes are lost and the file lacks
// its final message.
BackupWriter::~BackupWriter() {
    sodium_memzero(&_state, sizeof _state);
    if (!_plain.empty()) sodium_memzero(_plain.data(), _plain.size());
}

void BackupWriter::write(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        // Takes only what still fits. Two writes of 40000 bytes: the second adds 25536, which
        // fills and seals the chunk, then leaves 14464 in the buffer.
        const std::size_t n = std::min(bytes.size(), BackupFile::kChunkBytes - _plain.size());
        _plain.insert(_plain.end(), bytes.begin(), bytes.begin() + n);
        bytes = bytes.subspan(n);
        if (_plain.size() == BackupFile::kChunkBytes) pushChunk(false);
    }
}

void BackupWriter::finish() {
    // Contents of exactly 65536 bytes were already sealed by `write`, so the final message is
    // empty. A second call would append another message, which the reader refuses as data after
    // the end.
    pushChunk(true);
}

void BackupWriter::pushChunk(bool final) {
    unsigned long long length = 0;
    crypto_secretstream_xchacha20poly1305_push(&_state, _sealed.data(), &length, _plain.data(), _plain.size(),
                                               nullptr, 0,
                                               final ? crypto_secretstream_xchacha20poly1305_TAG_FINAL
                                                     : crypto_secretstream_xchacha20poly1305_TAG_MESSAGE);
    // Wiped before `clear`, which only sets the size to zero and leaves the bytes in memory.
    sodium_memzero(_plain.data(), _plain.size());
    _plain.clear();
    writeAll(_out, _sealed.data(), static_cast<std::size_t>(length));
}

BackupReader::BackupReader(std::FILE* in, std::string_view passphrase) : _in(in) {
    requireSodium();
    Header header{};
    const std::size_t got = readUpTo(_in, header.data(), header.size());
    // Fewer than four bytes, or other ones, is some other kind of file; a file with the right
    // start but a short header counts as a cut-off backup.
    if (got < sizeof kMagic || !std::equal(std::begin(kMagic), std::end(kMagic), header.begin()))
        throw CoreFailure(BackupFile::kNotABackup);
    if (got < header.size()) throw CoreFailure(BackupFile::kIncomplete);
    if (header[4] != kVersion) throw CoreFailure("this backup was written by a newer version of Tarvex");
    const PasswordHashCost cost{getU64(header.data() + kCostOffset),
                                static_cast<std::size_t>(getU64(header.data() + kCostOffset + 8))};
    // These numbers come from the file before anything has been authenticated, and they set the
    // time and memory the key derivation takes, so the range is checked first.
    if (!acceptablePasswordHashCost(cost)) throw CoreFailure(BackupFile::kDamaged);
    const Keys keys = deriveKeys(passphrase, header);
    const auto check = headerCheck(header, keys.check);
    // A changed salt or stream header reads as a wrong passphrase too: both mean the key that
    // opens the contents cannot be had from what was typed.
    if (sodium_memcmp(check.data(), header.data() + kCheckOffset, kCheckBytes) != 0)
        throw CoreFailure(BackupFile::kWrongPassphrase);
    if (crypto_secretstream_xchacha20poly1305_init_pull(&_state, header.data() + kStreamHeaderOffset,
                                                        keys.stream.data()) != 0)
        throw CoreFailure(BackupFile::kDamaged);
    _sealed.resize(kSealedChunkBytes);
    _plain.resize(BackupFile::kChunkBytes);
    // Empty with the offset at 0 means nothing is buffered, so the first `read` pulls a chunk.
    _plain.clear();
}

BackupReader::~BackupReader() {
    sodium_memzero(&_state, sizeof _state);
    if (!_plain.empty()) sodium_memzero(_plain.data(), _plain.size());
}

bool BackupReader::pullChunk() {
    if (_ended) return false;
    const std::size_t got = readUpTo(_in, _sealed.data(), _sealed.size());
    // Every message but the last is whole, and the last carries the final tag: a file that ends
    // without it was cut short.
    if (got == 0) throw CoreFailure(BackupFile::kIncomplete);
    // Too short to hold even an empty message.
    if (got < crypto_secretstream_xchacha20poly1305_ABYTES) throw CoreFailure(BackupFile::kDamaged);
    _plain.resize(BackupFile::kChunkBytes);
    unsigned long long length = 0;
    unsigned char tag = 0;
    if (crypto_secretstream_xchacha20poly1305_pull(&_state, _plain.data(), &length, &tag, _sealed.data(), got,
                                                   nullptr, 0) != 0)
        throw CoreFailure(BackupFile::kDamaged);  // a message cut in the middle fails here as well
    _plain.resize(static_cast<std::size_t>(length));
    _offset = 0;
    if (tag == crypto_secretstream_xchacha20poly1305_TAG_FINAL) {
        _ended = true;
        std::uint8_t extra = 0;
        // Asks for one byte beyond the final message; getting it means something was appended.
        if (readUpTo(_in, &extra, 1) != 0) throw CoreFailure(BackupFile::kDamaged);
    } else if (got < _sealed.size()) {
        throw CoreFailure(BackupFile::kIncomplete);
    }
    return true;
}

void BackupReader::read(std::span<std::uint8_t> out) {
    while (!out.empty()) {
        // An empty final message makes `pullChunk` return true with nothing to copy; the next turn
        // then gets false and throws.
        if (_offset == _plain.size() && !pullChunk()) throw CoreFailure(BackupFile::kIncomplete);
        const std::size_t n = std::min(out.size(), _plain.size() - _offset);
        std::memcpy(out.data(), _plain.data() + _offset, n);
        _offset += n;
        out = out.subspan(n);
    }
}

void BackupReader::expectEnd() {
    if (_offset != _plain.size()) throw CoreFailure(BackupFile::kDamaged);
    // When the contents fill their last chunk exactly, the empty final message is still unread
    // here; this loop pulls it and so confirms the final tag.
    while (pullChunk())
        if (!_plain.empty()) throw CoreFailure(BackupFile::kDamaged);
}

}  // namespace tarvex::corelib
