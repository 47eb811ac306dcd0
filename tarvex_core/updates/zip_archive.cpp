/*
 * Unpacks a package in two passes: the directory at the end of the file is parsed and every entry
 * checked before the first file is written, then the entries are written one at a time. Reading
 * goes through Input, which refuses a range outside the file before it allocates memory for it.
 * The directory's sizes, checksum and method are what count; the local header only confirms the
 * entry and tells where its data begins.
 */
#include "updates/zip_archive.h"

#include <sys/stat.h>
#include <zlib.h>

#include <fstream>
#include <string>
#include <vector>

#include "core_failure.h"

namespace tarvex::corelib {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kEndOfDirectory = 0x06054b50;
constexpr std::uint32_t kDirectoryEntry = 0x02014b50;
constexpr std::uint32_t kLocalHeader = 0x04034b50;
constexpr std::size_t kEndRecordBytes = 22;
constexpr std::size_t kMaxCommentBytes = 0xffff;

std::uint32_t u16(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8);
}
// Zip numbers are little-endian. Putting them together byte by byte works at odd addresses and on
// any host: 50 4b 05 06 gives kEndOfDirectory.
std::uint32_t u32(const std::uint8_t* p) {
    return u16(p) | (u16(p + 2) << 16);
}

[[noreturn]] void damaged(const std::string& why) {
    throw CoreFailure("the update package is damaged: " + why);
}

class Input {
  public:
    explicit Input(const fs::path& path) : _in(path, std::ios::binary) {
        if (!_in) throw CoreFailure("cannot open the update package");
        _in.seekg(0, std::ios::end);
        _size = static_cast<std::uint64_t>(_in.tellg());
    }
    std::uint64_t size() const { return _size; }
    std::vector<std::uint8_t> read(std::uint64_t at, std::size_t n) {
        // Written as a subtraction because at + n could wrap around; the first test keeps the
        // subtraction from going below zero.
        if (at > _size || n > _size - at) damaged("a record lies past the end of the file");
        std::vector<std::uint8_t> out(n);
        _in.seekg(static_cast<std::streamoff>(at));
        if (n > 0 && !_in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(n)))
            damaged("cannot read it");
        return out;
    }

  private:
    std::ifstream _in;
    std::uint64_t _size = 0;
};

struct Entry {
    std::string name;
    std::uint32_t flags = 0;
    std::uint32_t method = 0;
    std::uint32_t crc = 0;
    std::uint64_t packedSize = 0;
    std::uint64_t size = 0;
    std::uint64_t localHeader = 0;
    // The high byte names the system that made the entry. Only for Unix (3) are the top 16 bits of
    // externalAttributes read as a file mode.
    std::uint32_t madeBy = 0;
    std::uint32_t externalAttributes = 0;
};

// The entry's path below the folder, or a failure for a name that could lead elsewhere.
fs::path safeRelativePath(const std::string& name) {
    if (name.empty() || name.size() > 1024) damaged("an entry has no usable name");
    if (name.find('\\') != std::string::npos || name.find('\0') != std::string::npos || name.front() == '/' ||
        name.find(':') != std::string::npos)
        damaged("the entry \"" + name + "\" is not a plain relative path");
    fs::path out;
    std::size_t start = 0;
    while (start < name.size()) {
        auto end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        const auto part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == "..")
            damaged("the entry \"" + name + "\" is not a plain relative path");
        out /= part;
        start = end + 1;
    }
    return out;
}

std::vector<Entry> readDirectory(Input& in, const ZipLimits& limits) {
    if (in.size() < kEndRecordBytes) damaged("it is too short");
    // The end record may be followed by a comment of up to 65,535 bytes, so it begins somewhere in
    // the last 65,557 bytes.
    const auto tailBytes =
        static_cast<std::size_t>(std::min<std::uint64_t>(in.size(), kEndRecordBytes + kMaxCommentBytes));
    const auto tail = in.read(in.size() - tailBytes, tailBytes);
    // One past the last place the record fits, since the loop lowers at before using it: with a
    // tail of 100 bytes the first place tried is 78 and the last is 0. Searching backwards finds
    // the signature nearest the end.
    std::size_t at = tail.size() - kEndRecordBytes + 1;
    bool found = false;
    while (at-- > 0) {
        if (u32(&tail[at]) == kEndOfDirectory) {
            found = true;
            break;
        }
    }
    if (!found) damaged("it is not a zip file");
    const std::uint8_t* end = &tail[at];
    const auto count = u16(end + 10);
    const auto directoryBytes = u32(end + 12);
    const auto directoryAt = u32(end + 16);
    if (count == 0xffff || directoryAt == 0xffffffff) damaged("zip64 packages are not read");
    if (count > limits.maxEntries) damaged("it has too many entries");
    const auto directory = in.read(directoryAt, directoryBytes);

    std::vector<Entry> entries;
    std::size_t pos = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        // The length test comes first, so the signature is not read past the end. It also catches
        // a previous entry whose extra field or comment ran over the directory.
        if (pos + 46 > directory.size() || u32(&directory[pos]) != kDirectoryEntry)
            damaged("its directory is broken");
        const std::uint8_t* d = &directory[pos];
        Entry e;
        e.madeBy = u16(d + 4);
        e.flags = u16(d + 8);
        e.method = u16(d + 10);
        e.crc = u32(d + 16);
        e.packedSize = u32(d + 20);
        e.size = u32(d + 24);
        const auto nameBytes = u16(d + 28);
        const auto extraBytes = u16(d + 30);
        const auto commentBytes = u16(d + 32);
        e.externalAttributes = u32(d + 38);
        e.localHeader = u32(d + 42);
        if (pos + 46 + nameBytes > directory.size()) damaged("its directory is broken");
        e.name.assign(reinterpret_cast<const char*>(d + 46), nameBytes);
        pos += 46 + nameBytes + extraBytes + commentBytes;
        entries.push_back(std::move(e));
    }
    return entries;
}

