// The phone layout in the running application against the real core, at 420 x 800: narrowing and
// widening the window during an open conversation keeps the conversation and its draft both
// ways; the root tabs, the bottom bar and its badges are on screen; and with a second
// installation (a child process on loopback) the chats tab lists that installation's person as a
// friend and its server, whose channel tree unfolds, and opens the friend's conversation page.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

#include "bridge/api/crdt.h"
#include "bridge/api/network.h"
#include "free_udp_port.h"
#include "note_file.h"
#include "on_screen.h"
#include "qstring_printer.h"
#include "phone_pair.h"
#include "running_shell.h"
#include "shell/shell_binding.h"
#include "ui/chat/composer/chat_composer.h"
#include "ui/chat/panes/conversation_pane.h"
#include "ui/chat/panes/conversation_pane_widgets.h"
#include "ui/chat/panes/pane_headers.h"
#include "ui/phone/mobile_channel_tree.h"
#include "ui/phone/mobile_chat_page.h"
#include "ui/components/avatar_presence_dot.h"
#include "ui/phone/mobile_in_chat_banner.h"
#include "ui/components/notification_overlay.h"
#include "shell/notification_routing.h"
#include "ui/phone/mobile_chats_tab.h"
#include "ui/phone/mobile_nav_bar.h"
#include "ui/phone/mobile_route.h"
#include "ui/phone/mobile_shell.h"
#include "ui/phone/phone_parts.h"
#include "ui/phone/phone_rules.h"
#include "ui/phone/phone_sheet.h"
#include "ui/phone/servers/mobile_server_settings.h"
#include "ui/components/tarvex_text_field.h"
#include "theme/tarvex_theme.h"

namespace tarvex {
namespace phone_shell_test {

using testing::awaitTask;
using testing::phoneOf;
using testing::readNote;
using testing::resizeTo;
using testing::RunningShell;
using testing::waitUntil;
using testing::writeNote;
using testing_support::shownOnScreen;

constexpr char kRootVariable[] = "TARVEX_PHONE_PAIR_ROOT";
constexpr char kServerName[] = "Harbour";
constexpr char kGreeting[] = "hello from the other phone";

ChatComposer* composerIn(QWidget* root) {
    return root ? root->findChild<ChatComposer*>() : nullptr;
}

TEST(PhoneShell, NarrowingAndWideningKeepTheOpenConversationAndItsDraft) {
    if (qEnvironmentVariableIsSet(kRootVariable)) GTEST_SKIP() << "the other installation runs the peer case";
    QTemporaryDir root;
    const QString ownId =
        testing::prepareLoopbackInstallation(root.filePath("a"), testing::freeUdpPort(), {});
    RunningShell shell(testing::loopbackHost());
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 30000));
    ASSERT_TRUE(waitUntil([&] { return !shell.state.identityProvider().state().ownId().isEmpty(); }));
    // A wide window has not built the phone layout.
    EXPECT_FALSE(shell.app->findChild<MobileShell*>());

    // Saved messages open on the desktop, with a draft in the composer.
    shell.app->binding()->openDmConversation(ownId);
    MainPane* pane = shell.app->shell()->mainPane();
    ASSERT_TRUE(waitUntil([&] { return composerIn(pane->content()) != nullptr; }));
    QTest::keyClicks(composerIn(pane->content())->editor(), "half a thought");

