// The phone layout's Friends tab in the running application against the real core, at 420 x 800,
// with a second installation (a child process on loopback): a friend request sent from the
// add-friend sheet and accepted there, the friend's actions sheet (favourite, private nickname,
// remove), and a request of theirs accepted from the tab's requests. The sections rule has a
// table of its own.

#include <gtest/gtest.h>

#include <QTest>

#include "ui/common/frame/shell_glyph.h"
#include "note_file.h"
#include "on_screen.h"
#include "qstring_printer.h"
#include "phone_pair.h"
#include "running_shell.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_dialog_route.h"
#include "ui/components/tarvex_text_field.h"
#include "ui/common/people/profile_rules.h"
#include "shell/shell_binding.h"
#include "ui/phone/mobile_friends_tab.h"
#include "ui/phone/mobile_profile_sheet.h"
#include "ui/phone/mobile_nav_bar.h"
#include "ui/phone/mobile_shell.h"
#include "ui/phone/phone_rules.h"
#include "ui/phone/phone_sheet.h"

namespace tarvex {
namespace phone_friends_test {

using testing::readNote;
using testing::RunningShell;
using testing::waitUntil;
using testing::writeNote;
using testing_support::shownOnScreen;

constexpr char kRootVariable[] = "TARVEX_PHONE_FRIENDS_ROOT";

PhoneSheet* openSheet(RunningShell& shell, const char* name) {
    return shell.window.findChild<PhoneSheet*>(name);
}

// Taps an action of the open sheet, which is on screen with all its lines.
void tapAction(PhoneSheet* sheet, const QString& label) {
    ASSERT_TRUE(sheet);
    QWidget* line = sheet->action(label);
    ASSERT_TRUE(line) << label.toStdString();
    EXPECT_TRUE(shownOnScreen(line)) << label.toStdString() << ": " << shownOnScreen(line).message();
    QTest::mouseClick(line, Qt::LeftButton);
}

TEST(PhoneFriends, ARequestSentAndAcceptedFromTheFriendsTabAndTheFriendsActions) {
    if (qEnvironmentVariableIsSet(kRootVariable)) GTEST_SKIP() << "the other installation runs the peer case";
    testing::PhonePair pair;
    RunningShell shell(testing::loopbackHost());
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 30000));
    const QStringList b = pair.startOther(kRootVariable, "PhoneFriends.TheOtherInstallation");
    ASSERT_EQ(b.size(), 1);
    const QString otherId = b[0];

    shell.window.setMinimumSize(360, 500);
    shell.window.resize(420, 800);
    auto* phone = qobject_cast<MobileShell*>(shell.app->shell()->phoneShell());
    ASSERT_TRUE(waitUntil([&] { return shell.app->shell()->showsPhoneShell(); }));
    QTest::mouseClick(phone->navBar()->tab(1), Qt::LeftButton);
    auto* friends = qobject_cast<MobileFriendsTab*>(phone->tab(1));
    ASSERT_TRUE(friends);
    ASSERT_TRUE(waitUntil([&] { return friends->isVisible(); }));
    // No friends and no requests, once the friends are read: the empty state under the search and
    // the button.
    EXPECT_TRUE(shownOnScreen(friends->search()));
    ASSERT_TRUE(waitUntil([&] { return shell.state.friendsProvider().state().loaded; }));
    EXPECT_TRUE(waitUntil([&] {
        QWidget* empty = friends->findChild<QWidget*>("friendsEmpty");
        return empty && bool(shownOnScreen(empty));
    }));

