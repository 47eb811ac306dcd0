#pragma once

#include <functional>
#include <string_view>

namespace audio_sidecar {

// Standard error is the helper's only text channel. Every diagnostic goes through Log so that one
// message always lands as one whole line, whichever thread writes it.
void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// One part of the helper: its lines open with the part's bracketed tag, "[PIPE] Capturing...".
struct LogArea {
    const char* tag;
};
void Log(LogArea area, const char* format, ...) __attribute__((format(printf, 2, 3)));

inline constexpr LogArea kCapture{"CAPTURE"};
inline constexpr LogArea kDrain{"DRAIN"};
inline constexpr LogArea kEncode{"ENCODE"};
inline constexpr LogArea kOgg{"OGG"};
inline constexpr LogArea kOpus{"OPUS"};
inline constexpr LogArea kOpusDec{"OPUS-DEC"};
inline constexpr LogArea kPipe{"PIPE"};
inline constexpr LogArea kRender{"RENDER"};
inline constexpr LogArea kRenderPcm{"RENDER-PCM"};
inline constexpr LogArea kWasapi{"WASAPI"};

// Writes text as given, with no newline added (progress lines that rewrite themselves with "\r").
void LogRaw(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Tests redirect the diagnostics; an empty function restores standard error.
using LogSink = std::function<void(std::string_view text)>;
void SetLogSink(LogSink sink);

}  // namespace audio_sidecar
