/*
 * Stands between SQLite and the platform's default VFS, and translates reads, writes and sizes
 * between the file SQLite believes in and the larger, encrypted one on disk. sealedOpen settles
 * the kind of file and finds its key; after that segmentAt splits a request into parts, readPage
 * and writePage open and seal the page parts, and the headers of the log pass straight through.
 * Keys live in one process-wide table under a mutex, so ensureRegistered and setKey must both have
 * run before a database is opened through this VFS. Locks, syncs, shared memory and path calls are
 * forwarded to the default VFS.
 */
#include "store/sealed_vfs.h"

#include <sodium.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "core_failure.h"

namespace tarvex::corelib {

namespace {

constexpr sqlite3_int64 kPage = SealedVfs::kPageSize;
constexpr sqlite3_int64 kNonce = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;  // 24
constexpr sqlite3_int64 kTag = crypto_aead_xchacha20poly1305_ietf_ABYTES;       // 16
// The order within a slot is nonce, ciphertext, tag; readPage and writePage both compute their
// pointers from it.
constexpr sqlite3_int64 kSlot = kNonce + kPage + kTag;
constexpr sqlite3_int64 kWalHeader = 32;
constexpr sqlite3_int64 kFrameHeader = 24;
// 24 + 4096 = 4120 bytes for SQLite against 24 + 4136 = 4160 on disk, so positions in the log
// drift apart by 40 bytes with each frame.
constexpr sqlite3_int64 kFrame = kFrameHeader + kPage;      // as SQLite sees it
constexpr sqlite3_int64 kFrameSlot = kFrameHeader + kSlot;  // as it lies on disk

// The numbers go into the additional data of every slot, which makes them part of the disk format:
// with a changed number, existing pages of that kind no longer open.
enum class Kind : std::uint8_t { database = 1, log = 2 };

// One part of the file as SQLite sees it, and where it lies on disk.
struct Segment {
    // Where the part begins for SQLite; callers subtract it from their offset to get the position
    // within the part.
    sqlite3_int64 logical;
    sqlite3_int64 length;
    // For a sealed part this is the start of the slot, so it points at the nonce and not at page
    // bytes.
    sqlite3_int64 physical;
    bool sealed;
};

// Finds the part that contains `offset`, which may lie in its middle. In a database, offset 5000
// falls in page 1, which begins at 4096 for SQLite and at 4136 on disk. In a log, offset 4200 lies
// 4168 bytes past the log header, so k = 1 and r = 48: the page image of the second frame, which
// begins at 4176 for SQLite and at 4216 on disk.
Segment segmentAt(Kind kind, sqlite3_int64 offset) {
    if (kind == Kind::database) {
        const auto i = offset / kPage;
        return {i * kPage, kPage, i * kSlot, true};
    }
    if (offset < kWalHeader) return {0, kWalHeader, 0, false};
    const auto k = (offset - kWalHeader) / kFrame;
    const auto r = (offset - kWalHeader) % kFrame;
    const auto logical = kWalHeader + k * kFrame;
    const auto physical = kWalHeader + k * kFrameSlot;
    if (r < kFrameHeader) return {logical, kFrameHeader, physical, false};
    return {logical + kFrameHeader, kPage, physical + kFrameHeader, true};
}

// Rounds down, so an incomplete slot does not count: 10000 bytes of database on disk are 2 pages,
// 8192 bytes. In the log, a frame with an incomplete page slot counts up to the end of its header:
// 5000 bytes on disk give 32 + 4120 + 24 = 4176.
sqlite3_int64 logicalSize(Kind kind, sqlite3_int64 physical) {
    if (kind == Kind::database) return physical / kSlot * kPage;
    if (physical <= kWalHeader) return physical;
    const auto k = (physical - kWalHeader) / kFrameSlot;
    const auto r = (physical - kWalHeader) % kFrameSlot;
    return kWalHeader + k * kFrame + std::min(r, kFrameHeader);
}

// Rounds up, because a sealed page cannot be shortened and still open: a database size of 5000
// needs 2 slots, 8272 bytes. Whole pages and frames convert exactly in both directions. In the
// log, a size that ends inside a page image keeps that whole frame.
sqlite3_int64 physicalSize(Kind kind, sqlite3_int64 logical) {
    if (kind == Kind::database) return (logical + kPage - 1) / kPage * kSlot;
    if (logical <= kWalHeader) return logical;
    const auto k = (logical - kWalHeader) / kFrame;
    const auto r = (logical - kWalHeader) % kFrame;
    return kWalHeader + k * kFrameSlot + (r <= kFrameHeader ? r : kFrameSlot);
}

// Keys by database path in the form keyName() gives. The shared pointers let an open file go on
// using its key after the entry here is replaced or erased.
struct KeyTable {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<const SecretBytes>> keys;
};

// The table is never deleted, so it is still there for static objects whose destructors close or
// open a database at exit.
KeyTable& keyTable() {
    static KeyTable* table = new KeyTable();
    return *table;
}

// Tries the name as SQLite passed it and then its canonical form, since the entries are stored in
// that form. The result is null when neither is known, and sealedOpen then refuses the file.
std::shared_ptr<const SecretBytes> keyFor(const std::string& name) {
    auto& table = keyTable();
    std::lock_guard lock(table.mutex);
    if (auto it = table.keys.find(name); it != table.keys.end()) return it->second;
    if (auto it = table.keys.find(SealedVfs::keyName(name)); it != table.keys.end()) return it->second;
    return nullptr;
}

// SQLite allocates this as raw memory of szOsFile bytes and runs no constructor or destructor on
// it. The file object of the real VFS follows directly behind, and `real` points to it.
struct SealedFile {
    // Must stay the first member: SQLite hands back a pointer to it, which sealedOf() casts to the
    // whole struct.
    sqlite3_file base;
    sqlite3_file* real;
    Kind kind;
    std::shared_ptr<const SecretBytes>* key;  // owned; placement storage in the SQLite-sized block
};

sqlite3_vfs* realVfs() {
    return sqlite3_vfs_find(nullptr);
}

SealedFile* sealedOf(sqlite3_file* file) {
    return reinterpret_cast<SealedFile*>(file);
}

// Byte 0 is the kind, bytes 1 to 8 are the disk offset of the slot, lowest byte first on any
// machine. Page 1 of a database lies at 4136 = 0x1028, which gives 01 28 10 and six zero bytes.
// None of this is stored; the reader computes it again from where it found the slot.
std::array<std::uint8_t, 9> associatedData(Kind kind, sqlite3_int64 physical) {
    std::array<std::uint8_t, 9> ad{};
    ad[0] = static_cast<std::uint8_t>(kind);
    for (int i = 0; i < 8; ++i)
        ad[1 + i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(physical) >> (8 * i));
    return ad;
}

// Reads and opens one page slot into `page`. SQLITE_OK, SQLITE_IOERR_SHORT_READ (nothing stored
// there yet: zeros), SQLITE_NOTADB / SQLITE_CORRUPT for a slot that does not open.
int readPage(SealedFile* f, const Segment& seg, std::uint8_t* page) {
    std::array<std::uint8_t, kSlot> slot{};
    sqlite3_int64 size = 0;
    int rc = f->real->pMethods->xFileSize(f->real, &size);
    if (rc != SQLITE_OK) return rc;
    if (seg.physical + kSlot > size) {
        // SQLite requires the missing part of a short read to be zeros, and sealedRead copies this
        // page out in that case too.
        std::memset(page, 0, kPage);
        // A slot cut short is a write that never finished: nothing for the database, the end of
        // the log for the log.
        if (seg.physical >= size || f->kind == Kind::log) return SQLITE_IOERR_SHORT_READ;
        return seg.physical == 0 ? SQLITE_NOTADB : SQLITE_CORRUPT;
    }
    rc = f->real->pMethods->xRead(f->real, slot.data(), kSlot, seg.physical);
    if (rc != SQLITE_OK) return rc;
    const auto ad = associatedData(f->kind, seg.physical);
    const auto& key = **f->key;
    // Checks the tag and decrypts in one call. A nonzero result means that the key, the position,
    // the kind or the stored bytes do not match.
    if (crypto_aead_xchacha20poly1305_ietf_decrypt_detached(page, nullptr, slot.data() + kNonce, kPage,
                                                            slot.data() + kNonce + kPage, ad.data(),
                                                            ad.size(), slot.data(), key.data()) != 0) {
        // The log case below reports success, so its caller copies this page on to SQLite; it must
        // have defined contents.
        std::memset(page, 0, kPage);
        if (f->kind == Kind::log) return SQLITE_OK;  // the frame checksum rejects it
        return seg.physical == 0 ? SQLITE_NOTADB : SQLITE_CORRUPT;
    }
    return SQLITE_OK;
}

// Seals a full page and replaces the whole slot. The nonce is drawn anew for every write, also
// when the same page is rewritten, because using one twice under the same key would expose how the
// two pages differ. At 24 bytes, random nonces need no counter to avoid a repeat.
int writePage(SealedFile* f, const Segment& seg, const std::uint8_t* page) {
    std::array<std::uint8_t, kSlot> slot{};
    randombytes_buf(slot.data(), kNonce);
    const auto ad = associatedData(f->kind, seg.physical);
    const auto& key = **f->key;
    crypto_aead_xchacha20poly1305_ietf_encrypt_detached(slot.data() + kNonce, slot.data() + kNonce + kPage,
                                                        nullptr, page, kPage, ad.data(), ad.size(), nullptr,
                                                        slot.data(), key.data());
    return f->real->pMethods->xWrite(f->real, slot.data(), kSlot, seg.physical);
}

int sealedClose(sqlite3_file* file) {
    auto* f = sealedOf(file);
    const int rc = f->real->pMethods ? f->real->pMethods->xClose(f->real) : SQLITE_OK;
    // SQLite releases its block without running destructors, so the holder made in sealedOpen is
    // deleted by hand, and with it this file's share of the key.
    delete f->key;
    f->key = nullptr;
    return rc;
}

// Goes part by part, as one request may cross frame headers and page images or want a few bytes of
// a page. A read of 100 bytes at offset 0 of a database opens the whole first page and copies 100
// bytes from it. A short part does not end the loop: the rest of the buffer is still filled, and
// the short read is reported at the end.
int sealedRead(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
    auto* f = sealedOf(file);
    auto* out = static_cast<std::uint8_t*>(buffer);
    bool short_ = false;
    std::array<std::uint8_t, kPage> page{};
    while (amount > 0) {
        const auto seg = segmentAt(f->kind, offset);
        const auto within = offset - seg.logical;
        const int n = static_cast<int>(std::min<sqlite3_int64>(amount, seg.length - within));
        int rc;
        if (seg.sealed) {
            rc = readPage(f, seg, page.data());
            if (rc == SQLITE_OK || rc == SQLITE_IOERR_SHORT_READ) std::memcpy(out, page.data() + within, n);
        } else {
            rc = f->real->pMethods->xRead(f->real, out, n, seg.physical + within);
        }
        if (rc == SQLITE_IOERR_SHORT_READ) {
            short_ = true;
        } else if (rc != SQLITE_OK) {
            return rc;
        }
        out += n;
        offset += n;
        amount -= n;
    }
    return short_ ? SQLITE_IOERR_SHORT_READ : SQLITE_OK;
}

// Splits the request as sealedRead does, but stops at the first error; the parts before it have
// then already been written.
int sealedWrite(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
    auto* f = sealedOf(file);
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    std::array<std::uint8_t, kPage> page{};
    while (amount > 0) {
        const auto seg = segmentAt(f->kind, offset);
        const auto within = offset - seg.logical;
        const int n = static_cast<int>(std::min<sqlite3_int64>(amount, seg.length - within));
        int rc;
        if (!seg.sealed) {
            rc = f->real->pMethods->xWrite(f->real, in, n, seg.physical + within);
        } else if (within == 0 && n == kPage) {
            // A full page replaces everything in the slot, so the old contents need not be opened
            // first.
            rc = writePage(f, seg, in);
        } else {
            // Part of a page: open what is there, change the part, seal it again.
            rc = readPage(f, seg, page.data());
            // A short read is no obstacle here: readPage has zeroed the page, and the new bytes go
            // on top of the zeros.
            if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ) return rc;
            std::memcpy(page.data() + within, in, n);
            rc = writePage(f, seg, page.data());
        }
        if (rc != SQLITE_OK) return rc;
        in += n;
        offset += n;
        amount -= n;
    }
    return SQLITE_OK;
}

// The size arrives in SQLite's bytes. Passed on as it is, it would cut off slots that are still in
// use, since the file on disk is longer.
int sealedTruncate(sqlite3_file* file, sqlite3_int64 size) {
    auto* f = sealedOf(file);
    return f->real->pMethods->xTruncate(f->real, physicalSize(f->kind, size));
}

int sealedSync(sqlite3_file* file, int flags) {
    return sealedOf(file)->real->pMethods->xSync(sealedOf(file)->real, flags);
}

// SQLite works out page counts from this value, so it has to be the translated size; the disk size
// would suggest pages that do not exist.
int sealedFileSize(sqlite3_file* file, sqlite3_int64* size) {
    auto* f = sealedOf(file);
    sqlite3_int64 physical = 0;
    const int rc = f->real->pMethods->xFileSize(f->real, &physical);
    if (rc != SQLITE_OK) return rc;
    *size = logicalSize(f->kind, physical);
    return SQLITE_OK;
}

int sealedLock(sqlite3_file* file, int level) {
    return sealedOf(file)->real->pMethods->xLock(sealedOf(file)->real, level);
}
int sealedUnlock(sqlite3_file* file, int level) {
    return sealedOf(file)->real->pMethods->xUnlock(sealedOf(file)->real, level);
}
int sealedCheckReservedLock(sqlite3_file* file, int* out) {
    return sealedOf(file)->real->pMethods->xCheckReservedLock(sealedOf(file)->real, out);
}

int sealedFileControl(sqlite3_file* file, int op, void* arg) {
    auto* f = sealedOf(file);
    switch (op) {
        case SQLITE_FCNTL_SIZE_HINT:
        case SQLITE_FCNTL_CHUNK_SIZE:
            return SQLITE_OK;  // hints in SQLite's sizes, which are not the sizes on disk
        // SQLITE_NOTFOUND tells SQLite that the request is not handled here. Forwarded, a mapping
        // size would reach the real file, whose bytes are ciphertext at other offsets.
        case SQLITE_FCNTL_MMAP_SIZE:
        case SQLITE_FCNTL_RESERVE_BYTES:
            return SQLITE_NOTFOUND;
        default:
            return f->real->pMethods->xFileControl(f->real, op, arg);
    }
}

int sealedSectorSize(sqlite3_file* file) {
    return sealedOf(file)->real->pMethods->xSectorSize(sealedOf(file)->real);
}
int sealedDeviceCharacteristics(sqlite3_file* file) {
    const int caps = sealedOf(file)->real->pMethods->xDeviceCharacteristics(sealedOf(file)->real);
    // Writes are not the ones SQLite asked for, so no atomicity it assumes holds on disk.
    return caps &
           ~(SQLITE_IOCAP_ATOMIC | SQLITE_IOCAP_ATOMIC512 | SQLITE_IOCAP_ATOMIC1K | SQLITE_IOCAP_ATOMIC2K |
             SQLITE_IOCAP_ATOMIC4K | SQLITE_IOCAP_ATOMIC8K | SQLITE_IOCAP_ATOMIC16K | SQLITE_IOCAP_ATOMIC32K |
             SQLITE_IOCAP_ATOMIC64K | SQLITE_IOCAP_BATCH_ATOMIC);
}

// The shared memory is SQLite's index of the log. It holds page and frame numbers and no page
// images, so these four calls need no translation.
int sealedShmMap(sqlite3_file* file, int page, int size, int extend, void volatile** out) {
    return sealedOf(file)->real->pMethods->xShmMap(sealedOf(file)->real, page, size, extend, out);
}
int sealedShmLock(sqlite3_file* file, int offset, int n, int flags) {
    return sealedOf(file)->real->pMethods->xShmLock(sealedOf(file)->real, offset, n, flags);
}
void sealedShmBarrier(sqlite3_file* file) {
    sealedOf(file)->real->pMethods->xShmBarrier(sealedOf(file)->real);
}
int sealedShmUnmap(sqlite3_file* file, int deleteFlag) {
    return sealedOf(file)->real->pMethods->xShmUnmap(sealedOf(file)->real, deleteFlag);
}

// Version 2: no memory mapping, so every page goes through xRead and xWrite.
const sqlite3_io_methods kSealedMethods = {
    2,
    sealedClose,
    sealedRead,
    sealedWrite,
    sealedTruncate,
    sealedSync,
    sealedFileSize,
    sealedLock,
    sealedUnlock,
    sealedCheckReservedLock,
    sealedFileControl,
    sealedSectorSize,
    sealedDeviceCharacteristics,
    sealedShmMap,
    sealedShmLock,
    sealedShmBarrier,
    sealedShmUnmap,
    nullptr,
    nullptr,
};

int sealedOpen(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    auto* f = sealedOf(file);
    // SQLite calls xClose after a failed open only if this is set, so the refusals below, which
    // come before anything is opened or allocated, need no cleanup.
    f->base.pMethods = nullptr;
    f->real = reinterpret_cast<sqlite3_file*>(f + 1);
    f->key = nullptr;
    if (flags & SQLITE_OPEN_MAIN_DB) {
        f->kind = Kind::database;
    } else if (flags & SQLITE_OPEN_WAL) {
        f->kind = Kind::log;
    } else {
        return SQLITE_CANTOPEN;  // journals and temporary files would hold pages in the clear
    }
    if (!name) return SQLITE_CANTOPEN;
    std::string owner = name;
    // The log uses the key of its database, which is registered under the database's path:
    // "messages.db-wal" is looked up as "messages.db".
    if (f->kind == Kind::log) {
        if (owner.size() < 4 || owner.compare(owner.size() - 4, 4, "-wal") != 0) return SQLITE_CANTOPEN;
        owner.resize(owner.size() - 4);
    }
    // Comes before the real open, which may create the file: without a key nothing appears on
    // disk.
    auto key = keyFor(owner);
    if (!key) return SQLITE_CANTOPEN;
    auto* real = static_cast<sqlite3_vfs*>(vfs->pAppData);
    f->real->pMethods = nullptr;
    const int rc = real->xOpen(real, name, f->real, flags, outFlags);
    if (rc != SQLITE_OK) return rc;
    // The file takes its own reference, so setKey and forgetKey affect later opens and not this
    // one.
    f->key = new std::shared_ptr<const SecretBytes>(std::move(key));
    f->base.pMethods = &kSealedMethods;
    return SQLITE_OK;
}

// The forwarders below must pass this pointer as the first argument too, and not ours: the real
// VFS may keep data of its own in pAppData, where ours keeps the pointer to it.
sqlite3_vfs* inner(sqlite3_vfs* vfs) {
    return static_cast<sqlite3_vfs*>(vfs->pAppData);
}

int sealedDelete(sqlite3_vfs* vfs, const char* name, int syncDir) {
    return inner(vfs)->xDelete(inner(vfs), name, syncDir);
}
int sealedAccess(sqlite3_vfs* vfs, const char* name, int flags, int* out) {
    return inner(vfs)->xAccess(inner(vfs), name, flags, out);
}
int sealedFullPathname(sqlite3_vfs* vfs, const char* name, int n, char* out) {
    return inner(vfs)->xFullPathname(inner(vfs), name, n, out);
}
void* sealedDlOpen(sqlite3_vfs* vfs, const char* name) {
    return inner(vfs)->xDlOpen(inner(vfs), name);
}
void sealedDlError(sqlite3_vfs* vfs, int n, char* out) {
    inner(vfs)->xDlError(inner(vfs), n, out);
}
void (*sealedDlSym(sqlite3_vfs* vfs, void* handle, const char* symbol))(void) {
    return inner(vfs)->xDlSym(inner(vfs), handle, symbol);
}
void sealedDlClose(sqlite3_vfs* vfs, void* handle) {
    inner(vfs)->xDlClose(inner(vfs), handle);
}
int sealedRandomness(sqlite3_vfs* vfs, int n, char* out) {
    return inner(vfs)->xRandomness(inner(vfs), n, out);
}
int sealedSleep(sqlite3_vfs* vfs, int micros) {
    return inner(vfs)->xSleep(inner(vfs), micros);
}
int sealedCurrentTime(sqlite3_vfs* vfs, double* out) {
    return inner(vfs)->xCurrentTime(inner(vfs), out);
}
int sealedGetLastError(sqlite3_vfs* vfs, int n, char* out) {
    return inner(vfs)->xGetLastError(inner(vfs), n, out);
}
int sealedCurrentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* out) {
    return inner(vfs)->xCurrentTimeInt64(inner(vfs), out);
}

}  // namespace

