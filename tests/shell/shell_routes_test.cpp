// Every control of the chrome leads somewhere: with the real core in a fresh data folder, a new
// user creates an identity (its recovery phrase shown once), a server and a channel, and each
// button and menu request of the strip, the bars, the sidebar and the member panel opens its
// route — its screen where one is built, else a placeholder saying what it will hold.

#include <gtest/gtest.h>

#include <algorithm>
#include <QApplication>
#include <QClipboard>
#include <QTemporaryDir>
#include <QMouseEvent>
#include <QTest>
#include <functional>

#include "bridge/api/crdt.h"
#include "await_task.h"
#include "bridge/api/identity.h"
#include "qstring_printer.h"
#include "on_screen.h"
#include "running_shell.h"
#include "shell/strip/bottom_bar.h"
#include "shell/sidebar/channel_sidebar.h"
#include "shell/dashboards/download_manager_popup.h"
#include "shell/people/friends_bar.h"
#include "ui/common/people/friends_manager.h"
#include "shell/frame/main_pane.h"
#include "shell/people/member_panel.h"
#include "shell/strip/server_strip.h"
#include "shell/shell_router.h"
#include "shell/sidebar/user_bar.h"
#include "ui/chat/panes/channel_chat_pane.h"
#include "ui/chat/panes/history_list_view.h"
#include "ui/chat/panes/history_row_delegate.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_menu.h"

namespace tarvex {
namespace shell_routes_test {

using testing::buttonNamed;
using testing::RunningShell;
using testing::waitUntil;
using testing_support::shownOnScreen;

// One long run in which each stage needs the one before: the identity leads to a server, the
// server to a channel, and the tabs, overlays, menus and the message all act on that server. A
// failed wait therefore ends the test. Most presses are emitted as the control's signal, which
// checks the routing and not the hit area.
TEST(ShellRoutes, EveryChromeControlOpensItsRoute) {
    // Declared before the shell, so it is destroyed after it and the folder is still there while
    // the shell shuts down. The data folder must also be set before the shell is built, or the
    // core would start on another one.
    QTemporaryDir home;
    testing::useDataDir(home.path());
    RunningShell shell;
    ASSERT_TRUE(
        waitUntil([&] { return shell.window.findChild<QWidget*>("Create New Identity") != nullptr; }));
    QTest::mouseClick(shell.window.findChild<QWidget*>("Create New Identity"), Qt::LeftButton);
    // The profile step names the new identity.
    ASSERT_TRUE(waitUntil([&] {
        return shell.openRoute() && testing::fieldWithPlaceholder(shell.openRoute(), "Enter a display name");
    }));
    testing::fieldWithPlaceholder(shell.openRoute(), "Enter a display name")->setText("Ada");
    for (auto* button : shell.openRoute()->findChildren<TarvexButton*>()) {
        // Further steps may hold a "Continue" button as well, so only one visible within the open
        // route counts. The loop ends after the click because the click may change the very
        // widgets being walked.
        if (button->label() == "Continue" && button->isVisibleTo(shell.openRoute())) {
            QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
            break;
        }
    }
    ASSERT_TRUE(
        waitUntil([&] { return shell.openRoute(QStringLiteral("Your Recovery Phrase")) != nullptr; }, 30000));
    // The phrase is kept for later: the two recovery phrase overlays are recognised by showing
    // exactly this text.
    const QString phrase = shell.state.identityProvider().state().mnemonic.value_or(QString());
    // A missing phrase fails here too, since splitting an empty string gives one piece and not 24.
    ASSERT_EQ(phrase.split(' ').size(), 24);
    shell.openRoute(QStringLiteral("Your Recovery Phrase"))->close(QVariant());
    // Creating the identity and settling afterwards each get 30 seconds in place of the default
    // wait.
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 30000));
    EXPECT_EQ(shell.openRoute(QStringLiteral("Your Recovery Phrase")), nullptr);  // once only
    const QString ownId = shell.state.identityProvider().state().ownId();

