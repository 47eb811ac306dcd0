#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "audio_sidecar/audio_output_device.h"

namespace audio_sidecar {

// Plays a stream of 48000 Hz stereo 16-bit samples. The producer pushes into a locked queue; the
// device pulls one 10 ms buffer at a time. A prebuffer threshold, an underrun rule and a queue cap
// with trimming decouple the producer's timing from the sound card's clock.
class WaveOutPlayer {
  public:
    static constexpr size_t kBufferSamples = 960;      // one device buffer, 10 ms
    static constexpr size_t kFirstPrebuffer = 9600;    // 100 ms before the first start
    static constexpr size_t kRestartPrebuffer = 3840;  // 40 ms after an underrun
    static constexpr size_t kQueueCap = 96000;         // 1 s
    static constexpr size_t kTrimTarget = 19200;       // 200 ms left after a trim

    struct Stats {
        size_t queueNow = 0;
        size_t queueMin = 0;
        size_t queueMax = 0;
        uint32_t rebuffers = 0;
        uint32_t trims = 0;
        uint64_t pushed = 0;
        uint64_t filled = 0;
    };

    explicit WaveOutPlayer(std::unique_ptr<AudioOutputDevice> device);
    ~WaveOutPlayer();
    WaveOutPlayer(const WaveOutPlayer&) = delete;
    WaveOutPlayer& operator=(const WaveOutPlayer&) = delete;

    bool Open();
    void Close();
    bool IsOpen() const { return _open; }

    void Push(const int16_t* samples, size_t frames, size_t channels);
    Stats TakeStats();

    // The device's refill of one played buffer: queued samples, or silence while prebuffering.
    void FillBuffer(int16_t* buffer, size_t samples);

  private:
    std::unique_ptr<AudioOutputDevice> _device;
    bool _open = false;
    std::mutex _mutex;
    std::deque<int16_t> _queue;
    bool _prebuffering = true;
    size_t _prebufferThreshold = kFirstPrebuffer;
    size_t _queueMin = 0;
    size_t _queueMax = 0;
    uint32_t _rebuffers = 0;
    uint32_t _trims = 0;
    uint64_t _pushed = 0;
    uint64_t _filled = 0;
};

}  // namespace audio_sidecar
