/*
 * Replaces or creates a file through a temporary neighbour, and reads a file back under a size
 * limit. Writing runs in a fixed order: fill the temporary, flush it, close it, give it the
 * target's name, then flush the folder. Failures surface as CoreFailure with the system's error
 * text, apart from an existing target under createNew and a missing file on reading, which are
 * ordinary results.
 */
#include "identity/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "core_failure.h"

namespace tarvex::corelib {

namespace fs = std::filesystem;

namespace {

// Call it straight after the failed call, since a later one may overwrite errno.
std::string reason() {
    return std::strerror(errno);
}

class Descriptor {
  public:
    explicit Descriptor(int fd) : _fd(fd) {}
    ~Descriptor() {
        if (_fd >= 0) ::close(_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return _fd; }
    // Gives up ownership, so the destructor does not close the same number again.
    int release() { return std::exchange(_fd, -1); }

  private:
    int _fd;
};

void syncParentFolder(const fs::path& folder) {
    Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());  // best effort: some file systems refuse it
}

}  // namespace

bool writeFileAtomically(const fs::path& path, std::span<const std::uint8_t> bytes, AtomicWrite mode) {
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    // The temporary sits in the target's own folder because rename and link cannot cross file
    // systems. mkostemp overwrites the X's in place, so pattern holds the real name afterwards.
    std::string pattern = (folder / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
    Descriptor fd(::mkostemp(pattern.data(), O_CLOEXEC));  // mkostemp creates the file with mode 0600
    if (fd.get() < 0) throw CoreFailure("cannot write " + path.string() + ": " + reason());
    const fs::path temporary = pattern;
    // The argument is built before the lambda runs, so unlink cannot disturb the errno text in it.
    auto fail = [&](const std::string& what) {
        const std::string text = "cannot write " + path.string() + ": " + what;
        ::unlink(temporary.c_str());
        throw CoreFailure(text);
    };

    // The umask may have cleared bits at creation; this sets exactly owner read and write.
    if (::fchmod(fd.get(), S_IRUSR | S_IWUSR) != 0) fail(reason());
    std::size_t written = 0;
    while (written < bytes.size()) {
        // write may take only part of the bytes, so each round continues from the count already
        // written.
        const ssize_t n = ::write(fd.get(), bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail(reason());
        written += static_cast<std::size_t>(n);
    }
    if (::fsync(fd.get()) != 0) fail(reason());
    // Closed by hand because a late write error can show up here, and the destructor would ignore
    // it.
    if (::close(fd.release()) != 0) fail(reason());

    if (mode == AtomicWrite::createNew) {
        // link() refuses an existing target, so a racing writer's file is never replaced.
        if (::link(temporary.c_str(), path.c_str()) != 0) {
            // Saved because the unlink below may change errno.
            const int error = errno;
            ::unlink(temporary.c_str());
            if (error == EEXIST) return false;
            errno = error;
            throw CoreFailure("cannot write " + path.string() + ": " + reason());
        }
        ::unlink(temporary.c_str());
    } else if (::rename(temporary.c_str(), path.c_str()) != 0) {
        fail(reason());
    }
    // Flushes the folder entry, so the new name itself can survive a power loss.
    syncParentFolder(folder);
    return true;
}

std::optional<std::vector<std::uint8_t>> readSmallFile(const fs::path& path, std::size_t maxBytes) {
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT) return std::nullopt;
        throw CoreFailure("cannot read " + path.string() + ": " + reason());
    }
    std::vector<std::uint8_t> bytes;
    // Room for the whole file at once, so a large file is not held twice while the vector grows.
    if (struct stat st{}; ::fstat(fd.get(), &st) == 0 && st.st_size > 0)
        bytes.reserve(std::min(static_cast<std::size_t>(st.st_size), maxBytes));
    std::uint8_t buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw CoreFailure("cannot read " + path.string() + ": " + reason());
        if (n == 0) break;
        // Tested before appending, so the result never exceeds maxBytes: with a limit of 5000,
        // reads of 4096 and 904 bytes pass, and one byte more throws.
        if (bytes.size() + static_cast<std::size_t>(n) > maxBytes) {
            throw CoreFailure(path.filename().string() + " is larger than such a file can be");
        }
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    std::memset(buffer, 0, sizeof buffer);
    return bytes;
}

}  // namespace tarvex::corelib
