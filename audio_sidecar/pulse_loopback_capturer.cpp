#include "audio_sidecar/pulse_loopback_capturer.h"

#include <cstring>
#include <string>

#include "audio_sidecar/log.h"
#include "log.h"

namespace audio_sidecar {
namespace {

struct MonitorLookup {
    PulseContext* pulse;
    std::string defaultSink;
    std::string monitor;
};

void OnServerInfo(pa_context*, const pa_server_info* info, void* userdata) {
    auto* lookup = static_cast<MonitorLookup*>(userdata);
    if (info != nullptr && info->default_sink_name != nullptr) lookup->defaultSink = info->default_sink_name;
    lookup->pulse->Signal();
}

void OnSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
    auto* lookup = static_cast<MonitorLookup*>(userdata);
    if (eol == 0 && info != nullptr && info->monitor_source_name != nullptr)
        lookup->monitor = info->monitor_source_name;
    lookup->pulse->Signal();
}

// The monitor source of the server's default sink, looked up by name: the "@DEFAULT_MONITOR@"
// alias is not resolved alike by every server version.
std::string DefaultMonitor(PulseContext& pulse) {
    MonitorLookup lookup{&pulse, {}, {}};
    pulse.WaitOperation(pa_context_get_server_info(pulse.context(), &OnServerInfo, &lookup),
                        kStreamTimeoutMs);
    if (lookup.defaultSink.empty()) return {};
    pulse.WaitOperation(
        pa_context_get_sink_info_by_name(pulse.context(), lookup.defaultSink.c_str(), &OnSinkInfo, &lookup),
        kStreamTimeoutMs);
    return lookup.monitor;
}

}  // namespace

PulseLoopbackCapturer::~PulseLoopbackCapturer() {
    Stop();
    _callback = nullptr;
}

bool PulseLoopbackCapturer::Start(CaptureCallback callback) {
    if (_running.load()) return true;
    _callback = std::move(callback);
    _accumulated.clear();
    _accumulated.reserve(kChunkSamples * 2);

    std::string error;
    if (!_pulse.Connect("audio_sidecar loopback", error)) {
        Log(kWasapi, "Sound server connection failed: %s", error.c_str());
        return false;
    }
    bool ready = false;
    {
        PulseContext::Guard guard(_pulse);
        const std::string monitor = DefaultMonitor(_pulse);
        const pa_sample_spec spec{PA_SAMPLE_S16LE, 48000, 2};
        _stream = monitor.empty() ? nullptr
                                  : pa_stream_new(_pulse.context(), "screen audio loopback", &spec, nullptr);
        if (monitor.empty()) {
            Log(kWasapi, "No default output device to record from");
        } else if (_stream == nullptr) {
            Log(kWasapi, "Record stream create failed: %s", _pulse.LastError().c_str());
        } else {
            pa_stream_set_state_callback(_stream, &PulseLoopbackCapturer::OnState, this);
            pa_stream_set_read_callback(_stream, &PulseLoopbackCapturer::OnRead, this);
            pa_buffer_attr attr;
            std::memset(&attr, 0xff, sizeof(attr));
            attr.fragsize = kChunkSamples * sizeof(int16_t);  // wake every 10 ms
            if (pa_stream_connect_record(_stream, monitor.c_str(), &attr, PA_STREAM_ADJUST_LATENCY) < 0) {
                Log(kWasapi, "Default monitor record failed: %s", _pulse.LastError().c_str());
            } else {
                _pulse.WaitFor(
                    [this] {
                        const pa_stream_state_t state = pa_stream_get_state(_stream);
                        return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
                    },
                    kStreamTimeoutMs);
                ready = pa_stream_get_state(_stream) == PA_STREAM_READY;
                if (!ready) Log(kWasapi, "Default monitor record failed: %s", _pulse.LastError().c_str());
            }
        }
        // Chunks are delivered only while running is set; set it under the lock so the first read
        // callback already sees it.
        if (ready) _running.store(true);
    }
    if (!ready) {
        Teardown();
        return false;
    }
    return true;
}

void PulseLoopbackCapturer::Stop() {
    if (!_running.exchange(false)) return;
    Teardown();
}

void PulseLoopbackCapturer::Teardown() {
    if (_pulse.mainloop() != nullptr && _stream != nullptr) {
        PulseContext::Guard guard(_pulse);
        pa_stream_set_read_callback(_stream, nullptr, nullptr);
        pa_stream_set_state_callback(_stream, nullptr, nullptr);
        pa_stream_disconnect(_stream);
        pa_stream_unref(_stream);
        _stream = nullptr;
    }
    _pulse.Disconnect();
}

void PulseLoopbackCapturer::OnState(pa_stream* stream, void* self) {
    auto* capturer = static_cast<PulseLoopbackCapturer*>(self);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_FAILED && capturer->_running.load()) {
        Log(kWasapi, "Capture stream failed: %s", capturer->_pulse.LastError().c_str());
    }
    capturer->_pulse.Signal();
}

void PulseLoopbackCapturer::OnRead(pa_stream* stream, size_t, void* self) {
    auto* capturer = static_cast<PulseLoopbackCapturer*>(self);
    while (pa_stream_readable_size(stream) > 0) {
        const void* data = nullptr;
        size_t bytes = 0;
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
        const size_t samples = bytes / sizeof(int16_t);
        if (data == nullptr) {
            // A hole in the recording: keep the timeline with silence rather than skipping.
            std::vector<int16_t> silence(samples, 0);
            capturer->Append(silence.data(), samples);
        } else {
            capturer->Append(static_cast<const int16_t*>(data), samples);
        }
        pa_stream_drop(stream);
    }
}

void PulseLoopbackCapturer::Append(const int16_t* samples, size_t count) {
    _accumulated.insert(_accumulated.end(), samples, samples + count);
    size_t delivered = 0;
    while (_accumulated.size() - delivered >= kChunkSamples && _running.load()) {
        if (_callback) _callback(_accumulated.data() + delivered, 16, 48000, 2, kChunkFrames);
        delivered += kChunkSamples;
    }
    _accumulated.erase(_accumulated.begin(), _accumulated.begin() + static_cast<std::ptrdiff_t>(delivered));
}

}  // namespace audio_sidecar
