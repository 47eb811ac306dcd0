#pragma once
// A key combination (Ctrl, Shift, Alt plus one non-modifier key) with its stored text form
// ("ctrl+shift+m"), its readable label and its matching against key presses. Only the keys of the
// fixed name table can be bound; each of them also has a virtual-key code, the common key language
// of the system-wide pollers.

#include <QString>
#include <optional>

class QKeyEvent;

namespace tarvex {

// Which modifiers are held at the moment of a key event.
struct KeyboardState {
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool meta = false;

    static KeyboardState fromEvent(const QKeyEvent& event);
};

struct HotkeyBinding {
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    int key = 0;  // a Qt::Key; never a modifier

    bool operator==(const HotkeyBinding&) const = default;

    static std::optional<HotkeyBinding> parse(const QString& text);
    QString serialize() const;
    QString display() const;
    std::optional<int> windowsVk() const;
    bool isTypableTrigger() const;
    // No modifier: typing would trigger it, so it is held back while a text field is edited.
    bool isPlain() const { return !ctrl && !shift && !alt; }

    bool matchesEvent(int eventKey, const KeyboardState& state) const;
    bool modifiersMatch(const KeyboardState& state) const;
};

// The binding the user just pressed, or none for a modifier alone, an unnamed key, or Ctrl+Alt.
std::optional<HotkeyBinding> bindingFromCapture(int eventKey, const KeyboardState& state);

// What a key press names in the key table's terms. Qt reports the produced symbol as the key, so
// Shift+1 arrives as "!" and would never match a binding of the digit; this maps such a press
// back to its unshifted key: by the native key (the main row's digit scan codes where the system
// uses evdev key codes, or a digit virtual-key code), else by the symbol's unshifted form on the
// common layout. A key that names itself already is kept.
struct KeyPressInfo {
    int key = 0;
    bool shift = false;
    quint32 nativeScanCode = 0;
    quint32 nativeVirtualKey = 0;
    bool evdevScanCodes = false;  // X11 and Wayland: scan code = evdev code + 8
};
int bindingKeyOf(const KeyPressInfo& press);
int bindingKeyOf(const QKeyEvent& event);

std::optional<QString> nameOfKey(int key);
std::optional<int> keyFromName(const QString& name);
// The virtual-key code of a named key, or none.
std::optional<int> virtualKeyOf(int key);

}  // namespace tarvex
