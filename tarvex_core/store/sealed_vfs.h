#pragma once
// "tarvex-sealed": an SQLite VFS that keeps a database and its write-ahead log encrypted on disk.
//
// SQLite sees ordinary 4096-byte pages; on disk each page sits in a slot of 4136 bytes: a fresh
// random 24-byte nonce, the page sealed with XChaCha20-Poly1305 and its 16-byte tag, the slot's
// file offset and file kind bound in as additional data (a page moved elsewhere fails to open).
// The log's own 32-byte header and 24-byte frame headers (page numbers, salts, checksums) stay
// readable; the page images in it are sealed the same way. Nothing else may be written through
// this VFS in the clear: rollback journals and temporary files are refused, so the connection must
// run in WAL mode with temp_store=MEMORY from its first write.
//
// A database opens only with the key registered for its path; without one the open fails. A page
// of the database that does not open with the key fails the read ("file is not a database" for the
// first page, the usual answer to a wrong key); a page image of the log that does not open is read
// as zeros, so SQLite's frame checksum ends the log there, as it does for a torn write.

#include <filesystem>
#include <string>

#include "identity/secret_bytes.h"

namespace tarvex::corelib {

class SealedVfs {
  public:
    static constexpr const char* kName = "tarvex-sealed";
    static constexpr int kPageSize = 4096;

    // Registers the VFS with SQLite once (not as the default).
    static void ensureRegistered();

    // The key for the database at `file` (and its log) until forgotten; replaces an earlier one.
    static void setKey(const std::filesystem::path& file, const SecretBytes& key);
    static void forgetKey(const std::filesystem::path& file);

    // The path form under which SQLite names the file to the VFS.
    static std::string keyName(const std::filesystem::path& file);
};

}  // namespace tarvex::corelib
