// The phone layout's sheets in the running application against the real core, at 420 x 800: a
// channel's actions sheet from a long press in the channel tree (its lines for a manager, who may
// see the channel, renaming and deleting it), and the rules it shares with the desktop's menu.

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <QLabel>
#include <QMouseEvent>
#include <QDesktopServices>
#include <QGraphicsOpacityEffect>
#include <QTest>
#include <QUrl>
#include <QVariantAnimation>

#include "bridge/api/crdt.h"
#include "free_udp_port.h"
#include "on_screen.h"
#include "ui/chat/composer/chat_composer.h"
#include "phone_pair.h"
#include "qstring_printer.h"
#include "running_shell.h"
#include "shell/shell_binding.h"
#include "shell/shell_router.h"
#include "shell/sidebar/channel_menus.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_text_field.h"
#include "ui/phone/mobile_channel_actions.h"
#include "ui/phone/mobile_channel_tree.h"
#include "ui/phone/mobile_chat_page.h"
#include "ui/common/people/member_list.h"
#include "shell/people/member_panel.h"
#include "ui/common/people/profile_rules.h"
#include "ui/common/people/twitch_chip.h"
#include "app/providers/people/friends_notifier.h"
#include "app/reduce_motion_controller.h"
#include "theme/tarvex_theme.h"
#include "ui/animations/kit_curves.h"
#include "ui/chat/panes/header_button.h"
#include "ui/chat/panes/pane_headers.h"
#include "ui/phone/mobile_chats_tab.h"
#include "ui/phone/mobile_member_sheet.h"
#include "ui/phone/mobile_profile_sheet.h"
#include "ui/phone/mobile_shell.h"
#include "ui/phone/phone_rules.h"
#include "ui/phone/phone_sheet.h"
#include "ui/common/people/profile_showcase.h"
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>

namespace tarvex {
namespace phone_sheets_test {

using testing::awaitTask;
using testing::longPress;
using testing::RunningShell;
using testing::waitUntil;
using testing_support::shownOnScreen;

std::optional<ChannelInfo> channelOnCore(const QString& serverId, const QString& channelId) {
    const ChannelMap channels = awaitTask(ChannelListNotifier::fetchChannels(serverId));
    const auto it = channels.find(channelId);
    if (it == channels.end()) return std::nullopt;
    return it->second;
}

PhoneSheet* channelSheet(RunningShell& shell) {
    return shell.window.findChild<PhoneSheet*>("channelActionsSheet");
}

// A press on `grip`, a move of `dy` pixels down (up when negative) and optionally the release.
void dragBy(QWidget* grip, int dy, bool release) {
    const QPointF at(grip->width() / 2.0, 4);
    const auto send = [grip](QEvent::Type type, QPointF local, Qt::MouseButtons buttons) {
        QMouseEvent event(type, local, grip->mapToGlobal(local), Qt::LeftButton, buttons, {});
        QCoreApplication::sendEvent(grip, &event);
    };
    send(QEvent::MouseButtonPress, at, Qt::LeftButton);
    send(QEvent::MouseMove, at + QPointF(0, dy), Qt::LeftButton);
    if (release) send(QEvent::MouseButtonRelease, at + QPointF(0, dy), Qt::NoButton);
}

// The sheet has stopped changing height. While the card still rises from the window's bottom edge,
// a row's middle can lie in the window's resize band, where a press resizes the window instead of
// tapping, and a loaded machine stretches that rise into the test's next tap.
bool heightSettled(PhoneSheet* sheet) {
    const auto tweens = sheet->findChildren<QVariantAnimation*>("sheetHeightTween");
    return std::none_of(tweens.begin(), tweens.end(),
                        [](QVariantAnimation* t) { return t->state() == QAbstractAnimation::Running; });
}

void tapSettled(PhoneSheet* sheet, QWidget* part) {
    ASSERT_TRUE(part);
    ASSERT_TRUE(waitUntil([&] { return heightSettled(sheet); }));
    QTest::mouseClick(part, Qt::LeftButton);
}

QString valueOf(QWidget* line) {
    auto* value = line ? line->findChild<QLabel*>("sheetValue") : nullptr;
    return value ? value->text() : QString();
}

// This installation on loopback at 420 pixels, and a server it makes unfolded in the chats tab.
struct PhoneOwner {
    QTemporaryDir root;
    QString ownId = testing::prepareLoopbackInstallation(root.filePath("a"), testing::freeUdpPort(), {});
    RunningShell shell{testing::loopbackHost()};
    QString serverId;
    MobileChannelTree* unfold(const QString& name) {
        if (!waitUntil([&] { return shell.settled(); }, 30000)) return nullptr;
        return testing::unfoldOwnNewServer(shell, name, &serverId);
    }
    ~PhoneOwner() { testing::stopNodeQuietly(); }
};

TEST(PhoneSheets, AManagersChannelSheetGatesRenamesAndDeletesTheChannel) {
    if (qEnvironmentVariableIsSet("TARVEX_PHONE_PAIR_ROOT"))
        GTEST_SKIP() << "the other installation runs a peer case";
    PhoneOwner owner;
    RunningShell& shell = owner.shell;
    const QString& serverId = owner.serverId;
    MobileChannelTree* tree = owner.unfold("Quay");
    ASSERT_TRUE(tree);
    MobileShell* phone = testing::phoneOf(shell);
    ASSERT_TRUE(waitUntil([&] { return tree->canManageChannels(); }, 30000));
    const QString channelId = tree->shownChannelIds().first();
    const QString before = channelOnCore(serverId, channelId)->name;

    // A long press on the channel opens its sheet: the channel's name, then a manager's lines.
    longPress(tree->findChild<QWidget*>("channel:" + channelId));
    PhoneSheet* sheet = channelSheet(shell);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->actionLabels(), QStringList({"Rename Channel", "Visibility", "Who Can Post",
                                                  "Temporary Access", "Delete Channel"}));
    QWidget* title = sheet->findChild<QWidget*>("sheetTitle");
    ASSERT_TRUE(title);
    EXPECT_TRUE(shownOnScreen(title)) << shownOnScreen(title).message();
    // Whole: the phone's width leaves the name all the room it needs.
    EXPECT_EQ(qobject_cast<QLabel*>(title)->text(), before);
    EXPECT_EQ(valueOf(sheet->action("Visibility")), "Everyone");
    EXPECT_TRUE(shownOnScreen(sheet->action("Delete Channel")))
        << shownOnScreen(sheet->action("Delete Channel")).message();