    TarvexShell* chrome = shell.app->shell();
    ShellRouter* router = shell.app->router();
    MainPane* pane = chrome->mainPane();
    emit chrome->serverStrip()->createServerClicked();
    ASSERT_TRUE(waitUntil([&] {
        return shell.openRoute() && testing::fieldWithPlaceholder(shell.openRoute(), "My Awesome Server");
    }));
    auto* serverName = testing::fieldWithPlaceholder(shell.openRoute(), "My Awesome Server");
    serverName->setText("Lantern Club");
    // The key goes to the inner editor, which is the widget that takes the typing, and not to the
    // field around it.
    QTest::keyClick(serverName->editor(), Qt::Key_Return);
    // A new server comes with one channel of its own, so the list has exactly one entry before the
    // test adds another.
    ASSERT_TRUE(waitUntil([&] { return shell.sidebar().server && shell.sidebar().channels.size() == 1; }));
    const QString serverId = shell.sidebar().server->serverId;
    // Creating the server also opens a conversation in it, with no further press.
    ASSERT_TRUE(waitUntil([&] { return pane->route().kind == RouteKind::conversation; }));
    EXPECT_EQ(pane->route().conversation.serverId, serverId);

    // A channel made in the create dialog is listed; a blank name keeps the dialog open.
    const QString dialogText = QStringLiteral("Choose a type and name for your new channel.");
    emit chrome->channelSidebar()->createChannelRequested();
    ASSERT_TRUE(waitUntil([&] { return shell.openRoute(dialogText) != nullptr; }));
    auto* channelName = shell.openRoute(dialogText)->findChild<TarvexTextField*>("channelName");
    ASSERT_TRUE(channelName);
    channelName->setText("   ");
    QTest::mouseClick(buttonNamed(shell.openRoute(dialogText), "createChannel"), Qt::LeftButton);
    // The refusal leaves nothing to wait for, so a fixed pause gives a wrongly accepted name time
    // to close the dialog before the check.
    QTest::qWait(200);
    EXPECT_TRUE(shell.openRoute(dialogText) != nullptr);
    // The same dialog and field are used again after the refusal. The blanks around the name must
    // be trimmed, as the channel is then looked for as "lounge".
    channelName->setText(" lounge ");
    QTest::mouseClick(buttonNamed(shell.openRoute(dialogText), "createChannel"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] {
        const auto& channels = shell.sidebar().channels;
        return std::any_of(channels.begin(), channels.end(),
                           [](const auto& c) { return c.name == "lounge"; });
    }));
    ASSERT_TRUE(waitUntil([&] { return shell.openRoute() == nullptr; }));

    // The tabs open in the main pane in place of the server and close again from the same button;
    // the server is selected again for the next one.
    struct TabCase {
        const char* control;
        std::function<void()> press;
        RouteKind kind;
        // A row that names no screen expects a placeholder. Only the start of the object name is
        // compared, so a screen may add something of its own after it.
        const char* screen = "placeholder:";  // the start of the shown screen's object name
    };
    ServerStrip* strip = chrome->serverStrip();
    const TabCase kTabs[] = {
        {"browse", [&] { emit strip->browseClicked(); }, RouteKind::guestBrowser, "publicChannelBrowser"},
        {"share", [&] { emit strip->shareClicked(); }, RouteKind::shareDashboard, "shareDashboard"},
        {"archive", [&] { emit strip->archiveClicked(); }, RouteKind::archiveDashboard, "archiveDashboard"},
        {"conferences", [&] { emit strip->conferencesClicked(); }, RouteKind::conferenceDashboard,
         "conferenceDashboard"},
        {"server settings", [&] { emit chrome->channelSidebar()->serverSettingsRequested(); },
         RouteKind::serverSettings, "server-settings-panel"},
    };
    for (const TabCase& c : kTabs) {
        SCOPED_TRACE(c.control);
        // The first press must open the tab and the second, from the same control, must leave it.
        c.press();
        ASSERT_TRUE(waitUntil([&] { return pane->route().kind == c.kind; }));
        EXPECT_TRUE(pane->content()->objectName().startsWith(c.screen))
            << pane->content()->objectName().toStdString();
        EXPECT_FALSE(pane->texts().join(' ').contains("coming soon"));
        c.press();
        ASSERT_TRUE(waitUntil([&] { return pane->route().kind != c.kind; }));
        // Closing a tab does not by itself promise a selected server, and the server settings
        // request comes from the sidebar of one. Each round therefore starts from an open
        // conversation.
        emit strip->serverClicked(serverId);
        ASSERT_TRUE(waitUntil([&] { return pane->route().kind == RouteKind::conversation; }));
    }

    // The overlays: each opens its screen or its placeholder over the window.
    struct OverlayCase {
        const char* control;
        std::function<void()> press;
        RouteKind kind;
        // A QString, since some of these texts are only known at run time: the invite shows the
        // new server's id and the recovery overlays the phrase itself.
        QString shows;  // a text the overlay shows
    };
    const QPoint somewhere(200, 200);
    UserBar* user = chrome->channelSidebar()->userBar();
    const OverlayCase kOverlays[] = {
        {"add friend", [&] { emit chrome->friendsBar()->addFriendClicked(); }, RouteKind::friendsManager,
         "Friends"},
        {"sidebar add friend", [&] { emit chrome->channelSidebar()->addFriendRequested(); },
         RouteKind::friendsManager, "Friends"},
        {"invite", [&] { emit chrome->channelSidebar()->inviteRequested(); }, RouteKind::invite,
         "Server ID: " + serverId},
        {"storage", [&] { emit chrome->channelSidebar()->storageRequested(); }, RouteKind::storageDashboard,
         "Storage Dashboard"},
        {"user bar settings", [&] { emit user->settingsClicked(); }, RouteKind::settings, "Settings"},
        {"user bar phrase", [&] { emit user->recoveryPhraseClicked(); }, RouteKind::recoveryPhrase, phrase},
        {"bottom bar settings", [&] { emit chrome->bottomBar()->settingsClicked(); }, RouteKind::settings,
         "Settings"},
        {"bottom bar phrase", [&] { emit chrome->bottomBar()->recoveryPhraseClicked(); },
         RouteKind::recoveryPhrase, phrase},
    };
    for (const OverlayCase& c : kOverlays) {
        SCOPED_TRACE(c.control);
        c.press();
        // The overlay is found by its text, and its kind is compared afterwards, so a right text
        // under a wrong route would still fail.
        ASSERT_TRUE(waitUntil([&] { return shell.openRoute(c.shows) != nullptr; }));
        ASSERT_TRUE(router->lastOverlay());
        EXPECT_EQ(router->lastOverlay()->kind, c.kind);
        shell.closeDialogs();
        // The previous overlay must be gone before the next press. "Friends" and "Settings" are
        // each expected by two rows, and a leftover would satisfy the second row without its
        // button working.
        ASSERT_TRUE(waitUntil([&] { return shell.openRoute() == nullptr; }));
    }
    // The downloads buttons open the downloads popup; a tap outside it closes it.
    const std::function<void()> kDownloads[] = {[&] { emit user->downloadsClicked(); },
                                                [&] { emit chrome->bottomBar()->downloadsClicked(); }};
    // Looks for a visible popup on each call, because one that has been closed may still exist as
    // a hidden child of the window.
    const auto shownPopup = [&]() -> DownloadManagerPopup* {
        for (auto* popup : shell.window.findChildren<DownloadManagerPopup*>()) {
            if (popup->isVisible()) return popup;
        }
        return nullptr;
    };
    for (const auto& press : kDownloads) {
        press();
        ASSERT_TRUE(waitUntil([&] { return shownPopup() != nullptr; }));
        EXPECT_EQ(router->lastOverlay()->kind, RouteKind::downloads);
        EXPECT_TRUE(RunningShell::shows(shownPopup(), "Nothing here yet"));
        // A press outside the panel, where the layer lies.
        QMouseEvent outside(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton,
                            Qt::LeftButton, Qt::NoModifier);
        // Sent straight to the popup's layer and handled before the call returns. Its position (1,
        // 1) is in the layer's corner, away from the panel.
        QApplication::sendEvent(shownPopup(), &outside);
        ASSERT_TRUE(waitUntil([&] { return shownPopup() == nullptr; }));
    }

    // A member and the user bar's avatar open the floating profile card, which Escape closes.
    const std::function<void()> kCards[] = {
        [&] { emit chrome->memberPanel()->memberPressed(ownId, serverId); },
        [&] { emit user->profileClicked(); },
    };
    for (const auto& press : kCards) {
        press();
        QWidget* card = nullptr;
        // The pointer is assigned inside the condition, so after the wait it is the card found by
        // the last poll.
        ASSERT_TRUE(waitUntil(
            [&] { return (card = shell.window.findChild<QWidget*>("profileCardPopup")) != nullptr; }));
        EXPECT_EQ(router->lastOverlay()->kind, RouteKind::peerCard);
        QTest::keyClick(card, Qt::Key_Escape);
        // Waiting until the card is gone keeps the first one from passing for the second.
        ASSERT_TRUE(
            waitUntil([&] { return shell.window.findChild<QWidget*>("profileCardPopup") == nullptr; }));
    }

    // Context menus open at the pointer.
    const std::function<void()> kMenus[] = {
        [&] { emit strip->serverMenuRequested(serverId, somewhere); },
        [&] { emit strip->homeMenuRequested(somewhere); },
        [&] {
            // The channel id is read when the lambda runs, not when the table is built.
            emit chrome->channelSidebar()->channelMenuRequested(shell.sidebar().channels[0].channelId,
                                                                somewhere);
        },
        [&] { emit chrome->channelSidebar()->sidebarMenuRequested(somewhere); },
        [&] { emit chrome->friendsBar()->friendMenuRequested(ownId, somewhere); },
        [&] { emit chrome->memberPanel()->memberMenuRequested(ownId, serverId, somewhere); },
    };
    for (const auto& press : kMenus) {
        press();
        // A menu may hang under the app object or under the window, so both are searched.
        ASSERT_TRUE(waitUntil(
            [&] { return shell.app->findChild<TarvexMenu*>() || shell.window.findChild<TarvexMenu*>(); }));
        // Deleted on the spot and not merely closed, so that a menu left under the window cannot
        // answer for the next request.
        for (auto* menu : shell.window.findChildren<TarvexMenu*>()) delete menu;
    }

    // A message's author: a click on the avatar opens the card, a secondary click the person's
    // menu, both for the server the channel is in.
    const ConversationKey shown = pane->route().conversation;
    // The server and channel ids are dereferenced next, which is only valid for a channel
    // conversation.
    ASSERT_TRUE(shown.isChannel());
    // Waits for the send to finish; the row showing it may still come later, which is what the
    // next wait is for.
    testing::awaitTask(
        shell.state.channelChatProvider().sendMessage(*shown.serverId, *shown.channelId, "hello there"));
    ChannelChatPane* channel = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        channel = shell.window.findChild<ChannelChatPane*>();
        return channel && channel->model().rowCount() > 0;
    }));
    QWidget* viewport = channel->listView()->viewport();
    // The cast is unchecked and relies on the list using this delegate. It is needed for
    // profileAt, which tells whether a point of a row belongs to the author.
    const auto* rows = static_cast<HistoryRowDelegate*>(channel->listView()->itemDelegate());
    // The newest message is the last row, so this is the one just sent by the own user.
    const int row = channel->model().rowCount() - 1;
    std::optional<QPoint> author;
    ASSERT_TRUE(waitUntil([&] {
        const QRect rect = channel->listView()->visualRect(channel->model().index(row));
        // Tries every second pixel in the first 120 of the row, top to bottom, until the delegate
        // reports the author. Searching spares the test from knowing the avatar's place, and
        // repeating it allows for a row that is not laid out yet.
        for (int y = rect.top(); y <= rect.bottom() && !author; y += 2)
            for (int x = rect.left(); x < rect.left() + 120 && !author; x += 2)
                if (rows->profileAt(row, rect, {x, y})) author = QPoint(x, y);
        return author.has_value();
    }));
    // Item views take mouse input on their viewport, and visualRect gives its points in the
    // viewport's coordinates, so the found point can be used as it is.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, *author);
    QWidget* card = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (card = shell.window.findChild<QWidget*>("profileCardPopup")) != nullptr; }));
    EXPECT_EQ(router->lastOverlay()->kind, RouteKind::peerCard);
    EXPECT_EQ(router->lastOverlay()->conversation.serverId, serverId);
    QTest::keyClick(card, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return shell.window.findChild<QWidget*>("profileCardPopup") == nullptr; }));
    // The press alone has to open the menu; no release is sent.
    QTest::mousePress(viewport, Qt::RightButton, {}, *author);
    ASSERT_TRUE(waitUntil([&] { return shell.window.findChild<TarvexMenu*>("userMenu") != nullptr; }));
    EXPECT_EQ(router->lastOverlay()->kind, RouteKind::userMenu);
    // The author is the own user, the only one who has written here, so the menu's target is the
    // own id.
    EXPECT_EQ(router->lastOverlay()->target, ownId);
    // The key names the server without a channel, although the click was made on a channel's
    // message.
    EXPECT_EQ(router->lastOverlay()->conversation, ConversationKey::server(serverId));
    for (auto* menu : shell.window.findChildren<TarvexMenu*>()) delete menu;
}

