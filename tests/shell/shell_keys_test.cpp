// The application-wide shortcuts: which press triggers which shortcut (the zoom keys' tolerant
// forms, rebound keys, the split view's conditions, Shift with a digit), and what the handler
// does with the application state.

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

#include "app/providers/app_state.h"
#include "shell/global_key_handler.h"

namespace tarvex {
namespace shell_keys_test {

// Two layers are tested. The table test calls `matchGlobalShortcut` as a plain function on a
// press, a merged shortcut table and a layout context, with no application state involved. The
// fixture tests drive a `GlobalKeyHandler` over a real `AppState` and read the effects back from
// its providers and from hooks that write to the fixture. The handler's boolean result tells
// whether it took the press, and the last test checks the same thing through Qt's own event
// delivery.
constexpr Qt::KeyboardModifiers kCtrl = Qt::ControlModifier;
constexpr Qt::KeyboardModifiers kCtrlShift = Qt::ControlModifier | Qt::ShiftModifier;
constexpr Qt::KeyboardModifiers kCtrlAlt = Qt::ControlModifier | Qt::AltModifier;

// This event carries no text, so a match can rest only on the key code and the modifiers.
GlobalKeyPress press(int key, Qt::KeyboardModifiers mods) {
    return GlobalKeyPress::fromEvent(QKeyEvent(QEvent::KeyPress, key, mods));
}

// An empty map yields the default bindings, which the rows without overrides rely on.
AppShortcutTable withOverrides(AppShortcutOverrides overrides) {
    return AppShortcutsNotifier::mergeOverrides(overrides);
}

TEST(GlobalShortcuts, MatchesInTheFixedOrderWithTheZoomKeysTolerant) {
    // Rows fill these fields by position, so a new field belongs at the end or has to be added to
    // every row.
    struct Case {
        const char* what;
        int key;
        Qt::KeyboardModifiers mods;
        AppShortcutOverrides overrides;
        GlobalKeyContext context;
        std::optional<AppShortcut> expected;
    };
    // The first flag stands for the dock layout, the second for an open split view.
    const GlobalKeyContext classic{false, false};
    const GlobalKeyContext dock{true, false};
    const GlobalKeyContext split{true, true};
    // With Shift held, Qt reports the shifted symbol, so these rows pass `Key_Exclam` for a
    // binding written "ctrl+shift+1" and `Key_Bar` for the backslash. The order matters when two
    // shortcuts share keys: with `openSettings` rebound to ctrl+k, `quickSearch` still has its
    // default ctrl+k and loses. A shortcut whose layout condition fails must not end the search,
    // or the `{false, true}` row would give nothing instead of `focusRightPane`.
    const Case kCases[] = {
        {"settings", Qt::Key_Comma, kCtrl, {}, classic, AppShortcut::openSettings},
        {"member panel", Qt::Key_P, kCtrlShift, {}, classic, AppShortcut::toggleMemberPanel},
        {"search", Qt::Key_K, kCtrl, {}, classic, AppShortcut::quickSearch},
        {"search needs exact modifiers", Qt::Key_K, kCtrlShift, {}, classic, std::nullopt},
        {"zoom in", Qt::Key_Equal, kCtrl, {}, classic, AppShortcut::zoomIn},
        {"zoom in with shift", Qt::Key_Plus, kCtrlShift, {}, classic, AppShortcut::zoomIn},
        {"zoom in with the add key", Qt::Key_Plus, kCtrl, {}, classic, AppShortcut::zoomIn},
        {"zoom in on the keypad", Qt::Key_Plus, kCtrl | Qt::KeypadModifier, {}, classic, AppShortcut::zoomIn},
        {"zoom out", Qt::Key_Minus, kCtrl, {}, classic, AppShortcut::zoomOut},
        {"zoom out with shift", Qt::Key_Underscore, kCtrlShift, {}, classic, AppShortcut::zoomOut},
        {"zoom reset", Qt::Key_0, kCtrl, {}, classic, AppShortcut::zoomReset},
        {"zoom reset on the keypad",
         Qt::Key_0,
         kCtrl | Qt::KeypadModifier,
         {},
         classic,
         AppShortcut::zoomReset},
        {"zoom reset refuses shift", Qt::Key_ParenRight, kCtrlShift, {}, classic, std::nullopt},
        {"zoom refuses ctrl+alt", Qt::Key_Equal, kCtrlAlt, {}, classic, std::nullopt},
        {"zoom needs ctrl", Qt::Key_Equal, Qt::NoModifier, {}, classic, std::nullopt},
        {"rebound zoom: old key inert",
         Qt::Key_Plus,
         kCtrl | Qt::KeypadModifier,
         {{"zoomIn", "alt+z"}},
         classic,
         std::nullopt},
        {"rebound zoom: new key",
         Qt::Key_Z,
         Qt::AltModifier,
         {{"zoomIn", "alt+z"}},
         classic,
         AppShortcut::zoomIn},
        {"split view only in the dock", Qt::Key_Backslash, kCtrlShift, {}, classic, std::nullopt},
        {"split view in the dock", Qt::Key_Bar, kCtrlShift, {}, dock, AppShortcut::toggleSplitView},
        {"left pane without split", Qt::Key_1, kCtrl, {}, dock, std::nullopt},
        {"left pane", Qt::Key_1, kCtrl, {}, split, AppShortcut::focusLeftPane},
        {"right pane", Qt::Key_2, kCtrl, {}, split, AppShortcut::focusRightPane},
        {"split keys on a pane shortcut in the classic layout",
         Qt::Key_Bar,
         kCtrlShift,
         {{"focusRightPane", "ctrl+shift+backslash"}},
         {false, true},
         AppShortcut::focusRightPane},
        {"same keys: the earlier shortcut wins",
         Qt::Key_K,
         kCtrl,
         {{"openSettings", "ctrl+k"}},
         classic,
         AppShortcut::openSettings},
        {"shift with a digit",
         Qt::Key_Exclam,
         kCtrlShift,
         {{"quickSearch", "ctrl+shift+1"}},
         classic,
         AppShortcut::quickSearch},
        {"the digit without shift is another binding",
         Qt::Key_1,
         kCtrl,
         {{"quickSearch", "ctrl+shift+1"}},
         classic,
         std::nullopt},
    };
    for (const Case& c : kCases) {
        // The table is merged afresh for each row, so one row's overrides can't affect the next.
        EXPECT_EQ(matchGlobalShortcut(press(c.key, c.mods), withOverrides(c.overrides), c.context),
                  c.expected)
            << c.what;
    }
}

// GoogleTest builds a new fixture for each test, so each starts with a fresh state, zoom 1.0 and
// no recorded calls.
struct HandlerFixture : ::testing::Test {
    AppState state;
    int settingsOpened = 0;
    bool splitOpen = false;
    std::vector<int> focused;
    // Declared last so that it is built after, and destroyed before, the members its hooks use.
    // The empty third hook stands for a program with no split view to toggle.
    GlobalKeyHandler handler{state, GlobalKeyHooks{[this] { ++settingsOpened; },
                                                   [this] { return splitOpen; },
                                                   {},
                                                   [this](int pane) { focused.push_back(pane); }}};

