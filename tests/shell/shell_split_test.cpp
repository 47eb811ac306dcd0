// The dock layout's split view in the running application against the real core: opened from a
// conversation's split toggle, a server picked on the bottom bar and the own notes opened from the
// friends bar go to the focused right pane, both composers send to their own conversation, the
// divider, focus and the server settings dialog work while split, and closing the left pane moves
// the right pane's conversation into the single view.

#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

#include "bridge/api/identity.h"
#include "bridge/api/storage.h"
#include "app/providers/app_state.h"
#include "qstring_printer.h"
#include "running_shell.h"
#include "shell/strip/bottom_bar.h"
#include "shell/sidebar/channel_sidebar.h"
#include "shell/people/friends_bar.h"
#include "shell/frame/shell_glyph.h"
#include "shell/frame/shell_motion.h"
#include "shell/frame/split_chat_area.h"
#include "shell/frame/split_view_binding.h"
#include "shell/tarvex_app.h"
#include "shell/tarvex_shell.h"
#include "ui/chat/composer/chat_composer.h"
#include "ui/chat/panes/header_button.h"
#include "ui/chat/panes/pane_headers.h"
#include "ui/components/tarvex_dialog.h"

namespace tarvex {
namespace shell_split_test {

using testing::fieldWithPlaceholder;
using testing::RunningShell;
using testing::useDataDir;
using testing::waitUntil;

// A settled shell on an identity made beforehand, with one new server selected on its general channel.
QString startWithAServer(RunningShell& shell) {
    if (!waitUntil([&] { return shell.settled(); }, 30000)) return {};
    emit shell.app->shell()->bottomBar()->createServerClicked();
    if (!waitUntil([&] {
            return shell.openRoute() && fieldWithPlaceholder(shell.openRoute(), "My Awesome Server");
        }))
        return {};
    auto* name = fieldWithPlaceholder(shell.openRoute(), "My Awesome Server");
    name->setText("Lantern Club");
    QTest::keyClick(name->editor(), Qt::Key_Return);
    if (!waitUntil([&] { return shell.app->shell()->mainPane()->route().kind == RouteKind::conversation; }))
        return {};
    return *shell.strip().selectedServerId;
}

ChatComposer* composerIn(SplitPaneBox* pane) {
    return pane->content() ? pane->content()->findChild<ChatComposer*>() : nullptr;
}

void typeAndSend(ChatComposer* composer, const QString& text) {
    QTest::keyClicks(composer->editor(), text);
    QTest::keyClick(composer->editor(), Qt::Key_Return);
}

template <typename Map>
bool conversationHolds(const Map& map, const QString& key, const QString& text) {
    for (const auto& message : map.messages(key)) {
        if (message.text == text) return true;
    }
    return false;
}

TEST(ShellSplit, TheRightPaneTakesNavigationAndMovesIntoTheSingleViewWhenTheLeftCloses) {
    QTemporaryDir home;
    useDataDir(home.path());
    testing::awaitTask(api::loadOrCreateIdentity());
    RunningShell shell;
    const QString serverId = startWithAServer(shell);
    ASSERT_FALSE(serverId.isEmpty());
    TarvexShell* view = shell.app->shell();
    AppState& state = shell.state;
    const QString ownId = state.identityProvider().state().ownId();
    const QString channelId = *state.selectedChannelProvider().state();

    // The channel's split toggle opens the split view with an empty, focused right pane; the
    // member panel goes.
    ChannelPaneHeader* header = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return header = view->mainPane()->content()->findChild<ChannelPaneHeader*>(); }));
    ASSERT_TRUE(waitUntil([&] { return header->splitButton()->isVisible(); }));
    QTest::mouseClick(header->splitButton(), Qt::LeftButton);
    ASSERT_TRUE(view->showsSplit());
    SplitChatArea* area = view->splitArea();
    EXPECT_TRUE(area->isVisible());
    EXPECT_FALSE(view->memberSlider()->isVisible());
    EXPECT_EQ(state.splitViewProvider().state().focusedPane, 1);
    EXPECT_TRUE(area->rightPane()->isFocused());
    ASSERT_TRUE(area->leftPane()->route());
    EXPECT_EQ(area->leftPane()->route()->conversation, ConversationKey::channel(serverId, channelId));
    EXPECT_EQ(area->rightPane()->route()->kind, RouteKind::empty);
    EXPECT_FALSE(area->rightSidebar()->isVisible());

    // A server picked on the bottom bar opens in the right pane, with its channel list beside it;
    // the left side keeps its selection.
    state.selectedPeerProvider().set(std::nullopt);
    emit view->bottomBar()->serverClicked(serverId);
    ASSERT_TRUE(waitUntil([&] {
        const auto& right = state.splitViewProvider().state().rightPane;
        return right && right->channelId == channelId && area->rightPane()->route() &&
               area->rightPane()->route()->title == "general" &&
               !area->rightSidebar()->visibleChannelIds().isEmpty();
    }));
    EXPECT_TRUE(area->rightSidebar()->isVisible());
    EXPECT_EQ(area->rightSidebar()->visibleChannelIds(), QStringList{channelId});
    EXPECT_EQ(area->rightPane()->route()->pane, 1);
    EXPECT_EQ(view->state().strip.rightPaneServerId, serverId);

    // The own notes from the friends bar go to the focused right pane too.
    emit view->friendsBar()->savedMessagesButton()->clicked();
    ASSERT_EQ(state.splitViewProvider().state().rightPane->peerId, ownId);
    EXPECT_EQ(state.selectedPeerProvider().state(), std::nullopt);
    EXPECT_EQ(state.selectedServerProvider().state(), serverId);
    EXPECT_EQ(area->rightPane()->route()->conversation, ConversationKey::direct(ownId));
    EXPECT_FALSE(area->rightSidebar()->isVisible());

    // Each composer sends to its own pane's conversation.
    ChatComposer* left = composerIn(area->leftPane());
    ChatComposer* right = composerIn(area->rightPane());
    ASSERT_TRUE(left && right);
    typeAndSend(left, "to the channel");
    typeAndSend(right, "a note to self");
    ASSERT_TRUE(waitUntil([&] {
        return conversationHolds(state.channelChatProvider().state(),
                                 ChannelChatNotifier::key(serverId, channelId), "to the channel") &&
               conversationHolds(state.chatProvider().state(), ownId, "a note to self");
    }));
    EXPECT_FALSE(conversationHolds(state.chatProvider().state(), ownId, "to the channel"));

    // The divider moves and stops at 70/30; a click on the left pane's free edge focuses it.
    const QPoint grip(SplitDivider::kWidth / 2, area->divider()->height() / 2);
    QTest::mousePress(area->divider(), Qt::LeftButton, {}, grip);
    QTest::mouseMove(area->divider(), grip + QPoint(area->width(), 0));
    QTest::mouseRelease(area->divider(), Qt::LeftButton, {}, grip + QPoint(area->width(), 0));
    EXPECT_DOUBLE_EQ(state.splitViewProvider().state().dividerPosition, 0.7);
    // The panes share the width beside the divider and the right channel list by the divider's
    // fraction, whatever their screens would like.
    const auto leftShare = [&] {
        const double l = area->leftPane()->width(), r = area->rightPane()->width();
        return l / (l + r);
    };
    EXPECT_TRUE(waitUntil([&] { return std::abs(leftShare() - 0.7) < 0.005; })) << leftShare();
    QTest::mouseClick(area->leftPane(), Qt::LeftButton, {}, QPoint(20, 1));
    EXPECT_EQ(state.splitViewProvider().state().focusedPane, 0);
    EXPECT_TRUE(area->leftPane()->isFocused());
    shell.app->focusPane(1);
    EXPECT_EQ(state.splitViewProvider().state().focusedPane, 1);

    // The server settings open as an 800 by 600 dialog and leave both panes as they were.
    emit view->channelSidebar()->serverSettingsRequested();
    auto* dialog = shell.window.findChild<TarvexDialog*>("server-settings-dialog");
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->size(), QSize(800, 600));
    EXPECT_FALSE(state.serverSettingsOpenProvider().state());
    EXPECT_TRUE(view->showsSplit());
    shell.closeDialogs();

    // Closing the left pane ends the split and the single view shows the own notes.
    auto* leftHeader = area->leftPane()->content()->findChild<ChannelPaneHeader*>();
    ASSERT_TRUE(leftHeader);
    QTest::mouseClick(leftHeader->splitButton(), Qt::LeftButton);
    EXPECT_FALSE(view->showsSplit());
    ASSERT_TRUE(waitUntil([&] { return shell.app->split()->migrationIdle(); }));
    EXPECT_EQ(state.selectedPeerProvider().state(), ownId);
    EXPECT_EQ(state.selectedServerProvider().state(), std::nullopt);
    EXPECT_EQ(view->mainPane()->route().conversation, ConversationKey::direct(ownId));
    EXPECT_TRUE(view->mainPane()->isVisible());

    // The key handler's toggle opens it again; a change of the layout mode closes it.
    shell.app->toggleSplitView();
    EXPECT_TRUE(view->showsSplit());
    testing::awaitTask(state.layoutModeProvider().setMode(LayoutMode::classic));
    EXPECT_FALSE(state.splitViewProvider().state().isSplit());
    shell.app->toggleSplitView();
    EXPECT_FALSE(state.splitViewProvider().state().isSplit());
}

}  // namespace shell_split_test
}  // namespace tarvex