    // The add-friend sheet sends the request to the peer id typed with blanks around it.
    QTest::mouseClick(friends->addButton(), Qt::LeftButton);
    PhoneSheet* add = openSheet(shell, "addFriendSheetRoute");
    ASSERT_TRUE(add);
    auto* input = add->findChild<TarvexTextField*>("addFriendInput");
    ASSERT_TRUE(input);
    EXPECT_TRUE(shownOnScreen(input));
    EXPECT_TRUE(shownOnScreen(add->findChild<QWidget*>("claimNickname")));
    input->setText("  " + otherId + " ");
    QTest::mouseClick(add->findChild<TarvexButton*>("sendFriendRequest"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !openSheet(shell, "addFriendSheetRoute"); }, 30000));
    ASSERT_TRUE(waitUntil([&] { return friends->rowFor("request:" + otherId) != nullptr; }));
    EXPECT_EQ(friends->headings(), QStringList({"REQUESTS  1"}));
    EXPECT_TRUE(
        shownOnScreen(friends->rowFor("request:" + otherId)->findChild<QWidget*>("Cancel friend request")));
    writeNote(pair.root.filePath("a-requested.txt"), {});

    // Accepted on the other side: the friend moves into a friends section.
    ASSERT_TRUE(waitUntil([&] { return friends->rowFor("friend:" + otherId) != nullptr; }, 90000));
    QWidget* row = friends->rowFor("friend:" + otherId);
    EXPECT_TRUE(shownOnScreen(row)) << shownOnScreen(row).message();
    EXPECT_FALSE(friends->headings().join(",").contains("REQUESTS"));

    // A search that matches nobody leaves only the search and the button.
    friends->search()->setText("nobody-by-that-name");
    ASSERT_TRUE(waitUntil([&] { return friends->headings().isEmpty(); }));
    EXPECT_FALSE(friends->rowFor("friend:" + otherId));
    EXPECT_FALSE(friends->findChild<QWidget*>("friendsEmpty"));
    friends->search()->setText({});
    ASSERT_TRUE(waitUntil([&] { return friends->rowFor("friend:" + otherId) != nullptr; }));

    // The actions sheet: its lines in order; "Favourite" lists the friend under FAVOURITES.
    testing::longPress(friends->rowFor("friend:" + otherId));
    PhoneSheet* actions = openSheet(shell, "friendActions");
    ASSERT_TRUE(actions);
    EXPECT_EQ(actions->actionLabels(),
              QStringList({"Message", "View Profile", "Favourite", "Set Nickname", "Remove Friend"}));
    tapAction(actions, "Favourite");
    ASSERT_TRUE(waitUntil([&] { return friends->headings() == QStringList({"FAVOURITES  1"}); }));
    ASSERT_TRUE(waitUntil([&] { return friends->rowFor("friend:" + otherId) != nullptr; }));
    EXPECT_TRUE(shownOnScreen(friends->rowFor("friend:" + otherId)->findChild<QWidget*>("favouriteStar")));

    // "View Profile" opens the friend's profile as a sheet, with "Message" on screen.
    testing::longPress(friends->rowFor("friend:" + otherId));
    tapAction(openSheet(shell, "friendActions"), "View Profile");
    ASSERT_TRUE(waitUntil([&] { return openSheet(shell, "profileSheet") != nullptr; }));
    PhoneSheet* profile = openSheet(shell, "profileSheet");
    ASSERT_TRUE(waitUntil([&] { return profile->findChild<QWidget*>("profileMessage") != nullptr; }));
    EXPECT_TRUE(shownOnScreen(profile->findChild<QWidget*>("profileMessage")))
        << shownOnScreen(profile->findChild<QWidget*>("profileMessage")).message();
    profile->dismiss();

    // The row's mark says that a tap opens the conversation: a message glyph, not saved messages.
    ASSERT_TRUE(friends->rowFor("friend:" + otherId));
    QStringList glyphs;
    for (auto* glyph : friends->rowFor("friend:" + otherId)->findChildren<ShellGlyphView*>())
        glyphs << QString::number(int(glyph->glyph()));
    EXPECT_TRUE(glyphs.contains(QString::number(int(ShellGlyph::message)))) << glyphs.join(' ').toStdString();
    EXPECT_FALSE(glyphs.contains(QString::number(int(ShellGlyph::savedMessages))));
    // A private nickname names the row.
    testing::longPress(friends->rowFor("friend:" + otherId));
    tapAction(openSheet(shell, "friendActions"), "Set Nickname");
    ASSERT_TRUE(waitUntil([&] { return shell.openRoute("Set Nickname") != nullptr; }));
    auto* nickname = shell.openRoute("Set Nickname")->findChild<TarvexTextField*>("localNickname");
    ASSERT_TRUE(nickname);
    nickname->setText("  Skipper ");
    QTest::mouseClick(shell.openRoute("Set Nickname")->findChild<TarvexButton*>("saveNickname"),
                      Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] {
        QWidget* r = friends->rowFor("friend:" + otherId);
        auto* name = r ? r->findChild<QLabel*>("friendName") : nullptr;
        return name && name->text() == "Skipper";
    }));

    // The friend's profile, named by the nickname over their own name, offers a friend's actions
    // one under the other; "Message" opens the conversation.
    testing::longPress(friends->rowFor("friend:" + otherId));
    tapAction(openSheet(shell, "friendActions"), "View Profile");
    ASSERT_TRUE(waitUntil([&] { return openSheet(shell, "profileSheet") != nullptr; }));
    profile = openSheet(shell, "profileSheet");
    auto* view = profile->findChild<PhoneProfileView*>();
    ASSERT_TRUE(view);
    ASSERT_TRUE(waitUntil([&] {
        auto* name = view->findChild<QLabel*>("profileName");
        return name && name->text() == "Skipper" && view->findChild<QLabel*>("profileNameLine");
    }));
    const auto* otherProfile = shell.state.profileProvider().find(otherId.toStdString());
    EXPECT_EQ(view->findChild<QLabel*>("profileNameLine")->text(),
              profileShownName(std::nullopt, {},
                               otherProfile ? QString::fromStdString(otherProfile->displayName) : QString(),
                               otherId));
    int above = -1;
    for (const char* name : {"profileMessage", "profileNickname", "profileVerify", "profileFriendsMark",
                             "profileBlock", "profileReport", "profilePeerId"}) {
        QWidget* part = view->findChild<QWidget*>(name);
        ASSERT_TRUE(part) << name;
        EXPECT_TRUE(waitUntil([&] { return bool(shownOnScreen(part)); }))
            << name << ": " << shownOnScreen(part).message();
        const int top = part->mapTo(view, QPoint(0, 0)).y();
        EXPECT_GT(top, above) << name;
        above = top;
    }
    EXPECT_EQ(view->findChild<TarvexButton*>("profileNickname")->label(), "Edit Nickname");
    EXPECT_FALSE(view->findChild<QWidget*>("profileAddFriend"));
    QTest::mouseClick(view->findChild<TarvexButton*>("profileMessage"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return phone->conversationKey() == ConversationKey::direct(otherId); }));
    EXPECT_FALSE(openSheet(shell, "profileSheet"));
    shell.app->binding()->clearToHome();
    ASSERT_TRUE(waitUntil([&] { return phone->navigator()->depth() == 0; }));

    // Removing the friend also forgets the favourite.
    testing::longPress(friends->rowFor("friend:" + otherId));
    actions = openSheet(shell, "friendActions");
    ASSERT_TRUE(actions);
    EXPECT_TRUE(actions->actionLabels().contains("Unfavourite"));
    EXPECT_TRUE(actions->actionLabels().contains("Edit Nickname"));
    tapAction(actions, "Remove Friend");
    ASSERT_TRUE(waitUntil(
        [&] { return shell.openRoute() && shell.openRoute()->findChild<TarvexButton*>("confirm"); }));
    QTest::mouseClick(shell.openRoute()->findChild<TarvexButton*>("confirm"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !testing::isFriend(shell, otherId, "accepted"); }, 30000));
    ASSERT_TRUE(waitUntil([&] { return !shell.state.favouriteFriendsProvider().state().contains(otherId); }));
    writeNote(pair.root.filePath("a-removed.txt"), {});

    // Their new request waits under REQUESTS; accepting it there makes them a friend again.
    ASSERT_TRUE(waitUntil([&] { return testing::isFriend(shell, otherId, "pending", "incoming"); }, 90000));
    ASSERT_TRUE(waitUntil([&] {
        QWidget* r = friends->rowFor("request:" + otherId);
        return r && r->findChild<QWidget*>("Accept friend request");
    }));
    QWidget* accept = friends->rowFor("request:" + otherId)->findChild<QWidget*>("Accept friend request");
    EXPECT_TRUE(shownOnScreen(accept));
    QTest::mouseClick(accept, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return testing::isFriend(shell, otherId, "accepted"); }, 30000));
    ASSERT_TRUE(waitUntil([&] { return friends->rowFor("friend:" + otherId) != nullptr; }));

    EXPECT_TRUE(pair.otherPassed()) << "the other installation failed a step";
    testing::stopNodeQuietly();
}

