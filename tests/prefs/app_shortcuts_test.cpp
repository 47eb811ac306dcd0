/*
 * Checks how stored shortcut overrides become the effective binding table, and how edits go back
 * to the store. Stored JSON is decoded into a name-to-text map, and that map is merged over the
 * built-in bindings to give the table readers see. The pure decode and merge steps are tested with
 * case tables; the holder tests then run loading, setting, resetting and failures against the
 * fixture's store. A test waits for first() before editing, so that the stored overrides are in
 * place when the new map is saved.
 */
#include <optional>
#include <string>

#include "app/providers/shell/app_shortcuts_notifier.h"
#include "prefs_fixture.h"

namespace tarvex {
namespace app_shortcuts_test {

using testing::awaitTask;
using Text = std::optional<std::string>;

// The text must parse, because the optional is dereferenced unchecked. Expected values go through
// the same parser as the real ones, so the tests compare bindings and not spellings.
HotkeyBinding bindingOf(const char* text) {
    return *HotkeyBinding::parse(text);
}

class AppShortcuts : public testing::PrefsTest {};

TEST_F(AppShortcuts, EveryBuiltInBindingParsesInTheCatalogueOrder) {
    ASSERT_EQ(kAppShortcutDefaults.size(), 14u);
    EXPECT_EQ(kAppShortcutDefaults.at(AppShortcut::toggleSplitView), bindingOf("ctrl+shift+backslash"));
    EXPECT_EQ(kAppShortcutDefaults.at(AppShortcut::formatSpoiler), bindingOf("ctrl+shift+s"));
    // Each default text must survive parse and serialize unchanged. It is therefore already in
    // canonical form and can be compared as text with what a setter is given.
    for (const AppShortcut shortcut : kAllAppShortcuts) {
        EXPECT_EQ(HotkeyBinding::parse(QString::fromStdString(appShortcutDefaultText(shortcut)))
                      ->serialize()
                      .toStdString(),
                  appShortcutDefaultText(shortcut));
    }
    EXPECT_EQ(appShortcutGroup(AppShortcut::zoomReset), "General");
    EXPECT_EQ(appShortcutGroup(AppShortcut::formatBold), "Chat Input");
    EXPECT_EQ(appShortcutLabel(AppShortcut::zoomIn), "Zoom interface in");
}

TEST_F(AppShortcuts, DecodesOnlyStringMembersOfAnObject) {
    struct Case {
        Text stored;
        AppShortcutOverrides expected;
    };
    // Absent, empty, malformed or non-object JSON gives an empty map. Inside an object, members
    // that are not strings are dropped one by one: the 5 for zoomIn goes while openSettings stays.
    // Names outside the catalogue, such as someday, are kept here so that a later save can write
    // them back.
    const Case kCases[] = {
        {std::nullopt, {}},
        {"", {}},
        {"not json", {}},
        {"[\"ctrl+k\"]", {}},
        {"\"ctrl+k\"", {}},
        {R"({"zoomIn":5,"openSettings":"alt+o"})", {{"openSettings", "alt+o"}}},
        {R"({"quickSearch":"ctrl+shift+f","someday":"ctrl+q","zoomOut":null})",
         {{"quickSearch", "ctrl+shift+f"}, {"someday", "ctrl+q"}}},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(AppShortcutsNotifier::decodeOverrides(c.stored), c.expected) << c.stored.value_or("<none>");
}

TEST_F(AppShortcuts, MergesOverridesOverTheBuiltInBindings) {
    struct Case {
        AppShortcutOverrides overrides;
        AppShortcut shortcut;
        const char* expected;
    };
    // An override that does not parse, such as "ctrl+", falls back to the built-in binding for
    // that shortcut alone. Case and spaces are normalised, so "Ctrl + Shift + 1" equals
    // "ctrl+shift+1". Unknown names add no row, which is why the size stays 14 for each case.
    const Case kCases[] = {
        {{}, AppShortcut::quickSearch, "ctrl+k"},
        {{{"openSettings", "alt+o"}}, AppShortcut::openSettings, "alt+o"},
        {{{"openSettings", "alt+o"}}, AppShortcut::zoomIn, "ctrl+equal"},
        {{{"zoomIn", "ctrl+"}}, AppShortcut::zoomIn, "ctrl+equal"},
        {{{"formatBold", "Ctrl + Shift + 1"}}, AppShortcut::formatBold, "ctrl+shift+1"},
        {{{"someday", "ctrl+q"}}, AppShortcut::quickSearch, "ctrl+k"},
    };
    for (const Case& c : kCases) {
        const AppShortcutTable table = AppShortcutsNotifier::mergeOverrides(c.overrides);
        EXPECT_EQ(table.size(), 14u);
        EXPECT_EQ(table.at(c.shortcut), bindingOf(c.expected)) << appShortcutName(c.shortcut);
    }
}

TEST_F(AppShortcuts, NothingStoredGivesTheBuiltInTableAndWritesNothing) {
    AppShortcutsNotifier holder;
    EXPECT_EQ(holder.effective(), kAppShortcutDefaults);  // still loading
    EXPECT_EQ(awaitTask(holder.first()), kAppShortcutDefaults);
    EXPECT_TRUE(store->saves.empty());
}

TEST_F(AppShortcuts, SetBindingStoresOnlyDifferencesAndKeepsUnknownMembers) {
    storeText("app_shortcuts", R"({"zoomIn":"ctrl+","someday":"ctrl+q"})");
    AppShortcutsNotifier holder;
    EXPECT_EQ(awaitTask(holder.first()).at(AppShortcut::zoomIn), bindingOf("ctrl+equal"));

    awaitTask(holder.setBinding(AppShortcut::quickSearch, "ctrl+shift+f"));
    // The unusable zoomIn text is written back untouched even though readers see ctrl+equal for
    // it. Members come out in name order, so the expected text can be compared exactly.
    EXPECT_EQ(store->lastSave("app_shortcuts"),
              Text(R"({"quickSearch":"ctrl+shift+f","someday":"ctrl+q","zoomIn":"ctrl+"})"));
    EXPECT_EQ(holder.effective(AppShortcut::quickSearch), bindingOf("ctrl+shift+f"));

    // Back to the built-in text: the member goes.
    awaitTask(holder.setBinding(AppShortcut::quickSearch, "ctrl+k"));
    EXPECT_EQ(store->lastSave("app_shortcuts"), Text(R"({"someday":"ctrl+q","zoomIn":"ctrl+"})"));
    EXPECT_EQ(holder.effective(AppShortcut::quickSearch), bindingOf("ctrl+k"));
}

TEST_F(AppShortcuts, ResetWithoutAnOverrideStillSavesAndPublishes) {
    AppShortcutsNotifier holder;
    awaitTask(holder.first());
    int changes = 0;
    QObject context;
    // The connection ends with context, which is destroyed before the counter the lambda refers
    // to.
    QObject::connect(&holder, &StateHolder::changed, &context, [&] { ++changes; });
    awaitTask(holder.reset(AppShortcut::zoomOut));
    EXPECT_EQ(store->lastSave("app_shortcuts"), Text("{}"));
    EXPECT_TRUE(holder.state().hasData());
    EXPECT_EQ(changes, 0);  // the table published is the one already there
}

TEST_F(AppShortcuts, AFailedSaveKeepsTheChangeForTheNextSave) {
    AppShortcutsNotifier holder;
    awaitTask(holder.first());
    store->failingSaves.insert("app_shortcuts");
    EXPECT_THROW(awaitTask(holder.setBinding(AppShortcut::openSettings, "alt+o")), std::exception);
    // The failed save leaves the published table alone, but the override stays in the holder's
    // pending map. The next successful save, made for another shortcut, writes both members, and
    // only then does alt+o become effective.
    EXPECT_EQ(holder.effective(AppShortcut::openSettings), bindingOf("ctrl+comma"));

    store->failingSaves.clear();
    awaitTask(holder.setBinding(AppShortcut::zoomReset, "ctrl+shift+0"));
    EXPECT_EQ(store->lastSave("app_shortcuts"),
              Text(R"({"openSettings":"alt+o","zoomReset":"ctrl+shift+0"})"));
    EXPECT_EQ(holder.effective(AppShortcut::openSettings), bindingOf("alt+o"));
}

TEST_F(AppShortcuts, AFailedLoadLeavesTheErrorAndReadersTheBuiltInTable) {
    store->failingLoads.insert("app_shortcuts");
    AppShortcutsNotifier holder;
    EXPECT_THROW(awaitTask(holder.first()), std::exception);
    EXPECT_TRUE(holder.state().hasError());
    // The error is visible through state() and first(), while effective() still answers with a
    // usable table.
    EXPECT_EQ(holder.effective(), kAppShortcutDefaults);
}

}  // namespace app_shortcuts_test
}  // namespace tarvex
