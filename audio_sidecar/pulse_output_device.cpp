#include "audio_sidecar/pulse_output_device.h"

#include <cstring>
#include <string>

#include "audio_sidecar/log.h"
#include "log.h"

namespace audio_sidecar {
namespace {

constexpr size_t kBufferSamples = 960;
constexpr size_t kBufferBytes = kBufferSamples * sizeof(int16_t);

}  // namespace

PulseOutputDevice::~PulseOutputDevice() {
    Close();
}

bool PulseOutputDevice::Open(FillFunction fill) {
    if (_stream != nullptr) return true;
    _fill = std::move(fill);
    _buffer.assign(kBufferSamples, 0);
    std::string error;
    if (!_pulse.Connect("audio_sidecar playback", error)) {
        Log(kRender, "Sound server connection failed: %s", error.c_str());
        return false;
    }
    bool ready = false;
    {
        PulseContext::Guard guard(_pulse);
        const pa_sample_spec spec{PA_SAMPLE_S16LE, 48000, 2};
        _stream = pa_stream_new(_pulse.context(), "screen audio playback", &spec, nullptr);
        if (_stream != nullptr) {
            _attached.store(true);
            pa_stream_set_state_callback(_stream, &PulseOutputDevice::OnState, this);
            pa_stream_set_write_callback(_stream, &PulseOutputDevice::OnWrite, this);
            pa_buffer_attr attr;
            std::memset(&attr, 0xff, sizeof(attr));
            attr.tlength = 8 * kBufferBytes;  // 80 ms held by the server
            attr.minreq = kBufferBytes;
            attr.prebuf = kBufferBytes;
            if (pa_stream_connect_playback(_stream, nullptr, &attr, PA_STREAM_ADJUST_LATENCY, nullptr,
                                           nullptr) == 0) {
                _pulse.WaitFor(
                    [this] {
                        const pa_stream_state_t state = pa_stream_get_state(_stream);
                        return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
                    },
                    kStreamTimeoutMs);
                ready = pa_stream_get_state(_stream) == PA_STREAM_READY;
            }
            if (!ready) Log(kRender, "Playback stream failed: %s", _pulse.LastError().c_str());
        }
    }
    if (!ready) Close();
    return ready;
}

void PulseOutputDevice::Close() {
    _attached.store(false);
    if (_stream != nullptr && _pulse.mainloop() != nullptr) {
        PulseContext::Guard guard(_pulse);
        pa_stream_set_write_callback(_stream, nullptr, nullptr);
        pa_stream_set_state_callback(_stream, nullptr, nullptr);
        // Disconnecting drops what the server still holds: playback stops at once.
        pa_stream_disconnect(_stream);
        pa_stream_unref(_stream);
    }
    _stream = nullptr;
    _pulse.Disconnect();
}

void PulseOutputDevice::OnState(pa_stream*, void* self) {
    static_cast<PulseOutputDevice*>(self)->_pulse.Signal();
}

void PulseOutputDevice::OnWrite(pa_stream* stream, size_t bytes, void* self) {
    auto* device = static_cast<PulseOutputDevice*>(self);
    // Answer in whole 10 ms buffers; a request for less than one still gets one, which the server
    // keeps queued.
    size_t buffers = (bytes + kBufferBytes - 1) / kBufferBytes;
    if (buffers == 0) buffers = 1;
    for (size_t i = 0; i < buffers && device->_attached.load(); ++i) {
        device->_fill(device->_buffer.data(), kBufferSamples);
        pa_stream_write(stream, device->_buffer.data(), kBufferBytes, nullptr, 0, PA_SEEK_RELATIVE);
    }
}

}  // namespace audio_sidecar
