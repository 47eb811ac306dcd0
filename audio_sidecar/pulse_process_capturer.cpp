#include "audio_sidecar/pulse_process_capturer.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio_sidecar/log.h"
#include "audio_sidecar/process_table.h"
#include "audio_sidecar/sample_mix.h"
#include "log.h"

namespace audio_sidecar {
namespace {

constexpr size_t kPrimeSamples = kChunkSamples * 2;  // 20 ms of backlog before a stream is mixed
constexpr size_t kQueueCapSamples = 19200;           // 200 ms: older audio is dropped
constexpr int kListTimeoutMs = 3000;

bool ProcessExists(uint32_t pid) {
    return pid != 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

uint32_t SinkInputPid(const pa_sink_input_info& info) {
    const char* value = pa_proplist_gets(info.proplist, PA_PROP_APPLICATION_PROCESS_ID);
    if (value == nullptr) return 0;
    char* end = nullptr;
    const unsigned long pid = std::strtoul(value, &end, 10);
    return (end == value || pid > UINT32_MAX) ? 0 : static_cast<uint32_t>(pid);
}

// A matching stream waits for its sink's monitor name before it is recorded.
struct PendingInput {
    PulseProcessCapturer* owner;
    uint32_t sinkInput;
    uint32_t pid;
};

}  // namespace

PulseProcessCapturer::~PulseProcessCapturer() {
    Stop();
    _callback = nullptr;
}

bool PulseProcessCapturer::Matches(uint32_t pid) const {
    const bool inTree = pid != 0 && IsInProcessTree(SnapshotProcFs(), pid, _target);
    return _include ? inTree : !inTree;
}

bool PulseProcessCapturer::Start(CaptureCallback callback, uint32_t targetPid, bool include) {
    if (_running.load() || _thread.joinable()) return true;
    _callback = std::move(callback);
    _target = targetPid != 0 ? targetPid : static_cast<uint32_t>(::getpid());
    _include = include;
    _modeLabel = include ? "INCLUDE" : "EXCLUDE";

    if (include && !ProcessExists(_target)) {
        Log(kCapture, "No process with PID %u", _target);
        Log(kCapture, "Activation failed for PID %u (%s)", _target, _modeLabel);
        return false;
    }
    std::string error;
    if (!_pulse.Connect("audio_sidecar process capture", error)) {
        Log(kCapture, "Sound server connection failed: %s", error.c_str());
        Log(kCapture, "Activation failed for PID %u (%s)", _target, _modeLabel);
        return false;
    }
    bool listed = false;
    {
        PulseContext::Guard guard(_pulse);
        _running.store(true);
        pa_context_set_subscribe_callback(_pulse.context(), &PulseProcessCapturer::OnSubscribe, this);
        pa_operation* subscribe =
            pa_context_subscribe(_pulse.context(), PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr);
        if (subscribe != nullptr) pa_operation_unref(subscribe);
        listed = _pulse.WaitOperation(
            pa_context_get_sink_input_info_list(_pulse.context(), &PulseProcessCapturer::OnSinkInput, this),
            kListTimeoutMs);
        if (!listed) _running.store(false);
    }
    if (!listed) {
        Log(kCapture, "Listing playback streams failed: %s", _pulse.LastError().c_str());
        Log(kCapture, "Activation failed for PID %u (%s)", _target, _modeLabel);
        Teardown();
        return false;
    }
    Log(kCapture, "Initialized at %uHz (%s PID %u)", 48000u, _modeLabel, _target);
    _thread = std::thread(&PulseProcessCapturer::CaptureThread, this);
    Log(kCapture, "Capturing: %s PID %u, %uHz stereo 16-bit", _modeLabel, _target, 48000u);
    return true;
}

void PulseProcessCapturer::Stop() {
    const bool wasRunning = _running.exchange(false);
    { std::lock_guard lock(_wakeMutex); }
    _wake.notify_all();
    if (_thread.joinable()) _thread.join();
    Teardown();
    if (wasRunning) Log(kCapture, "ProcessAudioCapturer stopped");
}

void PulseProcessCapturer::Teardown() {
    if (_pulse.mainloop() != nullptr) {
        PulseContext::Guard guard(_pulse);
        pa_context_set_subscribe_callback(_pulse.context(), nullptr, nullptr);
        std::lock_guard lock(_mutex);
        for (auto& [index, source] : _sources) {
            if (source.stream == nullptr) continue;
            pa_stream_set_read_callback(source.stream, nullptr, nullptr);
            pa_stream_set_state_callback(source.stream, nullptr, nullptr);
            pa_stream_disconnect(source.stream);
            pa_stream_unref(source.stream);
            source.stream = nullptr;
        }
        _sources.clear();
    }
    _pulse.Disconnect();
}

void PulseProcessCapturer::OnSubscribe(pa_context* context, pa_subscription_event_type_t type, uint32_t index,
                                       void* self) {
    auto* capturer = static_cast<PulseProcessCapturer*>(self);
    if (!capturer->_running.load()) return;
    if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK_INPUT) return;
    const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    if (kind == PA_SUBSCRIPTION_EVENT_REMOVE) {
        capturer->DropSinkInput(index);
    } else if (kind == PA_SUBSCRIPTION_EVENT_NEW) {
        pa_operation* op =
            pa_context_get_sink_input_info(context, index, &PulseProcessCapturer::OnSinkInput, self);
        if (op != nullptr) pa_operation_unref(op);
    }
}

void PulseProcessCapturer::OnSinkInput(pa_context*, const pa_sink_input_info* info, int eol, void* self) {
    auto* capturer = static_cast<PulseProcessCapturer*>(self);
    if (eol != 0 || info == nullptr) {
        capturer->_pulse.Signal();
        return;
    }
    if (capturer->_running.load()) capturer->Consider(*info);
}

void PulseProcessCapturer::Consider(const pa_sink_input_info& info) {
    {
        std::lock_guard lock(_mutex);
        if (_sources.count(info.index) != 0) return;
    }
    const uint32_t pid = SinkInputPid(info);
    if (!Matches(pid)) return;
    auto* pending = new PendingInput{this, info.index, pid};
    pa_operation* op = pa_context_get_sink_info_by_index(_pulse.context(), info.sink,
                                                         &PulseProcessCapturer::OnSink, pending);
    if (op == nullptr) {
        delete pending;
        return;
    }
    pa_operation_unref(op);
}

void PulseProcessCapturer::OnSink(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
    auto* pending = static_cast<PendingInput*>(userdata);
    if (eol != 0) {
        // The list ends after the one sink (or at once when it vanished): the request is over.
        delete pending;
        return;
    }
    PulseProcessCapturer* owner = pending->owner;
    if (info != nullptr && info->monitor_source_name != nullptr && owner->_running.load()) {
        owner->RecordSinkInput(pending->sinkInput, info->monitor_source_name, pending->pid);
    }
}

void PulseProcessCapturer::RecordSinkInput(uint32_t sinkInput, const char* monitorSource, uint32_t pid) {
    {
        std::lock_guard lock(_mutex);
        if (_sources.count(sinkInput) != 0) return;
    }
    const pa_sample_spec spec{PA_SAMPLE_S16LE, 48000, 2};
    pa_stream* stream = pa_stream_new(_pulse.context(), "screen audio capture", &spec, nullptr);
    if (stream == nullptr) return;
    if (pa_stream_set_monitor_stream(stream, sinkInput) < 0) {
        pa_stream_unref(stream);
        return;
    }
    // The stream's userdata is this capturer; the sink input index is looked up from the stream.
    pa_stream_set_read_callback(stream, &PulseProcessCapturer::OnRead, this);
    pa_stream_set_state_callback(stream, &PulseProcessCapturer::OnStreamState, this);
    pa_buffer_attr attr;
    std::memset(&attr, 0xff, sizeof(attr));
    attr.fragsize = kChunkSamples * sizeof(int16_t);
    if (pa_stream_connect_record(stream, monitorSource, &attr, PA_STREAM_ADJUST_LATENCY) < 0) {
        pa_stream_unref(stream);
        return;
    }
    {
        std::lock_guard lock(_mutex);
        Source& source = _sources[sinkInput];
        source.stream = stream;
        source.pid = pid;
    }
    Log(kCapture, "%s PID %u: recording stream %u of pid %u", _modeLabel, _target, sinkInput, pid);
}

void PulseProcessCapturer::DropSinkInput(uint32_t sinkInput) {
    pa_stream* stream = nullptr;
    {
        std::lock_guard lock(_mutex);
        const auto it = _sources.find(sinkInput);
        if (it == _sources.end()) return;
        stream = it->second.stream;
        _sources.erase(it);
    }
    if (stream != nullptr) {
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
    }
}

void PulseProcessCapturer::OnStreamState(pa_stream* stream, void* self) {
    auto* capturer = static_cast<PulseProcessCapturer*>(self);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
        const uint32_t sinkInput = pa_stream_get_monitor_stream(stream);
        capturer->DropSinkInput(sinkInput);
    }
}

