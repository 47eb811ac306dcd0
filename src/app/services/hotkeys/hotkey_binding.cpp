/*
 * Translates between stored text, Qt key codes, virtual-key codes and labels, and decides whether
 * a key press fits a binding. The lookups share one fixed table, so a key missing there has no
 * name, cannot be parsed or captured, and has no virtual-key code. A press first goes through
 * bindingKeyOf, which undoes the effect of Shift on the key; its result is then compared by
 * matchesEvent or turned into a new binding by bindingFromCapture. The text form makes a round
 * trip: parse reads back what serialize writes for a named key.
 */
#include "hotkey_binding.h"

#include <QGuiApplication>
#include <QHash>
#include <QKeyEvent>
#include <QSet>
#include <QStringList>

namespace tarvex {

namespace {

// The three maps are filled together by add, so a key found in one is in the others. Names and
// keys have to stay unique, since insert replaces an earlier entry.
struct KeyTable {
    QHash<QString, int> keyByName;
    QHash<int, QString> nameByKey;
    QHash<int, int> vkByKey;

    void add(const QString& name, int key, int vk) {
        keyByName.insert(name, key);
        nameByKey.insert(key, name);
        vkByKey.insert(key, vk);
    }
};

const KeyTable& keyTable() {
    // Built on the first call and constant afterwards, so iterators into its maps stay valid.
    static const KeyTable table = [] {
        KeyTable t;
        t.add("space", Qt::Key_Space, 32);
        // Letters run in step in Qt's codes and the virtual-key codes: i = 12 gives "m", Qt::Key_M
        // and 77. Names are lower case because parse lowers its text before the lookup.
        for (int i = 0; i < 26; ++i) t.add(QString(QChar('a' + i)), Qt::Key_A + i, 65 + i);
        for (int i = 0; i < 10; ++i) t.add(QString(QChar('0' + i)), Qt::Key_0 + i, 48 + i);
        for (int i = 0; i < 24; ++i) t.add("f" + QString::number(i + 1), Qt::Key_F1 + i, 112 + i);
        // Symbols are spelled out; a literal "+" as a name could never be parsed, as parse splits
        // on it.
        t.add("grave", Qt::Key_QuoteLeft, 192);
        t.add("minus", Qt::Key_Minus, 189);
        t.add("equal", Qt::Key_Equal, 187);
        t.add("bracketleft", Qt::Key_BracketLeft, 219);
        t.add("bracketright", Qt::Key_BracketRight, 221);
        t.add("backslash", Qt::Key_Backslash, 220);
        t.add("semicolon", Qt::Key_Semicolon, 186);
        t.add("quote", Qt::Key_Apostrophe, 222);
        t.add("comma", Qt::Key_Comma, 188);
        t.add("period", Qt::Key_Period, 190);
        t.add("slash", Qt::Key_Slash, 191);
        t.add("capslock", Qt::Key_CapsLock, 20);
        t.add("insert", Qt::Key_Insert, 45);
        t.add("home", Qt::Key_Home, 36);
        t.add("end", Qt::Key_End, 35);
        t.add("pageup", Qt::Key_PageUp, 33);
        t.add("pagedown", Qt::Key_PageDown, 34);
        return t;
    }();
    return table;
}

// Named keys that type a character; letters and digits are recognised by their one-character names
// instead. The spellings must equal those in keyTable, or isTypableTrigger misses the key.
const QSet<QString> kTypableNames = {"space",       "grave",        "minus",     "equal",
                                     "bracketleft", "bracketright", "backslash", "semicolon",
                                     "quote",       "comma",        "period",    "slash"};

bool isModifierKey(int key) {
    return key == Qt::Key_Control || key == Qt::Key_Shift || key == Qt::Key_Alt || key == Qt::Key_Meta ||
           key == Qt::Key_AltGr || key == Qt::Key_Super_L || key == Qt::Key_Super_R;
}

// The unshifted key of each symbol Shift gives on the main rows of the common (US) layout.
const QHash<int, int>& unshiftedKeys() {
    static const QHash<int, int> table{
        {Qt::Key_Exclam, Qt::Key_1},
        {Qt::Key_At, Qt::Key_2},
        {Qt::Key_NumberSign, Qt::Key_3},
        {Qt::Key_Dollar, Qt::Key_4},
        {Qt::Key_Percent, Qt::Key_5},
        {Qt::Key_AsciiCircum, Qt::Key_6},
        {Qt::Key_Ampersand, Qt::Key_7},
        {Qt::Key_Asterisk, Qt::Key_8},
        {Qt::Key_ParenLeft, Qt::Key_9},
        {Qt::Key_ParenRight, Qt::Key_0},
        {Qt::Key_Underscore, Qt::Key_Minus},
        {Qt::Key_Plus, Qt::Key_Equal},
        {Qt::Key_BraceLeft, Qt::Key_BracketLeft},
        {Qt::Key_BraceRight, Qt::Key_BracketRight},
        {Qt::Key_Bar, Qt::Key_Backslash},
        {Qt::Key_Colon, Qt::Key_Semicolon},
        {Qt::Key_QuoteDbl, Qt::Key_Apostrophe},
        {Qt::Key_Less, Qt::Key_Comma},
        {Qt::Key_Greater, Qt::Key_Period},
        {Qt::Key_Question, Qt::Key_Slash},
        {Qt::Key_AsciiTilde, Qt::Key_QuoteLeft},
    };
    return table;
}

// evdev codes of the main row's digits 1..9 and 0, plus the 8 X11 and Wayland add.
constexpr quint32 kEvdevDigitOne = 2 + 8;
// Zero follows nine on the keyboard, so codes 10 to 18 are the digits 1 to 9 and 19 is 0.
constexpr quint32 kEvdevDigitZero = 11 + 8;

}  // namespace

int bindingKeyOf(const KeyPressInfo& press) {
    if (keyTable().nameByKey.contains(press.key) || !press.shift) return press.key;
    // The physical key is tried before the symbol because layouts differ: on a German keyboard
    // Shift+2 gives a double quote, which the symbol table would turn into the apostrophe key.
    // Scan code 11 gives Qt::Key_1 + 1, the digit 2.
    if (press.evdevScanCodes && press.nativeScanCode >= kEvdevDigitOne &&
        press.nativeScanCode <= kEvdevDigitZero) {
        return press.nativeScanCode == kEvdevDigitZero
                   ? Qt::Key_0
                   : Qt::Key_1 + int(press.nativeScanCode - kEvdevDigitOne);
    }
    // Digit virtual-key codes equal the character codes, so 51 becomes Qt::Key_3.
    if (press.nativeVirtualKey >= '0' && press.nativeVirtualKey <= '9') {
        return Qt::Key_0 + int(press.nativeVirtualKey - '0');
    }
    // The second argument is the default: a symbol without an entry comes back unchanged.
    return unshiftedKeys().value(press.key, press.key);
}

int bindingKeyOf(const QKeyEvent& event) {
    // Asked once, at the first key event, so the application object must exist by then. The prefix
    // test also takes in platform names such as "wayland-egl".
    static const bool evdev = [] {
        const QString platform = QGuiApplication::platformName();
        return platform == QLatin1String("xcb") || platform.startsWith(QLatin1String("wayland"));
    }();
    return bindingKeyOf(KeyPressInfo{event.key(), event.modifiers().testFlag(Qt::ShiftModifier),
                                     event.nativeScanCode(), event.nativeVirtualKey(), evdev});
}

KeyboardState KeyboardState::fromEvent(const QKeyEvent& event) {
    const auto mods = event.modifiers();
    return {mods.testFlag(Qt::ControlModifier), mods.testFlag(Qt::ShiftModifier),
            mods.testFlag(Qt::AltModifier), mods.testFlag(Qt::MetaModifier)};
}

std::optional<QString> nameOfKey(int key) {
    const auto it = keyTable().nameByKey.constFind(key);
    if (it == keyTable().nameByKey.constEnd()) return std::nullopt;
    return *it;
}

// The lookup is case-sensitive and expects a lower-case, trimmed name.
std::optional<int> keyFromName(const QString& name) {
    const auto it = keyTable().keyByName.constFind(name);
    if (it == keyTable().keyByName.constEnd()) return std::nullopt;
    return *it;
}

std::optional<int> virtualKeyOf(int key) {
    const auto it = keyTable().vkByKey.constFind(key);
    if (it == keyTable().vkByKey.constEnd()) return std::nullopt;
    return *it;
}

// "Ctrl + Shift+M" is lowered, split and trimmed into three parts and gives ctrl, shift and
// Qt::Key_M. Modifiers may come in any order and may repeat; of several main keys the last one
// counts. An unknown or empty part, as in "ctrl++m", rejects the whole text.
std::optional<HotkeyBinding> HotkeyBinding::parse(const QString& text) {
    if (text.trimmed().isEmpty()) return std::nullopt;
    HotkeyBinding binding;
    bool haveKey = false;
    for (const QString& raw : text.toLower().split('+')) {
        const QString part = raw.trimmed();
        if (part == "ctrl" || part == "control") {
            binding.ctrl = true;
        } else if (part == "shift") {
            binding.shift = true;
        } else if (part == "alt") {
            binding.alt = true;
        } else if (const auto key = keyFromName(part)) {
            binding.key = *key;
            haveKey = true;
        } else {
            return std::nullopt;
        }
    }
    // Modifiers alone, such as "ctrl+shift", make no binding; the key would still be 0.
    if (!haveKey) return std::nullopt;
    return binding;
}

// The order is fixed whatever order was parsed, so "shift+ctrl+m" is written as "ctrl+shift+m". An
// unnamed key is left out, and parse refuses the remaining text.
QString HotkeyBinding::serialize() const {
    QStringList parts;
    if (ctrl) parts << "ctrl";
    if (shift) parts << "shift";
    if (alt) parts << "alt";
    if (const auto name = nameOfKey(key)) parts << *name;
    return parts.join('+');
}

QString HotkeyBinding::display() const {
    QString label = nameOfKey(key).value_or("?");
    label = label.length() == 1 ? label.toUpper() : label.left(1).toUpper() + label.mid(1);
    QStringList parts;
    if (ctrl) parts << "Ctrl";
    if (shift) parts << "Shift";
    if (alt) parts << "Alt";
    parts << label;
    return parts.join(" + ");
}

std::optional<int> HotkeyBinding::windowsVk() const {
    return virtualKeyOf(key);
}

// Looks at the main key only: Ctrl+M counts as typable just like M.
bool HotkeyBinding::isTypableTrigger() const {
    const auto name = nameOfKey(key);
    if (!name) return false;
    return name->length() == 1 || kTypableNames.contains(*name);
}

bool HotkeyBinding::modifiersMatch(const KeyboardState& state) const {
    if (state.ctrl != ctrl || state.shift != shift) return false;
    // Alt must be up for a Ctrl binding without Alt, so AltGr reported as Ctrl+Alt does not
    // trigger Ctrl+M. The Meta key is not compared in any case.
    if (ctrl && !alt) return !state.alt;
    if (!ctrl) return state.alt == alt;
    return true;  // Ctrl+Alt: Control held is enough, since some layouts report AltGr as Ctrl+Alt
}

// The event key must already be mapped by bindingKeyOf: a raw Shift+1 arrives as Qt::Key_Exclam
// and would not equal the stored Qt::Key_1.
bool HotkeyBinding::matchesEvent(int eventKey, const KeyboardState& state) const {
    return eventKey == key && modifiersMatch(state);
}

std::optional<HotkeyBinding> bindingFromCapture(int eventKey, const KeyboardState& state) {
    if (isModifierKey(eventKey)) return std::nullopt;
    if (!nameOfKey(eventKey)) return std::nullopt;
    // AltGr can look like Ctrl+Alt, so a captured character typed with it could become a binding
    // by accident. Stored text may still name both modifiers, since parse accepts them.
    if (state.ctrl && state.alt) return std::nullopt;
    return HotkeyBinding{state.ctrl, state.shift, state.alt, eventKey};
}

}  // namespace tarvex
