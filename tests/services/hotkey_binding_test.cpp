/*
 * Checks how a hotkey binding is read from text, written back, matched against a key press and
 * captured from one, mostly through tables of cases. Bindings and keyboard states list their
 * modifiers in the order Ctrl, Shift, Alt, and a binding ends with its Qt key. Matching and
 * capture take a key that bindingKeyOf has already mapped back from its shifted symbol, and the
 * last test joins these steps on a real Qt event.
 */
#include <gtest/gtest.h>

#include <QKeyEvent>

#include "app/services/hotkeys/hotkey_binding.h"
#include "qstring_printer.h"

namespace tarvex {
namespace hotkey_binding_test {

TEST(HotkeyBinding, ParsesTextFormsAndRefusesBrokenOnes) {
    struct Case {
        const char* text;
        std::optional<HotkeyBinding> expected;
    };
    // Case and blanks around the parts do not matter, and "control" is the same as "ctrl". With
    // two main keys the last one wins, so "a+b" binds B. A text without a main key, with an empty
    // part as in "ctrl++a", or with Escape is refused as a whole.
    const Case kCases[] = {
        {"ctrl+shift+m", HotkeyBinding{true, true, false, Qt::Key_M}},
        {" Ctrl + Shift + M ", HotkeyBinding{true, true, false, Qt::Key_M}},
        {"control+space", HotkeyBinding{true, false, false, Qt::Key_Space}},
        {"a+b", HotkeyBinding{false, false, false, Qt::Key_B}},
        {"alt+pagedown", HotkeyBinding{false, false, true, Qt::Key_PageDown}},
        {"f24", HotkeyBinding{false, false, false, Qt::Key_F24}},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"ctrl", std::nullopt},
        {"ctrl+", std::nullopt},
        {"ctrl++a", std::nullopt},
        {"ctrl+escape", std::nullopt},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(HotkeyBinding::parse(c.text), c.expected) << c.text;
    }
}

TEST(HotkeyBinding, WritesStoredTextLabelAndKeyFacts) {
    struct Case {
        const char* text;
        const char* serialized;
        const char* display;
        std::optional<int> vk;
        bool typable;
    };
    // Modifiers are written in a fixed order, so "shift+ctrl+f5" is stored as "ctrl+shift+f5". The
    // label only raises the first letter of each part, hence "Pagedown". Function keys count up
    // from 112 for F1, so F5 is 116 and F24 is 135. The last column looks at the main key alone:
    // ctrl+space counts as typable although Ctrl is part of it.
    const Case kCases[] = {
        {"shift+ctrl+f5", "ctrl+shift+f5", "Ctrl + Shift + F5", 116, false},
        {"ctrl+bracketleft", "ctrl+bracketleft", "Ctrl + Bracketleft", 219, true},
        {"f12", "f12", "F12", 123, false},
        {"ctrl+space", "ctrl+space", "Ctrl + Space", 32, true},
        {"m", "m", "M", 77, true},
        {"5", "5", "5", 53, true},
        {"slash", "slash", "Slash", 191, true},
        {"home", "home", "Home", 36, false},
        {"capslock", "capslock", "Capslock", 20, false},
        {"f24", "f24", "F24", 135, false},
        {"0", "0", "0", 48, true},
        {"pagedown", "pagedown", "Pagedown", 34, false},
    };
    for (const Case& c : kCases) {
        const auto binding = HotkeyBinding::parse(c.text);
        ASSERT_TRUE(binding) << c.text;
        EXPECT_EQ(binding->serialize(), QString(c.serialized)) << c.text;
        EXPECT_EQ(binding->display(), QString(c.display)) << c.text;
        EXPECT_EQ(binding->windowsVk(), c.vk) << c.text;
        EXPECT_EQ(binding->isTypableTrigger(), c.typable) << c.text;
        // Stored text must parse back to an equal binding, or a saved hotkey would change when it
        // is loaded.
        EXPECT_EQ(HotkeyBinding::parse(binding->serialize()), binding) << c.text;
    }
}

TEST(HotkeyBinding, MatchesKeyPressesByHeldModifiers) {
    struct Case {
        const char* binding;
        int key;
        KeyboardState held;
        bool matches;
    };
    const KeyboardState ctrlAlt{true, false, true};
    const KeyboardState ctrl{true, false, false};
    const KeyboardState alt{false, false, true};
    // Modifiers the binding lacks can refuse a press: ctrl+m fails with Alt also held, and plain m
    // fails with Alt. A missing Shift refuses ctrl+shift+m, but ctrl+alt+m is accepted with Ctrl
    // alone.
    const Case kCases[] = {
        {"ctrl+m", Qt::Key_M, ctrlAlt, false}, {"ctrl+alt+m", Qt::Key_M, ctrlAlt, true},
        {"ctrl+alt+m", Qt::Key_M, ctrl, true}, {"alt+m", Qt::Key_M, alt, true},
        {"m", Qt::Key_M, alt, false},          {"m", Qt::Key_M, {}, true},
        {"ctrl+m", Qt::Key_N, ctrl, false},    {"ctrl+shift+m", Qt::Key_M, ctrl, false},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(HotkeyBinding::parse(c.binding)->matchesEvent(c.key, c.held), c.matches) << c.binding;
    }
}

TEST(HotkeyBinding, CapturesOnlyNamedNonModifierKeysWithoutCtrlAlt) {
    EXPECT_EQ(bindingFromCapture(Qt::Key_Shift, {false, true, false}), std::nullopt);
    EXPECT_EQ(bindingFromCapture(Qt::Key_Escape, {}), std::nullopt);
    // Ctrl with Alt is refused at capture only; parse() still accepts a text such as "ctrl+alt+m".
    EXPECT_EQ(bindingFromCapture(Qt::Key_K, {true, false, true}), std::nullopt);
    EXPECT_EQ(bindingFromCapture(Qt::Key_K, {true, true, false}),
              (HotkeyBinding{true, true, false, Qt::Key_K}));
}

// Qt reports Shift+1 as "!", so a binding of the digit needs the press mapped back to its key.
TEST(HotkeyBinding, ShiftedPressesMatchTheirUnshiftedKey) {
    struct Case {
        const char* what;
        KeyPressInfo press;
        int expected;
    };
    // The fields are the Qt key, Shift, scan code, virtual key and whether the scan code is an
    // evdev one. A key that can be bound itself stays, so Slash with scan code 16 remains Slash.
    // The section sign cannot, so the scan code decides: the digit row runs from 10 for 1 to 19
    // for 0, which makes 16 the 7.
    const Case kCases[] = {
        {"shift+1 by symbol", {Qt::Key_Exclam, true}, Qt::Key_1},
        {"shift+0 by symbol", {Qt::Key_ParenRight, true}, Qt::Key_0},
        {"shift+equal by symbol", {Qt::Key_Plus, true}, Qt::Key_Equal},
        {"shift+slash by symbol", {Qt::Key_Question, true}, Qt::Key_Slash},
        {"shift+grave by symbol", {Qt::Key_AsciiTilde, true}, Qt::Key_QuoteLeft},
        // Another layout's symbol on the digit row: the evdev scan code names the digit.
        {"shift+7 on a layout giving /", {Qt::Key_Slash, true, 16, 0, true}, Qt::Key_Slash},
        {"shift+7 on a layout giving section", {Qt::Key_section, true, 16, 0, true}, Qt::Key_7},
        {"shift+0 on a layout giving =", {Qt::Key_Equal, true, 19, 0, true}, Qt::Key_Equal},
        {"shift+1 by virtual key", {Qt::Key_section, true, 0, '1'}, Qt::Key_1},
        {"scan codes of another system are not read", {Qt::Key_section, true, 16, 0, false}, Qt::Key_section},
        {"a named key stays", {Qt::Key_M, true, 58, 0, true}, Qt::Key_M},
        {"without shift nothing is mapped", {Qt::Key_Plus, false}, Qt::Key_Plus},
        {"an unknown symbol stays", {Qt::Key_Escape, true}, Qt::Key_Escape},
    };
    for (const Case& c : kCases) EXPECT_EQ(bindingKeyOf(c.press), c.expected) << c.what;

    const HotkeyBinding binding = *HotkeyBinding::parse("ctrl+shift+1");
    const QKeyEvent event(QEvent::KeyPress, Qt::Key_Exclam, Qt::ControlModifier | Qt::ShiftModifier,
                          QStringLiteral("!"));
    // The raw key is Key_Exclam while the binding holds Key_1, so an unmapped press never matches.
    // Capture and matching must both go through bindingKeyOf.
    EXPECT_FALSE(binding.matchesEvent(event.key(), KeyboardState::fromEvent(event)));
    EXPECT_TRUE(binding.matchesEvent(bindingKeyOf(event), KeyboardState::fromEvent(event)));
    EXPECT_EQ(bindingFromCapture(bindingKeyOf(event), KeyboardState::fromEvent(event)), binding);
}

}  // namespace hotkey_binding_test
}  // namespace tarvex