    // Narrow: the phone shell is there at once and shows the same conversation as a page, with the draft.
    resizeTo(shell, 420);
    EXPECT_TRUE(shell.app->shell()->showsPhoneShell());
    MobileShell* phone = shell.app->findChild<MobileShell*>();
    ASSERT_TRUE(phone);
    EXPECT_EQ(phone, phoneOf(shell));
    EXPECT_TRUE(phone->isVisible());
    ASSERT_TRUE(
        waitUntil([&] { return shell.app->shell()->showsPhoneShell() && phone->conversationPage(); }));
    EXPECT_EQ(phone->conversationKey(), ConversationKey::direct(ownId));
    auto* page = qobject_cast<MobileChatPage*>(phone->conversationPage());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->title(), "Saved messages");
    // One header: the conversation's own, led by Back, with the whole title on screen.
    ASSERT_TRUE(page->header());
    EXPECT_TRUE(page->header()->findChild<QWidget*>("mobileBack"));
    EXPECT_EQ(page->findChildren<QWidget*>("mobileBack").size(), 1);
    ASSERT_TRUE(waitUntil([&] { return bool(shownOnScreen(page->header())); }));
    EXPECT_TRUE(waitUntil([&] {
        for (QLabel* label : page->header()->findChildren<QLabel*>())
            if (label->text() == "Saved messages") return bool(shownOnScreen(label));
        return false;
    }));
    ChatComposer* phoneComposer = composerIn(page);
    ASSERT_TRUE(phoneComposer);
    ASSERT_TRUE(waitUntil([&] { return page->geometry() == phone->rect(); }));
    EXPECT_TRUE(waitUntil([&] { return bool(shownOnScreen(phoneComposer->editor())); }))
        << shownOnScreen(phoneComposer->editor()).message();
    EXPECT_EQ(phoneComposer->text(), "half a thought");

    // A message of another conversation is announced over the page, not in the corner; a tap opens
    // that conversation in place of this page.
    shell.window.activateWindow();
    ASSERT_TRUE(waitUntil(
        [&] { return shell.state.windowFocusedProvider().state() && shell.window.isActiveWindow(); }));
    const QString stranger = "12D3KooWStrangerOfTheBanner";
    shell.state.systemNotificationProvider().notifyDm(stranger, "ahoy from elsewhere");
    auto* banner = page->findChild<MobileInChatBanner*>("inChatBanner");
    ASSERT_TRUE(banner);
    ASSERT_TRUE(waitUntil([&] { return banner->shownCard() && banner->presence() == 1.0; }));
    EXPECT_TRUE(shownOnScreen(banner)) << shownOnScreen(banner).message();
    EXPECT_EQ(banner->shownLines(), QStringList({"ahoy from elsewhere"}));
    EXPECT_EQ(banner->secondsLeft(), 5);
    EXPECT_GT(banner->geometry().top(), page->header()->geometry().bottom());
    EXPECT_FALSE(shell.app->notifications()->overlay()->isVisible());
    // A card of the open conversation is taken away and never shown.
    shell.state.systemNotificationProvider().notifyDm(ownId, "a note to self");
    ASSERT_TRUE(waitUntil([&] {
        for (const NotificationCard& card : shell.state.systemNotificationProvider().state())
            if (card.id == ownId) return false;
        return true;
    }));
    EXPECT_EQ(banner->shownCard()->id, stranger);
    QTest::mouseClick(banner, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return phone->conversationKey() == ConversationKey::direct(stranger); }));
    EXPECT_EQ(phone->navigator()->depth(), 1);
    EXPECT_TRUE(shell.state.systemNotificationProvider().state().empty());
    shell.app->binding()->openDmConversation(ownId);
    ASSERT_TRUE(waitUntil([&] { return phone->conversationKey() == ConversationKey::direct(ownId); }));
    page = qobject_cast<MobileChatPage*>(phone->conversationPage());
    ASSERT_TRUE(page);
    ASSERT_TRUE(waitUntil([&] { return composerIn(page) && composerIn(page)->text() == "half a thought"; }));
    phoneComposer = composerIn(page);
    QTest::keyClicks(phoneComposer->editor(), ", finished");

    // Widen: the desktop has the conversation and the draft typed on the phone.
    resizeTo(shell, 1280);
    ASSERT_TRUE(waitUntil([&] { return !shell.app->shell()->showsPhoneShell(); }));
    EXPECT_EQ(shell.state.selectedPeerProvider().state(), ownId);
    ASSERT_TRUE(composerIn(pane->content()));
    EXPECT_EQ(composerIn(pane->content())->text(), "half a thought, finished");
    EXPECT_TRUE(shownOnScreen(composerIn(pane->content())->editor()));

    // Narrow again: the same page is still there; back leaves the conversation in both layouts.
    resizeTo(shell, 420);
    ASSERT_TRUE(waitUntil([&] { return shell.app->shell()->showsPhoneShell(); }));
    EXPECT_EQ(phone->conversationPage(), page);
    QTest::mouseClick(page->findChild<QWidget*>("mobileBack"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return phone->navigator()->depth() == 0; }));
    EXPECT_FALSE(shell.state.selectedPeerProvider().state().has_value());
    // The draft stays for the next visit.
    shell.app->binding()->openDmConversation(ownId);
    ASSERT_TRUE(waitUntil([&] { return composerIn(phone->conversationPage()) != nullptr; }));
    EXPECT_EQ(composerIn(phone->conversationPage())->text(), "half a thought, finished");
    testing::stopNodeQuietly();
}