void PulseProcessCapturer::OnRead(pa_stream* stream, size_t, void* self) {
    auto* capturer = static_cast<PulseProcessCapturer*>(self);
    const uint32_t sinkInput = pa_stream_get_monitor_stream(stream);
    while (pa_stream_readable_size(stream) > 0) {
        const void* data = nullptr;
        size_t bytes = 0;
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
        const size_t samples = bytes / sizeof(int16_t);
        {
            std::lock_guard lock(capturer->_mutex);
            const auto it = capturer->_sources.find(sinkInput);
            if (it != capturer->_sources.end()) {
                std::deque<int16_t>& queue = it->second.queue;
                if (data == nullptr) {
                    queue.insert(queue.end(), samples, 0);
                } else {
                    const auto* in = static_cast<const int16_t*>(data);
                    queue.insert(queue.end(), in, in + samples);
                }
                if (queue.size() > kQueueCapSamples) {
                    queue.erase(queue.begin(),
                                queue.begin() + static_cast<std::ptrdiff_t>(queue.size() - kQueueCapSamples));
                }
            }
        }
        pa_stream_drop(stream);
    }
}

void PulseProcessCapturer::CaptureThread() {
    using Clock = std::chrono::steady_clock;
    std::vector<int16_t> mix(kChunkSamples);
    const Clock::time_point start = Clock::now();
    uint64_t emitted = 0;
    while (_running.load()) {
        {
            std::unique_lock lock(_wakeMutex);
            _wake.wait_for(lock, std::chrono::milliseconds(5), [this] { return !_running.load(); });
        }
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        const uint64_t due = static_cast<uint64_t>(elapsed) / 10;
        while (emitted < due && _running.load()) {
            std::fill(mix.begin(), mix.end(), 0);
            {
                std::lock_guard lock(_mutex);
                for (auto& [index, source] : _sources) {
                    if (!source.primed) {
                        if (source.queue.size() < kPrimeSamples) continue;
                        source.primed = true;
                    }
                    const size_t take = std::min(source.queue.size(), kChunkSamples);
                    MixSaturating(mix.data(), source.queue, take);
                    source.queue.erase(source.queue.begin(),
                                       source.queue.begin() + static_cast<std::ptrdiff_t>(take));
                    if (take < kChunkSamples) source.primed = false;
                }
            }
            if (_callback) _callback(mix.data(), 16, 48000, 2, kChunkFrames);
            ++emitted;
        }
    }
}

}  // namespace audio_sidecar
