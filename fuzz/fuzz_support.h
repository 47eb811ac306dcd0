#pragma once
// What the fuzz targets share: a scratch folder of their own for readers that take a file, and
// the hook by which a target writes its seed corpus with the same code that writes such inputs
// in the product (`<target>_fuzz --write-seeds DIR` in the normal build).

#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <string_view>

// Writes small valid inputs of the target into the folder.
void tarvexFuzzWriteSeeds(const std::filesystem::path& folder) __attribute__((weak));

namespace tarvex::fuzzing {

// A folder of this process's own under /tmp, made on first use.
inline const std::filesystem::path& scratchFolder() {
    static const std::filesystem::path folder = [] {
        char name[] = "/tmp/tarvex-fuzz-XXXXXX";
        if (!mkdtemp(name)) std::abort();
        return std::filesystem::path(name);
    }();
    return folder;
}

inline void writeFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void writeFile(const std::filesystem::path& path, std::string_view bytes) {
    writeFile(path, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// The input as a file of the scratch folder, for readers that open a path.
inline std::filesystem::path inputFile(const std::uint8_t* data, std::size_t size, const std::string& name) {
    const auto path = scratchFolder() / name;
    writeFile(path, std::span(data, size));
    return path;
}

}  // namespace tarvex::fuzzing
