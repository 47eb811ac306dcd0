// Searching a conversation in the running application against the real core: the matches of the
// stored history list under the search field, and clicking one closes the search and brings its
// message into view with its highlight. A search that finds nothing says so; the field's clear
// button empties it and Escape closes the search.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "await_task.h"
#include "bridge/api/identity.h"
#include "on_screen.h"
#include "running_shell.h"
#include "shell/shell_binding.h"
#include "ui/chat/panes/header_button.h"
#include "ui/chat/panes/history_list_view.h"
#include "ui/chat/panes/pane_headers.h"
#include "ui/components/tarvex_pressable.h"

namespace tarvex {
namespace conversation_search_end_to_end_test {

using testing::awaitTask;
using testing::RunningShell;
using testing::shownConversation;
using testing::useDataDir;
using testing::waitUntil;
using testing_support::shownOnScreen;

// The result tiles the search bar shows now.
std::vector<TarvexPressable*> resultTiles(ConversationSearchBar* bar) {
    std::vector<TarvexPressable*> tiles;
    for (auto* tile : bar->findChildren<TarvexPressable*>())
        if (!tile->isHidden()) tiles.push_back(tile);
    return tiles;
}

TEST(ConversationSearchEndToEnd, MatchesListUnderTheFieldAndAClickedOneComesIntoView) {
    QTemporaryDir home;
    useDataDir(home.path());
    awaitTask(api::loadOrCreateIdentity());
    RunningShell shell(testing::loopbackHost());
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 30000));
    // The user's saved messages; the match is the oldest of many, far above the newest ones the
    // list opens at.
    const QString me = shell.state.identityProvider().state().ownId();
    ChatNotifier& chat = shell.state.chatProvider();
    awaitTask(chat.sendMessage(me, "the lighthouse keeper waves"));
    for (int i = 0; i < 40; ++i) awaitTask(chat.sendMessage(me, QString("tide %1").arg(i)));

    shell.app->binding()->openDmConversation(me);
    ASSERT_TRUE(waitUntil([&] { return shell.app->shell()->mainPane()->key() == me; }));
    ConversationPane* pane = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        pane = shownConversation(shell);
        return pane && pane->historyLoaded() && pane->model().rowCount() >= 41;
    }));
    const int matchRow = [&] {
        for (int row = 0; row < pane->model().rowCount(); ++row)
            if (pane->model().messageAt(row).text == "the lighthouse keeper waves") return row;
        return -1;
    }();
    ASSERT_GE(matchRow, 0);
    HistoryListView* list = pane->listView();
    const auto matchInView = [&] {
        return list->viewport()->rect().intersects(list->visualRect(pane->model().index(matchRow)));
    };
    ASSERT_TRUE(waitUntil([&] { return list->isNearBottom() && !matchInView(); }));

    // The header's search button opens the bar; typing lists the match under the field.
    ConversationSearchBar* bar = pane->searchBar();
    auto* header = qobject_cast<DmPaneHeader*>(pane->header());
    ASSERT_NE(header, nullptr);
    ASSERT_TRUE(shownOnScreen(header->searchButton()));
    QTest::mouseClick(header->searchButton(), Qt::LeftButton, {}, header->searchButton()->rect().center());
    ASSERT_TRUE(waitUntil([&] { return shownOnScreen(bar->field()) && bar->field()->hasFocus(); }));
    // Nothing matches: the bar says so rather than showing nothing.
    QTest::keyClicks(QApplication::focusWidget(), "zebra");
    QLabel* none = bar->noResultsLine();
    waitUntil([&] { return bool(shownOnScreen(none)); });
    ASSERT_TRUE(shownOnScreen(none));
    EXPECT_EQ(none->text(), "No results");
    EXPECT_TRUE(resultTiles(bar).empty());
    // The field's clear button, as the user clicks it, empties the field and the line goes.
    QToolButton* clearButton = nullptr;
    for (auto* button : bar->field()->findChildren<QToolButton*>())
        if (button->isVisible()) clearButton = button;
    ASSERT_NE(clearButton, nullptr);
    ASSERT_TRUE(shownOnScreen(clearButton));
    QTest::mouseClick(clearButton, Qt::LeftButton, {}, clearButton->rect().center());
    EXPECT_TRUE(bar->field()->text().isEmpty());
    EXPECT_TRUE(waitUntil([&] { return none->isHidden(); }));
    // Escape in the field closes the search; the header's button opens it again, empty.
    QTest::keyClicks(bar->field(), "zeb");
    QTest::keyClick(bar->field(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return bar->isHidden(); }));
    EXPECT_FALSE(shell.state.chatSearchOpenProvider().state());
    EXPECT_TRUE(bar->field()->text().isEmpty());
    QTest::mouseClick(header->searchButton(), Qt::LeftButton, {}, header->searchButton()->rect().center());
    ASSERT_TRUE(waitUntil([&] { return shownOnScreen(bar->field()) && bar->field()->hasFocus(); }));
    EXPECT_TRUE(none->isHidden());

    // Typed as a person types: the word's start already lists the match, and its end lists it anew.
    QTest::keyClicks(QApplication::focusWidget(), "light");
    ASSERT_TRUE(waitUntil([&] { return resultTiles(bar).size() == 1; }));
    QPointer<TarvexPressable> first = resultTiles(bar)[0];
    QTest::keyClicks(QApplication::focusWidget(), "house");
    ASSERT_TRUE(waitUntil([&] { return !first && resultTiles(bar).size() == 1; }));
    TarvexPressable* tile = resultTiles(bar)[0];
    waitUntil([&] { return bool(shownOnScreen(tile)); }, 2000);
    EXPECT_TRUE(shownOnScreen(tile));
    for (auto* line : tile->findChildren<QLabel*>()) EXPECT_TRUE(shownOnScreen(line));
    EXPECT_GT(tile->mapTo(pane, QPoint(0, 0)).y(), bar->field()->mapTo(pane, QPoint(0, 0)).y())
        << "the match lies under the field";
    // The list ends with its last match: no blank band under it.
    auto* results = tile->parentWidget()->parentWidget();  // the scroll area's viewport
    EXPECT_LE(results->height() - (tile->mapTo(results, QPoint(0, 0)).y() + tile->height()), 4);
    QTest::mouseClick(tile, Qt::LeftButton, {}, tile->rect().center());
    EXPECT_TRUE(waitUntil([&] { return bar->isHidden(); }));
    EXPECT_FALSE(shell.state.chatSearchOpenProvider().state());
    EXPECT_TRUE(bar->field()->text().isEmpty());
    EXPECT_TRUE(waitUntil(matchInView)) << "the list scrolls to the message";
    EXPECT_EQ(pane->highlightedRow(), matchRow);
}

}  // namespace conversation_search_end_to_end_test
}  // namespace tarvex