TEST(PhoneShell, TheRootTabsAndTheBottomBarWithItsBadgesAreOnScreen) {
    if (qEnvironmentVariableIsSet(kRootVariable)) GTEST_SKIP() << "the other installation runs the peer case";
    QTemporaryDir root;
    testing::prepareLoopbackInstallation(root.filePath("a"), testing::freeUdpPort(), {});
    RunningShell shell(testing::loopbackHost());
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 30000));
    resizeTo(shell, 420);
    MobileShell* phone = phoneOf(shell);
    ASSERT_TRUE(waitUntil([&] { return shell.app->shell()->showsPhoneShell(); }));
    MobileNavBar* bar = phone->navBar();
    EXPECT_TRUE(shownOnScreen(bar));
    EXPECT_TRUE(shownOnScreen(bar->addButton()));
    EXPECT_EQ(bar->addButton()->accessibleName(), "New conversation");
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(shownOnScreen(bar->tab(i))) << i;
        EXPECT_TRUE(shownOnScreen(bar->tab(i)->labelView())) << i;
    }
    // A stranger's 120 messages: the Chats badge shows "99+", the spoken label the exact count.
    for (int i = 0; i < 120; ++i)
        shell.state.unreadProvider().onDmMessage("stranger", QString::number(i), false);
    ASSERT_TRUE(waitUntil([&] { return bar->tab(0)->badge() == 120; }));
    EXPECT_TRUE(shownOnScreen(bar->tab(0)->badgePill()));
    EXPECT_EQ(bar->tab(0)->badgePill()->text(), "99+");
    EXPECT_EQ(bar->tab(0)->accessibleName(), "Chats, 120 unreads");
    EXPECT_FALSE(bar->tab(1)->badgePill()->isVisible());

    // Each tab, once chosen, is the one on screen; the others stay built.
    const char* names[] = {"mobileChatsTab", "mobileFriendsTab", "mobileArchiveTab", "mobileSettingsTab"};
    for (int i : {1, 2, 3, 0}) {
        QTest::mouseClick(bar->tab(i), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return phone->tab(i)->isVisible(); })) << i;
        EXPECT_EQ(mobileTabProvider().state(), i);
        EXPECT_EQ(phone->tab(i)->objectName(), names[i]);
        EXPECT_TRUE(shownOnScreen(phone->tab(i))) << i;
        EXPECT_TRUE(bar->tab(i)->isChecked());
        // The archive and settings slots hold the desktop's screens, not a blank page.
        if (i >= 2) {
            EXPECT_GT(phone->tab(i)->findChildren<QWidget*>().size(), 5) << i;
        }
    }
    EXPECT_TRUE(
        shownOnScreen(phone->chatsTab()->rowFor("dm-" + shell.state.identityProvider().state().ownId())));
    EXPECT_TRUE(shownOnScreen(phone->chatsTab()->findChild<QWidget*>("headerGlint")));

    // The custom background shows behind the tabs under a veil of the page colour: at a panel
    // opacity of 0 no thinner than keeps every text readable over any picture, and at most 92 % at
    // 1, so the image always shows through.
    QImage red(64, 64, QImage::Format_RGB32);
    red.fill(QColor(255, 0, 0));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "PNG");
    awaitTask(shell.state.backgroundProvider().setImage(png));
    awaitTask(shell.state.backgroundProvider().setOpacity(0.0));
    const QPoint empty(phone->width() / 2, phone->height() - 200);
    const auto pixel = [&] {
        QCoreApplication::processEvents();
        return phone->grab().toImage().pixelColor(empty * phone->devicePixelRatioF());
    };
    QColor page = TarvexTheme::of(phone).background;
    const double least = phoneReadableVeil(TarvexTheme::of(phone));
    EXPECT_GT(least, 0.5);
    EXPECT_TRUE(waitUntil([&] {
        return std::abs(pixel().red() - (255 * (1 - least) + page.red() * least)) <= 3 &&
               std::abs(pixel().green() - page.green() * least) <= 3;
    })) << pixel().name().toStdString();
    awaitTask(shell.state.backgroundProvider().setOpacity(1.0));
    EXPECT_TRUE(waitUntil([&] { return pixel().red() > page.red() + 10 && pixel().red() < page.red() + 40; }))
        << pixel().name().toStdString() << " over " << page.name().toStdString();
    awaitTask(shell.state.backgroundProvider().clearImage());
    EXPECT_TRUE(waitUntil([&] { return std::abs(pixel().red() - page.red()) <= 2; }))
        << pixel().name().toStdString();

    // A change of tab cross-fades: the tab left fades out over the one entered.
    QTest::mouseClick(bar->tab(1), Qt::LeftButton);
    EXPECT_TRUE(phone->isFading());
    EXPECT_TRUE(phone->findChild<QWidget*>("tabFade")->isVisible());
    EXPECT_TRUE(waitUntil([&] { return !phone->isFading(); }));
    EXPECT_FALSE(phone->findChild<QWidget*>("tabFade")->isVisible());
    QTest::mouseClick(bar->tab(0), Qt::LeftButton);

    // The add button opens "New": joining by a link or an id, creating by name. Its close button
    // closes it; a blank name does nothing; a name makes the server, which is listed, not opened.
    QTest::mouseClick(bar->addButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] {
        return shell.openRoute() &&
               testing::fieldWithPlaceholder(shell.openRoute(), "Invite link or server ID");
    }));
    QWidget* card = shell.openRoute()->findChild<QWidget*>("newConversation");
    ASSERT_TRUE(card);
    EXPECT_TRUE(shownOnScreen(card)) << shownOnScreen(card).message();
    QTest::mouseClick(shell.openRoute()->findChild<QWidget*>("newConversationClose"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return shell.openRoute() == nullptr; }));
    QTest::mouseClick(bar->addButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return shell.openRoute() != nullptr; }));
    auto* name = shell.openRoute()->findChild<TarvexTextField*>("newConversationCreateField");
    ASSERT_TRUE(name);
    name->setText("   ");
    QTest::mouseClick(shell.openRoute()->findChild<QWidget*>("newConversationCreate"), Qt::LeftButton);
    EXPECT_TRUE(shell.openRoute());
    name->setText(" Breakwater ");
    QTest::mouseClick(shell.openRoute()->findChild<QWidget*>("newConversationCreate"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return shell.openRoute() == nullptr; }));
    QString made;
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const ServerInfo& server : shell.state.serverListProvider().state().servers)
                if (server.name == "Breakwater") made = server.serverId;
            return !made.isEmpty() && phone->chatsTab()->rowFor("srv-" + made) != nullptr;
        },
        30000));
    EXPECT_FALSE(shell.state.selectedServerProvider().state());
    testing::stopNodeQuietly();
}

