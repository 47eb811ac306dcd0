#pragma once
// The encrypted container of a ".tarvex" backup.
//
//   "TVXB" | version 1 | Argon2id ops limit (u64 LE) | memory limit (u64 LE) | salt (16)
//   | secretstream header (24) | key check (32) | secretstream messages
//
// The passphrase and the salt give, through Argon2id at the stored cost (the identity file's
// rules: new files use `passwordHashCostForNewFiles`, a file outside the accepted range is
// refused), a key from which two subkeys are derived: one for an XChaCha20-Poly1305
// secretstream over the contents, one for a keyed BLAKE2b over the header. That check tells a
// wrong passphrase from a damaged file before any content is read. The contents are cut into
// messages of exactly kChunkBytes; the last one (possibly shorter, possibly empty) carries the
// final tag, so a file cut short at any point is refused, as is anything after the end.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <sodium.h>

namespace tarvex::corelib {

class BackupFile {
  public:
    static constexpr std::size_t kChunkBytes = 64 * 1024;

    static constexpr const char* kWrongPassphrase = "wrong backup passphrase";
    static constexpr const char* kDamaged = "the backup file is damaged or was altered";
    static constexpr const char* kIncomplete = "the backup file is incomplete";
    static constexpr const char* kNotABackup = "this is not a Tarvex backup file";
};

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// Writes a new container to an open file. `finish` must be called for a complete file.
class BackupWriter {
  public:
    BackupWriter(std::FILE* out, std::string_view passphrase);
    ~BackupWriter();
    BackupWriter(const BackupWriter&) = delete;
    BackupWriter& operator=(const BackupWriter&) = delete;

    void write(std::span<const std::uint8_t> bytes);
    void finish();

  private:
    void pushChunk(bool final);

    std::FILE* _out;
    crypto_secretstream_xchacha20poly1305_state _state;
    std::vector<std::uint8_t> _plain;
    std::vector<std::uint8_t> _sealed;
};

// Reads a container. The constructor checks the header and the passphrase; `read` gives the
// contents in order and throws CoreFailure with one of the texts above when they do not verify.
class BackupReader {
  public:
    BackupReader(std::FILE* in, std::string_view passphrase);
    ~BackupReader();
    BackupReader(const BackupReader&) = delete;
    BackupReader& operator=(const BackupReader&) = delete;

    // Exactly `out.size()` bytes; kIncomplete when the contents end before.
    void read(std::span<std::uint8_t> out);
    // Throws unless the contents ended exactly here with the final message and nothing follows.
    void expectEnd();

  private:
    // False at the end of the contents.
    bool pullChunk();

    std::FILE* _in;
    crypto_secretstream_xchacha20poly1305_state _state;
    std::vector<std::uint8_t> _plain;
    std::vector<std::uint8_t> _sealed;
    std::size_t _offset = 0;
    bool _ended = false;
};

}  // namespace tarvex::corelib
