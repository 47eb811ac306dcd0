/*
 * Turns the held-down state of keys into press and release edges for the bound actions. tryCreate
 * opens the display and wraps it in two functions, one that reads a key and one that drains
 * events, so the poller itself makes no Xlib calls. The constructor settles on either a socket
 * notifier or a timer, and both paths end in tick, which compares the current state with _pressed
 * and reports the differences. Edges flow only between start and stop.
 */
#include "x11_key_poller.h"
#include "tarvex/log_area.h"

// Qt first: Xlib defines macros (Status, Bool, None) that clash with Qt's headers.
#include <QDebug>
#include <QHash>
#include <vector>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

namespace tarvex {

namespace {

// The X key symbols behind each virtual-key code of the binding table and the three modifiers.
std::vector<KeySym> keySymsOf(int vk) {
    // Key symbols are consecutive within each range, so 77 gives XK_a + 12, which is XK_m.
    if (vk >= 65 && vk <= 90) return {static_cast<KeySym>(XK_a + (vk - 65))};
    if (vk >= 48 && vk <= 57) return {static_cast<KeySym>(XK_0 + (vk - 48))};
    if (vk >= 112 && vk <= 135) return {static_cast<KeySym>(XK_F1 + (vk - 112))};
    switch (vk) {
        case 16:
            return {XK_Shift_L, XK_Shift_R};
        case 17:
            return {XK_Control_L, XK_Control_R};
        case 18:
            // Alt counts as held if a key carrying any of these symbols is down, including one
            // mapped to Meta.
            return {XK_Alt_L, XK_Alt_R, XK_Meta_L, XK_Meta_R};
        case 20:
            return {XK_Caps_Lock};
        case 32:
            return {XK_space};
        case 33:
            return {XK_Prior};
        case 34:
            return {XK_Next};
        case 35:
            return {XK_End};
        case 36:
            return {XK_Home};
        case 45:
            return {XK_Insert};
        case 186:
            return {XK_semicolon};
        case 187:
            return {XK_equal};
        case 188:
            return {XK_comma};
        case 189:
            return {XK_minus};
        case 190:
            return {XK_period};
        case 191:
            return {XK_slash};
        case 192:
            return {XK_grave};
        case 219:
            return {XK_bracketleft};
        case 220:
            return {XK_backslash};
        case 221:
            return {XK_bracketright};
        case 222:
            return {XK_apostrophe};
        default:
            // An unknown code has no symbols, so isDown answers false for it.
            return {};
    }
}

// One display connection and the key codes found for each virtual-key code so far.
struct X11KeyState {
    Display* display = nullptr;
    QHash<int, std::vector<KeyCode>> codes;

    int inputOpcode = -1;  // the input extension's, once raw key events are asked for

    // The state owns the connection, so whatever calls into it must not outlive it.
    ~X11KeyState() {
        if (display) XCloseDisplay(display);
    }

    // Asks the server for every key press and release as a raw event (seen, not taken).
    bool watchRawKeys() {
        int event = 0, error = 0;
        // The opcode filled in here is what drainKeyEvents later compares against.
        if (!XQueryExtension(display, "XInputExtension", &inputOpcode, &event, &error)) return false;
        // The client has to announce its XInput 2 version before it selects such events.
        int major = 2, minor = 0;
        if (XIQueryVersion(display, &major, &minor) != Success) return false;
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_RawKeyPress);
        XISetMask(bits, XI_RawKeyRelease);
        XIEventMask mask{XIAllMasterDevices, int(sizeof bits), bits};
        // Raw events are delivered to root windows only, hence the root window as the target.
        XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
        // The selection is only queued in Xlib's buffer; without the flush it could sit there
        // while the notifier waits for events the server was never asked for.
        XFlush(display);
        return true;
    }

    // Takes every event that arrived; whether one was a key going down or up.
    bool drainKeyEvents() {
        bool key = false;
        // XNextEvent blocks on an empty queue, so it is called only when XPending reports an
        // event.
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            // Key presses and releases are the only events selected from this extension, so its
            // opcode is proof enough and the event data need not be fetched. Other events are
            // removed without counting.
            key = key || (event.xcookie.type == GenericEvent && event.xcookie.extension == inputOpcode);
        }
        return key;
    }

    const std::vector<KeyCode>& codesOf(int vk) {
        auto it = codes.find(vk);
        if (it == codes.end()) {
            std::vector<KeyCode> found;
            for (KeySym sym : keySymsOf(vk)) {
                // Key code 0 means that no key carries the symbol. An empty result is stored too,
                // so the search runs once per virtual-key code.
                if (const KeyCode code = XKeysymToKeycode(display, sym)) found.push_back(code);
            }
            it = codes.insert(vk, found);
        }
        return *it;
    }

    bool isDown(int vk) {
        char keys[32];
        // The 32 bytes hold one bit for each of 256 key codes: code 38 is bit 6 of byte 4. The
        // call waits for the server's answer, and events may be read into Xlib's queue along with
        // it.
        XQueryKeymap(display, keys);
        for (const KeyCode code : codesOf(vk)) {
            if (keys[code / 8] & (1 << (code % 8))) return true;
        }
        return false;
    }
};

}  // namespace