TEST(PhoneShell, TheChatsTabListsAFriendAndAServerOfASecondInstallation) {
    if (qEnvironmentVariableIsSet(kRootVariable)) GTEST_SKIP() << "the other installation runs the peer case";
    testing::PhonePair pair;
    RunningShell shell(testing::loopbackHost());
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 30000));
    const QStringList b = pair.startOther(kRootVariable, "PhoneShell.TheOtherInstallation");
    ASSERT_EQ(b.size(), 2);
    const QString otherId = b[0], serverId = b[1];
    ASSERT_TRUE(testing::acceptRequestFrom(shell, otherId));
    awaitTask(api::joinServer(serverId.toStdString(), std::nullopt, false));
    ASSERT_TRUE(
        waitUntil([&] { return shell.state.serverListProvider().state().find(serverId) != nullptr; }, 90000));
    // Joining opened the server's channel on the desktop; home again before narrowing.
    shell.app->binding()->clearToHome();

    resizeTo(shell, 420);
    MobileShell* phone = phoneOf(shell);
    ASSERT_TRUE(waitUntil([&] { return shell.app->shell()->showsPhoneShell(); }));
    MobileChatsTab* chats = phone->chatsTab();
    ASSERT_TRUE(
        waitUntil([&] { return chats->rowFor("dm-" + otherId) && chats->rowFor("srv-" + serverId); }));
    EXPECT_TRUE(shownOnScreen(chats->rowFor("dm-" + otherId)));
    EXPECT_TRUE(shownOnScreen(chats->rowFor("srv-" + serverId)));
    // The friend is online: the dot on their picture says so, painted over the picture.
    const auto paintsPresence = [&](AvatarPresenceDot* dot) {
        if (!dot || !dot->online() || !shownOnScreen(dot)) return false;
        const QImage shot = shell.window.grab().toImage();
        const QColor at = shot.pixelColor(dot->mapTo(&shell.window, dot->rect().center()));
        const QColor success = TarvexTheme::of(dot).success;
        return std::abs(at.red() - success.red()) < 12 && std::abs(at.green() - success.green()) < 12 &&
               std::abs(at.blue() - success.blue()) < 12;
    };
    const auto rowDot = [&] { return chats->rowFor("dm-" + otherId)->findChild<AvatarPresenceDot*>(); };
    EXPECT_TRUE(waitUntil([&] { return paintsPresence(rowDot()); }, 30000))
        << shownOnScreen(rowDot()).message();
    // Saved messages head the list.
    ASSERT_FALSE(chats->items().isEmpty());
    EXPECT_TRUE(chats->items()[0].savedMessages);

    // The friend's message: the row and the Chats tab count it, and the friend sorts first.
    ASSERT_TRUE(waitUntil([&] { return phone->navBar()->tab(0)->badge() >= 1; }, 90000));
    EXPECT_TRUE(shownOnScreen(phone->navBar()->tab(0)->badgePill()));
    ASSERT_TRUE(waitUntil([&] { return chats->items().size() >= 3 && chats->items()[1].id == otherId; }));
    EXPECT_GE(chats->items()[1].badge, 1);

    // The server unfolds into its channel tree.
    chats->toggleServer(serverId);
    auto* tree = chats->rowFor("srv-" + serverId)->findChild<MobileChannelTree*>();
    ASSERT_TRUE(tree);
    ASSERT_TRUE(waitUntil([&] { return !tree->isLoading() && !tree->shownChannelIds().isEmpty(); }, 30000));
    EXPECT_TRUE(shownOnScreen(tree));

    // The conversation's sheet, from a long press: muting flips the setting and the next label;
    // hiding it from the archive takes its row out of the list until it is shown again.
    const auto sheetNamed = [&](const char* name) { return shell.window.findChild<PhoneSheet*>(name); };
    const auto tapLine = [&](PhoneSheet* sheet, const char* label) {
        ASSERT_TRUE(sheet);
        QWidget* line = sheet->action(label);
        ASSERT_TRUE(line) << label;
        EXPECT_TRUE(shownOnScreen(line)) << label << ": " << shownOnScreen(line).message();
        QTest::mouseClick(line, Qt::LeftButton);
        EXPECT_FALSE(sheet->isVisible()) << label;
    };
    testing::longPress(chats->rowFor("dm-" + otherId));
    ASSERT_TRUE(sheetNamed("dmContextSheet"));
    EXPECT_EQ(sheetNamed("dmContextSheet")->actionLabels(),
              QStringList({"Mute Notifications", "Export Archive", "Hide from Archive", "Copy Peer ID"}));
    tapLine(sheetNamed("dmContextSheet"), "Mute Notifications");
    ASSERT_TRUE(waitUntil([&] { return !shell.state.notificationSettingsProvider().isDmEnabled(otherId); }));
    EXPECT_TRUE(chats->showContextSheet("dm-" + otherId)->action("Unmute Notifications"));
    tapLine(sheetNamed("dmContextSheet"), "Unmute Notifications");
    ASSERT_TRUE(waitUntil([&] { return shell.state.notificationSettingsProvider().isDmEnabled(otherId); }));
    chats->showContextSheet("dm-" + otherId);
    tapLine(sheetNamed("dmContextSheet"), "Hide from Archive");
    ASSERT_TRUE(waitUntil([&] { return chats->rowFor("dm-" + otherId) == nullptr; }));
    awaitTask(shell.state.archiveArea().hiddenArchiveDmsProvider().unhide(otherId));
    ASSERT_TRUE(waitUntil([&] { return chats->rowFor("dm-" + otherId) != nullptr; }));
    chats->showContextSheet("dm-" + otherId);
    tapLine(sheetNamed("dmContextSheet"), "Copy Peer ID");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), otherId);

    // The server's sheet for a member: no "Create Channel", "Leave Server" last; its settings
    // open as a page of their own.
    PhoneSheet* serverSheet = chats->showContextSheet("srv-" + serverId);
    ASSERT_TRUE(serverSheet);
    EXPECT_EQ(serverSheet->actionLabels(),
              QStringList({"Server Settings", "Invite", "Copy Server ID", "Leave Server"}));
    tapLine(serverSheet, "Copy Server ID");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), serverId);
    chats->showContextSheet("srv-" + serverId);
    tapLine(sheetNamed("serverContextSheet"), "Server Settings");
    ASSERT_TRUE(waitUntil([&] { return phone->navigator()->topName() == kMobileServerSettingsRouteName; }));
    // Once it has slid in.
    EXPECT_TRUE(waitUntil([&] { return bool(shownOnScreen(phone->navigator()->top())); }))
        << shownOnScreen(phone->navigator()->top()).message();
    phone->navigator()->pop(false);

    // A tap on the friend opens the conversation page with the message.
    QTest::mouseClick(chats->rowFor("dm-" + otherId), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return phone->conversationKey() == ConversationKey::direct(otherId); }));
    ASSERT_TRUE(
        waitUntil([&] { return testing::conversationShowsIn(phone->conversationPage(), kGreeting); }, 30000));
    EXPECT_EQ(shell.state.selectedPeerProvider().state(), otherId);
    // While the friend types, the phone's typing bar above the composer names them, in place of
    // the desktop pane's typing line.
    auto* typing = phone->conversationPage()->findChild<QWidget*>("phoneTypingBar");
    ASSERT_TRUE(typing);
    writeNote(pair.root.filePath("a-typing.txt"), {});
    const QString typingLine = shell.state.peerDirectory().displayNameFor(otherId) + " is typing";
    EXPECT_TRUE(waitUntil(
        [&] { return typing->accessibleName() == typingLine && bool(shownOnScreen(typing)); }, 30000))
        << typing->accessibleName().toStdString() << " " << shownOnScreen(typing).message();
    ChatComposer* friendComposer = composerIn(phone->conversationPage());
    ASSERT_TRUE(friendComposer);
    EXPECT_LE(typing->geometry().bottom(), friendComposer->mapTo(typing->parentWidget(), QPoint(0, 0)).y());
    ASSERT_TRUE(phone->conversationPage()->findChild<ConversationPane*>());
    EXPECT_EQ(phone->conversationPage()->findChild<ConversationPane*>()->typingText(), typingLine);
    int typingLines = 0;
    for (QWidget* widget : phone->conversationPage()->findChildren<QWidget*>())
        if (dynamic_cast<TypingLine*>(widget)) ++typingLines;
    EXPECT_EQ(typingLines, 1) << "the pane's own line made way for the bar";
    // The friend's name in the page's header opens their profile sheet.
    auto* header =
        qobject_cast<DmPaneHeader*>(qobject_cast<MobileChatPage*>(phone->conversationPage())->header());
    ASSERT_TRUE(header);
    QLabel* name = nullptr;
    for (QLabel* label : header->findChildren<QLabel*>())
        if (label->isVisible() && label->property("fullText").toString() == header->titleText()) name = label;
    ASSERT_TRUE(name);
    // Under the name, and on the picture, the friend's presence.
    EXPECT_EQ(header->subtitleText(), "Online");
    EXPECT_TRUE(waitUntil([&] { return paintsPresence(header->presenceDot()); }));
    QTest::mouseClick(header, Qt::LeftButton, {}, name->mapTo(header, name->rect().center()));
    ASSERT_TRUE(waitUntil([&] { return shell.window.findChild<PhoneSheet*>("profileSheet") != nullptr; }));
    shell.window.findChild<PhoneSheet*>("profileSheet")->dismiss();

    // A channel's page names its server under the channel.
    const QString general = testing::firstTextChannel(serverId);
    ASSERT_FALSE(general.isEmpty());
    awaitTask(shell.app->binding()->openChannel(serverId, general));
    ChannelPaneHeader* channelHeader = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        auto* page = qobject_cast<MobileChatPage*>(phone->conversationPage());
        channelHeader = page && phone->conversationKey() == ConversationKey::channel(serverId, general)
                            ? qobject_cast<ChannelPaneHeader*>(page->header())
                            : nullptr;
        return channelHeader && channelHeader->serverNameText() == kServerName;
    }));
    auto* serverLine = channelHeader->findChild<QLabel*>("channelServerName");
    ASSERT_TRUE(serverLine);
    EXPECT_TRUE(waitUntil([&] { return bool(shownOnScreen(serverLine)); }))
        << shownOnScreen(serverLine).message();

    writeNote(pair.root.filePath("a-done.txt"), {});
    EXPECT_TRUE(pair.otherPassed()) << "the other installation failed a step";
    testing::stopNodeQuietly();
}

