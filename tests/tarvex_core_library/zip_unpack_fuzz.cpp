// Feeds arbitrary bytes to the zip reader as a package file: it must unpack or fail with
// CoreFailure, never crash, overread or write outside its folder.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "core_failure.h"
#include "updates/zip_archive.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fs::path root =
        fs::temp_directory_path() / ("zip_unpack_fuzz." + std::to_string(::getpid()));
    fs::create_directories(root);
    const auto zip = root / "input.zip";
    std::ofstream(zip, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    tarvex::corelib::ZipLimits limits;
    limits.maxTotalBytes = 16 * 1024 * 1024;
    try {
        tarvex::corelib::unpackZip(zip, root / "out", limits);
    } catch (const tarvex::corelib::CoreFailure&) {
    }
    fs::remove_all(root / "out");
    return 0;
}
