/*
 * Records system or process audio to a WAV file, an Ogg Opus file or both, until the duration has
 * passed or the running flag is cleared. The capturer's thread drives a callback that opens the
 * outputs on the first chunk, when the real format is known, and then appends and encodes each
 * chunk. The calling thread starts the capturer, waits, stops it and finishes the files. Both
 * threads share local variables by reference, so the capturer has to stop before these are
 * finished.
 */
#include <opus/opus.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "audio_sidecar/log.h"
#include "audio_sidecar/modes.h"
#include "audio_sidecar/ogg_opus_writer.h"
#include "audio_sidecar/opus_packet_encoder.h"
#include "audio_sidecar/running_flag.h"
#include "audio_sidecar/wav_writer.h"

namespace audio_sidecar {

int RunDirectMode(const Options& options, ModeEnv& env) {
    const bool system = options.mode == "system";
    std::mutex lock;
    bool firstChunk = true;
    int rate = 0;
    bool wantWav = options.format == "wav" || options.format == "both";
    bool wantOpus = options.format == "opus" || options.format == "both";
    const std::string wavPath = options.output + ".wav";
    const std::string oggPath = options.output + ".ogg";
    WavWriter wav;
    std::unique_ptr<OpusPacketEncoder> encoder;
    std::unique_ptr<OggOpusWriter> ogg;
    std::vector<uint8_t> packet(OpusPacketEncoder::kMaxPacketBytes);
    uint64_t frames = 0;

    CaptureCallback callback = [&](const int16_t* samples, int bits, int chunkRate, uint64_t channels,
                                   uint64_t count) {
        std::lock_guard guard(lock);
        if (firstChunk) {
            rate = chunkRate;
            Log("First frame: %dHz %zuch %dbit, %zu samples/frame", rate, static_cast<size_t>(channels), bits,
                static_cast<size_t>(count));
            // A WAV file that cannot be opened turns off only this output; Opus goes on, and the
            // closing summary leaves out the WAV path.
            if (wantWav &&
                !wav.Open(wavPath, static_cast<uint32_t>(rate), static_cast<int>(channels), bits)) {
                Log("ERROR: Failed to open %s", wavPath.c_str());
                wantWav = false;
            }
            if (wantOpus) {
                // Nothing here resamples, so any other rate turns Opus off while the WAV file is
                // still written.
                if (rate == 48000) {
                    encoder = std::make_unique<OpusPacketEncoder>(48000, static_cast<int>(channels),
                                                                  OPUS_APPLICATION_AUDIO);
                    if (encoder->HasState()) {
                        ogg = std::make_unique<OggOpusWriter>(oggPath, 48000, static_cast<int>(channels),
                                                              encoder->lookahead());
                    } else {
                        Log("ERROR: Opus encoder creation failed");
                        encoder.reset();
                    }
                } else {
                    Log("WARNING: Capture rate is %dHz. Opus requires 48kHz.", rate);
                    Log("         Skipping Opus encoding.");
                    wantOpus = false;
                }
            }
            firstChunk = false;
        }
        // The factor 2 is the size of a 16-bit sample: 480 stereo frames are 480 * 2 * 2 = 1920
        // bytes.
        if (wantWav && wav.IsOpen()) wav.Append(samples, static_cast<size_t>(channels * count * 2));
        if (encoder && ogg) {
            const int n = encoder->Encode(samples, static_cast<size_t>(count), packet);
            // A chunk that yields no packet is missing from the Ogg file, but frames still counts
            // it.
            if (n > 0) ogg->WritePacket(packet.data(), static_cast<size_t>(n), static_cast<int>(count));
        }
        frames += count;
        // True only for a chunk that reaches or crosses a whole second. At 48000 Hz with 480
        // frames per chunk, a total of 48000 leaves 0 and logs, while 48480 leaves 480 and does
        // not.
        if (rate > 0 && frames % static_cast<uint64_t>(rate) < count) {
            LogRaw("\r  Captured: %.1f seconds...", static_cast<double>(frames) / rate);
        }
    };

    // Declared after everything the callback refers to, so an early return destroys the capturers
    // first.
    std::unique_ptr<WasapiLoopbackCapturer> loopback;
    std::unique_ptr<ProcessAudioCapturer> process;
    if (system) {
        loopback = env.audio.CreateLoopbackCapturer();
        if (!loopback->Start(callback)) {
            Log("ERROR: Failed to start system loopback capture");
            return 1;
        }
        Log("Capturing system audio...");
    } else {
        if (!env.audio.IsProcessLoopbackSupported()) {
            Log("ERROR: Process loopback requires Windows 10 2004+ (build 19041)");
            return 1;
        }
        process = env.audio.CreateProcessCapturer();
        // Pid 0 names no process to include; the capturer then gets include as false, which the
        // log reports as excluding this process.
        const bool include = options.pid != 0;
        if (!process->Start(callback, options.pid, include)) {
            Log("ERROR: Failed to start process audio capture");
            return 1;
        }
        Log("Capturing process audio (%s, PID %u)...", include ? "INCLUDE" : "EXCLUDE-self",
            include ? options.pid : static_cast<uint32_t>(::getpid()));
    }

    // The duration counts from the end of a successful start, on a clock that changes of the
    // system time do not move.
    const auto begin = std::chrono::steady_clock::now();
    while (IsRunning()) {
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin)
                .count();
        // Computed in 64 bits so that a long duration does not overflow an int. The flag and the
        // time are looked at about every 100 ms, so a stop can come that much late; a duration of
        // 0 ends at once.
        if (elapsed >= static_cast<int64_t>(options.durationSeconds) * 1000) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Called without holding the lock, so that a callback in progress can still take it and
    // return.
    if (loopback) loopback->Stop();
    if (process) process->Stop();
    loopback.reset();
    process.reset();

    {
        std::lock_guard guard(lock);
        wav.Close();
        if (ogg) ogg->Finish();
        ogg.reset();
        encoder.reset();
    }
    Log("\n\n=== Done ===");
    // The rate is still 0 when no chunk arrived, and the division below would then have no
    // meaning.
    if (rate > 0) {
        Log("Captured: %llu frames (%.1f seconds) at %d Hz", static_cast<unsigned long long>(frames),
            static_cast<double>(frames) / rate, rate);
    }
    if (wantWav) Log("WAV:  %s", wavPath.c_str());
    if (wantOpus) Log("OGG:  %s", oggPath.c_str());
    return 0;
}

}  // namespace audio_sidecar
