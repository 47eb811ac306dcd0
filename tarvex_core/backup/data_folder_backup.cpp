#include "backup/data_folder_backup.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "backup/backup_file.h"
#include "core_failure.h"
#include "identity/identity_key_file.h"
#include "identity/security_alert_store.h"
#include "identity/verified_peer_store.h"
#include "servers/server_log.h"
#include "store/message_store.h"
#include "store/sealed_vfs.h"
#include "store/settings_store.h"
#include "store/sqlite_database.h"

namespace tarvex::corelib {

namespace fs = std::filesystem;

namespace {

constexpr std::uint8_t kEndEntry = 0;
constexpr std::uint8_t kFileEntry = 1;
constexpr std::size_t kMaxNameBytes = 1024;

const std::string kIdentityName(IdentityKeyFile::kFileName);

// The databases a backup copies through SQLite, never as files: a copy of a file that a
// connection is writing (and of its write-ahead log beside it) can be torn.
const std::vector<std::string> kDatabases = {SettingsStore::kFileName, ServerLog::kFileName,
                                             MessageStore::kFileName};
const std::vector<std::string> kPlainFiles = {kIdentityName, std::string(VerifiedPeerStore::kFileName),
                                              std::string(SecurityAlertStore::kFileName)};
constexpr const char* kMediaFolder = "media";
constexpr const char* kShardFolder = "archive";
constexpr const char* kDownloadFolder = "downloads";

std::string randomSuffix() {
    std::array<std::uint8_t, 8> bytes{};
    randombytes_buf(bytes.data(), bytes.size());
    std::array<char, 17> hex{};
    sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
    return hex.data();
}

bool isDatabase(const std::string& name) {
    return std::ranges::find(kDatabases, name) != kDatabases.end();
}

// A name that may be restored: one of the files above, or a file inside one of the folders.
// Nothing may climb out of the data folder or name another file in it.
bool isRestorableName(const std::string& name) {
    if (isDatabase(name) || std::ranges::find(kPlainFiles, name) != kPlainFiles.end()) return true;
    const fs::path path(name);
    if (path.is_absolute() || name.find('\\') != std::string::npos || name.find('\0') != std::string::npos)
        return false;
    auto part = path.begin();
    if (part == path.end()) return false;
    const std::string top = part->string();
    if (top != kMediaFolder && top != kShardFolder && top != kDownloadFolder) return false;
    int depth = 0;
    for (; part != path.end(); ++part) {
        const std::string piece = part->string();
        if (piece.empty() || piece == "." || piece == "..") return false;
        ++depth;
    }
    return depth >= 2;
}

// Removes a folder (and what is in it) when the work that made it ends, unless kept.
class TemporaryFolder {
  public:
    explicit TemporaryFolder(fs::path path) : _path(std::move(path)) {
        std::error_code ec;
        if (!fs::create_directory(_path, ec) || ec)
            throw CoreFailure("cannot create " + _path.string() + ": " + (ec ? ec.message() : "it exists"));
        fs::permissions(_path, fs::perms::owner_all, ec);
    }
    ~TemporaryFolder() {
        std::error_code ec;
        fs::remove_all(_path, ec);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const fs::path& path() const { return _path; }

  private:
    fs::path _path;
};

// A new private file, flushed to disk before `close` returns.
class NewFile {
  public:
    explicit NewFile(const fs::path& path) : _path(path) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 || !(_file = FileHandle(::fdopen(fd, "wb")))) {
            if (fd >= 0) ::close(fd);
            throw CoreFailure("cannot write " + path.string() + ": " + std::strerror(errno));
        }
    }
    std::FILE* get() const { return _file.get(); }
    void write(std::span<const std::uint8_t> bytes) {
        if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), _file.get()) != bytes.size()) fail();
    }
    void close() {
        if (std::fflush(_file.get()) != 0 || ::fsync(::fileno(_file.get())) != 0) fail();
        if (std::fclose(_file.release()) != 0) fail();
    }

  private:
    [[noreturn]] void fail() const {
        throw CoreFailure("cannot write " + _path.string() + ": " + std::strerror(errno));
    }
    fs::path _path;
    FileHandle _file;
};

FileHandle openForReading(const fs::path& path, const char* what) {
    FileHandle file(std::fopen(path.c_str(), "rb"));
    if (!file)
        throw CoreFailure(std::string("cannot read ") + what + " " + path.string() + ": " +
                          std::strerror(errno));
    return file;
}

