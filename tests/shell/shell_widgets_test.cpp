// The chrome offscreen: the width switch and the member panel's width rule, the strip's and the
// bar's badges and selection, the sidebar's layout and collapse, the title bar's zoom chip and
// window buttons, and the create-or-join dialog's requests.

#include <gtest/gtest.h>

#include "ui/chat/text/tarvex_link.h"

#include <QApplication>
#include <QSignalSpy>
#include <QLabel>
#include <QTest>

#include "qstring_printer.h"
#include "sample_shell_state.h"
#include "shell/strip/bottom_bar.h"
#include "shell/sidebar/channel_sidebar.h"
#include "shell/sidebar/channel_tile.h"
#include "shell/frame/main_pane.h"
#include "shell/frame/pointer_hold.h"
#include "shell/strip/server_strip.h"
#include "ui/common/startup/shell_dialogs.h"
#include "ui/common/frame/shell_glyph.h"
#include "shell/strip/strip_entry.h"
#include "shell/sidebar/user_bar.h"
#include "shell/frame/window_title_bar.h"
#include "ui/components/tarvex_dialog_route.h"
#include "ui/components/tarvex_text_field.h"
#include "theme/emoji_item_style.h"
#include "ui/components/tarvex_ui_scale.h"
#include "wait_for.h"
#include "on_screen.h"

namespace tarvex {
namespace shell_widgets_test {

class ShellWidgets : public ::testing::Test {
  protected:
    void SetUp() override {
        TarvexTheme::setApplicationTheme(TarvexTheme::dark());
        categoryCollapsedState().clear();
    }
};

TEST_F(ShellWidgets, WidthSwitchesBetweenPhoneAndDesktop) {
    TarvexShell shell;
    shell.setState(testing::sampleShellState(LayoutMode::classic));
    shell.resize(600, 700);
    shell.show();
    EXPECT_FALSE(shell.showsPhoneShell());
    shell.resize(599, 700);
    QApplication::processEvents();
    EXPECT_TRUE(shell.showsPhoneShell());
}

TEST_F(ShellWidgets, MemberPanelFollowsTheWidthClass) {
    MemberPanelWidthSync sync;
    EXPECT_EQ(sync.onWidth(true, true), std::nullopt);  // first desktop build, wide: unchanged
    EXPECT_EQ(sync.onWidth(false, true), false);        // 1200 -> 900 turns it off
    EXPECT_EQ(sync.onWidth(false, false), std::nullopt);
    EXPECT_EQ(sync.onWidth(true, false), true);          // back on
    EXPECT_EQ(sync.onWidth(true, false), std::nullopt);  // turned off by hand while wide: stays
    EXPECT_EQ(sync.onWidth(false, false), std::nullopt);
    EXPECT_EQ(sync.onWidth(true, false), std::nullopt);  // it was off when narrowing: stays off

    MemberPanelWidthSync narrowStart;
    EXPECT_EQ(narrowStart.onWidth(false, true), false);
    EXPECT_EQ(narrowStart.onWidth(true, false), true);
}

TEST_F(ShellWidgets, ShellAsksToHideTheMemberPanelWhenNarrowed) {
    TarvexShell shell;
    shell.setState(testing::sampleShellState(LayoutMode::classic));
    QSignalSpy requests(&shell, &TarvexShell::memberPanelFlagRequested);
    shell.resize(1200, 800);
    shell.show();
    shell.resize(900, 800);
    ASSERT_TRUE(requests.wait(2000));
    EXPECT_EQ(requests.last().at(0).toBool(), false);
}

// Names people and servers chose show their emoji in colour wherever the shell draws them: the
// sidebar's server title, a channel tile, a voice participant and the user bar's own name.
TEST_F(ShellWidgets, NamesDrawTheirEmojiInColour) {
    using testing_support::shownOnScreen;
    installEmojiItemStyle(*qApp);
    const auto named = [](const QString& mark) {
        ShellViewState s = testing::sampleShellState(LayoutMode::classic);
        s.strip.servers["s1"].name = "Night Owls" + mark;
        s.sidebar.server = s.strip.servers["s1"];
        s.sidebar.channels[1].name = "random" + mark;
        s.mainPane.visibleChannels["c2"].name = "random" + mark;
        s.sidebar.participants["v1"][1].name = "Mira" + mark;
        s.userBar.displayName = "Ada" + mark;
        return s;
    };
    // Coloured pixels of each place showing a name: title, tile, participant, own name.
    const auto colouredNames = [](TarvexShell& shell, const ShellViewState& s) {
        const auto shownLabel = [&](const QString& text) -> QWidget* {
            for (QLabel* label : shell.findChildren<QLabel*>())
                if (label->text() == text && label->isVisibleTo(&shell)) return label;
            return nullptr;
        };
        QList<QWidget*> places{shownLabel(s.sidebar.server->name), shell.findChild<QWidget*>("channel:c2")};
        for (VoiceParticipantRow* row : shell.findChildren<VoiceParticipantRow*>())
            if (row->participant().peerId == "12D3KooWmira" && row->isVisibleTo(&shell)) places << row;
        places << shownLabel(s.userBar.displayName);
        QList<int> counts;
        for (QWidget* w : places) counts << (w ? testing_support::colouredPixels(w->grab().toImage()) : -1);
        return counts;
    };
    TarvexShell shell;
    shell.resize(1200, 800);
    shell.setState(named(QString()));
    shell.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shell));
    const auto shows = [&](const QString& text) {
        return testing::waitUntil([&] {
            for (QLabel* label : shell.findChildren<QLabel*>())
                if (label->text() == text && shownOnScreen(label)) return true;
            return false;
        });
    };
    ASSERT_TRUE(shows("Night Owls"));
    const QList<int> plain = colouredNames(shell, named(QString()));
    const ShellViewState withEmoji = named(QStringLiteral(" \u2764\uFE0F"));
    shell.setState(withEmoji);
    ASSERT_TRUE(shows(withEmoji.userBar.displayName));
    ASSERT_TRUE(shows(withEmoji.sidebar.server->name));
    const QList<int> coloured = colouredNames(shell, withEmoji);
    ASSERT_EQ(plain.size(), 4);
    ASSERT_EQ(coloured.size(), 4);
    const char* kPlaces[] = {"server title", "channel tile", "voice participant", "own name"};
    for (int i = 0; i < 4; ++i) EXPECT_GT(coloured[i] - plain[i], 20) << kPlaces[i];
}

