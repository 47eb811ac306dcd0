/*
 * Formats each message completely, then hands it to the installed sink or to standard error under
 * one mutex, so messages from several threads do not interleave. The same mutex guards replacing
 * the sink and is not recursive, so a sink must not log or call SetLogSink itself.
 */
#include "audio_sidecar/log.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

namespace audio_sidecar {
namespace {

std::mutex& LogMutex() {
    static std::mutex mutex;
    return mutex;
}

LogSink& Sink() {
    static LogSink sink;
    return sink;
}

void WriteAll(std::string_view text) {
    while (!text.empty()) {
        // A write may take only part of the text, so the loop sends the rest. An interrupted call
        // is repeated; other errors drop the remainder.
        const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        text.remove_prefix(static_cast<size_t>(n));
    }
}

void Emit(const char* format, va_list args, bool newline, std::string_view prefix = {}) {
    char small[512];
    va_list copy;
    // The first pass consumes the copy and leaves args for a second one, needed from 512
    // characters on because the terminator takes one byte.
    va_copy(copy, args);
    const int needed = std::vsnprintf(small, sizeof(small), format, copy);
    va_end(copy);
    if (needed < 0) return;
    std::string text;
    if (static_cast<size_t>(needed) < sizeof(small)) {
        text.assign(small, static_cast<size_t>(needed));
    } else {
        text.resize(static_cast<size_t>(needed) + 1);
        std::vsnprintf(text.data(), text.size(), format, args);
        text.resize(static_cast<size_t>(needed));
    }
    if (!prefix.empty()) text.insert(0, prefix);
    if (newline) text.push_back('\n');
    std::lock_guard lock(LogMutex());
    if (Sink()) {
        Sink()(text);
    } else {
        WriteAll(text);
    }
}

}  // namespace

void Log(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Emit(format, args, true);
    va_end(args);
}

void Log(LogArea area, const char* format, ...) {
    const std::string tag = std::string("[") + area.tag + "] ";
    va_list args;
    va_start(args, format);
    Emit(format, args, true, tag);
    va_end(args);
}

void LogRaw(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Emit(format, args, false);
    va_end(args);
}

void SetLogSink(LogSink sink) {
    std::lock_guard lock(LogMutex());
    Sink() = std::move(sink);
}

}  // namespace audio_sidecar