void syncFolder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// A consistent copy of a live database through SQLite's backup interface: the copy is read in
// one read transaction, so it is the database as of one commit, whatever other connections
// write meanwhile. A sealed database is copied with its own key and stays sealed.
void snapshotDatabase(const fs::path& from, const fs::path& to, const SecretBytes* key) {
    const char* vfs = nullptr;
    if (key) {
        SealedVfs::ensureRegistered();
        SealedVfs::setKey(from, *key);  // the key the open store already uses, if it is open
        SealedVfs::setKey(to, *key);
        vfs = SealedVfs::kName;
    }
    struct ForgetCopyKey {
        const fs::path& file;
        bool sealed;
        ~ForgetCopyKey() {
            if (sealed) SealedVfs::forgetKey(file);
        }
    } forget{to, key != nullptr};
    SqliteDatabase source(from, "database " + from.filename().string(), vfs);
    SqliteDatabase copy(to, "copy of " + from.filename().string(), vfs);
    if (key) {
        // The sealed format takes no rollback journal: the copy runs in write-ahead logging
        // from its first write, as the store itself does.
        copy.exec("PRAGMA temp_store=MEMORY");
        copy.exec("PRAGMA page_size=4096");
        copy.exec("PRAGMA journal_mode=MEMORY");
        copy.exec("PRAGMA journal_mode=WAL");
    }
    sqlite3_backup* backup = sqlite3_backup_init(copy.handle(), "main", source.handle(), "main");
    if (!backup) copy.fail(sqlite3_errcode(copy.handle()), "starting the copy");
    const int rc = sqlite3_backup_step(backup, -1);
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) copy.fail(rc, "copying");
    if (key) copy.exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

class EntryWriter {
  public:
    explicit EntryWriter(BackupWriter& out) : _out(out) {}

    void add(const std::string& name, const fs::path& file) {
        const auto in = openForReading(file, "the file");
        std::error_code ec;
        const std::uint64_t size = fs::file_size(file, ec);
        if (ec) throw CoreFailure("cannot read the file " + file.string() + ": " + ec.message());
        std::vector<std::uint8_t> head{kFileEntry, static_cast<std::uint8_t>(name.size()),
                                       static_cast<std::uint8_t>(name.size() >> 8)};
        head.insert(head.end(), name.begin(), name.end());
        for (int i = 0; i < 8; ++i) head.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
        _out.write(head);
        std::vector<std::uint8_t> buffer(BackupFile::kChunkBytes);
        for (std::uint64_t left = size; left > 0;) {
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
            if (std::fread(buffer.data(), 1, want, in.get()) != want)
                throw CoreFailure("the file " + file.string() + " changed while it was being backed up");
            _out.write(std::span(buffer.data(), want));
            left -= want;
        }
        sodium_memzero(buffer.data(), buffer.size());
    }

    // Every regular file below `folder / top`, in a stable order; links are not followed.
    void addFolder(const fs::path& folder, const char* top) {
        std::error_code ec;
        if (!fs::is_directory(folder / top, ec)) return;
        std::vector<fs::path> files;
        for (auto it = fs::recursive_directory_iterator(folder / top, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_regular_file(ec) && !it->is_symlink(ec)) files.push_back(it->path());
        }
        if (ec) throw CoreFailure("cannot read " + (folder / top).string() + ": " + ec.message());
        std::ranges::sort(files);
        for (const auto& file : files) {
            const std::string name = file.lexically_relative(folder).generic_string();
            if (name.size() > kMaxNameBytes || !isRestorableName(name)) continue;
            add(name, file);
        }
    }

    void end() { _out.write(std::array<std::uint8_t, 1>{kEndEntry}); }

  private:
    BackupWriter& _out;
};

template <std::size_t N>
std::uint64_t readLittleEndian(BackupReader& in) {
    std::array<std::uint8_t, N> bytes{};
    in.read(bytes);
    std::uint64_t v = 0;
    for (std::size_t i = N; i-- > 0;) v = (v << 8) | bytes[i];
    return v;
}

// Unpacks every entry into `staging`; throws on anything that does not verify.
void unpack(BackupReader& in, const fs::path& staging) {
    std::vector<std::uint8_t> buffer(BackupFile::kChunkBytes);
    for (;;) {
        std::uint8_t kind = 0;
        in.read(std::span(&kind, 1));
        if (kind == kEndEntry) break;
        if (kind != kFileEntry) throw CoreFailure(BackupFile::kDamaged);
        const auto length = static_cast<std::size_t>(readLittleEndian<2>(in));
        if (length == 0 || length > kMaxNameBytes) throw CoreFailure(BackupFile::kDamaged);
        std::string name(length, '\0');
        in.read(std::span(reinterpret_cast<std::uint8_t*>(name.data()), name.size()));
        if (!isRestorableName(name)) throw CoreFailure("the backup names a file it may not restore: " + name);
        const fs::path target = staging / fs::path(name);
        std::error_code ec;
        fs::create_directories(target.parent_path(), ec);
        if (ec) throw CoreFailure("cannot create " + target.parent_path().string() + ": " + ec.message());
        NewFile out(target);  // a name given twice fails here
        for (std::uint64_t left = readLittleEndian<8>(in); left > 0;) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
            in.read(std::span(buffer.data(), n));
            out.write(std::span(buffer.data(), n));
            left -= n;
        }
        out.close();
    }
    in.expectEnd();
    sodium_memzero(buffer.data(), buffer.size());
}