    // "Visibility" steps into its options, the sheet's height easing from the one view's to the
    // other's over 200 ms; "Moderator+" reaches the core and is chosen at once.
    const auto shownHeight = [sheet] { return sheet->height() - sheet->card()->y(); };
    const int actionsHeight = shownHeight();
    QTest::mouseClick(sheet->action("Visibility"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return sheet->findChild<QWidget*>("accessOption:Moderator+") != nullptr; }));
    {
        auto* tween = sheet->findChild<QVariantAnimation*>("sheetHeightTween");
        ASSERT_TRUE(tween);
        tween->pause();
        EXPECT_EQ(tween->duration(), 200);
        EXPECT_EQ(tween->startValue().toInt(), actionsHeight);
        const int accessHeight = tween->endValue().toInt();
        EXPECT_NE(accessHeight, actionsHeight);
        tween->setCurrentTime(100);
        const double eased = KitCurves::easeOutCubic().valueForProgress(0.5);
        EXPECT_NEAR(shownHeight(), actionsHeight + (accessHeight - actionsHeight) * eased, 1);
        EXPECT_GE(sheet->card()->geometry().bottom(), sheet->rect().bottom()) << "no gap under the card";
        tween->setCurrentTime(200);
        EXPECT_EQ(shownHeight(), accessHeight);
        EXPECT_EQ(sheet->card()->geometry().bottom(), sheet->rect().bottom());
        // With motion reduced the back header's view change is at once.
        ReduceMotionController::instance().setMode(ReduceMotionMode::on);
        QTest::mouseClick(sheet->findChild<QWidget*>("sheetBack"), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return sheet->action("Visibility") != nullptr; }));
        for (auto* left : sheet->findChildren<QVariantAnimation*>("sheetHeightTween"))
            EXPECT_EQ(left->state(), QAbstractAnimation::Stopped);
        EXPECT_EQ(shownHeight(), actionsHeight);
        ReduceMotionController::instance().setMode(ReduceMotionMode::automatic);
        QTest::mouseClick(sheet->action("Visibility"), Qt::LeftButton);
        ASSERT_TRUE(
            waitUntil([&] { return sheet->findChild<QWidget*>("accessOption:Moderator+") != nullptr; }));
    }
    EXPECT_TRUE(sheet->findChild<QWidget*>("accessOption:Everyone")->property("selected").toBool());
    EXPECT_TRUE(sheet->findChild<QWidget*>("accessOption:Custom…"));
    tapSettled(sheet, sheet->findChild<QWidget*>("accessOption:Moderator+"));
    ASSERT_TRUE(waitUntil(
        [&] {
            QWidget* option = sheet->findChild<QWidget*>("accessOption:Moderator+");
            return option && option->property("selected").toBool();
        },
        20000));
    EXPECT_EQ(channelOnCore(serverId, channelId)->visibility, "moderator");
    EXPECT_TRUE(shownOnScreen(sheet->findChild<QWidget*>("accessOption:Moderator+")));
    // Back shows the new summary.
    QTest::mouseClick(sheet->findChild<QWidget*>("sheetBack"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return sheet->action("Visibility") != nullptr; }));
    EXPECT_EQ(valueOf(sheet->action("Visibility")), "Mod+");

    // "Rename Channel" closes the sheet and asks for the name; the same name with spaces sends nothing.
    tapSettled(sheet, sheet->action("Rename Channel"));
    ASSERT_TRUE(waitUntil([&] { return shell.openRoute("Rename Channel") != nullptr; }));
    EXPECT_FALSE(channelSheet(shell));
    auto* field = shell.openRoute("Rename Channel")->findChild<TarvexTextField*>("dialog-text");
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), before);
    field->setText("  " + before + " ");
    QTest::mouseClick(shell.openRoute("Rename Channel")->findChild<QWidget*>("confirm"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return shell.openRoute("Rename Channel") == nullptr; }));
    longPress(tree->findChild<QWidget*>("channel:" + channelId));
    ASSERT_TRUE(channelSheet(shell));
    QTest::mouseClick(channelSheet(shell)->action("Rename Channel"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return shell.openRoute("Rename Channel") != nullptr; }));
    shell.openRoute("Rename Channel")->findChild<TarvexTextField*>("dialog-text")->setText(" quay-news ");
    QTest::mouseClick(shell.openRoute("Rename Channel")->findChild<QWidget*>("confirm"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil(
        [&] {
            QWidget* row = tree->findChild<QWidget*>("channel:" + channelId);
            return row && row->accessibleName() == "quay-news";
        },
        20000));
    EXPECT_EQ(channelOnCore(serverId, channelId)->name, "quay-news");

    // "Delete Channel" asks within the sheet; "Cancel" goes back, "Delete" removes it.
    longPress(tree->findChild<QWidget*>("channel:" + channelId));
    sheet = channelSheet(shell);
    ASSERT_TRUE(sheet);
    QTest::mouseClick(sheet->action("Delete Channel"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil(
        [&] { return sheet->findChild<QWidget*>("deleteChannel") != nullptr && heightSettled(sheet); }));
    EXPECT_TRUE(shownOnScreen(sheet->findChild<QWidget*>("deleteChannel")));
    tapSettled(sheet, sheet->findChild<QWidget*>("deleteCancel"));
    ASSERT_TRUE(waitUntil([&] { return sheet->action("Delete Channel") != nullptr; }));
    tapSettled(sheet, sheet->action("Delete Channel"));
    ASSERT_TRUE(waitUntil([&] { return sheet->findChild<QWidget*>("deleteChannel") != nullptr; }));
    tapSettled(sheet, sheet->findChild<QWidget*>("deleteChannel"));
    ASSERT_TRUE(waitUntil([&] { return !tree->shownChannelIds().contains(channelId); }, 20000));
    EXPECT_FALSE(channelOnCore(serverId, channelId));
    EXPECT_FALSE(channelSheet(shell));

    // Without Manage Channels the sheet only names the channel.
    ChannelInfo plain;
    plain.channelId = "c1";
    plain.name = "lobby";
    PhoneSheet* memberSheet = showMobileChannelActions(phone, shell.state, serverId, plain, false, {});
    ASSERT_TRUE(memberSheet);
    EXPECT_TRUE(memberSheet->actionLabels().isEmpty());
    EXPECT_TRUE(shownOnScreen(memberSheet->findChild<QWidget*>("sheetTitle")));
    memberSheet->dismiss();
}

// A channel's page has a members button in its header; it opens the server's members as a sheet
// grouped as the desktop's panel groups them, and a member opens their profile above it.
TEST(PhoneSheets, TheMembersButtonOfAChannelPageOpensTheMemberSheet) {
    if (qEnvironmentVariableIsSet("TARVEX_PHONE_PAIR_ROOT"))
        GTEST_SKIP() << "the other installation runs a peer case";
    PhoneOwner owner;
    RunningShell& shell = owner.shell;
    MobileChannelTree* tree = owner.unfold("Jetty");
    ASSERT_TRUE(tree);
    MobileShell* phone = testing::phoneOf(shell);
    QTest::mouseClick(tree->findChild<QWidget*>("channel:" + tree->shownChannelIds().first()),
                      Qt::LeftButton);
    ASSERT_TRUE(
        waitUntil([&] { return qobject_cast<MobileChatPage*>(phone->conversationPage()) != nullptr; }));
    auto* page = qobject_cast<MobileChatPage*>(phone->conversationPage());
    auto* header = qobject_cast<ChannelPaneHeader*>(page->header());
    ASSERT_TRUE(header);
    // Outside a voice channel its strip stands hidden under the header; a channel has no call strip.
    ASSERT_TRUE(page->findChild<QWidget*>("voiceStatusStrip"));
    EXPECT_FALSE(page->findChild<QWidget*>("voiceStatusStrip")->isVisible());
    EXPECT_FALSE(page->findChild<QWidget*>("callStatusStrip"));
    ASSERT_TRUE(waitUntil([&] { return shownOnScreen(header->memberButton()); }))
        << shownOnScreen(header->memberButton()).message();
    // The composer's hint ("Message #general") stands on one line in the phone's narrow field.
    ChatComposer* composer = page->findChild<ChatComposer*>();
    ASSERT_TRUE(composer);
    EXPECT_TRUE(composer->placeholderText().startsWith("Message #"));
    EXPECT_TRUE(waitUntil([&] { return bool(shownOnScreen(composer->editor())); }))
        << shownOnScreen(composer->editor()).message();
    QTest::mouseClick(header->memberButton(), Qt::LeftButton);
    auto* sheet = shell.window.findChild<PhoneSheet*>("memberSheet");
    ASSERT_TRUE(sheet);
    auto* panel = sheet->findChild<MobileMemberList*>();
    ASSERT_TRUE(panel);
    // The owner alone, online, under the owners' group, as a tile of the phone's own.
    ASSERT_TRUE(waitUntil([&] { return panel->rows().size() == 2; }, 20000))
        << panel->rows().join(", ").toStdString();
    EXPECT_EQ(panel->rows().first(), "div:Owner:1");
    EXPECT_TRUE(shownOnScreen(sheet->findChild<QWidget*>("sheetTitle")));
    EXPECT_TRUE(shownOnScreen(panel)) << shownOnScreen(panel).message();
    QWidget* ownTile = panel->tile(shell.state.identityProvider().state().ownId());
    ASSERT_TRUE(ownTile);
    for (const char* name : {"memberAvatar", "memberPresence", "memberName", "memberRole"}) {
        QWidget* part = ownTile->findChild<QWidget*>(name);
        ASSERT_TRUE(part) << name;
        EXPECT_TRUE(waitUntil([&] { return bool(shownOnScreen(part)); }))
            << name << ": " << shownOnScreen(part).message();
    }
    EXPECT_EQ(ownTile->findChild<QWidget*>("memberPresence")->accessibleName(), "Online");
    EXPECT_EQ(ownTile->findChild<QLabel*>("memberRole")->text(), "Owner");
    EXPECT_TRUE(shell.state.memberPanelProvider().state()) << "the desktop's panel setting is left alone";
    // Dragged by its title the sheet grows to 90 % of the window at most and shrinks to 30 % at
    // least; a drag well below that closes it.
    const int windowHeight = shell.window.height();
    EXPECT_EQ(panel->height(), windowHeight / 2);
    QWidget* grip = sheet->findChild<QWidget*>("sheetTitle")->parentWidget();
    dragBy(grip, -windowHeight, true);
    EXPECT_EQ(panel->height(), int(std::lround(windowHeight * 0.9)));
    EXPECT_TRUE(waitUntil([&] { return sheet->card()->geometry().bottom() == sheet->rect().bottom(); }));
    EXPECT_TRUE(shownOnScreen(grip)) << shownOnScreen(grip).message();
    dragBy(grip, windowHeight, false);
    EXPECT_EQ(panel->height(), int(std::lround(windowHeight * 0.3)));
    dragBy(grip, -windowHeight / 10, true);
    EXPECT_EQ(panel->height(), int(std::lround(windowHeight * 0.4)));
    EXPECT_TRUE(sheet->isVisible());
    // The owner wears a label of the server, which their profile shows in its colour.
    awaitTask(
        api::createLabel(owner.serverId.toStdString(), std::string("Crew"), std::string("#22c55e"), false));
    const auto labels = awaitTask(api::getServerLabels(owner.serverId.toStdString()));
    ASSERT_EQ(labels.size(), 1u);
    awaitTask(api::assignLabel(owner.serverId.toStdString(), labels.begin()->labelId,
                               shell.state.identityProvider().state().ownId().toStdString()));
    shell.state.serverMembersProvider().invalidate(owner.serverId);
    // A member opens their profile as a sheet above it: the user's own offers its editing.
    QWidget* own = panel->findChild<QWidget*>("mem-" + shell.state.identityProvider().state().ownId());
    ASSERT_TRUE(own);
    QWidget* row = own->childAt(own->rect().center());
    QTest::mouseClick(row ? row : own, Qt::LeftButton, {},
                      row ? row->mapFrom(own, own->rect().center()) : QPoint());
    ASSERT_TRUE(waitUntil([&] { return shell.window.findChild<PhoneSheet*>("profileSheet") != nullptr; }));
    auto* profile = shell.window.findChild<PhoneSheet*>("profileSheet");
    TarvexButton* edit = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (auto* button : profile->findChildren<TarvexButton*>())
            if (button->label() == "Edit Profile") edit = button;
        return edit != nullptr;
    }));
    EXPECT_TRUE(shownOnScreen(edit)) << shownOnScreen(edit).message();
    EXPECT_TRUE(shell.window.findChild<PhoneSheet*>("memberSheet")) << "the member sheet stays beneath";
    // The phone's own layout: the banner over the full width, the avatar on its edge, the role
    // in the role's colour and the label in its own.
    auto* view = profile->findChild<PhoneProfileView*>();
    ASSERT_TRUE(view);
    ASSERT_TRUE(waitUntil([&] { return view->labelNames() == QStringList({"Crew"}); }, 20000))
        << view->labelNames().join(", ").toStdString();
    EXPECT_EQ(view->labelColor("Crew"), QColor("#22c55e"));
    for (const char* name : {"profileBanner", "profileAvatar", "profileName", "profileRole", "profileLabel",
                             "editShowcase", "profilePeerId"}) {
        QWidget* part = view->findChild<QWidget*>(name);
        ASSERT_TRUE(part) << name;
        EXPECT_TRUE(waitUntil([&] { return bool(shownOnScreen(part)); }))
            << name << ": " << shownOnScreen(part).message();
    }
    EXPECT_EQ(view->findChild<QLabel*>("profileRole")->text(), "Owner");
    EXPECT_EQ(view->findChild<QLabel*>("profileRole")->palette().color(QPalette::WindowText),
              roleLabelColor("owner", TarvexTheme::applicationTheme()));
    QWidget* banner = view->findChild<QWidget*>("profileBanner");
    EXPECT_EQ(banner->width(), view->width());
    EXPECT_EQ(banner->height(), 180);
    QWidget* avatar = view->findChild<QWidget*>("profileAvatar");
    EXPECT_LT(avatar->geometry().top(), banner->geometry().bottom());
    EXPECT_GT(avatar->geometry().bottom(), banner->geometry().bottom());
    EXPECT_NEAR(avatar->geometry().center().x(), banner->geometry().center().x(), 1);
    // None of another person's actions on the user's own profile.
    for (const char* name : {"profileMessage", "profileNickname", "profileVerify", "profileBlock",
                             "profileReport", "profileAddFriend"})
        EXPECT_FALSE(view->findChild<QWidget*>(name)) << name;
    // A profile opened the desktop's way (a message's author, a mention) is the sheet here too.
    profile->dismiss();
    shell.app->router()->open(
        ScreenRoute::of(RouteKind::peerCard, {}, shell.state.identityProvider().state().ownId()));
    EXPECT_TRUE(shell.window.findChild<PhoneSheet*>("profileSheet"));
}

