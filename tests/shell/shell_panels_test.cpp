// The member panel's grouping and views, the friends bar, the side-panel sliders and the main
// pane's switch, offscreen.

#include <gtest/gtest.h>

#include "on_screen.h"

#include <QGraphicsOpacityEffect>
#include <QSignalSpy>
#include <QTest>

#include "app/reduce_motion_controller.h"
#include "qstring_printer.h"
#include "sample_shell_state.h"
#include "shell/people/friends_bar.h"
#include "shell/frame/main_pane.h"
#include "shell/people/member_panel.h"
#include "ui/components/tarvex_avatar.h"
#include "ui/common/frame/shell_glyph.h"
#include "ui/common/frame/shell_motion.h"
#include "shell/tarvex_shell.h"
#include "ui/components/panel_resize_handle.h"
#include "wait_for.h"

namespace tarvex {
namespace shell_panels_test {

using testing::waitUntil;
using testing_support::shownOnScreen;

// The display name starts as the id, so a test that sets no separate name table still has a name
// to show. Fields not set here keep their defaults.
wire::MemberFfi member(const std::string& id, const std::string& role) {
    wire::MemberFfi m;
    m.peerId = id;
    m.displayName = id;
    m.role = role;
    return m;
}

// "Label(count):a,b" per group, " | " between groups; collapsed groups end in "+".
QString grouped(const MemberListResult& result) {
    // Each divider starts a new string and the members after it are appended to that string. The
    // result must therefore open with a divider, since last() may not be called on an empty list.
    QStringList groups;
    for (const MemberListEntry& e : result.entries) {
        if (e.isDivider) {
            groups << QStringLiteral("%1(%2)%3:").arg(e.label).arg(e.count).arg(e.collapsed ? "+" : "");
        } else {
            // A trailing colon means the group has no member yet, so the first one gets no comma:
            // "Online(2):" becomes "Online(2):a" and then "Online(2):a,b".
            if (!groups.last().endsWith(':')) groups.last() += ',';
            groups.last() += QString::fromStdString(e.member.peerId);
        }
    }
    return groups.join(" | ");
}

// Setting the member list, even to an empty vector, is what marks the input as loaded; a
// MemberListInput left without one counts as still loading. The fixed "s1" and "me" are the ids
// that the collapse keys and the own-identity cases below rely on.
MemberListInput input(std::vector<wire::MemberFfi> members, QSet<QString> online) {
    MemberListInput in;
    in.serverId = "s1";
    in.members = std::move(members);
    in.onlineIdentities = std::move(online);
    in.ownId = "me";
    return in;
}

TEST(MemberGrouping, GroupsByRoleWhileOnlineAndGathersTheOffline) {
    struct Case {
        const char* name;
        MemberListInput in;
        QString expected;
    };
    // "me" is in the online set as well, so this case shows that the invisible flag outranks the
    // set.
    MemberListInput invisible = input({member("me", "owner"), member("a", "member")}, {"me", "a"});
    invisible.invisible = true;
    MemberListInput collapsedMembers = input({member("a", "member"), member("b", "member")}, {"a", "b"});
    collapsedMembers.collapsedGroups = {"s1:Members"};  // the role-grouped list's key, not "Online"
    // Same two members, other key. Group keys are the server id, a colon and the group's label, so
    // only the label actually shown can match: with no special role online that is "Online".
    MemberListInput collapsedOnline = collapsedMembers;
    collapsedOnline.collapsedGroups = {"s1:Online"};
    // Devices "d1" and "d2" belong to the person "p", who is online: one row under "p" with the
    // higher of the roles.
    MemberListInput linked = input(
        {member("d1", "member"), member("a", "member"), member("d2", "moderator"), member("p", "member")},
        {"p", "a"});
    // Both devices map to "p" and other ids map to themselves. The online set names "p" but
    // neither device, so presence has to be looked up after this mapping.
    const auto personOf = [](const QString& id) {
        return id == "d1" || id == "d2" ? QStringLiteral("p") : id;
    };
    // Three of the four members (d1, d2 and p) fold into one row. Its role is d2's moderator, the
    // highest of the three, and this in turn makes the remaining plain member's group read
    // "Members" and not "Online".
    linked.identityOf = personOf;
    // The first case is used again by index after the loop, so it has to stay first, or the checks
    // on its total and entries have to change with it.
    const Case cases[] = {
        {"only plain members online",
         input({member("a", "member"), member("b", "member"), member("c", "member")}, {"a", "b"}),
         "Online(2):a,b | Offline(1):c"},
        {"one moderator splits by role",
         input({member("a", "member"), member("m", "moderator"), member("b", "member")}, {"a", "m", "b"}),
         "Moderator(1):m | Members(2):a,b"},
        {"fixed role order, core order inside",
         input({member("x", "admin"), member("o", "owner"), member("y", "admin")}, {"x", "o", "y"}),
         "Owner(1):o | Admin(2):x,y"},
        {"unknown role: hidden online, listed offline",
         input({member("o", "owner"), member("g", "guest"), member("h", "guest")}, {"o", "g"}),
         "Owner(1):o | Offline(1):h"},
        {"own identity is online unless invisible", input({member("me", "owner")}, {}), "Owner(1):me"},
        {"invisible mode lists the user offline", invisible, "Online(1):a | Offline(1):me"},
        {"a Members key does not collapse Online", collapsedMembers, "Online(2):a,b"},
        {"a collapsed group keeps its divider and count", collapsedOnline, "Online(2)+:"},
        {"a person's devices are one row", linked, "Moderator(1):p | Members(1):a"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(grouped(serverMemberEntries(c.in)), c.expected) << c.name;
    }
    // The total counts people and not devices: four members went in, p and a come out.
    EXPECT_EQ(serverMemberEntries(linked).total, 2);
    // The entries are divider Online, a, b, divider Offline, c. Indexes 0 and 3 are thus the two
    // dividers, which carry the online flag themselves, while the total of 3 counts members of
    // both groups and no dividers.
    const MemberListResult result = serverMemberEntries(cases[0].in);
    EXPECT_EQ(result.total, 3);
    EXPECT_TRUE(result.entries[0].online);
    EXPECT_FALSE(result.entries[3].online);
}

TEST(MemberGrouping, LoadingErrorAndEmpty) {
    // Neither a member list nor an error is set, and that combination is what reads as loading.
    MemberListInput loading;
    loading.serverId = "s1";
    EXPECT_TRUE(serverMemberEntries(loading).loading);
    // The list is still absent here, so the error alone has to end the loading state.
    MemberListInput failed = loading;
    failed.error = QStringLiteral("no such server");
    const MemberListResult error = serverMemberEntries(failed);
    EXPECT_FALSE(error.loading);
    EXPECT_EQ(error.error, QStringLiteral("no such server"));
    // A list that is present but empty is a finished load: no spinner state, no error, and no
    // dividers for groups without members.
    const MemberListResult empty = serverMemberEntries(input({}, {}));
    EXPECT_FALSE(empty.loading);
    EXPECT_FALSE(empty.error);
    EXPECT_TRUE(empty.entries.empty());
    EXPECT_EQ(empty.total, 0);
}

TEST(MemberGrouping, RoleLinesAndGlowSweep) {
    EXPECT_EQ(roleLine("owner"), QStringLiteral("Owner"));
    EXPECT_EQ(roleLine("moderator"), QStringLiteral("Moderator"));
    // A plain member and an empty role both give no line at all, as opposed to an empty string, so
    // a caller can leave the line out.
    EXPECT_EQ(roleLine("member"), std::nullopt);
    EXPECT_EQ(roleLine(""), std::nullopt);
    const TarvexTheme theme = TarvexTheme::dark();
    EXPECT_EQ(roleGlowColor("admin", theme), QColor(0xA7, 0x8B, 0xFA));
    // A plain member has no colour of its own: the label falls back to the theme's secondary text
    // and the glow to its accent.
    EXPECT_EQ(roleLabelColor("member", theme), theme.textSecondary);
    EXPECT_EQ(roleGlowColor("member", theme), theme.accent);
    // The bright spot starts before the line, crosses it and comes back over 4 s.
    const auto start = MemberDivider::glowStops(0);
    EXPECT_DOUBLE_EQ(start[0], 0);
    EXPECT_DOUBLE_EQ(start[2], 0);
    // The argument is the fraction of the sweep. At 0.5 the middle stop has reached 1, the far end
    // of the line; at 0.25, one second into the four, it is halfway across at 0.5.
    const auto middle = MemberDivider::glowStops(0.5);
    EXPECT_DOUBLE_EQ(middle[1], 1);
    const auto back = MemberDivider::glowStops(0.25);
    EXPECT_NEAR(back[1], 0.5, 1e-6);
}

MemberPanelState panelState(MemberListInput in) {
    MemberPanelState s;
    // The id is copied out before the input is moved into the state; in the other order it would
    // be read from a moved-from object.
    s.serverId = in.serverId;
    s.members = std::move(in);
    return s;
}

TEST(MemberPanelView, HeaderAndBodyFollowTheLoad) {
    // One panel goes through loading, failure, empty and full in turn, so each setState must also
    // clear what the state before it left behind.
    MemberPanel panel;
    MemberListInput loading;
    loading.serverId = "s1";
    panel.setState(panelState(loading));
    EXPECT_EQ(panel.headerText(), "Members ...");
    MemberListInput failed = loading;
    failed.error = QStringLiteral("gone");
    panel.setState(panelState(failed));
    EXPECT_EQ(panel.headerText(), "Members ?");
    EXPECT_EQ(panel.rows(), QStringList{"Failed to load members"});
    panel.setState(panelState(input({}, {})));
    EXPECT_EQ(panel.rows(), QStringList{"No members"});

    MemberPanelState full =
        panelState(input({member("o", "owner"), member("a", "member"), member("z", "member")}, {"o", "a"}));
    // These names take the place of the display names, which member() set to the bare ids.
    full.names = {{"o", "Olive"}, {"a", "Ari"}, {"z", "Zed"}};
    full.syncing = {"a"};  // its badge turns instead of the presence dot
    panel.setState(full);
    // The header counts offline members too: Olive, Ari and Zed make 3.
    EXPECT_EQ(panel.headerText(), "Members 3");
    // Rows read "div:label:count" for a divider and "mem:name" for a member, with "/off" added
    // while offline. The owner online splits the list by role, hence "Members" for Ari.
    EXPECT_EQ(panel.rows(), (QStringList{"div:Owner:1", "mem:Olive", "div:Members:1", "mem:Ari",
                                         "div:Offline:1", "mem:Zed/off"}));
    // The avatars take their initials from the names shown beside them.
    QStringList initials;
    for (TarvexAvatar* avatar : panel.findChildren<TarvexAvatar*>()) initials << avatar->initials();
    // Sorted because the order in which child widgets are found need not be the order of the rows.
    initials.sort();
    EXPECT_EQ(initials, (QStringList{"AR", "OL", "ZE"}));

    // A default state has no server at all, which gives a different text from a server whose
    // member list is empty.
    MemberPanel none;
    none.setState({});
    EXPECT_EQ(none.rows(), QStringList{"No peers online"});
}

TEST(MemberPanelView, ADividerPressTogglesItsGroup) {
    MemberPanel panel;
    panel.setState(panelState(input({member("a", "member"), member("b", "member")}, {"a", "b"})));
    panel.resize(240, 400);
    panel.show();
    QSignalSpy toggles(&panel, &MemberPanel::groupToggled);
    // An assertion and not an expectation, since first() on an empty list below would be invalid.
    ASSERT_EQ(panel.dividers().size(), 1);
    MemberDivider* online = panel.dividers().first();
    EXPECT_EQ(online->accessibleName(), "Collapse Online, 2 members");
    QTest::mouseClick(online, Qt::LeftButton);
    ASSERT_EQ(toggles.size(), 1);
    // The signal carries the server id and the group label apart, the two pieces that make up a
    // collapse key such as "s1:Online".
    EXPECT_EQ(toggles.first().at(0).toString(), "s1");
    EXPECT_EQ(toggles.first().at(1).toString(), "Online");
}

// Nothing is loading: the online group's glow rests and nothing repaints it; while a member is
// being synced it sweeps.
TEST(MemberPanelView, TheGlowSweepsOnlyWhileMembersAreSynced) {
    MemberPanel panel;
    // Kept in a variable so that the second setState differs from the first only in who is being
    // synced.
    auto state = panelState(input({member("a", "member"), member("b", "member")}, {"a", "b"}));
    panel.setState(state);
    panel.resize(240, 400);
    panel.show();
    ASSERT_EQ(panel.dividers().size(), 1);
    // Glowing and sweeping are separate: the group has its glow from the start, but it stands
    // still until syncing names a member.
    EXPECT_TRUE(panel.dividers().first()->glows());
    EXPECT_FALSE(panel.dividers().first()->sweeping());
    state.syncing = {"a"};
    panel.setState(state);
    // The divider is looked up again on each poll, because a pointer taken before setState need
    // not belong to the rows shown after it. The size check keeps first() from running on an empty
    // list.
    ASSERT_TRUE(
        waitUntil([&] { return panel.dividers().size() == 1 && panel.dividers().first()->sweeping(); }));
}

TEST(FriendsBarRules, UnreadAndSavedMessages) {
    EXPECT_EQ(friendChipUnread(5, true), 5);
    EXPECT_EQ(friendChipUnread(5, false), 0);  // a muted conversation
    // Saved messages are the conversation with oneself. Choosing them while they are already shown
    // goes back home, but only if the right pane is not the focused one.
    EXPECT_EQ(savedMessagesAction("me", QString("me"), false), SavedMessagesAction::clearToHome);
    EXPECT_EQ(savedMessagesAction("me", QString("me"), true),
              SavedMessagesAction::open);  // a focused right pane
    EXPECT_EQ(savedMessagesAction("me", QString("bob"), false), SavedMessagesAction::open);
    EXPECT_EQ(savedMessagesAction("me", std::nullopt, false), SavedMessagesAction::open);
}

// The chips keep the friends' order but never move under the pointer: a friend going offline
// keeps their chip's place until the pointer leaves the bar.
TEST(FriendsBarView, NoChipMovesUnderThePointer) {
    QWidget window;
    auto* bar = new FriendsBar(&window);
    // A second widget under the bar gives the pointer somewhere to go inside the same window when
    // it leaves the bar.
    auto* below = new QWidget(&window);
    bar->setGeometry(0, 0, 900, FriendsBar::kHeight);
    below->setGeometry(0, FriendsBar::kHeight, 900, 200);
    window.resize(900, 300);
    window.show();
    // The pointer checks below need a window that is really on screen, so the test stops here if
    // it never gets exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    FriendsBarState s;
    s.friendsLoaded = true;
    // A chip is given as peer id, name, online flag and unread count.
    s.chips = {{"p1", "Mira", true, 0}, {"p2", "Jon", true, 0}, {"p3", "Kai", false, 0}};
    bar->setState(s);
    // The order is read from where the chips stand, not from the list: x positions in the bar's
    // coordinates are sorted and the ids are returned left to right. A chip that moves without
    // changing its place in chips() is noticed too.
    const auto order = [&] {
        QList<std::pair<int, QString>> chips;
        for (FriendChip* chip : bar->chips())
            chips.append({chip->mapTo(bar, QPoint()).x(), chip->chip().peerId});
        std::sort(chips.begin(), chips.end());
        QStringList ids;
        for (const auto& chip : chips) ids << chip.second;
        return ids;
    };
    ASSERT_EQ(order(), QStringList({"p1", "p2", "p3"}));
    FriendChip* jon = bar->chips()[1];
    QTest::mouseMove(&window, jon->mapTo(&window, jon->rect().center()));
    // The bar must know the pointer is over it before the new state arrives; otherwise it would be
    // free to reorder at once.
    ASSERT_TRUE(waitUntil([&] { return bar->underMouse(); }));
    // Mira goes offline, so the new state lists Jon first. The bar must take the new data while
    // holding back the new order.
    FriendsBarState away = s;
    away.chips = {{"p2", "Jon", true, 0}, {"p1", "Mira", false, 0}, {"p3", "Kai", false, 0}};
    bar->setState(away);
    EXPECT_EQ(order(), QStringList({"p1", "p2", "p3"}));
    // Mira's chip shows her offline where it stands, and a click on the second chip still opens Jon.
    for (FriendChip* chip : bar->chips()) {
        if (chip->chip().peerId == "p1") {
            EXPECT_FALSE(chip->chip().online);
        }
    }
    QSignalSpy clicked(bar, &FriendsBar::friendClicked);
    FriendChip* second = nullptr;
    // Found by id and not by index, since the list may follow the new state's order while the
    // positions on screen do not.
    for (FriendChip* chip : bar->chips())
        if (chip->chip().peerId == "p2") second = chip;
    ASSERT_TRUE(second);
    QTest::mouseClick(second, Qt::LeftButton, {}, second->rect().center());
    ASSERT_EQ(clicked.size(), 1);
    EXPECT_EQ(clicked[0][0].toString(), "p2");
    // Moving below the bar releases the held order, and p2 then moves in front of p1 without
    // another setState.
    QTest::mouseMove(&window, QPoint(450, 200));
    EXPECT_TRUE(waitUntil([&] {
        return order() == QStringList({"p2", "p1", "p3"});
    })) << order().join(", ").toStdString();
}

TEST(FriendsBarView, ChipsBadgesAndButtons) {
    FriendsBar bar;
    bar.resize(900, FriendsBar::kHeight);
    bar.show();
    // Until the friends are read the bar says nothing of them; then that there are none.
    EXPECT_EQ(bar.emptyText(), "");
    FriendsBarState none;
    none.friendsLoaded = true;
    bar.setState(none);
    EXPECT_EQ(bar.emptyText(), "No friends yet");
    EXPECT_EQ(bar.requestBadgeText(), "");
    QSignalSpy saved(&bar, &FriendsBar::savedMessagesClicked);
    // No saved-messages id is set yet, so the press emits nothing. The same spy keeps listening,
    // and its count of 1 near the end proves that this first press was never delivered later.
    QTest::mouseClick(bar.savedMessagesButton(), Qt::LeftButton);
    EXPECT_EQ(saved.size(), 0);  // inert before the identity is known

    FriendsBarState s;
    // The counts sit on the limits of the badge: 100 is cut to "99+", 99 is still written out, and
    // 0 gives no badge.
    s.chips = {{"p1", "Mira", true, 100}, {"p2", "Jon", false, 99}, {"p3", "Kai", false, 0}};
    s.pendingRequests = 12;
    s.savedMessagesId = "me";
    s.selectedPeerId = "p2";
    s.conferenceTabOpen = true;
    bar.setState(s);
    ASSERT_EQ(bar.chips().size(), 3);
    EXPECT_EQ(bar.chips()[0]->badgeText(), "99+");
    EXPECT_EQ(bar.chips()[1]->badgeText(), "99");
    EXPECT_EQ(bar.chips()[2]->badgeText(), "");
    // The count reads whole over the avatar, not beneath it.
    for (FriendChip* chip : {bar.chips()[0], bar.chips()[1]}) {
        ASSERT_TRUE(waitUntil([&] { return chip->findChild<QLabel*>("unreadBadge") != nullptr; }));
        auto* badge = chip->findChild<QLabel*>("unreadBadge");
        EXPECT_TRUE(waitUntil([&] { return shownOnScreen(badge); }, 2000));
        EXPECT_TRUE(shownOnScreen(badge));
        EXPECT_EQ(badge->text(), chip->badgeText());
        // Above the avatar: later among the chip's children, over the avatar's corner.
        auto* avatar = chip->findChild<TarvexAvatar*>();
        ASSERT_TRUE(avatar);
        // Qt paints overlapping siblings in child order, so the later child lies on top. The
        // geometry check after it makes sure the two really overlap.
        EXPECT_GT(chip->children().indexOf(badge), chip->children().indexOf(avatar));
        EXPECT_TRUE(badge->geometry().intersects(avatar->geometry()));
    }
    EXPECT_EQ(bar.chips()[2]->findChild<QLabel*>("unreadBadge"), nullptr);
    EXPECT_TRUE(bar.chips()[1]->isSelected());
    EXPECT_EQ(bar.requestBadgeText(), "12");
    EXPECT_EQ(bar.emptyText(), "");

    QSignalSpy friends(&bar, &FriendsBar::friendClicked);
    QSignalSpy conferences(&bar, &FriendsBar::conferencesClicked);
    QTest::mouseClick(bar.chips()[2], Qt::LeftButton);
    QTest::mouseClick(bar.savedMessagesButton(), Qt::LeftButton);
    QTest::mouseClick(bar.conferencesButton(), Qt::LeftButton);
    ASSERT_EQ(friends.size(), 1);
    EXPECT_EQ(friends.first().at(0).toString(), "p3");
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved.first().at(0).toString(), "me");
    ASSERT_EQ(conferences.size(), 1);
    EXPECT_TRUE(conferences.first().at(0).toBool());  // open: the tap closes it
}

// The theme and the motion mode are shared by the whole process. Each test picks its mode through
// reduce(), and TearDown puts back the automatic mode so that the choice does not reach later
// tests.
class Motion : public ::testing::Test {
  protected:
    void SetUp() override { TarvexTheme::setApplicationTheme(TarvexTheme::dark()); }
    void TearDown() override { ReduceMotionController::instance().setMode(ReduceMotionMode::automatic); }
    // Sets on or off outright, never automatic, so a test's outcome does not hang on the system's
    // own setting.
    static void reduce(bool on) {
        ReduceMotionController::instance().setMode(on ? ReduceMotionMode::on : ReduceMotionMode::off);
    }
};

TEST_F(Motion, TheMemberPanelSlidesOutWithTheServerItShowed) {
    reduce(false);
    TarvexShell shell;
    ShellViewState s = testing::sampleShellState(LayoutMode::dock);
    s.members = panelState(input({member("a", "member")}, {"a"}));
    shell.resize(1280, 800);
    shell.show();
    shell.setState(s);
    ASSERT_TRUE(testing::waitUntil([&] { return shell.memberSlider()->value() == 1.0; }));
    // The open slider holds the panel and the seam beside it, so its width is the sum of both.
    EXPECT_EQ(shell.memberSlider()->width(), int(s.memberPanelWidth) + shell.memberSeam()->width());

    // Home: both side panels slide out, still showing the server just left.
    ShellViewState home = s;
    // Going home clears the selection, the sidebar's server and the members together. The panel
    // therefore has to keep its last state by itself to have something to show while it slides
    // out.
    home.strip.selectedServerId.reset();
    home.sidebar.server.reset();
    home.members = {};
    shell.setState(home);
    EXPECT_TRUE(shell.memberSlider()->isClosing());
    EXPECT_EQ(shell.memberPanel()->state().serverId, QStringLiteral("s1"));
    EXPECT_TRUE(shell.sidebarSlider()->isClosing());
    ASSERT_TRUE(testing::waitUntil(
        [&] { return !shell.memberSlider()->isVisible() && !shell.sidebarSlider()->isVisible(); }));
    // Hidden is not enough: the slider must also give up its width.
    EXPECT_EQ(shell.memberSlider()->width(), 0);
}

TEST_F(Motion, ReducedMotionMakesSlidesAndSwitchesImmediate) {
    reduce(true);
    TarvexShell shell;
    ShellViewState s = testing::sampleShellState(LayoutMode::dock);
    shell.resize(1280, 800);
    shell.show();
    shell.setState(s);
    // Read straight after setState with no wait, so an animation that had merely begun would fail
    // here.
    EXPECT_EQ(shell.memberSlider()->value(), 1.0);
    ShellViewState other = s;
    other.mainPane.navigation.selectedChannelId = "c2";
    shell.setState(other);
    // The cross-fade works through a graphics effect on the content, so no effect means that the
    // channel was switched in one step.
    EXPECT_EQ(shell.mainPane()->content()->graphicsEffect(), nullptr);
    ShellViewState home = s;
    home.strip.selectedServerId.reset();
    home.sidebar.server.reset();
    // The members are not cleared in this state; the member slider has to close on the missing
    // server alone.
    shell.setState(home);
    EXPECT_FALSE(shell.memberSlider()->isVisible());
    EXPECT_FALSE(shell.sidebarSlider()->isVisible());

    reduce(false);
    shell.setState(other);
    // Lets the change from home to c2 be handled first, so that the next state is a plain switch
    // between two channels.
    QApplication::processEvents();
    shell.setState(s);  // c2 -> c1 cross-fades
    EXPECT_NE(shell.mainPane()->content()->graphicsEffect(), nullptr);
    // The effect is taken off when the fade ends, not left in place at full opacity.
    ASSERT_TRUE(testing::waitUntil([&] { return shell.mainPane()->content()->graphicsEffect() == nullptr; }));
}

TEST_F(Motion, TheStartupRevealRunsOnceAndEndsAtOnceWhenAsked) {
    // Each view's share of the 2500 ms clock, eased out.
    EXPECT_DOUBLE_EQ(StartupReveal::interval(0.1, 0.2, 0.6), 0);
    // The window from 0.2 to 0.6 runs from 500 ms to 1500 ms of the clock. Before it the share is
    // 0, from its end on it is 1, and at its middle, 1000 ms, easing out has already passed one
    // half.
    EXPECT_DOUBLE_EQ(StartupReveal::interval(0.6, 0.2, 0.6), 1);
    EXPECT_GT(StartupReveal::interval(0.4, 0.2, 0.6), 0.5);  // past half way at the middle
    reduce(false);
    TarvexShell shell;
    shell.setState(testing::sampleShellState(LayoutMode::dock));
    shell.resize(1280, 800);
    shell.show();
    EXPECT_EQ(shell.friendsBar()->height(), 0);  // before the first frame
    // 0.3 is 750 ms into the reveal, by which time the friends bar has its full height.
    ASSERT_TRUE(testing::waitUntil([&] { return shell.reveal()->value() > 0.3; }));
    EXPECT_EQ(shell.friendsBar()->height(), FriendsBar::kHeight);
    // A slow machine may poll late and see a much higher value. The half-way checks are only made
    // before 0.55, that is 1375 ms, while the main pane is still expected to be fading.
    if (shell.reveal()->value() < 0.55) {
        EXPECT_NE(shell.mainPane()->graphicsEffect(), nullptr);  // still fading in
        shell.reveal()->finish();  // what the start-up sequence does under reduce motion
        EXPECT_TRUE(shell.reveal()->isDone());
    }
    EXPECT_EQ(shell.mainPane()->graphicsEffect(), nullptr);
    EXPECT_EQ(shell.bottomBar()->height(), BottomBar::kHeight);
}

}  // namespace shell_panels_test
}  // namespace tarvex