TEST_F(ShellWidgets, StripShowsBadgesSelectionAndGaps) {
    ServerStrip strip;
    const ShellViewState s = testing::sampleShellState(LayoutMode::classic);
    strip.setState(s.strip);
    EXPECT_TRUE(strip.entryForServer("s1")->isSelected());
    EXPECT_EQ(strip.entryForServer("s2")->badge(), QString("99+"));
    EXPECT_EQ(strip.entryForServer("s5")->badge(), QString("@2"));
    EXPECT_EQ(strip.entryForFolder("f1")->badge(), QString("3"));
    EXPECT_EQ(strip.homeEntry()->badge(), QString("4"));
    EXPECT_EQ(strip.gapCount(), 5);
    EXPECT_EQ(strip.entryForServer("s1")->face().text, "NO");

    StripState home = s.strip;
    home.selectedServerId = "s3";  // inside the folder
    strip.setState(home);
    EXPECT_TRUE(strip.entryForFolder("f1")->isSelected());
    EXPECT_EQ(strip.entryForFolder("f1")->badge(), std::nullopt);

    home.counts["s2"].muted = true;
    home.selectedServerId.reset();
    strip.setState(home);
    EXPECT_EQ(strip.entryForServer("s2")->badge(), std::nullopt);
    EXPECT_EQ(strip.homeEntry()->badge(), std::nullopt);
    EXPECT_TRUE(strip.homeEntry()->isSelected());

    strip.setState(StripState{});
    EXPECT_EQ(strip.gapCount(), 1);
}

// The strip's own background shows behind its server list as above and below it: the list's
// scroll area painted the palette's window colour over it, a band across the strip.
TEST_F(ShellWidgets, TheStripBackgroundShowsBehindItsServerList) {
    ServerStrip strip;
    strip.setState(testing::sampleShellState(LayoutMode::classic).strip);
    strip.resize(strip.width(), 700);
    strip.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&strip));
    const QImage image = strip.grab().toImage();
    const QColor above = image.pixelColor(2, 20);    // beside the home entry
    const QColor within = image.pixelColor(2, 400);  // beside the server list
    const auto apart = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
    };
    EXPECT_LT(apart(above, within), 24)
        << above.name().toStdString() << " above, " << within.name().toStdString() << " behind the list";
}

TEST_F(ShellWidgets, StripReportsClicks) {
    ServerStrip strip;
    strip.setState(testing::sampleShellState(LayoutMode::classic).strip);
    strip.show();
    QSignalSpy servers(&strip, &ServerStrip::serverClicked);
    QTest::mouseClick(strip.entryForServer("s2"), Qt::LeftButton, {}, QPoint(40, 24));
    ASSERT_EQ(servers.size(), 1);
    EXPECT_EQ(servers.first().at(0).toString(), "s2");
}

