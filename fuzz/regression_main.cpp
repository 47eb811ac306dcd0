// A fuzz target as a regression test (the build without libFuzzer): runs the target once over
// every file of the folders named on the command line. A crash, an escaped exception or a
// sanitizer report fails the run; so does an empty corpus, or one the target finds lacking.
// With --write-seeds DIR it writes the target's seed corpus into DIR instead.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));
// A target may check that its corpus reaches every reader it covers; false fails the run.
bool tarvexFuzzCorpusComplete(const std::vector<std::vector<std::uint8_t>>& inputs) __attribute__((weak));

int main(int argc, char** argv) {
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    if (argc == 3 && std::string_view(argv[1]) == "--write-seeds") {
        if (!tarvexFuzzWriteSeeds) {
            std::printf("this target has no seed writer\n");
            return 1;
        }
        std::filesystem::create_directories(argv[2]);
        tarvexFuzzWriteSeeds(argv[2]);
        return 0;
    }
    std::vector<std::filesystem::path> files;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path path(argv[i]);
        if (std::filesystem::is_directory(path)) {
            for (const auto& entry : std::filesystem::directory_iterator(path))
                if (entry.is_regular_file()) files.push_back(entry.path());
        } else if (std::filesystem::is_regular_file(path)) {
            files.push_back(path);
        } else {
            std::printf("no such corpus: %s\n", argv[i]);
            return 1;
        }
    }
    std::sort(files.begin(), files.end());
    std::vector<std::vector<std::uint8_t>> inputs;
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
        std::printf("running %s (%zu bytes)\n", file.filename().c_str(), bytes.size());
        std::fflush(stdout);
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
        inputs.push_back(std::move(bytes));
    }
    if (inputs.empty()) {
        std::printf("no inputs found\n");
        return 1;
    }
    if (tarvexFuzzCorpusComplete && !tarvexFuzzCorpusComplete(inputs)) return 1;
    std::printf("%zu inputs ran\n", inputs.size());
    return 0;
}
