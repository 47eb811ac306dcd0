#pragma once

#include <pulse/pulseaudio.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "audio_sidecar/process_audio_capturer.h"
#include "audio_sidecar/pulse_context.h"

namespace audio_sidecar {

// Process-tree capture on PulseAudio. Each playback stream (sink input) whose owning process is in
// the target tree (include) or outside it (exclude) is recorded on its own through a monitor
// stream; streams that appear later are picked up through the server's events. A capture thread
// mixes the recorded streams into one 480-frame chunk of 48000 Hz stereo every 10 ms, and delivers
// silence while nothing matching plays.
class PulseProcessCapturer final : public ProcessAudioCapturer {
  public:
    PulseProcessCapturer() = default;
    ~PulseProcessCapturer() override;

    bool Start(CaptureCallback callback, uint32_t targetPid, bool include) override;
    void Stop() override;

  private:
    struct Source {
        pa_stream* stream = nullptr;
        uint32_t pid = 0;
        std::deque<int16_t> queue;
        bool primed = false;  // drained only after a little backlog, to ride out delivery jitter
    };

    // Event-thread callbacks (the loop's lock is held).
    static void OnSubscribe(pa_context* context, pa_subscription_event_type_t type, uint32_t index,
                            void* self);
    static void OnSinkInput(pa_context* context, const pa_sink_input_info* info, int eol, void* self);
    static void OnRead(pa_stream* stream, size_t bytes, void* self);
    static void OnStreamState(pa_stream* stream, void* self);
    void Consider(const pa_sink_input_info& info);
    static void OnSink(pa_context* context, const pa_sink_info* info, int eol, void* pending);
    void RecordSinkInput(uint32_t sinkInput, const char* monitorSource, uint32_t pid);
    void DropSinkInput(uint32_t sinkInput);
    bool Matches(uint32_t pid) const;

    void CaptureThread();
    void Teardown();

    CaptureCallback _callback;
    std::atomic<bool> _running{false};
    uint32_t _target = 0;
    bool _include = true;
    const char* _modeLabel = "INCLUDE";

    PulseContext _pulse;
    std::mutex _mutex;                    // guards _sources' queues and the map itself
    std::map<uint32_t, Source> _sources;  // by sink input index
    std::thread _thread;
    std::mutex _wakeMutex;
    std::condition_variable _wake;
};

}  // namespace audio_sidecar