TEST_F(ShellWidgets, BottomBarShowsNoMentionsAndTracksTheRightPane) {
    BottomBar bar;
    StripState s = testing::sampleShellState(LayoutMode::dock).strip;
    s.rightPaneServerId = "s5";
    bar.setState(s);
    EXPECT_EQ(bar.entryForServer("s5")->badge(), QString("3"));
    EXPECT_TRUE(bar.entryForServer("s5")->isSelected());
    bar.setIdentity({});
    EXPECT_EQ(bar.identityName(), "---");
    EXPECT_EQ(bar.clusterButtonCount(), 5);
    bar.setIdentity({QString("12D3KooWx"), "Ada", "Online", true});
    EXPECT_EQ(bar.clusterButtonCount(), 6);
    // All six fit in the cluster: the recovery phrase's button is not cut off at the edge.
    bar.resize(1280, BottomBar::kHeight);
    bar.show();
    QWidget* recovery = nullptr;
    for (QWidget* w : bar.findChildren<QWidget*>())
        if (w->accessibleName() == "Recovery phrase") recovery = w;
    ASSERT_TRUE(recovery);
    QApplication::processEvents();
    EXPECT_TRUE(recovery->parentWidget()->rect().contains(recovery->geometry()));
}

// The home's empty text shows only while there is nobody in its list: not under a request.
TEST_F(ShellWidgets, TheHomeSaysNoFriendsYetOnlyWhenItsListIsEmpty) {
    const struct {
        QList<PendingRequestRow> pending;
        QList<FriendRow> friends;
        bool empty;
    } kCases[] = {
        {{}, {}, true},
        {{PendingRequestRow{"12D3KooWbea", "Bea", true}}, {}, false},
        {{PendingRequestRow{"12D3KooWbea", "Bea", false}}, {}, false},
        {{}, {FriendRow{"12D3KooWmira", "Mira"}}, false},
    };
    for (const auto& c : kCases) {
        ChannelSidebar sidebar;
        ChannelSidebarState s;
        s.pending = c.pending;
        s.friends = c.friends;
        sidebar.setState(s);
        sidebar.resize(240, 700);
        sidebar.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sidebar));
        QLabel* empty = nullptr;
        for (QLabel* label : sidebar.findChildren<QLabel*>())
            if (label->text().startsWith("No friends yet")) empty = label;
        if (c.empty)
            EXPECT_TRUE(testing_support::shownOnScreen(empty));
        else
            EXPECT_EQ(empty, nullptr) << c.pending.size() << " requests, " << c.friends.size() << " friends";
    }
}

TEST(HomeFriendOrder, OnlineFirstThenByIdAndHeldRowsKeepTheirPlaces) {
    QStringList ids;
    for (const FriendRow& row : homeFriendOrder({FriendRow{"c", "c"}, FriendRow{"+b", "+b", true},
                                                 FriendRow{"a", "a"}, FriendRow{"+a", "+a", true}}))
        ids << row.peerId;
    EXPECT_EQ(ids, QStringList({"+a", "+b", "a", "c"}));
    struct Case {
        QStringList ordered, shown, held;
    };
    const Case cases[] = {
        {{"b", "a", "c"}, {"a", "b", "c"}, {"a", "b", "c"}},  // b's move waits
        {{"b", "c"}, {"a", "b", "c"}, {"b", "c"}},            // a friend gone leaves
        {{"c", "b", "a"}, {"a", "b"}, {"a", "b", "c"}},       // a new friend follows
        {{"d", "c"}, {"a", "b"}, {"d", "c"}},                 // none shown: their own order
    };
    for (const Case& c : cases)
        EXPECT_EQ(heldOrder(c.ordered, c.shown), c.held) << c.shown.join(",").toStdString();
}

