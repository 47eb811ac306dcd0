#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "audio_sidecar/audio_backend.h"
#include "audio_sidecar/capture_callback.h"

namespace audio_sidecar {

// Captures a shared window whose program plays from several processes: one include capture per
// process, each into its own bounded queue, and a mixing thread that delivers one 480-frame chunk
// of 48000 Hz stereo every 10 ms of wall-clock time. With no processes, or silent ones, it delivers
// silence; it never falls back to whole-system sound.
class MultiProcessCapturer {
  public:
    static constexpr size_t kQueueCapSamples = 19200;  // 200 ms

    explicit MultiProcessCapturer(AudioBackend& backend) : _backend(backend) {}
    ~MultiProcessCapturer();
    MultiProcessCapturer(const MultiProcessCapturer&) = delete;
    MultiProcessCapturer& operator=(const MultiProcessCapturer&) = delete;

    bool Start(CaptureCallback callback, const std::vector<uint32_t>& pids);
    void Stop();

    // What a source's capture thread does with one chunk; public for the tests of the queue rules.
    void OnSourceChunk(size_t index, const int16_t* samples, uint64_t frames);
    size_t QueuedSamples(size_t index);

  private:
    struct MixSource {
        std::unique_ptr<ProcessAudioCapturer> capturer;
        uint32_t pid = 0;
        std::deque<int16_t> queue;
    };

    void MixThread();

    AudioBackend& _backend;
    CaptureCallback _callback;
    std::vector<std::unique_ptr<MixSource>> _sources;
    std::mutex _lock;
    std::atomic<bool> _running{false};
    std::thread _thread;
    std::mutex _stopMutex;
    std::condition_variable _stop;
};

}  // namespace audio_sidecar