// The add-friend button opens the manager on its add tab, wide enough for every tab and the add
// tab's buttons; the manager shows and copies the own peer id.
TEST(ShellRoutes, TheFriendsManagerOpensOnAddFriendWholeAndCopiesTheOwnPeerId) {
    QTemporaryDir home;
    testing::useDataDir(home.path());
    // The identity exists before the shell starts, so the test goes straight to the settled shell
    // without the steps for a new user.
    testing::awaitTask(api::loadOrCreateIdentity());
    RunningShell shell;
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 30000));
    const QString ownId = shell.state.identityProvider().state().ownId();
    emit shell.app->shell()->friendsBar()->addFriendClicked();
    ASSERT_TRUE(waitUntil([&] { return shell.openRoute("Friends") != nullptr; }));
    auto* manager = shell.openRoute("Friends")->findChild<FriendsManager*>();
    ASSERT_TRUE(manager);
    EXPECT_EQ(manager->tab(), FriendsTab::add);
    // The route is looked up by the peer id, so finding it proves that the id is shown.
    ASSERT_TRUE(waitUntil([&] { return shell.openRoute(ownId) != nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return buttonNamed(manager, "sendFriendRequest") != nullptr; }));
    for (const char* name : {"tab:friends", "tab:favourites", "tab:incoming", "tab:outgoing", "tab:add",
                             "sendFriendRequest", "claimNickname"}) {
        auto* widget = manager->findChild<QWidget*>(name);
        // Being found is not enough: each control has to be visible on screen, and the layout gets
        // up to two seconds to settle. The name is printed to tell which one was not.
        EXPECT_TRUE(waitUntil([&] { return widget && shownOnScreen(widget); }, 2000)) << name;
        EXPECT_TRUE(shownOnScreen(widget)) << name;
    }
    QTest::mouseClick(buttonNamed(shell.openRoute(ownId), "ownPeerId:copy"), Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), ownId);
    // A request to oneself is refused with a clear error and sends nothing.
    auto* field = shell.openRoute(ownId)->findChild<TarvexTextField*>("friendPeerId");
    ASSERT_TRUE(field);
    // The id is valid but the user's own, so the refusal comes from that rule and not from the
    // form of the text.
    field->setText(ownId);
    QTest::keyClick(field->editor(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return field->errorText().has_value(); }));
    EXPECT_EQ(*field->errorText(), "That is your own peer ID");
}

