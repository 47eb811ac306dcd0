/*
 * Cuts a file into base64 chunks for a peer and, on the receiving side, writes such chunks back to
 * disk one after another. The receiver's state is an Incoming, whose next counter decides whether
 * appendChunk creates the file or extends it, so the caller must pass chunks in order from 0. Both
 * writers open through openForWriting and hand the descriptor to writeAll. After a restart,
 * wholeChunksOnDisk gives the count from which next goes on.
 */
#include "files/file_chunks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "base64.h"
#include "core_failure.h"
#include "transport/peer_transport.h"

namespace tarvex::corelib::chunked {

namespace fs = std::filesystem;

std::uint32_t chunksOf(std::uint64_t bytes) {
    // Rounds up: 30720 bytes make 1 chunk, 30721 make 2.
    return static_cast<std::uint32_t>(std::max<std::uint64_t>(1, (bytes + kChunkBytes - 1) / kChunkBytes));
}

void sendFile(const std::string& peerId, const std::string& kind, const fs::path& file,
              const std::function<nlohmann::json(std::uint32_t chunk)>& fieldsOf) {
    std::ifstream in(file, std::ios::binary);
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    if (!in || ec) throw CoreFailure("cannot read " + file.string());
    const auto chunks = chunksOf(size);
    std::vector<std::uint8_t> buffer(kChunkBytes);
    for (std::uint32_t c = 0; c < chunks; ++c) {
        in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
        const auto got = static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0));
        auto body = fieldsOf(c);
        // Set after the caller's fields, so these three keys win over any of the same name.
        body["chunk"] = c;
        body["chunks"] = chunks;
        body["data"] = base64Of({buffer.data(), got});
        const auto text = body.dump();
        PeerRouter::instance().sendToPeer(peerId, kind, {text.begin(), text.end()});
    }
}

namespace {

// Opens without following a link; `fresh` creates the file, failing when anything stands there.
int openForWriting(const fs::path& path, bool fresh) {
    // Appending leaves out O_CREAT, so a vanished part file is an error instead of a new file that
    // starts in the middle.
    const int flags = O_WRONLY | O_CLOEXEC | O_NOFOLLOW | (fresh ? O_CREAT | O_EXCL : O_APPEND);
    const int fd = ::open(path.c_str(), flags, 0600);
    if (fd < 0) {
        if (errno == ELOOP) throw CoreFailure("a link stands in the way of " + path.filename().string());
        throw CoreFailure("cannot write " + path.string() + ": " + std::strerror(errno));
    }
    return fd;
}

// Takes over fd and closes it on success and on failure alike; a short write goes on from where it
// stopped.
void writeAll(int fd, const fs::path& path, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const auto n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Kept because close may overwrite errno.
            const int saved = errno;
            ::close(fd);
            throw CoreFailure("cannot write " + path.string() + ": " + std::strerror(saved));
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    ::close(fd);
}

}  // namespace

fs::path ownFolder(const fs::path& parent, const std::string& name) {
    const auto folder = parent / name;
    if (::mkdir(folder.c_str(), 0700) == 0) return folder;
    const int made = errno;
    struct stat st {};
    // lstat looks at the entry itself; stat would follow a link and hide it from the next check.
    if (made != EEXIST || ::lstat(folder.c_str(), &st) != 0)
        throw CoreFailure("cannot make the folder " + folder.string() + ": " + std::strerror(made));
    if (S_ISLNK(st.st_mode)) throw CoreFailure("a link stands in the way of the folder " + name);
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        throw CoreFailure("something else stands in the way of the folder " + name);
    return folder;
}

void writeNewFile(const fs::path& path, std::string_view bytes) {
    std::error_code ec;
    // The error is ignored: if something still stands there, the exclusive open below fails.
    fs::remove(path, ec);  // a link is removed, never followed
    writeAll(openForWriting(path, true), path, reinterpret_cast<const std::uint8_t*>(bytes.data()),
             bytes.size());
}

bool appendChunk(Incoming* in, const std::vector<std::uint8_t>& data) {
    if (in->next == 0) {
        std::error_code ec;
        fs::remove(in->path, ec);
    }
    writeAll(openForWriting(in->path, in->next == 0), in->path, data.data(), data.size());
    // Reached only once the whole chunk is written, since writeAll throws otherwise.
    ++in->next;
    return in->next == in->chunks;
}

std::optional<std::uint32_t> wholeChunksOnDisk(const fs::path& part, std::uint32_t chunks) {
    std::error_code ec;
    const auto size = fs::file_size(part, ec);
    // Zero chunks must stop here, or chunks - 1 below would wrap around.
    if (ec || chunks == 0) return std::nullopt;
    // Every chunk but the last fills kChunkBytes, so whole chunks on disk are what was written.
    const auto written = static_cast<std::uint32_t>(std::min<std::uint64_t>(size / kChunkBytes, chunks - 1));
    // With 5 chunks and 100000 bytes on disk, 3 are whole and the file is cut to 92160.
    fs::resize_file(part, std::uint64_t{written} * kChunkBytes, ec);
    if (ec) return std::nullopt;
    return written;
}

}  // namespace tarvex::corelib::chunked
