#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "audio_sidecar/frame_format.h"
#include "audio_sidecar/log.h"
#include "audio_sidecar/opus_packet_decoder.h"

namespace audio_sidecar::test {

// Interleaved stereo sine, both channels alike.
inline std::vector<int16_t> Tone(double hz, size_t frames, double amplitude = 10000.0,
                                 size_t startFrame = 0) {
    std::vector<int16_t> samples(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        const auto v = static_cast<int16_t>(
            amplitude * std::sin(2.0 * M_PI * hz * static_cast<double>(startFrame + i) / 48000.0));
        samples[2 * i] = v;
        samples[2 * i + 1] = v;
    }
    return samples;
}

inline double Rms(const int16_t* samples, size_t count) {
    double sum = 0;
    for (size_t i = 0; i < count; ++i) sum += static_cast<double>(samples[i]) * samples[i];
    return count == 0 ? 0.0 : std::sqrt(sum / static_cast<double>(count));
}

inline std::vector<bool> LoudFlags(const std::vector<int16_t>& stereo) {
    std::vector<bool> loud;
    for (size_t b = 0; (b + 480) * 2 <= stereo.size(); b += 480) {
        double sum = 0;
        for (size_t i = b; i < b + 480; ++i) sum += double(stereo[2 * i]) * stereo[2 * i];
        loud.push_back(std::sqrt(sum / 480) >= 500);
    }
    return loud;
}

// 10 ms blocks of the left channel that are clearly above silence.
inline size_t LoudBlocks(const std::vector<int16_t>& stereo) {
    const std::vector<bool> loud = LoudFlags(stereo);
    return static_cast<size_t>(std::count(loud.begin(), loud.end(), true));
}

// Frequency of the left channel: the median of the frequencies measured inside each 10 ms block
// that lies in the middle of a loud stretch (so onsets and codec warm-up are left out), where the
// span between a block's first and last rising zero crossings, interpolated, holds a whole number
// of periods. The median keeps a block with a cut in it (a sound server starved by a busy machine
// drops or repeats a few milliseconds now and then) from pulling the estimate. Returns 0 when no
// block qualifies.
inline double DominantFrequency(const std::vector<int16_t>& stereo, double rate = 48000.0) {
    constexpr size_t kBlock = 480;
    const std::vector<bool> loud = LoudFlags(stereo);
    std::vector<double> frequencies;
    for (size_t k = 1; k + 1 < loud.size(); ++k) {
        if (!loud[k - 1] || !loud[k] || !loud[k + 1]) continue;
        const size_t b = k * kBlock;
        double first = -1, last = -1;
        int crossings = 0;
        for (size_t i = b + 1; i < b + kBlock; ++i) {
            const double a = stereo[2 * (i - 1)], c = stereo[2 * i];
            if (a < 0 && c >= 0) {
                const double at = double(i - 1) + (-a) / (c - a);
                if (first < 0) first = at;
                last = at;
                ++crossings;
            }
        }
        if (crossings >= 2 && last > first) frequencies.push_back((crossings - 1) * rate / (last - first));
    }
    if (frequencies.empty()) return 0.0;
    const auto middle = frequencies.begin() + static_cast<std::ptrdiff_t>(frequencies.size() / 2);
    std::nth_element(frequencies.begin(), middle, frequencies.end());
    return *middle;
}

struct ParsedFrame {
    uint16_t length;
    uint32_t sequence;
    std::vector<uint8_t> packet;
};

// Splits a byte stream of SidecarOpusFrame records; a cut tail is left out.
inline std::vector<ParsedFrame> ParseOpusFrames(const std::vector<uint8_t>& bytes) {
    std::vector<ParsedFrame> frames;
    size_t at = 0;
    while (at + 2 <= bytes.size()) {
        const uint16_t length = ReadLe16(bytes.data() + at);
        if (at + 2 + length > bytes.size() || length < 4) break;
        ParsedFrame frame{length, ReadLe32(bytes.data() + at + 2),
                          std::vector<uint8_t>(bytes.begin() + static_cast<long>(at) + 6,
                                               bytes.begin() + static_cast<long>(at) + 2 + length)};
        frames.push_back(std::move(frame));
        at += 2 + length;
    }
    return frames;
}

inline std::vector<int16_t> DecodeAll(const std::vector<ParsedFrame>& frames) {
    OpusPacketDecoder decoder(48000, 2);
    std::vector<int16_t> all, samples;
    for (const ParsedFrame& frame : frames) {
        const int n = decoder.Decode(frame.packet.data(), frame.packet.size(), samples);
        if (n > 0) all.insert(all.end(), samples.begin(), samples.begin() + 2 * n);
    }
    return all;
}

inline void AppendLe16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

inline void AppendLe32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

inline void AppendOpusFrame(std::vector<uint8_t>& out, uint32_t sequence,
                            const std::vector<uint8_t>& packet) {
    AppendLe16(out, static_cast<uint16_t>(packet.size() + 4));
    AppendLe32(out, sequence);
    out.insert(out.end(), packet.begin(), packet.end());
}

inline void AppendGainFrame(std::vector<uint8_t>& out, float gain, uint8_t type = 1, uint16_t length = 9) {
    AppendLe16(out, length);
    AppendLe32(out, 0xFFFFFFFFu);
    out.push_back(type);
    uint32_t bits;
    std::memcpy(&bits, &gain, 4);
    AppendLe32(out, bits);
    for (int i = 9; i < length; ++i) out.push_back(0);
}

// Collects the diagnostics written while it lives.
class LogCapture {
  public:
    LogCapture() {
        SetLogSink([this](std::string_view text) { _text.append(text); });
    }
    ~LogCapture() { SetLogSink(nullptr); }
    const std::string& text() const { return _text; }
    bool Contains(const std::string& needle) const { return _text.find(needle) != std::string::npos; }

  private:
    std::string _text;
};

}  // namespace audio_sidecar::test