// The staged files, the identity last, so a restore cut short leaves a folder without an
// identity, which the welcome flow offers to restore into again.
std::vector<fs::path> stagedFiles(const fs::path& staging) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(staging))
        if (entry.is_regular_file()) files.push_back(entry.path().lexically_relative(staging));
    // Iterator forms: a path is a range of paths, which clang's ranges cannot take apart.
    std::sort(files.begin(), files.end());
    std::stable_partition(files.begin(), files.end(),
                          [](const fs::path& f) { return f.generic_string() != kIdentityName; });
    return files;
}

fs::path normalFolder(const fs::path& folder) {
    fs::path path = fs::absolute(folder).lexically_normal();
    if (path.filename().empty()) path = path.parent_path();
    return path;
}

}  // namespace

std::uint64_t exportDataFolderBackup(const fs::path& folder, const fs::path& output, BackupContents contents,
                                     std::string_view passphrase, const SecretBytes* messageStoreKey) {
    if (passphrase.empty()) throw CoreFailure("the backup passphrase must not be empty");
    std::error_code ec;
    if (!fs::exists(folder / kIdentityName, ec))
        throw CoreFailure("there is no identity in this data folder to back up");

    TemporaryFolder copies(normalFolder(folder) / (".backup-" + randomSuffix()));
    const fs::path partial = output.string() + ".partial-" + randomSuffix();
    struct RemovePartial {
        const fs::path& path;
        ~RemovePartial() {
            std::error_code ignored;
            fs::remove(path, ignored);
        }
    } removePartial{partial};

    NewFile out(partial);
    {
        BackupWriter writer(out.get(), passphrase);
        EntryWriter entries(writer);
        for (const auto& name : kPlainFiles)
            if (fs::is_regular_file(folder / name, ec)) entries.add(name, folder / name);
        for (const auto& name : kDatabases) {
            if (!fs::is_regular_file(folder / name, ec)) continue;
            const bool sealed = name == MessageStore::kFileName;
            if (sealed && !messageStoreKey) throw CoreFailure("the identity is not unlocked yet");
            snapshotDatabase(folder / name, copies.path() / name, sealed ? messageStoreKey : nullptr);
            entries.add(name, copies.path() / name);
        }
        entries.addFolder(folder, kMediaFolder);
        if (contents.vaultShards) entries.addFolder(folder, kShardFolder);
        if (contents.downloadedFiles) entries.addFolder(folder, kDownloadFolder);
        entries.end();
        writer.finish();
    }
    out.close();
    fs::rename(partial, output, ec);
    if (ec) throw CoreFailure("cannot write the backup file " + output.string() + ": " + ec.message());
    syncFolder(fs::absolute(output).parent_path());
    return fs::file_size(output);
}

void importDataFolderBackup(const fs::path& folder, const fs::path& backup, std::string_view passphrase,
                            const std::function<void()>& beforeReplacing) {
    std::error_code ec;
    if (fs::exists(folder / kIdentityName, ec))
        throw CoreFailure(
            "this data folder already has an identity: a backup is restored only into a folder without one");
    const fs::path target = normalFolder(folder);
    fs::create_directories(target, ec);
    if (ec) throw CoreFailure("cannot use the data folder " + target.string() + ": " + ec.message());

    // Beside the data folder, on the same file system, so every file moves in by a rename.
    TemporaryFolder staging(target.parent_path() /
                            ("." + target.filename().string() + ".restore-" + randomSuffix()));
    {
        const auto in = openForReading(backup, "the backup file");
        BackupReader reader(in.get(), passphrase);
        unpack(reader, staging.path());
    }
    if (!fs::exists(staging.path() / kIdentityName, ec)) throw CoreFailure("the backup holds no identity");
    IdentityKeyFile::readFrom(staging.path());  // throws for an identity file that cannot be opened

    beforeReplacing();
    for (const auto& relative : stagedFiles(staging.path())) {
        const fs::path to = target / relative;
        fs::create_directories(to.parent_path(), ec);
        // A log left beside an old database would be replayed into the restored one.
        if (isDatabase(relative.generic_string()))
            for (const char* suffix : {"-wal", "-shm"}) fs::remove(to.string() + suffix, ec);
        fs::rename(staging.path() / relative, to, ec);
        if (ec) throw CoreFailure("cannot restore " + to.string() + ": " + ec.message());
    }
    syncFolder(target);
}

}  // namespace tarvex::corelib
