#include "audio_sidecar/pulse_context.h"

#include <pulse/rtclock.h>

namespace audio_sidecar {
namespace {

struct TimeoutFlag {
    pa_threaded_mainloop* loop;
    bool expired = false;
};

void OnTimeout(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
    auto* flag = static_cast<TimeoutFlag*>(userdata);
    flag->expired = true;
    pa_threaded_mainloop_signal(flag->loop, 0);
}

}  // namespace

PulseContext::~PulseContext() {
    Disconnect();
}

bool PulseContext::Connect(const char* clientName, std::string& error) {
    _mainloop = pa_threaded_mainloop_new();
    if (_mainloop == nullptr) {
        error = "cannot create the event loop";
        return false;
    }
    _context = pa_context_new(pa_threaded_mainloop_get_api(_mainloop), clientName);
    if (_context == nullptr) {
        error = "cannot create a connection";
        Disconnect();
        return false;
    }
    pa_context_set_state_callback(_context, &PulseContext::SignalCallback, this);
    // Never spawn a server of our own: the helper plays and records on the user's server or not at all.
    if (pa_context_connect(_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        error = LastError();
        Disconnect();
        return false;
    }
    if (pa_threaded_mainloop_start(_mainloop) < 0) {
        error = "cannot start the event thread";
        Disconnect();
        return false;
    }
    _running = true;
    bool ready = false;
    {
        Guard guard(*this);
        WaitFor(
            [this] {
                const pa_context_state_t state = pa_context_get_state(_context);
                return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
            },
            kConnectTimeoutMs);
        ready = pa_context_get_state(_context) == PA_CONTEXT_READY;
        if (!ready) {
            error = PA_CONTEXT_IS_GOOD(pa_context_get_state(_context)) ? "timed out" : LastError();
        }
    }
    if (!ready) Disconnect();
    return ready;
}

void PulseContext::Disconnect() {
    if (_context != nullptr && _mainloop != nullptr) {
        if (_running) pa_threaded_mainloop_lock(_mainloop);
        pa_context_set_state_callback(_context, nullptr, nullptr);
        pa_context_set_subscribe_callback(_context, nullptr, nullptr);
        pa_context_disconnect(_context);
        if (_running) pa_threaded_mainloop_unlock(_mainloop);
    }
    if (_running) {
        pa_threaded_mainloop_stop(_mainloop);
        _running = false;
    }
    if (_context != nullptr) {
        pa_context_unref(_context);
        _context = nullptr;
    }
    if (_mainloop != nullptr) {
        pa_threaded_mainloop_free(_mainloop);
        _mainloop = nullptr;
    }
}

std::string PulseContext::LastError() const {
    return _context != nullptr ? pa_strerror(pa_context_errno(_context)) : "no connection";
}

bool PulseContext::WaitFor(const std::function<bool()>& done, int timeoutMs) {
    if (done()) return true;
    TimeoutFlag flag{_mainloop};
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(_mainloop);
    pa_time_event* timer = pa_context_rttime_new(
        _context, pa_rtclock_now() + static_cast<pa_usec_t>(timeoutMs) * PA_USEC_PER_MSEC, &OnTimeout, &flag);
    while (!done() && !flag.expired) pa_threaded_mainloop_wait(_mainloop);
    api->time_free(timer);
    return done();
}

bool PulseContext::WaitOperation(pa_operation* operation, int timeoutMs) {
    if (operation == nullptr) return false;
    // Wake on the operation's own state change: a list callback that signals at its last entry
    // runs before the operation counts as done.
    pa_operation_set_state_callback(
        operation,
        [](pa_operation*, void* loop) {
            pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
        },
        _mainloop);
    const bool finished =
        WaitFor([operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; }, timeoutMs);
    if (!finished) pa_operation_cancel(operation);
    pa_operation_unref(operation);
    return finished;
}

}  // namespace audio_sidecar