    // Calls the handler directly, without Qt delivering the event; `repeat` marks the press as
    // auto-repeat of a held key.
    bool key(int key, Qt::KeyboardModifiers mods, bool repeat = false) {
        return handler.handleKey(QKeyEvent(QEvent::KeyPress, key, mods, QString(), repeat));
    }
};

TEST_F(HandlerFixture, CarriesOutTheGeneralShortcuts) {
    EXPECT_TRUE(state.memberPanelProvider().state());
    EXPECT_TRUE(key(Qt::Key_P, kCtrlShift));
    EXPECT_FALSE(state.memberPanelProvider().state());
    EXPECT_TRUE(key(Qt::Key_K, kCtrl));
    EXPECT_TRUE(state.chatSearchOpenProvider().state());
    EXPECT_TRUE(key(Qt::Key_Comma, kCtrl));
    EXPECT_EQ(settingsOpened, 1);
    EXPECT_TRUE(key(Qt::Key_Equal, kCtrl));
    // One step is 0.05: 1.0 goes to 1.05, and the two presses of minus below lead through 1.0 to
    // 0.95.
    EXPECT_DOUBLE_EQ(state.uiScaleProvider().state(), 1.05);
    EXPECT_TRUE(key(Qt::Key_Minus, kCtrl));
    EXPECT_TRUE(key(Qt::Key_Minus, kCtrl));
    EXPECT_DOUBLE_EQ(state.uiScaleProvider().state(), 0.95);
    EXPECT_TRUE(key(Qt::Key_0, kCtrl));
    EXPECT_DOUBLE_EQ(state.uiScaleProvider().state(), 1.0);
    // An unbound press must be reported as not handled.
    EXPECT_FALSE(key(Qt::Key_A, kCtrl));
}

TEST_F(HandlerFixture, RepeatsRecordingAndMissingSplitViewLeaveKeysAlone) {
    EXPECT_FALSE(key(Qt::Key_Equal, kCtrl, true));
    EXPECT_DOUBLE_EQ(state.uiScaleProvider().state(), 1.0);

    // While a key binding is being recorded, even a bound press is left alone. The flag has to be
    // cleared again, or the refusals below would hold for the wrong reason.
    state.keybindCaptureActiveProvider().set(true);
    EXPECT_FALSE(key(Qt::Key_P, kCtrlShift));
    EXPECT_TRUE(state.memberPanelProvider().state());
    state.keybindCaptureActiveProvider().set(false);

    // No split view: the split key is not handled even in the dock, and neither are the pane keys.
    EXPECT_EQ(state.layoutModeProvider().state(), LayoutMode::dock);
    // The matcher does accept this key in the dock, so the refusal comes from the empty hook.
    // Ctrl+1 fails earlier, because `splitOpen` is false.
    EXPECT_FALSE(key(Qt::Key_Backslash, kCtrlShift));
    EXPECT_FALSE(key(Qt::Key_1, kCtrl));
    // The hook is asked at the time of the press, so the change counts at once.
    splitOpen = true;
    EXPECT_TRUE(key(Qt::Key_2, kCtrl));
    // Ctrl+2 passes 1 to the hook, and the single entry also shows that the refused Ctrl+1
    // recorded nothing.
    EXPECT_EQ(focused, std::vector<int>{1});
}

// The handler sits on the application, so a press reaches it whichever control has the focus,
// and a handled press never reaches that control.
TEST_F(HandlerFixture, SeesPressesSentToAnyControlAndKeepsHandledOnesFromIt) {
    QWidget window;
    auto* field = new QLineEdit(&window);
    window.show();
    QTest::keyClick(field, Qt::Key_K, kCtrl);
    EXPECT_TRUE(state.chatSearchOpenProvider().state());
    // Without Ctrl nothing matches, so the field types the character. This proves that the field
    // does receive unhandled presses, which gives the unchanged text below its meaning.
    QTest::keyClick(field, Qt::Key_Exclam, Qt::ShiftModifier);
    EXPECT_EQ(field->text(), "!");
    QTest::keyClick(field, Qt::Key_Equal, kCtrl);
    EXPECT_EQ(field->text(), "!");
    // Exactly one step: a press handled twice on its way to the field would give 1.10.
    EXPECT_DOUBLE_EQ(state.uiScaleProvider().state(), 1.05);
}

}  // namespace shell_keys_test
}  // namespace tarvex
