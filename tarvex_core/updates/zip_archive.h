#pragma once
// Unpacks a zip file into a folder: stored and deflated entries only, each checked against its
// CRC-32, within limits on entries and bytes. Every entry name must be a relative path of plain
// components (no "..", no absolute or drive paths, no backslashes); links and encrypted entries
// are refused, so nothing is written outside the folder.

#include <cstdint>
#include <filesystem>

namespace tarvex::corelib {

struct ZipLimits {
    std::size_t maxEntries = 20'000;
    std::uint64_t maxTotalBytes = 2ull * 1024 * 1024 * 1024;
};

// Throws CoreFailure naming what is wrong; a failure may leave part of the files in `folder`,
// which the caller removes. Returns the number of files written.
std::size_t unpackZip(const std::filesystem::path& zip, const std::filesystem::path& folder,
                      const ZipLimits& limits = {});

}  // namespace tarvex::corelib
