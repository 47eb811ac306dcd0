#pragma once

#include <pulse/pulseaudio.h>

#include <functional>
#include <string>

namespace audio_sidecar {

// How long a playback or record stream may take to become ready.
inline constexpr int kStreamTimeoutMs = 3000;

// One connection to the sound server with its own event thread (a threaded main loop). Callbacks
// of streams and operations run on that thread with the loop's lock held; everyone else takes the
// lock through Guard before touching a stream.
class PulseContext {
  public:
    static constexpr int kConnectTimeoutMs = 3000;

    PulseContext() = default;
    ~PulseContext();
    PulseContext(const PulseContext&) = delete;
    PulseContext& operator=(const PulseContext&) = delete;

    // Connects without spawning a server; false with error filled in when none answers in time.
    bool Connect(const char* clientName, std::string& error);
    // Stops the event thread (joining it) and frees the connection. Not from the event thread.
    void Disconnect();

    pa_threaded_mainloop* mainloop() const { return _mainloop; }
    pa_context* context() const { return _context; }
    std::string LastError() const;

    class Guard {
      public:
        explicit Guard(PulseContext& owner) : _loop(owner._mainloop) { pa_threaded_mainloop_lock(_loop); }
        ~Guard() { pa_threaded_mainloop_unlock(_loop); }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

      private:
        pa_threaded_mainloop* _loop;
    };

    // With the lock held: waits until done() holds or timeoutMs passed; returns done().
    bool WaitFor(const std::function<bool()>& done, int timeoutMs);
    // With the lock held: waits for an operation to finish (and unrefs it); false on time-out.
    bool WaitOperation(pa_operation* operation, int timeoutMs);

    // Wakes WaitFor; for use as the userdata-free signal in stream callbacks.
    void Signal() { pa_threaded_mainloop_signal(_mainloop, 0); }
    static void SignalCallback(pa_context*, void* self) { static_cast<PulseContext*>(self)->Signal(); }

  private:
    pa_threaded_mainloop* _mainloop = nullptr;
    pa_context* _context = nullptr;
    bool _running = false;
};

}  // namespace audio_sidecar
