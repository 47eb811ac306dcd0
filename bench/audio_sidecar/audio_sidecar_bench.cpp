// Encoding cost per 10 ms frame, through the helper's encoder and framing against libopus called
// directly on the same audio (the ratio is the helper's overhead), and the latency from a tone
// entering the default sink to its first chunk out of the loopback capturer. The latency benchmark
// needs a running sound server (PULSE_SERVER or the session's) and skips itself without one.
#include <benchmark/benchmark.h>
#include <opus/opus.h>
#include <pulse/simple.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "audio_sidecar/byte_stream.h"
#include "audio_sidecar/frame_writer.h"
#include "audio_sidecar/log.h"
#include "audio_sidecar/opus_packet_encoder.h"
#include "audio_sidecar/pulse_loopback_capturer.h"

namespace {

std::vector<int16_t> Tone(size_t frames, size_t start) {
    std::vector<int16_t> s(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        s[2 * i] = s[2 * i + 1] =
            static_cast<int16_t>(12000 * std::sin(2 * M_PI * 1000 * double(start + i) / 48000));
    }
    return s;
}

class NullSink : public audio_sidecar::ByteSink {
  public:
    void Write(const void*, size_t size) override { benchmark::DoNotOptimize(size); }
};

const std::vector<int16_t>& Audio() {
    static const std::vector<int16_t> audio = Tone(48000, 0);  // one second, encoded in 100 frames
    return audio;
}

void BM_LibopusDirect(benchmark::State& state) {
    int error = 0;
    OpusEncoder* encoder = opus_encoder_create(48000, 2, OPUS_APPLICATION_AUDIO, &error);
    opus_encoder_ctl(encoder, OPUS_SET_BITRATE(128000));
    opus_encoder_ctl(encoder, OPUS_SET_COMPLEXITY(10));
    std::vector<uint8_t> packet(4000);
    size_t frame = 0;
    for (auto _ : state) {
        const int n = opus_encode(encoder, Audio().data() + (frame % 100) * 960, 480, packet.data(), 4000);
        benchmark::DoNotOptimize(n);
        ++frame;
    }
    opus_encoder_destroy(encoder);
}
BENCHMARK(BM_LibopusDirect);

void BM_SidecarEncodeAndFrame(benchmark::State& state) {
    audio_sidecar::SetLogSink([](std::string_view) {});
    audio_sidecar::OpusPacketEncoder encoder(48000, 2, OPUS_APPLICATION_AUDIO);
    NullSink sink;
    audio_sidecar::FrameWriter writer(sink);
    std::vector<uint8_t> packet(4000);
    uint32_t frame = 0;
    for (auto _ : state) {
        const int n = encoder.Encode(Audio().data() + (frame % 100) * 960, 480, packet);
        if (n > 0) writer.WriteOpusFrame(frame, packet.data(), static_cast<size_t>(n));
        ++frame;
    }
    audio_sidecar::SetLogSink(nullptr);
}
BENCHMARK(BM_SidecarEncodeAndFrame);

void BM_ToneToFirstCapturedChunk(benchmark::State& state) {
    audio_sidecar::SetLogSink([](std::string_view) {});
    for (auto _ : state) {
        std::atomic<bool> heard{false};
        std::chrono::steady_clock::time_point heardAt;
        audio_sidecar::PulseLoopbackCapturer capturer;
        const bool started = capturer.Start([&](const int16_t* s, int, int, uint64_t, uint64_t frames) {
            if (heard.load()) return;
            for (uint64_t i = 0; i < frames * 2; ++i) {
                if (std::abs(s[i]) > 2000) {
                    heardAt = std::chrono::steady_clock::now();
                    heard = true;
                    return;
                }
            }
        });
        if (!started) {
            state.SkipWithError("no sound server");
            break;
        }
        const pa_sample_spec spec{PA_SAMPLE_S16LE, 48000, 2};
        pa_buffer_attr attr{uint32_t(-1), 1920, uint32_t(-1), uint32_t(-1), uint32_t(-1)};
        pa_simple* out = pa_simple_new(nullptr, "bench", PA_STREAM_PLAYBACK, nullptr, "tone", &spec, nullptr,
                                       &attr, nullptr);
        if (out == nullptr) {
            state.SkipWithError("no playback");
            break;
        }
        const auto sent = std::chrono::steady_clock::now();
        for (size_t block = 0; block < 200 && !heard.load(); ++block) {
            const std::vector<int16_t> tone = Tone(480, block * 480);
            pa_simple_write(out, tone.data(), tone.size() * 2, nullptr);
        }
        pa_simple_free(out);
        capturer.Stop();
        if (!heard.load()) {
            state.SkipWithError("tone never arrived");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(heardAt - sent).count());
    }
    audio_sidecar::SetLogSink(nullptr);
}
BENCHMARK(BM_ToneToFirstCapturedChunk)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
