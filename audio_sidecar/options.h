#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace audio_sidecar {

// The parsed command line. Field names follow the option names; 0 in pid, excludePid, windowPid or
// windowHandle means that the option was not given.
struct Options {
    std::string mode = "system";
    uint32_t pid = 0;
    uint32_t excludePid = 0;
    uint32_t windowPid = 0;
    uint64_t windowHandle = 0;
    int32_t durationSeconds = 10;
    std::string format = "both";
    std::string output = "captured_audio";
    int32_t queueCap = 50;
    int32_t bitrate = 0;  // 0 keeps the encoder's default

    bool operator==(const Options&) const = default;
};

struct ParseResult {
    enum class Outcome { kRun, kHelp, kError };
    Outcome outcome = Outcome::kRun;
    Options options;
    std::string badArgument;  // the offending word when outcome is kError
};

// Reads the arguments after the program name. Numbers are read leniently like atol (leading blanks
// and a sign accepted, reading stops at the first non-digit, no digits give 0); window ids are
// decimal only. Mode and format names are not checked here.
ParseResult ParseOptions(const std::vector<std::string>& args);

// The usage text, exactly as PrintUsage writes it to standard error.
std::string UsageText();
void PrintUsage();

// The diagnostic lines written before any mode starts (banner, mode, duration, format, empty line).
std::string StartupLines(const Options& options);

}  // namespace audio_sidecar