TEST(PhoneFriends, TheOtherInstallation) {
    const QString rootPath = qEnvironmentVariable(kRootVariable);
    if (rootPath.isEmpty())
        GTEST_SKIP() << "run by ARequestSentAndAcceptedFromTheFriendsTabAndTheFriendsActions";
    testing::PhonePairChild side(rootPath);
    ASSERT_FALSE(side.ownId.isEmpty());
    const QString phoneId = side.phoneId;
    RunningShell shell(testing::loopbackHost());
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 30000));
    testing::LinksClosedAtEnd links{shell};
    writeNote(side.root.filePath("b.txt"), {side.ownId});
    // Accepted only once the phone has shown it as sent: taken at once, the request can leave the
    // phone's list before the phone's list has shown it.
    ASSERT_TRUE(side.waitForNote("a-requested.txt"));
    ASSERT_TRUE(testing::acceptRequestFrom(shell, phoneId));
    ASSERT_TRUE(side.waitForNote("a-removed.txt"));
    // Whether or not the removal reached this side, it starts over with a request of its own.
    if (testing::isFriend(shell, phoneId, "accepted")) {
        try {
            testing::awaitTask(shell.state.friendsProvider().removeFriend(phoneId));
        } catch (const std::exception&) {
        }
    }
    testing::awaitTask(shell.state.friendsProvider().sendRequest(phoneId));
    ASSERT_TRUE(waitUntil([&] { return testing::isFriend(shell, phoneId, "accepted"); }, 90000));
}