// The home list keeps online friends first, but never moves a row under the pointer or a press:
// a friend going offline stays in place until the pointer leaves the list or the press ends, so a
// click lands on the friend the user aimed at.
TEST_F(ShellWidgets, TheHomeListMovesNoRowUnderThePointerOrAPress) {
    ChannelSidebar sidebar;
    ChannelSidebarState s;
    s.friends = {FriendRow{"12D3KooWcal", "Cal"}, FriendRow{"12D3KooWbea", "Bea", true},
                 FriendRow{"12D3KooWann", "Ann", true}};
    sidebar.setState(s);
    sidebar.resize(240, 700);
    sidebar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sidebar));
    const auto rowOf = [&](const char* id) {
        return sidebar.findChild<QWidget*>(QStringLiteral("peer:") + id);
    };
    const auto order = [&] {
        QList<std::pair<int, QString>> rows;
        for (const char* id : {"12D3KooWann", "12D3KooWbea", "12D3KooWcal"})
            if (QWidget* row = rowOf(id); row && row->isVisibleTo(&sidebar)) rows.append({row->y(), id});
        std::sort(rows.begin(), rows.end());
        QStringList ids;
        for (const auto& row : rows) ids << row.second;
        return ids;
    };
    const QStringList firstOrder{"12D3KooWann", "12D3KooWbea", "12D3KooWcal"};
    ASSERT_EQ(order(), firstOrder);
    ChannelSidebarState annAway = s;
    annAway.friends[2].online = false;
    const QStringList annAwayOrder{"12D3KooWbea", "12D3KooWann", "12D3KooWcal"};

    // Under the pointer Ann's row stays where it is while Ann goes offline, and a click at the
    // second row still opens Bea.
    QWidget* bea = rowOf("12D3KooWbea");
    const QPoint beaAt = bea->mapTo(&sidebar, bea->rect().center());
    QTest::mouseMove(&sidebar, beaAt);
    ASSERT_TRUE(testing::waitUntil([&] { return bea->underMouse(); }));
    sidebar.setState(annAway);
    EXPECT_EQ(order(), firstOrder);
    QSignalSpy picked(&sidebar, &ChannelSidebar::peerSelected);
    QTest::mouseClick(rowOf("12D3KooWbea"), Qt::LeftButton, {}, rowOf("12D3KooWbea")->rect().center());
    ASSERT_EQ(picked.size(), 1);
    EXPECT_EQ(picked[0][0].toString(), "12D3KooWbea");
    QApplication::processEvents();
    EXPECT_EQ(order(), firstOrder);
    // The pointer leaves the list (onto the header): the friends' own order comes in.
    QTest::mouseMove(&sidebar, QPoint(120, 10));
    EXPECT_TRUE(testing::waitUntil([&] { return order() == annAwayOrder; }))
        << order().join(", ").toStdString();

    // A press held and dragged off the list holds the rows too, until it ends.
    sidebar.setState(s);
    ASSERT_TRUE(testing::waitUntil([&] { return order() == firstOrder; }));
    QWidget* ann = rowOf("12D3KooWann");
    QTest::mousePress(ann, Qt::LeftButton, {}, ann->rect().center());
    QTest::mouseMove(&sidebar, QPoint(120, 10));
    sidebar.setState(annAway);
    QApplication::processEvents();
    EXPECT_EQ(order(), firstOrder);
    QTest::mouseRelease(rowOf("12D3KooWann"), Qt::LeftButton, {}, QPoint(120, -300));
    EXPECT_TRUE(testing::waitUntil([&] { return order() == annAwayOrder; }))
        << order().join(", ").toStdString();
}

TEST_F(ShellWidgets, SidebarLaysOutCategoriesAndCollapsesThem) {
    ChannelSidebar sidebar;
    ChannelSidebarState s = testing::sampleShellState(LayoutMode::classic).sidebar;
    sidebar.setState(s);
    EXPECT_EQ(sidebar.titleText(), "Night Owls");
    EXPECT_FALSE(sidebar.showsTextChannelsHeader());
    EXPECT_EQ(sidebar.visibleChannelIds(), QStringList({"c1", "c2", "c3", "v1"}));
    EXPECT_EQ(sidebar.tileFor("c2")->badge(), QString("5"));
    EXPECT_EQ(sidebar.tileFor("c3")->badge(), QString("@3"));
    EXPECT_EQ(sidebar.tileFor("c1")->badge(), std::nullopt);  // selected

    // Collapsing "Talk" hides the channels up to the separator; "clips" after it stays.
    categoryCollapsedState()["Talk"] = true;
    sidebar.setState(s);
    EXPECT_EQ(sidebar.visibleChannelIds(), QStringList({"c3", "v1"}));

    // A layout without categories shows the fixed header; a dropped channel is appended by name,
    // and the voice channels follow the text channels under a heading of their own.
    s.layoutJson = R"([{"type":"channel","channel_id":"c2"},{"type":"channel","channel_id":"gone"}])";
    sidebar.setState(s);
    EXPECT_TRUE(sidebar.showsTextChannelsHeader());
    EXPECT_EQ(sidebar.visibleChannelIds(), QStringList({"c2", "c3", "c1", "v1"}));
    EXPECT_NE(sidebar.findChild<QLabel*>("voiceChannelsHeader"), nullptr);

    ChannelSidebarState dock = s;
    dock.server.reset();
    dock.dockMode = true;
    sidebar.setState(dock);
    EXPECT_EQ(sidebar.width(), 0);
    EXPECT_EQ(sidebar.titleText(), "Direct Messages");
}

