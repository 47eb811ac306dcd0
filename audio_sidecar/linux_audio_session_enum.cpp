/*
 * Answers two questions for sound capture: which process owns an X11 window, and which processes
 * have playback streams on the PulseAudio server. Listing opens a connection for one query, and
 * the replies arrive through a callback that fills a vector owned by the waiting caller. Failures
 * are logged and come back as pid 0, or as whatever sessions were gathered so far.
 */
#include "audio_sidecar/linux_audio_session_enum.h"

#include <pulse/pulseaudio.h>

#include <cstdlib>

#include "audio_sidecar/log.h"
#include "audio_sidecar/pulse_context.h"
#include "audio_sidecar/x11_window_lookup.h"
#include "log.h"

namespace audio_sidecar {
namespace {

constexpr int kListTimeoutMs = 3000;

struct Listing {
    PulseContext* pulse;
    std::vector<RenderSession>* sessions;
};

// PulseAudio calls this once per stream and then with eol nonzero, positive at the end of the list
// and negative on an error. Signal is called in both cases. A process with two streams gives two
// entries.
void OnSinkInput(pa_context*, const pa_sink_input_info* info, int eol, void* userdata) {
    auto* listing = static_cast<Listing*>(userdata);
    if (eol != 0 || info == nullptr) {
        listing->pulse->Signal();
        return;
    }
    const char* value = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
    if (value == nullptr) return;
    char* end = nullptr;
    const unsigned long pid = std::strtoul(value, &end, 10);
    // Text with no number, pid 0 and values beyond 32 bits are skipped, while 4321x still gives
    // 4321.
    if (end == value || pid == 0 || pid > UINT32_MAX) return;
    RenderSession session;
    session.pid = static_cast<uint32_t>(pid);
    session.image = ProcFsImageName(session.pid);
    // A corked stream is paused; it stays in the list as inactive.
    session.active = info->corked == 0;
    listing->sessions->push_back(std::move(session));
}

}  // namespace

uint32_t LinuxAudioSessionEnum::WindowPid(uint64_t windowHandle) {
    if (windowHandle == 0) return 0;
    uint32_t pid = 0;
    switch (LookUpWindowPid(windowHandle, pid)) {
        case WindowLookup::kFound:
            Log(kCapture, "AudioSessionEnum: hwnd %llu -> window pid %u",
                static_cast<unsigned long long>(windowHandle), pid);
            return pid;
        case WindowLookup::kNoDisplay:
            Log(kCapture, "AudioSessionEnum: cannot open X display to look up hwnd %llu",
                static_cast<unsigned long long>(windowHandle));
            return 0;
        case WindowLookup::kNoPid:
            Log(kCapture, "AudioSessionEnum: hwnd %llu has no _NET_WM_PID",
                static_cast<unsigned long long>(windowHandle));
            return 0;
        case WindowLookup::kNotAWindow:
            break;
    }
    Log(kCapture, "AudioSessionEnum: hwnd %llu is not a valid window",
        static_cast<unsigned long long>(windowHandle));
    return 0;
}

std::vector<RenderSession> LinuxAudioSessionEnum::ListRenderSessions() {
    std::vector<RenderSession> sessions;
    PulseContext pulse;
    std::string error;
    if (!pulse.Connect("audio_sidecar session list", error)) {
        Log(kCapture, "AudioSessionEnum: sound server connection failed: %s", error.c_str());
        return sessions;
    }
    // The callback holds pointers to these locals, so Disconnect comes before they go out of
    // scope.
    Listing listing{&pulse, &sessions};
    bool listed = false;
    {
        PulseContext::Guard guard(pulse);
        listed = pulse.WaitOperation(
            pa_context_get_sink_input_info_list(pulse.context(), &OnSinkInput, &listing), kListTimeoutMs);
    }
    if (!listed)
        Log(kCapture, "AudioSessionEnum: listing playback streams failed: %s", pulse.LastError().c_str());
    pulse.Disconnect();
    return sessions;
}

}  // namespace audio_sidecar