// Narrowed to a phone's width (420 x 800) with the friends manager open: the phone layout shows
// at once, and the manager, a desktop dialog too wide for the window, closes.
TEST(ShellRoutes, TheFriendsManagerClosesWhenTheWindowNarrowsToAPhone) {
    QTemporaryDir home;
    testing::useDataDir(home.path());
    testing::awaitTask(api::loadOrCreateIdentity());
    RunningShell shell;
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 30000));
    emit shell.app->shell()->friendsBar()->addFriendClicked();
    ASSERT_TRUE(waitUntil([&] { return shell.openRoute("Friends") != nullptr; }));
    // Lowered before the resize, because Qt does not let a window become narrower than its minimum
    // width.
    shell.window.setMinimumSize(360, 500);
    shell.window.resize(420, 800);
    EXPECT_TRUE(waitUntil([&] { return shell.window.width() == 420; }, 1000));
    // Not waited for: the phone layout and the closing of the route must both follow from the
    // resize itself.
    EXPECT_TRUE(shell.app->shell()->showsPhoneShell());
    EXPECT_EQ(shell.openRoute("Friends"), nullptr);
    // The route counts as closed at once, while its widget may take a little longer to be
    // destroyed. This checks that it does go and is not just hidden.
    EXPECT_TRUE(waitUntil([&] { return !shell.window.findChild<QWidget*>("route:friendsManager"); }, 2000));
    EXPECT_TRUE(shownOnScreen(shell.app->shell()->phoneShell()))
        << shownOnScreen(shell.app->shell()->phoneShell());
}

}  // namespace shell_routes_test
}  // namespace tarvex
