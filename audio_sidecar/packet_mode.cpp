#include <opus/opus.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "audio_sidecar/frame_format.h"
#include "audio_sidecar/log.h"
#include "audio_sidecar/modes.h"
#include "audio_sidecar/opus_packet_decoder.h"
#include "audio_sidecar/opus_packet_encoder.h"
#include "audio_sidecar/running_flag.h"
#include "audio_sidecar/wav_writer.h"
#include "log.h"

namespace audio_sidecar {
namespace {

// The auto-reset wake event between the capture callback and the drain thread.
class WakeEvent {
  public:
    void Signal() {
        {
            std::lock_guard lock(_mutex);
            _signalled = true;
        }
        _condition.notify_one();
    }
    void WaitFor(std::chrono::milliseconds timeout) {
        std::unique_lock lock(_mutex);
        _condition.wait_for(lock, timeout, [this] { return _signalled; });
        _signalled = false;
    }

  private:
    std::mutex _mutex;
    std::condition_variable _condition;
    bool _signalled = false;
};

}  // namespace

struct PacketModeState {
    std::mutex lock;
    std::deque<std::vector<uint8_t>> queue;
    WakeEvent wake;
    std::atomic<bool> drainRunning{false};
    std::unique_ptr<OpusPacketEncoder> encoder;
    std::vector<uint8_t> packetBuffer = std::vector<uint8_t>(OpusPacketEncoder::kMaxPacketBytes);
    uint32_t nextSequence = 0;
    WavWriter rawWriter, roundTripWriter, packetWriter;
    std::unique_ptr<OpusPacketDecoder> roundTripDecoder, drainDecoder;
    std::vector<int16_t> roundTripSamples, drainSamples;
    uint64_t totalFrames = 0;
    std::atomic<uint32_t> encoded{0}, decoded{0}, dropped{0};
    int queueCapacity = 0;
    bool firstChunk = true;
};

void PacketDrainThread(PacketModeState& state) {
    Log(kDrain, "Thread started");
    while (state.drainRunning.load()) {
        state.wake.WaitFor(std::chrono::milliseconds(100));
        if (!state.drainRunning.load()) break;
        std::deque<std::vector<uint8_t>> taken;
        {
            std::lock_guard lock(state.lock);
            taken.swap(state.queue);
        }
        for (const std::vector<uint8_t>& packet : taken) {
            if (!state.drainRunning.load()) break;
            if (packet.size() <= kSequenceBytes) {
                Log(kDrain, "Skipping runt packet (%zu bytes)", packet.size());
                continue;
            }
            const uint32_t sequence = ReadLe32(packet.data());
            const int d = state.drainDecoder->Decode(packet.data() + kSequenceBytes,
                                                     packet.size() - kSequenceBytes, state.drainSamples);
            if (d > 0) {
                state.packetWriter.Append(state.drainSamples.data(), static_cast<size_t>(d) * 4);
                state.decoded.fetch_add(1);
            } else {
                Log(kDrain, "Decode failed for seq %u", sequence);
            }
            const uint32_t decoded = state.decoded.load();
            if (decoded != 0 && decoded % 100 == 0) {
                LogRaw("\r  [DRAIN] Decoded %u packets (dropped %u)...", decoded, state.dropped.load());
            }
        }
    }
    Log("\n[DRAIN] Thread exiting. Decoded %u, dropped %u", state.decoded.load(), state.dropped.load());
}

int RunPacketMode(const Options& options, ModeEnv& env) {
    auto state = std::make_unique<PacketModeState>();
    state->queueCapacity = options.queueCap;
    Log("=== PACKET MODE ===");
    Log("This mirrors the plugin's exact pipeline:");
    Log("  WASAPI -> Opus encode -> [seq][opus] packet -> queue");
    Log("  -> drain thread -> Opus decode -> WAV");
    Log("Queue capacity: %d", state->queueCapacity);
    Log("%s", "");

    state->encoder = std::make_unique<OpusPacketEncoder>(48000, 2, OPUS_APPLICATION_AUDIO);
    if (!state->encoder->HasState()) {
        Log("ERROR: Opus encoder creation failed");
        return 1;
    }
    state->roundTripDecoder = std::make_unique<OpusPacketDecoder>(48000, 2);
    state->drainDecoder = std::make_unique<OpusPacketDecoder>(48000, 2);
    if (!state->roundTripDecoder->HasState() || !state->drainDecoder->HasState()) {
        Log("ERROR: Opus decoder creation failed");
        return 1;
    }
    const std::string rawPath = options.output + "_raw.wav";
    const std::string packetPath = options.output + "_packet_decoded.wav";
    const std::string roundTripPath = options.output + "_direct_roundtrip.wav";
    const std::pair<WavWriter*, const std::string*> writers[] = {{&state->rawWriter, &rawPath},
                                                                 {&state->packetWriter, &packetPath},
                                                                 {&state->roundTripWriter, &roundTripPath}};
    for (const auto& [writer, path] : writers) {
        if (!writer->Open(*path, 48000, 2, 16)) {
            Log("ERROR: Failed to open %s", path->c_str());
            return 1;  // writers already open close (with their sizes) as the state goes
        }
    }

    state->drainRunning.store(true);
    std::thread drain;
    try {
        drain = std::thread(PacketDrainThread, std::ref(*state));
    } catch (const std::system_error&) {
        Log("ERROR: cannot start the drain thread");
        return 1;
    }

    PacketModeState& s = *state;
    CaptureCallback callback = [&s](const int16_t* samples, int bits, int rate, uint64_t channels,
                                    uint64_t frames) {
        if (!s.drainRunning.load()) return;
        if (s.firstChunk) {
            Log("First frame: %dHz %zuch %dbit, %zu samples/frame", rate, static_cast<size_t>(channels), bits,
                static_cast<size_t>(frames));
            s.firstChunk = false;
        }
        s.rawWriter.Append(samples, static_cast<size_t>(channels * frames * 2));
        const int n = s.encoder->Encode(samples, static_cast<size_t>(frames), s.packetBuffer);
        if (n <= 0) return;
        const int d =
            s.roundTripDecoder->Decode(s.packetBuffer.data(), static_cast<size_t>(n), s.roundTripSamples);
        if (d > 0) s.roundTripWriter.Append(s.roundTripSamples.data(), static_cast<size_t>(channels) * d * 2);
        std::vector<uint8_t> packet(kSequenceBytes + static_cast<size_t>(n));
        WriteLe32(packet.data(), s.nextSequence++);
        std::copy_n(s.packetBuffer.data(), n, packet.data() + kSequenceBytes);
        {
            std::lock_guard lock(s.lock);
            if (static_cast<int64_t>(s.queue.size()) < s.queueCapacity) {
                s.queue.push_back(std::move(packet));
            } else {
                s.dropped.fetch_add(1);
            }
        }
        s.wake.Signal();
        s.encoded.fetch_add(1);
        s.totalFrames += frames;
    };

    std::unique_ptr<WasapiLoopbackCapturer> capturer = env.audio.CreateLoopbackCapturer();
    if (!capturer->Start(callback)) {
        Log("ERROR: Failed to start system loopback capture");
        state->drainRunning.store(false);
        state->wake.Signal();
        drain.join();
        return 1;
    }
    Log("Capturing system audio (packet mode)...");
    const auto begin = std::chrono::steady_clock::now();
    while (IsRunning()) {
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin)
                .count();
        if (elapsed >= static_cast<int64_t>(options.durationSeconds) * 1000) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    capturer->Stop();
    Log("\nCapture stopped. Flushing drain thread...");
    state->drainRunning.store(false);
    state->wake.Signal();
    drain.join();
    state->rawWriter.Close();
    state->packetWriter.Close();
    state->roundTripWriter.Close();

    Log("%s", "");
    Log("=== PACKET MODE RESULTS ===");
    Log("Duration:    %.1f seconds (%llu frames)", static_cast<double>(state->totalFrames) / 48000.0,
        static_cast<unsigned long long>(state->totalFrames));
    Log("Encoded:     %u packets", state->encoded.load());
    Log("Decoded:     %u packets", state->decoded.load());
    Log("Dropped:     %u packets (queue full)", state->dropped.load());
    Log("%s", "");
    Log("Output files:");
    Log("  RAW:       %s  (PCM straight from WASAPI)", rawPath.c_str());
    Log("  ROUNDTRIP: %s  (encode+decode, no queue)", roundTripPath.c_str());
    Log("  PACKET:    %s  (full queue pipeline)", packetPath.c_str());
    Log("%s", "");
    Log("Compare these files:");
    Log("  If RAW is clean but PACKET is looped -> queue/packet bug");
    Log("  If RAW is already looped -> WASAPI capture is broken");
    Log("  If ALL are clean -> pipeline works, ADM is the problem");
    return 0;
}

}  // namespace audio_sidecar