std::unique_ptr<X11KeyPoller> X11KeyPoller::tryCreate() {
    const QByteArray displayName = qgetenv("DISPLAY");
    if (displayName.isEmpty()) {
        logs::app.warning() << "global hotkeys: no X display (DISPLAY is not set); in-window shortcuts only";
        return nullptr;
    }
    Display* display = XOpenDisplay(displayName.constData());
    if (!display) {
        logs::app.warning() << "global hotkeys: cannot open X display" << displayName
                            << "; in-window shortcuts only";
        return nullptr;
    }
    // The functions below hold only a raw pointer; passing this shared pointer as keepAlive keeps
    // the display open as long as the poller holds them.
    auto state = std::make_shared<X11KeyState>();
    state->display = display;
    X11KeyState* raw = state.get();
    std::optional<KeyWakeSource> wake;
    if (raw->watchRawKeys())
        wake = KeyWakeSource{ConnectionNumber(display), [raw] { return raw->drainKeyEvents(); }};
    else
        logs::app.info() << "global hotkeys: the X server sends no raw key events; polling the keyboard";
    return std::make_unique<X11KeyPoller>([raw](int vk) { return raw->isDown(vk); }, state, std::move(wake));
}

X11KeyPoller::X11KeyPoller(KeyStateFunction keyState, std::shared_ptr<void> keepAlive,
                           std::optional<KeyWakeSource> wake)
    : _keyState(std::move(keyState)), _keepAlive(std::move(keepAlive)), _wake(std::move(wake)) {
    if (_wake) {
        _notifier = std::make_unique<QSocketNotifier>(_wake->descriptor, QSocketNotifier::Read);
        // A new notifier is enabled at once; it stays off until start so that no wake arrives
        // without bindings.
        _notifier->setEnabled(false);
        connect(_notifier.get(), &QSocketNotifier::activated, this, &X11KeyPoller::onWake);
        return;
    }
    _timer.setInterval(kPollIntervalMs);
    connect(&_timer, &QTimer::timeout, this, &X11KeyPoller::tick);
}

X11KeyPoller::~X11KeyPoller() {
    stop();
}

void X11KeyPoller::start(const HotkeyBindings& bindings, HotkeyEdgeCallback onEdge,
                         HotkeySuppressedCallback isSuppressed) {
    // A restart begins with nothing pressed, so a key still held is reported as a new press.
    stop();
    _bindings = bindings;
    _onEdge = std::move(onEdge);
    // tick calls this without a check, so it must never be empty.
    _isSuppressed = isSuppressed ? std::move(isSuppressed) : [] { return false; };
    if (!_notifier) {
        _timer.start();
        return;
    }
    _notifier->setEnabled(true);
    _wake->drain();  // what came before the start
    tick();          // a binding already held counts from now
    // The reads in tick may have moved new events from the socket into Xlib's queue, where the
    // notifier would not see them; they are taken now.
    onWake();
}

// Forgets held actions without reporting a release for them.
void X11KeyPoller::stop() {
    _timer.stop();
    if (_notifier) _notifier->setEnabled(false);
    _pressed.clear();
    _onEdge = nullptr;
}

void X11KeyPoller::onWake() {
    // Reading the state can bring further events in with its answer: taken until none is left.
    while (_wake->drain()) {
        // An edge callback run by tick may have called stop, which clears _onEdge; the loop then
        // ends.
        if (!_onEdge) return;
        tick();
    }
}

void X11KeyPoller::tick() {
    // The modifiers are read once per pass, so all bindings are judged against the same values.
    const bool ctrl = _keyState(kVkControl);
    const bool shift = _keyState(kVkShift);
    const bool alt = _keyState(kVkAlt);
    const bool suppressed = _isSuppressed();
    for (const auto& [action, binding] : _bindings) {
        const auto vk = binding.windowsVk();
        if (!vk) continue;
        const auto it = _pressed.find(action);
        const bool was = it != _pressed.end() && it->second;
        bool now;
        if (was) {
            // While held only the main key counts, so letting go of Ctrl first keeps talking.
            now = _keyState(*vk);
        } else {
            // Ctrl+M does not start while Alt is down. A Ctrl+Alt binding needs both held here,
            // whereas modifiersMatch settles for Ctrl.
            const bool altFits = (binding.ctrl && !binding.alt) ? !alt : alt == binding.alt;
            // Only the state counts, not the order of presses: holding M and then pressing Ctrl
            // also starts Ctrl+M.
            now = _keyState(*vk) && ctrl == binding.ctrl && shift == binding.shift && altFits;
            // Suppression blocks only the start; an action already held continues and gets its
            // release edge.
            if (binding.isPlain() && suppressed) now = false;
        }
        // A key held over three passes gives one press edge: the first pass stores true, and the
        // next two find no change.
        if (now != was) {
            _pressed[action] = now;
            if (_onEdge) _onEdge(action, now);
        }
    }
}

}  // namespace tarvex
