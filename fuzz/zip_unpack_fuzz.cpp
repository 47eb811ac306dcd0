// Feeds arbitrary bytes to the zip reader as a package file: it must unpack or fail with
// CoreFailure, never crash, overread or write outside its folder.

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "core_failure.h"
#include "fuzz_support.h"
#include "updates/zip_archive.h"
#include "zip_of.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path& root = tarvex::fuzzing::scratchFolder();
    const auto zip = tarvex::fuzzing::inputFile(data, size, "input.zip");
    tarvex::corelib::ZipLimits limits;
    limits.maxTotalBytes = 16 * 1024 * 1024;
    try {
        tarvex::corelib::unpackZip(zip, root / "out", limits);
    } catch (const tarvex::corelib::CoreFailure&) {
    }
    fs::remove_all(root / "out");
    return 0;
}

// Packages as Unix tools write them: stored and deflated entries, a folder and an executable.
void tarvexFuzzWriteSeeds(const std::filesystem::path& folder) {
    using tarvex::testing::zipOf;
    tarvex::fuzzing::writeFile(folder / "package",
                               zipOf({{"bin/", ""},
                                      {"bin/tarvex", "#!/bin/sh\n", 0100755},
                                      {"share/readme.txt", std::string(300, 'r'), 0100644, true}}));
    tarvex::fuzzing::writeFile(folder / "single_stored", zipOf({{"theme.json", "{}"}}));
}