TEST_F(ShellWidgets, VoiceTileJoinsOrOpensAndMarksParticipants) {
    ChannelSidebar sidebar;
    ChannelSidebarState s = testing::sampleShellState(LayoutMode::classic).sidebar;
    sidebar.setState(s);
    sidebar.show();
    VoiceChannelTile* joined = sidebar.voiceTileFor("v1");
    ASSERT_TRUE(joined);
    const auto rows = joined->participantRows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[1]->marks(), QStringList({"screen", "muted", "recording"}));
    QSignalSpy opened(&sidebar, &ChannelSidebar::channelSelected);
    QSignalSpy joins(&sidebar, &ChannelSidebar::voiceJoinRequested);
    QTest::mouseClick(joined, Qt::LeftButton, {}, QPoint(60, 18));
    EXPECT_EQ(opened.size(), 1);
    s.joinedVoiceChannelId.reset();
    sidebar.setState(s);
    QTest::mouseClick(sidebar.voiceTileFor("v1"), Qt::LeftButton, {}, QPoint(60, 18));
    EXPECT_EQ(joins.size(), 1);
}

// Who sits in a voice channel changes in place: an arrival fades in, a speaker's outline fades
// up and glows, a departure stays listed while it fades out, then goes and the tile shrinks. A
// rebuild of the sidebar for anything else keeps the tile, its rows and their state.
TEST_F(ShellWidgets, VoiceTileRowsFadeAndTheSpeakerGlows) {
    ChannelSidebar sidebar;
    ChannelSidebarState s = testing::sampleShellState(LayoutMode::classic).sidebar;
    // Edited through the hash each time: the sidebar's copy shares its data until then.
    for (VoiceParticipant& p : s.participants["v1"]) p.speaking = false;
    sidebar.resize(240, 700);
    sidebar.show();
    sidebar.setState(s);
    VoiceChannelTile* tile = sidebar.voiceTileFor("v1");
    ASSERT_TRUE(tile);
    const QList<VoiceParticipantRow*> rows = tile->participantRows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_LT(rows[1]->opacity(), 1.0);  // fading in
    const auto settled = [&] {
        for (VoiceParticipantRow* row : tile->participantRows())
            if (row->isAnimating()) return false;
        return tile->height() == PanelScale::ipx(tile, tile->targetHeight());
    };
    ASSERT_TRUE(testing::waitUntil(settled));
    VoiceParticipantRow* mira = rows[1];
    EXPECT_EQ(mira->opacity(), 1.0);
    EXPECT_TRUE(testing_support::shownOnScreen(mira)) << testing_support::shownOnScreen(mira);
    // In the tile: the ring around the avatar's square, the glow's band above and beside it (past
    // the row's own edges), and the rest of the rows from the names on.
    const QRect row = mira->geometry();
    const QRect ring(row.topLeft(), QSize(26, 26));
    const QList<QRect> glow{QRect(row.left() + 2, row.top() - 3, 22, 3),
                            QRect(row.left() - 3, row.top() + 2, 3, 22),
                            QRect(row.left() + 2, row.top() + 26, 22, 3)};
    const int top = rows.front()->y();  // the rows' area (the header above may shimmer)
    const QRect rest(row.left() + 30, top, tile->width() - row.left() - 30, tile->height() - top);
    const QColor accent = TarvexTheme::of(mira).accent;
    const int silent = testing_support::pixelsOfColour(tile, accent, ring);
    const QImage before = tile->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const auto changed = [&](const QImage& after, const QRect& part) {
        int n = 0;
        EXPECT_TRUE(after.rect().contains(part)) << "cut at the tile's edge";
        const QRect inside = part & after.rect();
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            for (int x = inside.left(); x <= inside.right(); ++x)
                n += after.pixel(x, y) != before.pixel(x, y);
        return n;
    };

    s.participants["v1"][1].speaking = true;
    sidebar.setState(s);
    EXPECT_EQ(sidebar.voiceTileFor("v1"), tile);
    EXPECT_EQ(tile->participantRows(), rows);
    EXPECT_LT(mira->speakingStrength(), 1.0);  // the outline fades up
    ASSERT_TRUE(testing::waitUntil(settled));
    EXPECT_EQ(mira->speakingStrength(), 1.0);
    EXPECT_GT(testing_support::pixelsOfColour(tile, accent, ring), silent + 20);
    // The whole round glow shows, and covers nothing else.
    const QImage speaking = tile->grab().toImage().convertToFormat(QImage::Format_RGB32);
    for (const QRect& part : glow) EXPECT_GE(changed(speaking, part), 10) << part.x() << "," << part.y();
    EXPECT_EQ(changed(speaking, rest), 0);
    EXPECT_EQ(rows[0]->speakingStrength(), 0.0);

    // Another channel selected: the body is built again around the same tile.
    s.selectedChannelId = "c2";
    sidebar.setState(s);
    EXPECT_EQ(sidebar.voiceTileFor("v1"), tile);
    EXPECT_EQ(tile->participantRows(), rows);
    EXPECT_EQ(mira->speakingStrength(), 1.0);
    EXPECT_FALSE(mira->isAnimating());

    // Mira leaves: listed while fading out, then gone, and the tile is one row shorter.
    const int tall = tile->height();
    s.participants["v1"].removeLast();
    sidebar.setState(s);
    ASSERT_EQ(tile->participantRows().size(), 2);
    EXPECT_TRUE(mira->isLeaving());
    ASSERT_TRUE(testing::waitUntil([&] { return tile->participantRows().size() == 1 && settled(); }));
    EXPECT_EQ(tile->participantRows().front(), rows[0]);
    EXPECT_EQ(tile->height(), tall - PanelScale::ipx(tile, 26));
}