bool isLink(const Entry& e) {
    const bool unixMade = (e.madeBy >> 8) == 3;
    return unixMade && S_ISLNK((e.externalAttributes >> 16) & 0xffff);
}

void writeEntry(Input& in, const Entry& e, const fs::path& target) {
    const auto header = in.read(e.localHeader, 30);
    if (u32(header.data()) != kLocalHeader) damaged("the entry \"" + e.name + "\" is broken");
    // The name and extra lengths are read again here because the local extra field may differ in
    // length from the directory's. A header at 0 with a 5-byte name and 28 extra bytes puts the
    // data at 63.
    const auto dataAt = e.localHeader + 30 + u16(&header[26]) + u16(&header[28]);
    const auto packed = in.read(dataAt, static_cast<std::size_t>(e.packedSize));

    std::vector<std::uint8_t> bytes;
    if (e.method == 0) {
        bytes = packed;
    } else {
        bytes.resize(static_cast<std::size_t>(e.size));
        z_stream z{};
        // Negative window bits mean raw deflate data with no zlib header, which is how zip stores
        // it.
        if (inflateInit2(&z, -MAX_WBITS) != Z_OK) throw CoreFailure("cannot unpack the update package");
        z.next_in = const_cast<Bytef*>(packed.data());
        z.avail_in = static_cast<uInt>(packed.size());
        z.next_out = bytes.data();
        z.avail_out = static_cast<uInt>(bytes.size());
        // One call has to finish the whole entry. The output buffer has exactly the declared size,
        // so data that unpacks to more does not reach Z_STREAM_END, and data that unpacks to less
        // fails the count below.
        const int rc = inflate(&z, Z_FINISH);
        const auto produced = z.total_out;
        inflateEnd(&z);
        if (rc != Z_STREAM_END || produced != e.size) damaged("the entry \"" + e.name + "\" does not unpack");
    }
    // For a stored entry this is where its packed and declared sizes are compared.
    if (bytes.size() != e.size || crc32(0, bytes.data(), static_cast<uInt>(bytes.size())) != e.crc)
        damaged("the entry \"" + e.name + "\" does not match its checksum");
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) throw CoreFailure("cannot write " + target.string() + ": " + ec.message());
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw CoreFailure("cannot write " + target.string());
    // Programs of the package stay runnable.
    const bool executable = (e.madeBy >> 8) == 3 && ((e.externalAttributes >> 16) & 0111) != 0;
    // The package's exact mode is not carried over: 0700 becomes 0755 and 0600 becomes 0644.
    fs::permissions(target, executable ? fs::perms(0755) : fs::perms(0644), ec);
}

}  // namespace

std::size_t unpackZip(const fs::path& zip, const fs::path& folder, const ZipLimits& limits) {
    Input in(zip);
    const auto entries = readDirectory(in, limits);
    std::uint64_t total = 0;
    for (const auto& e : entries) {
        // Adds up declared sizes, which hold for the real output because writeEntry refuses an
        // entry that unpacks to a different size.
        total += e.size;
        if (total > limits.maxTotalBytes) damaged("it unpacks to too many bytes");
        if ((e.flags & 1) != 0) damaged("the entry \"" + e.name + "\" is encrypted");
        if (isLink(e)) damaged("the entry \"" + e.name + "\" is a link");
        if (e.method != 0 && e.method != 8)
            damaged("the entry \"" + e.name + "\" is packed in an unknown way");
        if (e.size > (1u << 31)) damaged("the entry \"" + e.name + "\" is too large");
        (void)safeRelativePath(e.name.ends_with('/') ? e.name.substr(0, e.name.size() - 1) : e.name);
    }
    std::size_t files = 0;
    for (const auto& e : entries) {
        // Folder entries are created but not counted, so a package of folders alone returns 0,
        // which prepareUpdate refuses.
        if (e.name.ends_with('/')) {
            std::error_code ec;
            const auto dir = folder / safeRelativePath(e.name.substr(0, e.name.size() - 1));
            fs::create_directories(dir, ec);
            if (ec) throw CoreFailure("cannot write " + dir.string() + ": " + ec.message());
            continue;
        }
        writeEntry(in, e, folder / safeRelativePath(e.name));
        ++files;
    }
    return files;
}

}  // namespace tarvex::corelib
