/*
 * Parses the command line and runs the chosen mode, whose result becomes the exit code. Help exits
 * with 0 and a bad argument with 1, both before the handler is installed or a mode starts.
 */
#include <string>
#include <vector>

#include "audio_sidecar/log.h"
#include "audio_sidecar/modes.h"
#include "audio_sidecar/options.h"
#include "audio_sidecar/running_flag.h"

int main(int argc, char** argv) {
    using namespace audio_sidecar;
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const ParseResult parsed = ParseOptions(args);
    if (parsed.outcome == ParseResult::Outcome::kHelp) {
        PrintUsage();
        return 0;
    }
    if (parsed.outcome == ParseResult::Outcome::kError) {
        Log("Unknown option: %s", parsed.badArgument.c_str());
        PrintUsage();
        return 1;
    }
    InstallConsoleCtrlHandler();
    LogRaw("%s", StartupLines(parsed.options).c_str());
    return DispatchMode(parsed.options, StandardModeEnv());
}