TEST_F(ShellWidgets, MainPanePlaceholders) {
    MainPane pane;
    MainPaneState s;
    s.navigation.selectedServerId = "s1";
    s.navigation.selectedChannelId = "c9";
    pane.setState(s);
    // A channel whose record has not arrived is being opened: its name and a blank area.
    EXPECT_TRUE(pane.texts().contains("Unknown Channel"));
    EXPECT_FALSE(pane.texts().join(' ').contains("Welcome to #"));
    EXPECT_FALSE(pane.texts().join(' ').contains("coming soon"));
    s.visibleChannels.insert("c9", ChannelInfo{"c9", "random"});
    s.navigation.selectedChannelId = "c9";
    // Known, its server not yet selected: its name over a blank area, no promise of what is to come.
    {
        MainPaneState known = s;
        known.navigation.selectedServerId.reset();
        pane.setState(known);
        EXPECT_TRUE(pane.texts().contains("random"));
        EXPECT_FALSE(pane.texts().join(' ').contains("coming soon"));
    }
    s.navigation.shareTabOpen = false;
    pane.setState(MainPaneState{});
    EXPECT_TRUE(pane.texts().contains("Select a peer to start chatting"));
    EXPECT_EQ(pane.key(), "empty");
    s.navigation.shareTabOpen = true;
    pane.setState(s);
    EXPECT_EQ(pane.key(), "share");
}

// The window's first polish hands a style sheet's palette down the pane before the pane itself is
// polished: that builds nothing anew. A palette change after it (a theme switch) rebuilds.
TEST_F(ShellWidgets, MainPaneRebuildsForAThemeSwitchButNotForTheFirstPolish) {
    QWidget window;
    window.setStyleSheet(QStringLiteral("QWidget { color: #d0d0d0; }"));
    auto* pane = new MainPane(&window);
    pane->content()->setObjectName(QStringLiteral("builtFirst"));
    window.resize(800, 600);
    window.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(pane->content()->objectName(), "builtFirst");
    window.setStyleSheet(QStringLiteral("QWidget { color: #303030; }"));
    EXPECT_TRUE(testing::waitUntil([&] { return pane->content()->objectName() != "builtFirst"; }));
}

TEST_F(ShellWidgets, AHeldMainPaneBuildsItsScreenWhenLetGoOrAskedAndKeepsItForTheSameColours) {
    QWidget window;
    auto* pane = new MainPane(&window, true);
    window.resize(800, 600);
    window.show();
    QCoreApplication::processEvents();
    // Held: a blank stand-in, no placeholder text.
    EXPECT_TRUE(pane->findChildren<QLabel*>().isEmpty());
    pane->letGo();
    EXPECT_TRUE(pane->texts().contains("Select a peer to start chatting"));
    pane->content()->setObjectName(QStringLiteral("builtOnce"));
    // The same palette handed down again keeps the screen.
    window.setPalette(window.palette());
    QEvent change(QEvent::PaletteChange);
    QCoreApplication::sendEvent(pane, &change);
    QCoreApplication::processEvents();
    EXPECT_EQ(pane->content()->objectName(), "builtOnce");

    // Asking a held pane for its content builds it at once.
    MainPane asked(nullptr, true);
    EXPECT_TRUE(asked.findChildren<QLabel*>().isEmpty());
    EXPECT_TRUE(asked.texts().contains("Select a peer to start chatting"));
}