// Presses `widget` at its centre, moves the pointer `dy` down over the window, rests, and lets go.
void dragOver(QWidget* widget, QWidget* window, int dy) {
    const QPoint at = widget->rect().center();
    const QPoint start = widget->mapTo(window, at);
    QTest::mousePress(widget, Qt::LeftButton, {}, at);
    QTest::mouseMove(window, start + QPoint(0, dy / 2));
    QTest::mouseMove(window, start + QPoint(0, dy));
    QTest::qWait(150);
    QTest::mouseRelease(window, Qt::LeftButton, {}, start + QPoint(0, dy));
}

// The profile sheet shows the person's showcase in place, its left column over its right one,
// and follows a drag down: a short one slides back, a long one closes it; with motion reduced
// both happen at once.
TEST(PhoneSheets, TheProfileSheetShowsTheShowcaseInPlaceAndADragDownClosesIt) {
    if (qEnvironmentVariableIsSet("TARVEX_PHONE_PAIR_ROOT"))
        GTEST_SKIP() << "the other installation runs a peer case";
    PhoneOwner owner;
    RunningShell& shell = owner.shell;
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 30000));
    testing::resizeTo(shell, 420);
    ASSERT_TRUE(waitUntil([&] { return shell.app->shell()->showsPhoneShell(); }));
    const QString own = shell.state.identityProvider().state().ownId();
    awaitTask(shell.state.profileProvider().updateMyProfile("Marta", "", "", ""));
    awaitTask(shell.state.profileProvider().updateShowcaseBoard(
        own.toStdString(),
        R"({"v":1,"left":[{"t":"text","d":{"body":"Left words"}}],"right":[{"t":"text","d":{"body":"Right words"}}]})",
        {}));
    const auto openSheet = [&] {
        shell.app->router()->open(ScreenRoute::of(RouteKind::peerCard, {}, own));
        return shell.window.findChild<PhoneSheet*>("profileSheet");
    };
    PhoneSheet* sheet = openSheet();
    ASSERT_TRUE(sheet);
    // The columns as shown now (the sheet rebuilds as the profile is read again).
    const auto top = [&](QWidget* w) { return w->mapTo(sheet, QPoint(0, 0)).y(); };
    QString why;
    EXPECT_TRUE(waitUntil([&] {
        QList<ShowcaseBoardColumn*> shown;
        for (QWidget* widget : sheet->findChildren<QWidget*>("showcaseColumn"))
            if (auto* column = dynamic_cast<ShowcaseBoardColumn*>(widget);
                column && column->isVisibleTo(sheet))
                shown << column;
        why = QString("%1 columns").arg(shown.size());
        if (shown.size() != 2) return false;
        for (ShowcaseBoardColumn* column : shown) {
            testing_support::scrollIntoView(column);
            why = shownOnScreen(column).message();
            if (column->cardCount() != 1 || !shownOnScreen(column)) return false;
        }
        why = "the left column, then the right, 8 apart";
        return top(shown[1]) - (top(shown[0]) + shown[0]->height()) == 8;
    })) << why.toStdString();
    EXPECT_FALSE(sheet->findChild<QWidget*>("viewShowcase")) << "the showcase is in place";
    if (const QString folder = qEnvironmentVariable("TARVEX_PHONE_SCREENSHOTS"); !folder.isEmpty())
        shell.window.grab().save(QDir(folder).filePath("phone-profile-showcase.png"));
    sheet->findChild<QScrollArea*>("profileScroll")->verticalScrollBar()->setValue(0);

    // A short drag: the card follows the pointer, then slides back.
    QWidget* name = sheet->findChild<QWidget*>("profileName");
    ASSERT_TRUE(waitUntil([&] { return bool(shownOnScreen(name)); })) << shownOnScreen(name).message();
    const int rest = sheet->card()->y();
    const QPoint at = name->rect().center();
    QTest::mousePress(name, Qt::LeftButton, {}, at);
    QTest::mouseMove(&shell.window, name->mapTo(&shell.window, at) + QPoint(0, 60));
    EXPECT_EQ(sheet->card()->y(), rest + 60);
    QTest::qWait(150);
    QTest::mouseRelease(&shell.window, Qt::LeftButton, {}, name->mapTo(&shell.window, at));
    EXPECT_TRUE(sheet->findChild<QVariantAnimation*>("sheetSlide")) << "it slides back";
    EXPECT_TRUE(waitUntil([&] { return sheet->card()->y() == rest; }));
    EXPECT_EQ(shell.window.findChild<PhoneSheet*>("profileSheet"), sheet);
    // A long one closes it.
    name = sheet->findChild<QWidget*>("profileName");
    dragOver(name, &shell.window, sheet->card()->height() * 6 / 10);
    EXPECT_TRUE(waitUntil([&] { return !shell.window.findChild<PhoneSheet*>("profileSheet"); }));

    // With motion reduced, at once both ways.
    ReduceMotionController::instance().setMode(ReduceMotionMode::on);
    sheet = openSheet();
    ASSERT_TRUE(sheet);
    name = sheet->findChild<QWidget*>("profileName");
    ASSERT_TRUE(waitUntil([&] { return bool(shownOnScreen(name)); })) << shownOnScreen(name).message();
    dragOver(name, &shell.window, 60);
    EXPECT_EQ(sheet->cardOffset(), 0);
    EXPECT_FALSE(sheet->findChild<QVariantAnimation*>("sheetSlide"));
    dragOver(name, &shell.window, sheet->card()->height() * 6 / 10);
    EXPECT_FALSE(shell.window.findChild<PhoneSheet*>("profileSheet"));
    ReduceMotionController::instance().setMode(ReduceMotionMode::automatic);
}