// The owner's sheet of a server: "Create Channel" once the permission bits are known, and "Delete
// Server" once the role is, which deletes the server after its confirmation.
TEST(PhoneShell, AnOwnersServerSheetCreatesChannelsAndDeletesTheServer) {
    if (qEnvironmentVariableIsSet(kRootVariable)) GTEST_SKIP() << "the other installation runs the peer case";
    QTemporaryDir root;
    testing::prepareLoopbackInstallation(root.filePath("a"), testing::freeUdpPort(), {});
    RunningShell shell(testing::loopbackHost());
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 30000));
    QString serverId;
    MobileChannelTree* tree = testing::unfoldOwnNewServer(shell, "Lighthouse \"North\"", &serverId);
    ASSERT_TRUE(tree);
    MobileShell* phone = phoneOf(shell);
    // Unfolded, the owner's tree ends in "New Channel", and its channels hang on a tree line.
    ASSERT_TRUE(waitUntil([&] { return tree->findChild<QWidget*>("newChannel") != nullptr; }, 30000));
    ASSERT_FALSE(tree->shownChannelIds().isEmpty());
    EXPECT_TRUE(shownOnScreen(tree->findChild<QWidget*>("newChannel")));
    QWidget* first = tree->findChild<QWidget*>("channel:" + tree->shownChannelIds().first());
    ASSERT_TRUE(first);
    const QImage picture = first->grab().toImage();
    const double scale = first->devicePixelRatioF();
    EXPECT_NE(picture.pixelColor(QPoint(38, 4) * scale), picture.pixelColor(QPoint(30, 4) * scale));
    EXPECT_NE(picture.pixelColor(QPoint(45, 18) * scale), picture.pixelColor(QPoint(45, 10) * scale));
    // "New Channel" makes one, which the tree then lists.
    QTest::mouseClick(tree->findChild<QWidget*>("newChannel"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return shell.openRoute("Create Channel") != nullptr; }));
    shell.openRoute("Create Channel")->findChild<TarvexTextField*>("channelName")->setText("harbour-talk");
    QTest::mouseClick(shell.openRoute("Create Channel")->findChild<QWidget*>("createChannel"),
                      Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return tree->shownChannelIds().size() == 2; }, 30000));

    PhoneSheet* sheet = phone->chatsTab()->showContextSheet("srv-" + serverId);
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(
        waitUntil([&] { return sheet->action("Delete Server") && sheet->action("Create Channel"); }, 30000));
    EXPECT_EQ(sheet->actionLabels(), QStringList({"Server Settings", "Create Channel", "Invite",
                                                  "Copy Server ID", "Delete Server"}));
    QWidget* title = sheet->findChild<QWidget*>("sheetTitle");
    ASSERT_TRUE(title);
    EXPECT_TRUE(shownOnScreen(title)) << shownOnScreen(title).message();
    QTest::mouseClick(sheet->action("Delete Server"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return shell.openRoute("Delete server") != nullptr; }));
    QWidget* confirm = shell.openRoute("Delete server")->findChild<QWidget*>("confirmLeave");
    ASSERT_TRUE(confirm);
    QTest::mouseClick(confirm, Qt::LeftButton);
    ASSERT_TRUE(
        waitUntil([&] { return shell.state.serverListProvider().state().find(serverId) == nullptr; }, 30000));
    ASSERT_TRUE(waitUntil([&] { return phone->chatsTab()->rowFor("srv-" + serverId) == nullptr; }));
    testing::stopNodeQuietly();
}

