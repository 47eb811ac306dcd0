/*
 * Builds a whole zip archive in memory. Local headers with their data go into one string while the
 * matching central directory records gather in a second one, which is appended after the last
 * entry. The closing record then gives the directory's entry count, size and offset, so both must
 * be known before it is written.
 */
#pragma once
// Zip files as Unix tools write them, for the zip reader's tests and its fuzz seeds.

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tarvex::testing {

struct ZipEntry {
    std::string name;
    std::string content;
    // Octal file type and permissions together: 0100000 marks a regular file, 0644 its
    // permissions. An entry of another type needs its own type bits here.
    std::uint32_t mode = 0100644;
    bool deflate = false;
};

// Low byte first, as zip wants it: 0x1234 becomes 34 12. Bits above the sixteenth are dropped.
inline void put16(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>((v >> 8) & 0xff);
}
inline void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

inline std::string deflated(const std::string& data) {
    z_stream z{};
    // Negative window bits give a raw deflate stream without zlib's header and trailer, which is
    // what a zip entry holds.
    deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // Room for the worst case lets a single call with Z_FINISH end the stream; the string is then
    // cut to what was written.
    std::string out(deflateBound(&z, data.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// A zip file written by Unix tools: stored or deflated entries with their modes.
inline std::string zipOf(const std::vector<ZipEntry>& entries, bool breakChecksum = false) {
    std::string out, directory;
    for (const auto& e : entries) {
        const std::string packed = e.deflate ? deflated(e.content) : e.content;
        auto crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(e.content.data()), static_cast<uInt>(e.content.size())));
        // One flipped bit reaches both the local header and the directory, as they share `fields`;
        // the data itself stays intact.
        if (breakChecksum) crc ^= 1;
        // Taken before the local header is appended, since the directory must point at that header
        // and not at the data.
        const auto offset = static_cast<std::uint32_t>(out.size());
        std::string fields;
        put16(fields, 0);                  // flags
        put16(fields, e.deflate ? 8 : 0);  // method
        put32(fields, 0);                  // time and date
        put32(fields, crc);
        put32(fields, static_cast<std::uint32_t>(packed.size()));
        put32(fields, static_cast<std::uint32_t>(e.content.size()));
        put16(fields, static_cast<std::uint32_t>(e.name.size()));
        put16(fields, 0);  // extra
        put32(out, 0x04034b50);
        put16(out, 20);
        out += fields + e.name + packed;
        put32(directory, 0x02014b50);
        // The high byte, 3, tells a reader that the upper half of the external attributes is a
        // Unix mode.
        put16(directory, (3 << 8) | 20);  // made by Unix
        put16(directory, 20);
        directory += fields;
        put16(directory, 0);  // comment
        put16(directory, 0);  // disk
        put16(directory, 0);  // internal attributes
        // 0100644 is 0x81a4, so it is stored as 0x81a40000.
        put32(directory, e.mode << 16);
        put32(directory, offset);
        directory += e.name;
    }
    const auto directoryAt = static_cast<std::uint32_t>(out.size());
    out += directory;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    // The count is written twice: entries on this disk, then entries in total.
    put16(out, static_cast<std::uint32_t>(entries.size()));
    put16(out, static_cast<std::uint32_t>(entries.size()));
    put32(out, static_cast<std::uint32_t>(directory.size()));
    put32(out, directoryAt);
    put16(out, 0);
    return out;
}

}  // namespace tarvex::testing