wire::MemberFfi memberRecord(const char* id, const char* name, const char* role, const char* twitch = "") {
    wire::MemberFfi m;
    m.peerId = id;
    m.displayName = name;
    m.role = role;
    m.twitchUsername = twitch;
    return m;
}

// Catches the browser's pages a test opens.
class OpenedUrls : public QObject {
    Q_OBJECT
  public:
    OpenedUrls() { QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open"); }
    ~OpenedUrls() override { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }
    QList<QUrl> urls;
  public slots:
    void open(const QUrl& url) { urls << url; }
};

// The phone's member tiles from a server's records, grouped by the desktop panel's rule: the
// presence dot, the role badge, the offline fade, and where a tap goes.
TEST(PhoneMemberList, TilesShowPresenceRoleAndTwitchAndTapsGoToTheMemberOrTheChannel) {
    QWidget window;
    window.resize(420, 800);
    auto* list = new MobileMemberList(&window);
    list->setGeometry(0, 0, 420, 800);
    QStringList tapped;
    list->onMember = [&](const QString& id) { tapped << id; };
    MemberPanelState state;
    state.serverId = "srv";
    state.members.serverId = "srv";
    state.members.members = std::vector<wire::MemberFfi>{
        memberRecord("own", "Me", "owner"), memberRecord("mod", "Mo", "moderator", "mo_streams"),
        memberRecord("sync", "Sy", "member"), memberRecord("adm", "Ad", "admin", "bad name/x"),
        memberRecord("off", "Ze", "member")};
    state.members.ownId = "own";
    state.members.onlineIdentities = {"mod", "sync"};
    state.names = {{"mod", "Moira"}};
    state.profileTwitch = {{"sync", "sy_live"}, {"mod", "not_this"}};
    state.syncing = {"sync"};
    list->setState(state);
    window.show();
    EXPECT_EQ(list->rows(),
              QStringList({"div:Owner:1", "mem:Me", "div:Moderator:1", "mem:Moira", "div:Members:1", "mem:Sy",
                           "div:Offline:2", "mem:Ad/off", "mem:Ze/off"}));
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    struct Case {
        const char* id;
        const char* presence;
        double opacity;
        const char* role;  // "" for none
        QColor roleColour;
        const char* twitch;  // "" for none
    };
    for (const Case& c : {
             Case{"own", "Online", 1.0, "Owner", theme.warning, ""},
             Case{"mod", "Online", 1.0, "Moderator", roleGlowColor("moderator", theme), "mo_streams"},
             Case{"sync", "Syncing", 1.0, "", {}, "sy_live"},  // the profile's, with none of the member's
             Case{"adm", "Offline", 0.5, "Admin", QColor(0xA7, 0x8B, 0xFA), "bad name/x"},
             Case{"off", "Offline", 0.5, "", {}, ""},
         }) {
        QWidget* tile = list->tile(c.id);
        ASSERT_TRUE(tile) << c.id;
        EXPECT_TRUE(waitUntil([&] { return bool(shownOnScreen(tile)); }))
            << c.id << shownOnScreen(tile).message();
        EXPECT_EQ(tile->findChild<QWidget*>("memberPresence")->accessibleName(), c.presence) << c.id;
        auto* fade = qobject_cast<QGraphicsOpacityEffect*>(tile->graphicsEffect());
        ASSERT_TRUE(fade) << c.id;
        EXPECT_DOUBLE_EQ(fade->opacity(), c.opacity) << c.id;
        auto* role = tile->findChild<QLabel*>("memberRole");
        EXPECT_EQ(role ? role->text() : QString(), QString(c.role)) << c.id;
        if (role) {
            EXPECT_EQ(role->palette().color(QPalette::WindowText), c.roleColour) << c.id;
        }
        auto* twitch = tile->findChild<TwitchChip*>("memberTwitch");
        EXPECT_EQ(twitch ? twitch->name() : QString(), QString(c.twitch)) << c.id;
        if (twitch) {
            EXPECT_TRUE(shownOnScreen(twitch)) << c.id << shownOnScreen(twitch).message();
        }
    }
    // The Twitch line of a channel's address opens the channel, not the member; a name that
    // cannot be an address opens the member; the rest of the tile opens the member.
    OpenedUrls opened;
    const auto tapOn = [](QWidget* tile, QWidget* part) {
        QTest::mouseClick(tile, Qt::LeftButton, {}, part->mapTo(tile, part->rect().center()));
    };
    QWidget* mod = list->tile("mod");
    tapOn(mod, mod->findChild<QWidget*>("memberTwitch"));
    EXPECT_EQ(opened.urls, QList<QUrl>({QUrl("https://www.twitch.tv/mo_streams")}));
    EXPECT_TRUE(tapped.isEmpty());
    QWidget* adm = list->tile("adm");
    tapOn(adm, adm->findChild<QWidget*>("memberTwitch"));
    tapOn(mod, mod->findChild<QWidget*>("memberName"));
    EXPECT_EQ(tapped, QStringList({"adm", "mod"}));
    EXPECT_EQ(opened.urls.size(), 1);
    // Coming online keeps the tile and fades it in; a tap on a divider folds its group.
    QStringList folded;
    list->onGroupToggled = [&](const QString& label) { folded << label; };
    state.members.onlineIdentities.insert("off");
    list->setState(state);
    EXPECT_EQ(list->tile("off"), list->findChild<QWidget*>("mem-off"));
    auto* fade = qobject_cast<QGraphicsOpacityEffect*>(list->tile("off")->graphicsEffect());
    EXPECT_TRUE(waitUntil([&] { return fade->opacity() == 1.0; }));
    EXPECT_EQ(list->rows().mid(4, 3), QStringList({"div:Members:2", "mem:Sy", "mem:Ze"}));
    QTest::mouseClick(list->findChild<QWidget*>("div-Offline"), Qt::LeftButton);
    EXPECT_EQ(folded, QStringList({"Offline"}));
    // A failed load says so; a loading list spins; an empty one shows nothing.
    state.members.members.reset();
    state.members.error = "boom";
    list->setState(state);
    EXPECT_EQ(list->rows(), QStringList({"Failed to load members"}));
    EXPECT_TRUE(waitUntil([&] { return bool(shownOnScreen(list->findChild<QWidget*>("memberListError"))); }));
    EXPECT_FALSE(list->tile("own"));
    state.members.error.reset();
    list->setState(state);
    EXPECT_EQ(list->rows(), QStringList({"loading"}));
    state.members.members = std::vector<wire::MemberFfi>{};
    list->setState(state);
    EXPECT_TRUE(list->rows().isEmpty());
}

// The member sheet follows a drag of its list: up it grows to 90 % of the window before the list
// scrolls, down the list scrolls back to its top before the sheet shrinks to 30 %, then the card
// follows the pointer and a release well below closes the sheet. A tap still opens the member.
TEST(PhoneMemberList, DraggingTheListMovesTheSheetBeforeTheListScrolls) {
    ReduceMotionController::instance().setMode(ReduceMotionMode::on);
    QWidget window;
    window.resize(420, 800);
    window.show();
    PhoneSheet* sheet = PhoneSheet::open(&window, "memberSheet");
    auto* list = new MobileMemberList(sheet->card());
    sheet->column()->addWidget(list);
    MemberPanelState state;
    state.serverId = state.members.serverId = "srv";
    state.members.members = std::vector<wire::MemberFfi>{};
    for (int i = 0; i < 40; ++i) {
        const QByteArray id = QByteArray("m") + QByteArray::number(i).rightJustified(2, '0');
        state.members.members->push_back(memberRecord(id.constData(), id.constData(), "member"));
    }
    list->setState(state);
    enableMemberSheetDrag(sheet, list);
    sheet->present();
    QStringList tapped;
    list->onMember = [&](const QString& id) { tapped << id; };
    QWidget* tile = list->tile("m03");
    ASSERT_TRUE(waitUntil([&] { return bool(shownOnScreen(tile)); })) << shownOnScreen(tile).message();
    EXPECT_EQ(list->height(), 400);
    QTest::mouseClick(tile, Qt::LeftButton);
    EXPECT_EQ(tapped, QStringList({"m03"}));
    QScrollBar* bar = list->scrollArea()->verticalScrollBar();
    const QPoint at = tile->rect().center();
    const QPoint start = tile->mapTo(&window, at);
    const auto moveTo = [&](int dy) { QTest::mouseMove(&window, start + QPoint(0, dy)); };
    QTest::mousePress(tile, Qt::LeftButton, {}, at);
    struct Step {
        int dy;  // from the press
        int height, scroll, offset;
    };
    for (const Step& step : {
             Step{-200, 600, 0, 0},    // the sheet grows first
             Step{-420, 720, 100, 0},  // to 90 %, then the list scrolls
             Step{-370, 720, 50, 0},   // down: the list scrolls back first
             Step{150, 250, 0, 0},     // then the sheet shrinks
             Step{250, 240, 0, 90},    // to 30 %, then the card follows the pointer
         }) {
        moveTo(step.dy);
        EXPECT_EQ(list->height(), step.height) << step.dy;
        EXPECT_EQ(bar->value(), step.scroll) << step.dy;
        EXPECT_EQ(sheet->cardOffset(), step.offset) << step.dy;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
    QTest::mouseRelease(&window, Qt::LeftButton, {}, start + QPoint(0, 250));
    EXPECT_FALSE(window.findChild<PhoneSheet*>("memberSheet")) << "90 px below the lowest closes it";
    EXPECT_EQ(tapped, QStringList({"m03"})) << "a drag taps nothing";
    ReduceMotionController::instance().setMode(ReduceMotionMode::automatic);
}

TEST(PhoneRules, TheMemberSheetDragsBetweenThirtyAndNinetyPercent) {
    struct Case {
        int start, dy;
        MemberSheetDrag drag;
    };
    for (const Case& c : {
             Case{400, 0, {400, false}},
             Case{400, -100, {500, false}},
             Case{400, -400, {720, false}},  // 90 % of 800
             Case{400, 160, {240, false}},   // 30 %
             Case{400, 208, {240, false}},   // 48 px below: still held
             Case{400, 209, {240, true}},    // further: the release closes
             Case{720, 1000, {240, true}},
         })
        EXPECT_EQ(memberSheetDrag(800, c.start, c.dy), c.drag) << c.start << " " << c.dy;
}

TEST(PhoneRules, ASheetDragMovesTheSheetAndItsContentInTurn) {
    struct Case {
        SheetGesture from;
        int dy;
        SheetGesture to;
    };
    // Between 240 and 720 high, content scrolling to 500.
    for (const Case& c : {
             Case{{400, 0, 0}, -100, {500, 0, 0}},
             Case{{700, 0, 0}, -100, {720, 80, 0}},     // grows to the top, then scrolls
             Case{{720, 480, 0}, -100, {720, 500, 0}},  // no further than the content
             Case{{720, 80, 0}, 100, {700, 0, 0}},      // scrolls back, then shrinks
             Case{{260, 0, 0}, 100, {240, 0, 80}},      // then pulls
             Case{{240, 0, 80}, -100, {260, 0, 0}},     // a pull is taken back first
             Case{{400, 0, 0}, 0, {400, 0, 0}},
         })
        EXPECT_EQ(sheetDragStep(c.from, c.dy, 240, 720, 500), c.to) << c.from.height << " " << c.dy;
    // A sheet of one height only scrolls and is pulled.
    EXPECT_EQ(sheetDragStep({600, 30, 0}, 50, 600, 600, 300), (SheetGesture{600, 0, 20}));
    EXPECT_EQ(sheetDragStep({600, 0, 20}, -50, 600, 600, 300), (SheetGesture{600, 30, 0}));
}

TEST(PhoneRules, TheProfileOffersTheFriendActionOfTheRecordItsRoleAndOneTwitchName) {
    const auto record = [](const char* status, const char* direction) {
        FriendInfo info;
        info.status = QString::fromLatin1(status);
        info.direction = QString::fromLatin1(direction);
        return info;
    };
    EXPECT_EQ(profileFriendAction(nullptr), ProfileFriendAction::addFriend);
    const FriendInfo accepted = record("accepted", "outgoing"), incoming = record("pending", "incoming"),
                     outgoing = record("pending", "outgoing");
    EXPECT_EQ(profileFriendAction(&accepted), ProfileFriendAction::message);
    EXPECT_EQ(profileFriendAction(&incoming), ProfileFriendAction::acceptRequest);
    EXPECT_EQ(profileFriendAction(&outgoing), ProfileFriendAction::requestSent);
    // The first name given counts; one that cannot be a channel's address links nothing.
    EXPECT_EQ(profileTwitchName({"", "ada_99", "other"}), "ada_99");
    EXPECT_EQ(profileTwitchName({"", ""}), "");
    EXPECT_EQ(profileTwitchName({"ada/../x", "ada_99"}), "");
    // A role chip for every role given, none without one.
    EXPECT_EQ(profileRoleChip("moderator"), QString("Moderator"));
    EXPECT_EQ(profileRoleChip("member"), QString("Member"));
    EXPECT_EQ(profileRoleChip(""), std::nullopt);
}

TEST(PhoneRules, TheStatusStripsNameTheCallWithThisPersonAndTheVoiceChannel) {
    const auto call = [](CallStatus status, std::optional<CallDirection> direction, const char* peer) {
        CallState state;
        state.status = status;
        state.direction = direction;
        if (peer) state.peerId = QString::fromLatin1(peer);
        return state;
    };
    struct Case {
        CallState call;
        std::optional<QString> line;
    };
    for (const Case& c : {
             Case{call(CallStatus::ringing, CallDirection::outgoing, "p1"), QString("Calling Ada...")},
             Case{call(CallStatus::ringing, CallDirection::incoming, "p1"), std::nullopt},
             Case{call(CallStatus::connecting, CallDirection::incoming, "p1"), QString("Connecting...")},
             Case{call(CallStatus::active, CallDirection::outgoing, "p1"), QString("In call with Ada")},
             Case{call(CallStatus::active, CallDirection::outgoing, "p2"), std::nullopt},
             Case{call(CallStatus::idle, std::nullopt, "p1"), std::nullopt},
             Case{call(CallStatus::idle, std::nullopt, nullptr), std::nullopt},
         })
        EXPECT_EQ(callStripText(c.call, "p1", "Ada"), c.line);
    VoiceChannelState voice;
    EXPECT_EQ(voiceStripText(voice), std::nullopt);
    voice.currentServerId = "s1";
    voice.currentChannelId = "c1";
    EXPECT_EQ(voiceStripText(voice), QString("In voice: #Voice Channel"));
    voice.currentChannelName = "lounge";
    EXPECT_EQ(voiceStripText(voice), QString("In voice: #lounge"));
}

TEST(PhoneRules, ChannelActionsAndAccessChoicesFollowTheDesktopsRule) {
    ChannelInfo text;
    text.type = ChannelType::text;
    ChannelInfo voice;
    voice.type = ChannelType::voice;
    ChannelInfo open = text;
    open.isPublic = true;
    struct Case {
        ChannelInfo channel;
        bool manage;
        bool offered, posting, temporary;
    };
    for (const Case& c : {Case{text, false, false, false, false}, Case{text, true, true, true, true},
                          Case{voice, true, true, false, true}, Case{open, true, true, true, false}}) {
        const ChannelManageActions actions = channelManageActions(c.channel, c.manage);
        EXPECT_EQ(actions.manage, c.offered);
        EXPECT_EQ(actions.posting, c.posting);
        EXPECT_EQ(actions.temporaryAccess, c.temporary);
    }
    // A label gate chooses only the custom option; a tier another program wrote chooses none.
    EXPECT_EQ(chosenAccessOption("everyone", {}), 0);
    EXPECT_EQ(chosenAccessOption("moderator", {}), 1);
    EXPECT_EQ(chosenAccessOption("admin", {}), 2);
    EXPECT_EQ(chosenAccessOption("admin", {"l1"}), 3);
    EXPECT_EQ(chosenAccessOption("owner", {}), -1);
    EXPECT_EQ(accessTrailing("owner", {}), "Everyone");
}

}  // namespace phone_sheets_test
}  // namespace tarvex

#include "phone_sheets_test.moc"