TEST(PhoneShell, TheOtherInstallation) {
    const QString rootPath = qEnvironmentVariable(kRootVariable);
    if (rootPath.isEmpty()) GTEST_SKIP() << "run by TheChatsTabListsAFriendAndAServerOfASecondInstallation";
    testing::PhonePairChild side(rootPath);
    ASSERT_FALSE(side.ownId.isEmpty());
    const QString phoneId = side.phoneId, ownId = side.ownId;
    RunningShell shell(testing::loopbackHost());
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 30000));
    testing::LinksClosedAtEnd links{shell};
    const QString serverId = QString::fromStdString(awaitTask(api::createServer(kServerName)));
    awaitTask(shell.state.friendsProvider().sendRequest(phoneId));
    writeNote(side.root.filePath("b.txt"), {ownId, serverId});
    ASSERT_TRUE(waitUntil([&] { return testing::isFriend(shell, phoneId, "accepted"); }, 90000));
    awaitTask(shell.state.chatProvider().sendMessage(phoneId, kGreeting));
    // Types to the phone, as its composer would every few seconds, until the phone is done.
    ASSERT_TRUE(side.waitForNote("a-typing.txt"));
    while (!side.waitForNote("a-done.txt", 2000))
        awaitTask(api::sendTypingIndicator(std::string(), phoneId.toStdString()));
}

TEST(PhoneRules, TheChatsListOrdersUnreadThenActivityThenName) {
    const QDateTime noon(QDate(2026, 5, 1), QTime(12, 0));
    FriendRow quiet{"p1", "Quiet"};
    quiet.lastTime = noon;
    FriendRow sameTimeA{"p2", "alpha"};
    sameTimeA.lastTime = noon.addSecs(60);
    FriendRow sameTimeB{"p3", "Beta"};
    sameTimeB.lastTime = noon.addSecs(60);
    FriendRow muted{"p4", "Muted"};
    muted.unreadCount = 3;  // notifications off: sorts as unread, shows no badge
    FriendRow silent{"p5", "Silent"};
    QHash<QString, ServerInfo> servers{{"s1", ServerInfo{"s1", "Harbour", 1}},
                                       {"s2", ServerInfo{"s2", "Busy", 4}}};
    QHash<QString, ServerCounts> counts{{"s2", ServerCounts{150}}};
    const QList<ChatListItem> items = chatListItems({quiet, sameTimeA, sameTimeB, muted, silent}, servers,
                                                    counts, QString("me"), std::nullopt);
    QStringList order;
    for (const ChatListItem& item : items) order << item.name;
    // Upper-case names sort before lower-case ones at the same instant; a server without activity
    // sorts among the silent conversations by name.
    EXPECT_EQ(order, QStringList(
                         {"Saved messages", "Busy", "Muted", "Beta", "alpha", "Quiet", "Harbour", "Silent"}));
    EXPECT_EQ(items[2].badge, 0);
    EXPECT_EQ(items[1].badge, 150);
    EXPECT_TRUE(chatListItems({}, {}, {}, std::nullopt, std::nullopt).isEmpty());
}