// The initialiser of the static runs once, even when several threads arrive together. Its result
// is kept, so after a failed first attempt the later calls throw as well.
void SealedVfs::ensureRegistered() {
    static const int registered = [] {
        // sodium_init gives 1 when the library is already initialised, so only a negative result
        // is a failure.
        if (sodium_init() < 0) return SQLITE_ERROR;
        auto* real = realVfs();
        // xCurrentTimeInt64 exists from version 2 of the interface on, and ours forwards to it.
        if (!real || real->iVersion < 2) return SQLITE_ERROR;
        // SQLite keeps the pointer it is given at registration, so the object has to outlive this
        // lambda.
        static sqlite3_vfs vfs{};
        vfs.iVersion = 2;
        vfs.szOsFile = static_cast<int>(sizeof(SealedFile)) + real->szOsFile;
        vfs.mxPathname = real->mxPathname;
        vfs.zName = kName;
        vfs.pAppData = real;
        vfs.xOpen = sealedOpen;
        vfs.xDelete = sealedDelete;
        vfs.xAccess = sealedAccess;
        vfs.xFullPathname = sealedFullPathname;
        vfs.xDlOpen = sealedDlOpen;
        vfs.xDlError = sealedDlError;
        vfs.xDlSym = sealedDlSym;
        vfs.xDlClose = sealedDlClose;
        vfs.xRandomness = sealedRandomness;
        vfs.xSleep = sealedSleep;
        vfs.xCurrentTime = sealedCurrentTime;
        vfs.xGetLastError = sealedGetLastError;
        vfs.xCurrentTimeInt64 = sealedCurrentTimeInt64;
        return sqlite3_vfs_register(&vfs, 0);
    }();
    if (registered != SQLITE_OK) throw CoreFailure("cannot set up the encrypted message store");
}

