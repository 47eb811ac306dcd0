#include <opus/opus.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <vector>

#include "audio_sidecar/frame_writer.h"
#include "audio_sidecar/log.h"
#include "audio_sidecar/modes.h"
#include "audio_sidecar/multi_process_capturer.h"
#include "audio_sidecar/opus_packet_encoder.h"
#include "audio_sidecar/running_flag.h"
#include "log.h"

namespace audio_sidecar {
namespace {

constexpr int kPollMs = 50;

// The stop channel: a "Q" or "q" byte, or the end of input, on a pipe, socket or terminal. Other
// kinds of input (a file, /dev/null) carry no stop request; the capture then ends by duration or
// by signal.
class StopWatcher {
  public:
    explicit StopWatcher(int fd) : _fd(fd) {
        struct stat info {};
        _usable = fd >= 0 && ::fstat(fd, &info) == 0 &&
                  (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode) || ::isatty(fd) != 0);
    }

    // Waits up to timeoutMs; true when a stop was requested. Bytes before the stop byte are dropped.
    bool WaitForStop(int timeoutMs) {
        if (!_usable) {
            struct timespec pause {
                0, static_cast<long>(timeoutMs) * 1000000L
            };
            ::nanosleep(&pause, nullptr);
            return false;
        }
        struct pollfd entry {
            _fd, POLLIN, 0
        };
        const int ready = ::poll(&entry, 1, timeoutMs);
        if (ready <= 0) return false;
        uint8_t bytes[64];
        const ssize_t n = ::read(_fd, bytes, sizeof(bytes));
        if (n == 0) return true;  // end of input
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) return false;
            _usable = false;  // not readable after all: ignore it from now on
            return false;
        }
        for (ssize_t i = 0; i < n; ++i) {
            if (bytes[i] == 'Q' || bytes[i] == 'q') return true;
        }
        return false;
    }

  private:
    int _fd;
    bool _usable = false;
};

}  // namespace

int RunPipeMode(const Options& options, ModeEnv& env) {
    Log(kPipe, "Starting out-of-process audio capture");
    Log(kPipe, "Duration: %d seconds (0 = until stdin EOF/Q)", options.durationSeconds);

    OpusPacketEncoder encoder(48000, 2, OPUS_APPLICATION_AUDIO);
    if (!encoder.HasState()) {
        Log(kPipe, "ERROR: Opus encoder creation failed");
        return 1;
    }

    std::vector<uint8_t> packet(OpusPacketEncoder::kMaxPacketBytes);
    std::atomic<bool> capturing{true};
    bool firstChunk = true;
    std::atomic<uint32_t> sequence{0};
    uint32_t packets = 0;
    uint64_t frames = 0;
    FrameWriter writer(env.out);

    CaptureCallback callback = [&](const int16_t* samples, int bits, int rate, uint64_t channels,
                                   uint64_t count) {
        if (!capturing.load()) return;
        if (firstChunk) {
            Log(kPipe, "First frame: %dHz %zuch %dbit, %zu samples", rate, static_cast<size_t>(channels),
                bits, static_cast<size_t>(count));
            firstChunk = false;
        }
        const int n = encoder.Encode(samples, static_cast<size_t>(count), packet);
        if (n <= 0) return;
        writer.WriteOpusFrame(sequence.fetch_add(1), packet.data(), static_cast<size_t>(n));
        ++packets;
        frames += count;
        if (packets % 500 == 0)
            Log(kPipe, "Sent %u packets (%.1f sec)", packets, static_cast<double>(frames) / 48000.0);
    };

    auto multi = std::make_unique<MultiProcessCapturer>(env.audio);
    std::unique_ptr<ProcessAudioCapturer> process = env.audio.CreateProcessCapturer();
    std::unique_ptr<WasapiLoopbackCapturer> system = env.audio.CreateLoopbackCapturer();
    enum class Source { kNone, kMulti, kProcess, kSystem } started = Source::kNone;

    if (options.windowHandle != 0 || options.windowPid != 0) {
        const uint32_t target = options.windowHandle != 0
                                    ? env.audio.SessionEnum().WindowPid(options.windowHandle)
                                    : options.windowPid;
        if (!env.audio.IsProcessLoopbackSupported()) {
            Log(kPipe, "ERROR: per-app capture requires Windows 10 2004+");
            return 1;
        }
        std::vector<uint32_t> pids = env.audio.SessionEnum().FindAudioPids(target);
        // A window that plays nothing yet is still followed: the capture of its own process picks
        // up the streams that it and its children open later, so sound started after the share
        // began is heard. (With streams found, those are the sources: the window's own capture
        // would hear its children's twice.)
        if (pids.empty() && target != 0) pids.push_back(target);
        Log(kPipe, "Per-app share: window PID %u resolved to %zu audio pid(s)", target, pids.size());
        if (!multi->Start(callback, pids)) {
            Log(kPipe, "ERROR: Failed to start per-app multi-capture");
            return 1;
        }
        Log(kPipe, "Capturing per-app audio (INCLUDE+mix)...");
        started = Source::kMulti;
    } else if (options.pid != 0) {
        if (!env.audio.IsProcessLoopbackSupported()) {
            Log(kPipe, "ERROR: Process loopback requires Windows 10 2004+");
            return 1;
        }
        if (!process->Start(callback, options.pid, true)) {
            Log(kPipe, "ERROR: Failed to start process capture (PID %u)", options.pid);
            return 1;
        }
        Log(kPipe, "Capturing PID %u (INCLUDE mode)...", options.pid);
        started = Source::kProcess;
    } else if (options.excludePid != 0 && env.audio.IsProcessLoopbackSupported()) {
        if (process->Start(callback, options.excludePid, false)) {
            Log(kPipe, "Capturing system audio EXCLUDING PID %u (anti-echo)...", options.excludePid);
            started = Source::kProcess;
        } else {
            Log(kPipe,
                "EXCLUDE capture (PID %u) failed; falling back to system loopback (call audio may "
                "echo)",
                options.excludePid);
        }
    }
    if (started == Source::kNone) {
        if (!system->Start(callback)) {
            Log(kPipe, "ERROR: Failed to start WASAPI capture");
            return 1;
        }
        Log(kPipe, "Capturing system audio...");
        started = Source::kSystem;
    }

    StopWatcher stop(env.stopFd);
    const auto begin = std::chrono::steady_clock::now();
    while (capturing.load() && IsRunning()) {
        if (options.durationSeconds > 0) {
            const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - begin)
                                     .count();
            if (elapsed >= static_cast<int64_t>(options.durationSeconds) * 1000) break;
        }
        if (stop.WaitForStop(kPollMs)) {
            Log(kPipe, "Received stop signal");
            break;
        }
    }

    capturing.exchange(false);
    switch (started) {
        case Source::kMulti:
            multi->Stop();
            break;
        case Source::kProcess:
            process->Stop();
            break;
        case Source::kSystem:
            system->Stop();
            break;
        case Source::kNone:
            break;
    }
    Log(kPipe, "Done. Sent %u packets (%.1f sec)", packets, static_cast<double>(frames) / 48000.0);
    multi.reset();
    process.reset();
    system.reset();
    return 0;
}

}  // namespace audio_sidecar
