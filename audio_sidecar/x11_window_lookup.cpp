#include "audio_sidecar/x11_window_lookup.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <mutex>

namespace audio_sidecar {
namespace {

// Xlib reports a bad window id through a process-wide handler; count it instead of exiting.
int gXErrors = 0;
int CountError(Display*, XErrorEvent*) {
    ++gXErrors;
    return 0;
}

}  // namespace

WindowLookup LookUpWindowPid(uint64_t windowId, uint32_t& pid) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    pid = 0;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return WindowLookup::kNoDisplay;
    auto* previous = XSetErrorHandler(&CountError);
    gXErrors = 0;
    const Window window = static_cast<Window>(windowId);
    XWindowAttributes attributes;
    const Status ok = XGetWindowAttributes(display, window, &attributes);
    XSync(display, False);
    WindowLookup result = WindowLookup::kNotAWindow;
    if (ok != 0 && gXErrors == 0) {
        result = WindowLookup::kNoPid;
        const Atom property = XInternAtom(display, "_NET_WM_PID", True);
        if (property != None) {
            Atom type = None;
            int format = 0;
            unsigned long items = 0;
            unsigned long after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format,
                                   &items, &after, &data) == Success &&
                data != nullptr) {
                if (type == XA_CARDINAL && format == 32 && items == 1) {
                    // Xlib hands 32-bit properties back as longs.
                    pid = static_cast<uint32_t>(*reinterpret_cast<unsigned long*>(data));
                    if (pid != 0) result = WindowLookup::kFound;
                }
                XFree(data);
            }
        }
    }
    XSync(display, False);
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    return result;
}

}  // namespace audio_sidecar