// The rows both layouts draw for a server's channels: a category holds the channels after it
// until a separator, the layout's unlisted channels land under its last category, and a collapsed
// category keeps its header while its channels go.
TEST(PhoneRules, ChannelTreeRowsFollowTheLayout) {
    const auto channel = [](const char* id, const char* name) {
        ChannelInfo c;
        c.channelId = id;
        c.name = name;
        return c;
    };
    const QList<ChannelInfo> channels{channel("a", "alpha"), channel("b", "beta"), channel("z", "zulu"),
                                      channel("y", "yankee")};
    const QList<LayoutItem> parsed{CategoryItem{"Talk"}, ChannelItem{"a"}, ChannelItem{"gone"},
                                   SeparatorItem{},      ChannelItem{"b"}, CategoryItem{"Later"}};
    const QList<LayoutItem> layout = effectiveLayout(parsed, channels);
    const auto describe = [](const QList<ChannelTreeRow>& rows) {
        QStringList out;
        for (const ChannelTreeRow& r : rows) {
            if (r.kind == ChannelTreeRow::Kind::category) out << "[" + r.category + "]";
            if (r.kind == ChannelTreeRow::Kind::separator) out << "--";
            if (r.kind == ChannelTreeRow::Kind::channel)
                out << r.channelId + (r.category.isEmpty() ? "" : "@" + r.category) +
                           (r.lastInGroup ? "." : "");
        }
        return out.join(' ');
    };
    EXPECT_EQ(describe(channelTreeRows(layout, {})), "[Talk] a@Talk. -- b. [Later] y@Later z@Later.");
    EXPECT_EQ(describe(channelTreeRows(layout, {{"Later", true}})), "[Talk] a@Talk. -- b. [Later]");
    EXPECT_EQ(describe(channelTreeRows(effectiveLayout({}, channels), {})), "a b y z.");
}

// While the role or the permission bits load or failed, a server's sheet counts the user as a
// member without bits; only the known values open "Delete Server" and "Create Channel".
TEST(PhoneRules, TheServerSheetTrustsOnlyKnownRolesAndBits) {
    using Role = AsyncValue<QString>;
    using Bits = AsyncValue<std::uint32_t>;
    const struct {
        Role role;
        Bits bits;
        ServerSheetGate gate;
    } kCases[] = {
        {Role::loading(), Bits::loading(), {false, false}},
        {Role::loading(QString("owner")), Bits::loading(std::uint32_t(0xF7)), {false, false}},
        {Role::failure("gone", QString("owner")), Bits::failure("gone", std::uint32_t(2)), {false, false}},
        {Role::data("owner"), Bits::data(0), {true, false}},
        {Role::data("admin"), Bits::data(2), {false, true}},
        {Role::data("member"), Bits::data(0xFD), {false, false}},
    };
    for (const auto& c : kCases) EXPECT_EQ(serverSheetGate(c.role, c.bits), c.gate);
}

TEST(PhoneRules, VoiceOccupantsCountThePeopleInOneChannel) {
    VoiceParticipants participants;
    OrderedMap<PeerSet> channels;
    channels.set("voice", PeerSet{"a", "b", "c"});
    channels.set("empty", PeerSet{});
    participants.set("s1", channels);
    EXPECT_EQ(voiceOccupantCount(participants, "s1", "voice"), 3);
    EXPECT_EQ(voiceOccupantCount(participants, "s1", "empty"), 0);
    EXPECT_EQ(voiceOccupantCount(participants, "s1", "other"), 0);
    EXPECT_EQ(voiceOccupantCount(participants, "s2", "voice"), 0);
}

// The header line's glint sweeps out and back every 10 s of the 45 s ambient clock, starting
// and ending just outside the line.
TEST(PhoneRules, TheHeaderGlintSweepsThereAndBack) {
    const std::pair<double, double> kCases[] = {
        {0.0, -0.2}, {1.0 / 9, 1.2}, {2.0 / 9, -0.2}, {1.0 / 18, 0.5}, {4.0 / 9, -0.2}};
    for (const auto& [ambient, centre] : kCases)
        EXPECT_NEAR(headerGlintCentre(ambient), centre, 1e-9) << ambient;
    EXPECT_LT(headerGlintCentre(0.01), headerGlintCentre(0.02));
}