TEST_F(ShellWidgets, UserBarStatusAndVoicePanel) {
    const TarvexTheme theme = TarvexTheme::dark();
    EXPECT_EQ(userBarStatus(theme, OverallConnectionKind::connected, true, true, "syncing").label,
              "Invisible");
    EXPECT_EQ(userBarStatus(theme, OverallConnectionKind::connected, false, true, "syncing").label,
              "Syncing...");
    EXPECT_EQ(userBarStatus(theme, OverallConnectionKind::connected, false, false, "failed").label, "Online");
    const StatusVisual connecting =
        userBarStatus(theme, OverallConnectionKind::connected, false, true, "connecting");
    EXPECT_EQ(connecting.label, "Online");
    EXPECT_TRUE(connecting.filled);

    UserBar bar;
    bar.setState({});
    EXPECT_EQ(bar.nameText(), "---");
    EXPECT_FALSE(bar.showsRecoveryButton());

    // In the sidebar's width with all four buttons, a long name and status give way with an
    // ellipsis; no button covers their letters.
    QWidget sidebar;
    sidebar.setFixedSize(232, 52);
    UserBar& full = *new UserBar(&sidebar);
    full.setGeometry(0, 0, 232, 52);
    StatusVisual status;
    status.label = QStringLiteral("Connecting to the relay");
    full.setState(
        {QStringLiteral("12D3KooWPeer"), QStringLiteral("Alexandria Montgomery"), QString(), status, true});
    sidebar.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(full.width(), 232);
    EXPECT_EQ(full.statusText(), status.label);
    EXPECT_EQ(full.nameText(), "Alexandria Montgomery");
    for (auto* label : full.findChildren<QLabel*>()) {
        if (label->text().isEmpty() || !label->isVisible()) continue;
        const int textWidth = label->fontMetrics().horizontalAdvance(label->text());
        EXPECT_LE(textWidth, label->contentsRect().width()) << label->text().toStdString();
        for (auto* button : full.findChildren<GlyphButton*>()) {
            if (!button->isVisible()) continue;
            const QRect text(label->mapTo(&full, QPoint(0, 0)), QSize(textWidth, label->height()));
            EXPECT_FALSE(text.intersects(button->geometry())) << label->text().toStdString();
        }
    }

    VoiceChannelPanel panel;
    panel.setState({});
    EXPECT_TRUE(panel.isHidden());
    panel.setState({QString("Voice"), true, true, true, true, true});
    EXPECT_EQ(panel.micButton()->tooltip(), "Unmute");
    EXPECT_EQ(panel.deafenButton()->tooltip(), "Undeafen");
    EXPECT_EQ(panel.cameraButton()->tooltip(), "Turn off camera");
    EXPECT_EQ(panel.shareButton()->tooltip(), "Stop sharing");
    EXPECT_EQ(panel.recordButton()->tooltip(), "Stop recording");
    bool toggled = false;
    QObject::connect(&panel, &VoiceChannelPanel::recordToggled, [&](bool running) { toggled = running; });
    emit panel.recordButton()->clicked();
    EXPECT_TRUE(toggled);
}

TEST_F(ShellWidgets, TitleBarZoomChipAndMaximise) {
    QWidget window;
    window.resize(900, 600);
    auto* bar = new WindowTitleBar(&window);
    window.show();
    struct Case {
        double scale;
        bool shown;
        QString label;
    };
    const Case kCases[] = {{1.0, false, ""}, {1.25, true, "125%"}, {0.75, true, "75%"}, {1.0004, false, ""}};
    for (const Case& c : kCases) {
        bar->zoomIndicator()->setScale(c.scale);
        EXPECT_EQ(bar->zoomIndicator()->isChipShown(), c.shown) << c.scale;
        if (c.shown) {
            EXPECT_EQ(bar->zoomIndicator()->labelText(), c.label);
        }
    }
    EXPECT_EQ(bar->maximizeButton()->tooltip(), "Maximize");
    window.showMaximized();
    ASSERT_TRUE(testing::waitUntil([&] { return bar->maximizeButton()->tooltip() == "Restore"; }, 3000));
    window.showNormal();
    ASSERT_TRUE(testing::waitUntil([&] { return bar->maximizeButton()->tooltip() == "Maximize"; }, 3000));
}

