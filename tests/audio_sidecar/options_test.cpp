#include <gtest/gtest.h>

#include <sstream>

#include "audio_sidecar/options.h"

namespace audio_sidecar {
namespace options_test {

using Outcome = ParseResult::Outcome;

TEST(ParseOptions, NoArgumentsGiveTheDefaults) {
    const ParseResult result = ParseOptions({});
    EXPECT_EQ(result.outcome, Outcome::kRun);
    EXPECT_EQ(result.options, Options{});
    EXPECT_EQ(result.options.mode, "system");
    EXPECT_EQ(result.options.durationSeconds, 10);
    EXPECT_EQ(result.options.output, "captured_audio");
    EXPECT_EQ(result.options.queueCap, 50);
}

TEST(ParseOptions, ReadsValuesLenientlyAndLastOneWins) {
    struct Case {
        std::vector<std::string> args;
        std::function<bool(const Options&)> check;
        const char* what;
    };
    const Case kCases[] = {
        {{"--window-xid", "5", "--window-hwnd", "7"},
         [](const Options& o) { return o.windowHandle == 7; },
         "xid then hwnd"},
        {{"--window-hwnd", "0x10"},
         [](const Options& o) { return o.windowHandle == 0; },
         "hex handle reads as 0"},
        {{"--pid", "abc"}, [](const Options& o) { return o.pid == 0; }, "no digits"},
        {{"--pid", "  42xyz"}, [](const Options& o) { return o.pid == 42; }, "leading blanks, trailing junk"},
        {{"--duration", "-3"}, [](const Options& o) { return o.durationSeconds == -3; }, "signed duration"},
        {{"--exclude-pid", "+9"}, [](const Options& o) { return o.excludePid == 9; }, "plus sign"},
        {{"--window-pid", "12", "--window-pid", "13"},
         [](const Options& o) { return o.windowPid == 13; },
         "overwrite"},
        {{"--mode", "Pipe", "--format", "flac"},
         [](const Options& o) { return o.mode == "Pipe" && o.format == "flac"; },
         "names are stored unchecked"},
        {{"--bitrate", "64000", "--queue-cap", "0", "--output", "x"},
         [](const Options& o) { return o.bitrate == 64000 && o.queueCap == 0 && o.output == "x"; },
         "others"},
    };
    for (const Case& c : kCases) {
        const ParseResult result = ParseOptions(c.args);
        ASSERT_EQ(result.outcome, Outcome::kRun) << c.what;
        EXPECT_TRUE(c.check(result.options)) << c.what;
    }
}

TEST(ParseOptions, ReportsTheFirstBadWordOrHelp) {
    struct Case {
        std::vector<std::string> args;
        Outcome outcome;
        std::string bad;
    };
    const Case kCases[] = {
        {{"--mode"}, Outcome::kError, "--mode"},
        {{"--pid", "1", "--frobnicate"}, Outcome::kError, "--frobnicate"},
        {{"stray"}, Outcome::kError, "stray"},
        {{"--pid", "1", "-h", "--nonsense"}, Outcome::kHelp, ""},
        {{"--help"}, Outcome::kHelp, ""},
    };
    for (const Case& c : kCases) {
        const ParseResult result = ParseOptions(c.args);
        EXPECT_EQ(result.outcome, c.outcome) << c.args.back();
        EXPECT_EQ(result.badArgument, c.bad);
    }
}

TEST(Usage, OptionDescriptionsStartInColumn27) {
    std::istringstream text(UsageText());
    std::string line;
    int optionLines = 0;
    while (std::getline(text, line)) {
        if (line.rfind("  --", 0) != 0 || line.rfind("  --mode", 0) == 0) continue;
        ++optionLines;
        ASSERT_GT(line.size(), 26u) << line;
        EXPECT_EQ(line[25], ' ') << line;
        EXPECT_NE(line[26], ' ') << line;
    }
    EXPECT_EQ(optionLines, 11);
}

TEST(StartupLines, ShowTheProcessTargetAndLeaveFormatOutOfPacketMode) {
    Options process;
    process.mode = "process";
    EXPECT_NE(StartupLines(process).find("PID:      self (EXCLUDE)\n"), std::string::npos);
    process.pid = 77;
    EXPECT_NE(StartupLines(process).find("PID:      77 (INCLUDE)\n"), std::string::npos);
    Options packet;
    packet.mode = "packet";
    EXPECT_EQ(StartupLines(packet), "=== audio_sidecar ===\nMode:     packet\nDuration: 10 seconds\n\n");
}

}  // namespace options_test
}  // namespace audio_sidecar