// The banner shows the newest fresh card of another conversation; the open conversation's
// cards and stale ones go, except a stale card still on screen. Its ring counts 5 down to 1.
TEST(PhoneRules, TheInChatBannerPicksTheNewestFreshCardOfAnotherConversation) {
    const QDateTime now(QDate(2026, 5, 1), QTime(12, 0, 30));
    const auto dm = [&](const char* peer, int secondsAgo) {
        NotificationCard card;
        card.id = peer;
        card.isDm = true;
        card.peerId = QString(peer);
        card.messages.push_back({"x", "hi", now.addSecs(-secondsAgo)});
        return card;
    };
    NotificationCard channel;
    channel.id = "s:c";
    channel.serverId = QString("s");
    channel.channelId = QString("c");
    channel.createdAt = now.addSecs(-3);
    const std::vector<NotificationCard> cards{dm("eleven", 11), dm("ten", 10), dm("open", 1), channel};
    InChatBannerPick pick = pickInChatBanner(cards, ConversationKey::direct("open"), std::nullopt, now);
    ASSERT_TRUE(pick.show);
    EXPECT_EQ(pick.show->id, "s:c");
    EXPECT_EQ(pick.remove, QStringList({"open", "eleven"}));
    // Viewing the channel: its card goes; the newest fresh DM shows; the stale one on screen stays.
    pick = pickInChatBanner(cards, ConversationKey::channel("s", "c"), QString("eleven"), now);
    ASSERT_TRUE(pick.show);
    EXPECT_EQ(pick.show->id, "open");
    EXPECT_EQ(pick.remove, QStringList({"s:c"}));
    const std::pair<double, int> kRing[] = {{0.0, 5}, {0.1, 5}, {0.2, 4}, {0.5, 3}, {0.85, 1}, {1.0, 1}};
    for (const auto& [progress, seconds] : kRing) EXPECT_EQ(bannerSecondsLeft(progress), seconds) << progress;
}

TEST(PhoneRules, TheBackgroundVeilLeavesTheImageVisible) {
    const std::pair<double, double> kCases[] = {
        {1.0, 0.92}, {0.0, 0.0}, {0.5, 0.5}, {-1.0, 0.0}, {3.0, 0.92}};
    for (const auto& [opacity, veil] : kCases)
        EXPECT_DOUBLE_EQ(phoneBackgroundVeil(opacity), veil) << opacity;
}

TEST(PhoneRules, SpokenTabLabelsAndPreviews) {
    const struct {
        const char* label;
        int count;
        const char* noun;
        const char* spoken;
    } kCases[] = {{"Chats", 0, "unread", "Chats"},
                  {"Chats", 12, "unread", "Chats, 12 unreads"},
                  {"Friends", 1, "friend request", "Friends, 1 friend request"},
                  {"Chats", 150, "unread", "Chats, 150 unreads"}};
    for (const auto& c : kCases) EXPECT_EQ(navTabSpokenLabel(c.label, c.count, c.noun), c.spoken);
    ChatListItem own;
    own.lastText = "see you";
    own.lastIsOwn = true;
    EXPECT_EQ(chatPreviewText(own), "You: see you");
    own.savedMessages = true;
    EXPECT_EQ(chatPreviewText(own), "see you");
}

TEST(PhoneRoutes, MotionIsFixedWhenTheRouteIsMade) {
    ReduceMotionController& motion = ReduceMotionController::instance();
    const ReduceMotionMode before = motion.mode();
    motion.setMode(ReduceMotionMode::on);
    const MobileRoute still = tarvexMobileRoute([] { return new QWidget; });
    motion.setMode(ReduceMotionMode::off);
    const MobileRoute moving = tarvexMobileRoute([] { return new QWidget; }, {}, TarvexRouteTransition::fade);
    motion.setMode(before);
    EXPECT_EQ(still.durationMs, 0);
    EXPECT_EQ(still.transition, TarvexRouteTransition::slideRight);
    EXPECT_EQ(moving.durationMs, kMobileRouteMs);
    // The progress is the share of the way the page stands in (a hand moves it 1:1); a fade is
    // linear in time, slides ease out from beyond their edge and leave the same way backwards.
    EXPECT_DOUBLE_EQ(routeFrame(TarvexRouteTransition::fade, 0.5, 400, 800).opacity, 0.5);
    EXPECT_EQ(routeFrame(TarvexRouteTransition::slideRight, 0, 400, 800).dx, 400);
    EXPECT_EQ(routeFrame(TarvexRouteTransition::slideRight, 0.5, 400, 800).dx, 200);
    EXPECT_EQ(routeFrame(TarvexRouteTransition::slideUp, 0, 400, 800).dy, 800);
    EXPECT_EQ(routeFrame(TarvexRouteTransition::slideUp, 0.75, 400, 800).dy, 200);
    EXPECT_EQ(routeFrame(TarvexRouteTransition::slideUp, 1, 400, 800).dy, 0);
    EXPECT_DOUBLE_EQ(routeCurve(TarvexRouteTransition::fade, true).valueForProgress(0.5), 0.5);
    EXPECT_GT(routeCurve(TarvexRouteTransition::slideUp, true).valueForProgress(0.5), 0.8);
    EXPECT_NEAR(routeCurve(TarvexRouteTransition::slideUp, false).valueForProgress(0.3),
                1 - routeCurve(TarvexRouteTransition::slideUp, true).valueForProgress(0.7), 1e-9);

    // A page pushed over another leaves the lower one in place, with no motion under reduced motion.
    QWidget host;
    host.resize(400, 800);
    host.show();
    MobileNavigator navigator(&host);
    QWidget* lower = navigator.push(still);
    QWidget* upper = navigator.push(still);
    EXPECT_EQ(lower->geometry(), host.rect());
    EXPECT_EQ(upper->geometry(), host.rect());
    navigator.pop();
    EXPECT_EQ(navigator.depth(), 1);
    EXPECT_EQ(lower->geometry(), host.rect());
}

}  // namespace phone_shell_test
}  // namespace tarvex