TEST_F(ShellWidgets, TheJoinFieldTakesServerInvitesAndRefusesOtherLinks) {
    const QString host = QString::fromLatin1(kWebInviteHost.data(), qsizetype(kWebInviteHost.size()));
    const QString web = "https://" + host + "/join";
    const struct {
        QString input, id;
        bool refused;
    } kInputs[] = {
        {"  tarvex://join?server=abc_1  ", "abc_1", false},
        {web + "#server=xyz", "xyz", false},
        {web + "?server=xyz", "xyz", false},
        // The fragment is the invite when both carry one, whatever the order of the keys.
        {web + "?server=fromquery#server=fromfragment", "fromfragment", false},
        {web + "?server=fromquery#room=r1", {}, true},
        // A fragment without an invite leaves the query to speak.
        {web + "?server=fromquery#x=1", "fromquery", false},
        {" plainid ", "plainid", false},
        {"   ", {}, false},
        {web + "#conf=room1", {}, true},
        {"tarvex://join?room=r1", {}, true},
        {"http://" + host + "/join#server=xyz", {}, true},
        {"https://elsewhere.example/join#server=xyz", {}, true},
        {"https://" + host + ".elsewhere.example/join#server=xyz", {}, true},
        {web + "#server=", {}, true},
        {"ftp://" + host + "/join#server=xyz", {}, true},
    };
    for (const auto& c : kInputs) {
        const ServerJoinInput got = serverIdFromJoinInput(c.input);
        EXPECT_EQ(got.id, c.id) << c.input.toStdString();
        EXPECT_EQ(!got.error.isEmpty(), c.refused) << c.input.toStdString();
    }
}

TEST_F(ShellWidgets, CreateOrJoinDialogSendsTrimmedRequests) {
    QWidget window;
    window.resize(800, 600);
    window.show();
    QStringList created, joined;
    auto* route = showCreateServerDialog(
        &window, [&](QString name) { created << name; }, [&](QString id) { joined << id; });
    auto fields = route->findChildren<TarvexTextField*>();
    ASSERT_EQ(fields.size(), 2);
    fields[1]->setText("   ");
    QTest::keyClick(fields[1]->editor(), Qt::Key_Return);
    EXPECT_TRUE(created.isEmpty());
    fields[1]->setText("  My Server  ");
    QTest::keyClick(fields[1]->editor(), Qt::Key_Return);
    EXPECT_EQ(created, QStringList({"My Server"}));
}

TEST_F(ShellWidgets, TheJoinDialogRefusesAForeignLinkKeepsItAndCloses) {
    QWidget window;
    window.resize(800, 600);
    window.show();
    QStringList joined;
    auto* route = showCreateServerDialog(
        &window, [](QString) {}, [&](QString id) { joined << id; });
    TarvexTextField* field = route->findChildren<TarvexTextField*>().value(0);
    ASSERT_TRUE(field);
    const QString foreign = "http://" + QString::fromLatin1(kWebInviteHost.data()) + "/join#server=xyz";
    field->setText(foreign);
    QTest::keyClick(field->editor(), Qt::Key_Return);
    // Refused with a reason; the text stays and nothing goes out.
    EXPECT_TRUE(joined.isEmpty());
    EXPECT_TRUE(field->errorText().has_value());
    EXPECT_EQ(field->text(), foreign);
    EXPECT_FALSE(route->isClosing());
    field->setText("tarvex://join?server=abc_1");
    EXPECT_FALSE(field->errorText().has_value());
    QTest::keyClick(field->editor(), Qt::Key_Return);
    EXPECT_EQ(joined, QStringList({"abc_1"}));
    EXPECT_TRUE(route->isClosing());

    // The close control closes a fresh dialog without a request.
    auto* again = showCreateServerDialog(
        &window, [](QString) {}, [&](QString id) { joined << id; });
    auto* close = again->findChild<QWidget*>(QStringLiteral("closeCreateServer"));
    ASSERT_TRUE(close);
    EXPECT_EQ(close->accessibleName(), "Close");
    again->findChildren<TarvexTextField*>().value(0)->setText("someid");
    QTest::mouseClick(close, Qt::LeftButton, Qt::NoModifier, close->rect().center());
    EXPECT_TRUE(again->isClosing());
    EXPECT_EQ(joined, QStringList({"abc_1"}));
}

}  // namespace shell_widgets_test
}  // namespace tarvex