// The sections of the tab: requests apart, each friend in one section, favourites by their rank
// (a device id standing for its identity), the others by name in code-unit order, and the query
// lower-cased but not trimmed.
TEST(PhoneRules, FriendSectionsGroupFilterAndOrder) {
    FriendsState records;
    records.friends = {{"in1", "pending", "incoming"},
                       {"out1", "pending", "outgoing"},
                       {"in2", "pending", "incoming"},
                       {"f1", "accepted", ""}};
    const std::vector<FriendInfo> sorted{{"bob", "accepted", ""},   {"Alice", "accepted", ""},
                                         {"alice", "accepted", ""}, {"ann", "accepted", ""},
                                         {"zed", "accepted", ""},   {"yan", "accepted", ""}};
    const auto online = [](const QString& id) { return id == "ann" || id == "zed"; };
    const auto identityOf = [](const QString& id) { return id == "zed-phone" ? QString("zed") : id; };
    const auto name = [](const QString& id) { return id == "yan" ? QString("Yan Tan") : id; };
    const auto names = [](const QList<FriendListEntry>& entries) {
        QStringList out;
        for (const FriendListEntry& e : entries) out << e.name;
        return out;
    };
    const FriendSections all =
        friendSections(records, sorted, online, {"yan", "zed-phone"}, identityOf, name, QString());
    EXPECT_EQ(all.incoming, QStringList({"in1", "in2"}));
    EXPECT_EQ(all.outgoing, QStringList({"out1"}));
    EXPECT_EQ(names(all.favourites), QStringList({"Yan Tan", "zed"}));  // an online favourite only here
    EXPECT_EQ(names(all.online), QStringList({"ann"}));
    EXPECT_EQ(names(all.offline), QStringList({"Alice", "alice", "bob"}));

    const struct {
        const char* query;
        QStringList shown;
    } kQueries[] = {{"al", {"Alice", "alice"}}, {"yan ", {"Yan Tan"}}, {"bob ", {}}, {"nobody", {}}};
    for (const auto& c : kQueries) {
        const FriendSections found = friendSections(records, sorted, online, {"yan", "zed-phone"}, identityOf,
                                                    name, QString(c.query).toLower());
        EXPECT_EQ(names(found.favourites) + names(found.online) + names(found.offline), c.shown) << c.query;
        EXPECT_TRUE(found.anyFriend);
    }
    const FriendSections none = friendSections({}, {}, online, {}, identityOf, name, {});
    EXPECT_FALSE(none.anyFriend);
    EXPECT_FALSE(none.hasRequests());
}

}  // namespace phone_friends_test
}  // namespace tarvex