// weakly_canonical accepts a path whose last parts do not exist yet, so a key can be set before
// the database is first created. It also resolves symbolic links, which brings different spellings
// of one file to the same key. If resolving fails, the text as given serves as the name.
std::string SealedVfs::keyName(const std::filesystem::path& file) {
    std::error_code ec;
    auto full = std::filesystem::weakly_canonical(std::filesystem::absolute(file, ec), ec);
    return ec ? file.string() : full.string();
}

void SealedVfs::setKey(const std::filesystem::path& file, const SecretBytes& key) {
    // libsodium takes a bare pointer and reads 32 bytes from it whatever the buffer holds, so the
    // length has to be checked before a key gets into the table.
    if (key.size() != crypto_aead_xchacha20poly1305_ietf_KEYBYTES)
        throw CoreFailure("a store key has 32 bytes");
    auto& table = keyTable();
    std::lock_guard lock(table.mutex);
    table.keys[keyName(file)] = std::make_shared<const SecretBytes>(key);
}

// An unknown path is ignored. The database and its log are opened separately and each looks up the
// key, so it has to stay registered until both are open.
void SealedVfs::forgetKey(const std::filesystem::path& file) {
    auto& table = keyTable();
    std::lock_guard lock(table.mutex);
    table.keys.erase(keyName(file));
}

}  // namespace tarvex::corelib
