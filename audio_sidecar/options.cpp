/*
 * Turns the argument list into an Options value and produces the usage and startup texts.
 * ParseOptions walks the words in pairs of option and value, and Assign is the single place that
 * ties an option name to its field. Parsing stops at the first help request or bad word, and the
 * outcome tells the caller which it was. Both texts are built as strings, apart from PrintUsage,
 * which sends the usage to the log output.
 */
#include "audio_sidecar/options.h"

#include <cstdio>
#include <cstdlib>

#include "audio_sidecar/log.h"

namespace audio_sidecar {
namespace {

// The result of strtol is cast without a range check, so -1 becomes 4294967295 and text without
// digits becomes 0.
uint32_t ReadU32(const std::string& text) {
    return static_cast<uint32_t>(std::strtol(text.c_str(), nullptr, 10));
}

int32_t ReadI32(const std::string& text) {
    return static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
}

// Base 10 stops at the x of 0x1a and gives 0, which Options treats as no window given. Values too
// large for 64 bits give the largest uint64_t.
uint64_t ReadU64(const std::string& text) {
    return std::strtoull(text.c_str(), nullptr, 10);
}

// Stores value into the option's field; false when word is no value option.
bool Assign(Options& o, const std::string& word, const std::string& value) {
    // Options are compared as whole words, so --mode=pipe is not recognized. A repeated option
    // overwrites the earlier value.
    if (word == "--mode") {
        o.mode = value;
    } else if (word == "--pid") {
        o.pid = ReadU32(value);
    } else if (word == "--exclude-pid") {
        o.excludePid = ReadU32(value);
    } else if (word == "--window-hwnd" || word == "--window-xid") {
        // Both names fill the same field, so if both are given the later one wins.
        o.windowHandle = ReadU64(value);
    } else if (word == "--window-pid") {
        o.windowPid = ReadU32(value);
    } else if (word == "--duration") {
        o.durationSeconds = ReadI32(value);
    } else if (word == "--format") {
        o.format = value;
    } else if (word == "--output") {
        o.output = value;
    } else if (word == "--queue-cap") {
        o.queueCap = ReadI32(value);
    } else if (word == "--bitrate") {
        o.bitrate = ReadI32(value);
    } else {
        return false;
    }
    return true;
}

bool IsValueOption(const std::string& word) {
    // Trying the assignment on a throwaway object keeps the option names in one list; a new option
    // added to Assign is recognized here as well.
    Options scratch;
    return Assign(scratch, word, "");
}

}  // namespace

ParseResult ParseOptions(const std::vector<std::string>& args) {
    ParseResult result;
    // The loop has no step of its own: each turn either consumes two words or returns.
    for (size_t i = 0; i < args.size();) {
        const std::string& word = args[i];
        // Help counts only where an option is expected. In --mode --help the second word is taken
        // as the mode, and an unknown word before --help is reported as the error instead.
        if (word == "--help" || word == "-h") {
            result.outcome = ParseResult::Outcome::kHelp;
            return result;
        }
        // A value is taken as it stands, even if it looks like an option: --mode --pid 5 sets the
        // mode to --pid and then fails on 5. An option that is the last word has no value and is
        // itself reported as the bad argument.
        if (IsValueOption(word) && i + 1 < args.size()) {
            Assign(result.options, word, args[i + 1]);
            i += 2;
            continue;
        }
        result.outcome = ParseResult::Outcome::kError;
        result.badArgument = word;
        return result;
    }
    return result;
}

std::string UsageText() {
    // Adjacent literals join into one string, so each line must carry its own newline. The option
    // names here are separate from those in Assign and have to be kept in step by hand.
    return "Usage: audio_sidecar.exe [options]\n"
           "\n"
           "Modes:\n"
           "  system   - WASAPI loopback -> direct file write (default)\n"
           "  process  - Per-process audio capture -> direct file write\n"
           "  packet   - WASAPI -> Opus encode -> packet queue -> drain thread\n"
           "             -> Opus decode -> WAV file (mirrors plugin pipeline)\n"
           "  pipe     - WASAPI -> Opus encode -> framed binary on stdout\n"
           "             For out-of-process capture by the app (screen-share sound)\n"
           "  render   - Read framed Opus from stdin -> decode -> platform playback\n"
           "             For out-of-process rendering by the app (received screen sound)\n"
           "  render-pcm - Read framed raw PCM from stdin -> platform playback (no Opus).\n"
           "             For out-of-process playback of decoded call/voice audio so it\n"
           "             renders from a SEPARATE pid (excluded from entire-screen capture)\n"
           "  encode   - Read raw PCM from stdin -> Opus encode -> framed on stdout\n"
           "             For out-of-process encoding (macOS/Linux SEND path)\n"
           "\n"
           "Options:\n"
           "  --mode system|process|packet|pipe|render  Capture mode (default: system)\n"
           "  --pid <pid>             Target process ID (process mode, INCLUDE).\n"
           "                          Omit for EXCLUDE self mode.\n"
           "  --exclude-pid <pid>     With pid==0 (whole-system), capture all audio\n"
           "                          EXCLUDING this process tree (e.g. the host app,\n"
           "                          to avoid echoing call audio). Win 10 2004+.\n"
           "  --window-hwnd <hwnd>    Per-app share (PREFERRED): the shared WINDOW's\n"
           "                          HWND (decimal). The exe resolves HWND -> pid ->\n"
           "                          audio-rendering pid set itself, INCLUDE-captures\n"
           "                          that set and mixes. Use this when the caller knows\n"
           "                          the window handle but not its pid. Win 10 2004+.\n"
           "  --window-pid <pid>      Per-app share: the shared WINDOW's process id\n"
           "                          (alternative to --window-hwnd when the pid is\n"
           "                          already known). INCLUDE-captures the resolved\n"
           "                          audio pids and mixes. Silent app -> silence\n"
           "                          (no system-audio fallback). Win 10 2004+.\n"
           "  --window-xid <xid>      Per-app share (Linux): the shared WINDOW's X11\n"
           "                          window id. Resolved to a pid via _NET_WM_PID,\n"
           "                          then that process TREE's sink-inputs are\n"
           "                          INCLUDE-captured and mixed. Silent app ->\n"
           "                          silence (no system-audio fallback).\n"
           "  --duration <seconds>    Capture duration (default: 10)\n"
           "  --format wav|opus|both  Output format (default: both)\n"
           "  --output <basename>     Output file basename (default: captured_audio)\n"
           "  --queue-cap <n>         Packet queue capacity (default: 50)\n"
           "  --bitrate <bps>         Opus bitrate for encode mode (default: 128000)\n"
           "  --help                  Show this help\n"
           "\n"
           "Packet mode outputs:\n"
           "  <basename>_raw.wav            - Raw PCM from WASAPI (before encode)\n"
           "  <basename>_packet_decoded.wav - Decoded from packets (after queue)\n"
           "  <basename>_direct_roundtrip.wav - Encode+decode without queue\n"
           "\n";
}

void PrintUsage() {
    // The text is passed as an argument and not as the format, so a percent sign added to it would
    // print literally.
    LogRaw("%s", UsageText().c_str());
}

std::string StartupLines(const Options& options) {
    std::string text = "=== audio_sidecar ===\n";
    char line[256];
    // snprintf limits each piece to 255 characters, so a very long mode or format name is cut and
    // cannot overrun the buffer.
    std::snprintf(line, sizeof(line), "Mode:     %s\n", options.mode.c_str());
    text += line;
    if (options.mode == "process") {
        // In process mode a pid of 0 means that no target was given, which is shown as capturing
        // everything except this process.
        if (options.pid != 0) {
            std::snprintf(line, sizeof(line), "PID:      %u (INCLUDE)\n", options.pid);
        } else {
            std::snprintf(line, sizeof(line), "PID:      self (EXCLUDE)\n");
        }
        text += line;
    }
    std::snprintf(line, sizeof(line), "Duration: %d seconds\n", options.durationSeconds);
    text += line;
    // Packet mode leaves out the format line. For the defaults the text has the banner, mode
    // system, 10 seconds, format both and an empty line.
    if (options.mode != "packet") {
        std::snprintf(line, sizeof(line), "Format:   %s\n", options.format.c_str());
        text += line;
    }
    text += "\n";
    return text;
}

}  // namespace audio_sidecar
