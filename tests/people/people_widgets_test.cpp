// The people screens over a core served from memory: the verification, invite and report dialogs,
// the user menu, the profile card and the friends manager's rules.

#include "people_fixture.h"

namespace tarvex {
namespace people_widgets_test {

// Two safety checks meet here: a pasted number is compared as the text changes, and the contact is
// marked as verified only on the button. The alerts are loaded into the provider before the dialog
// opens, so they are there when it is built.
TEST_F(PeopleTest, TheVerificationDialogComparesWhatIsPastedAndMarksTheContact) {
    wire::SecurityAlertFfi newDevice{};
    newDevice.peerId = kPeer;
    newDevice.kind = "new_device";
    wire::SecurityAlertFfi rekeyed = newDevice;
    rekeyed.kind = "rekeyed";
    wire::SecurityAlertFfi acknowledged = newDevice;
    acknowledged.acknowledgedAt = 5;
    // All three alerts name the same peer, and only the third has an acknowledged time. The two
    // open ones differ in kind, so each wording checked below has exactly one source.
    core->alerts = {newDevice, rekeyed, acknowledged};
    testing::awaitTask(app.verifiedPeersProvider().load());

    TarvexDialogRoute* route = showVerifyContactDialog(&window, app, kPeer);
    // The number arrives after the dialog is already up. One of its groups showing as a label is
    // the sign that the compare field and its result line are ready to use.
    ASSERT_TRUE(waitUntil([&] { return labelWith(route, "22222") != nullptr; }));
    auto* field = route->findChild<TarvexTextField*>("compareSafetyNumber");
    auto* result = route->findChild<QLabel*>("compareResult");
    // The order matters: each blank entry follows one that showed a result, so the line has to be
    // hidden again and not just left hidden. Three spaces count as blank, while a single wrong
    // group, 00000 for 33333, is a mismatch.
    const struct {
        const char* typed;
        const char* shows;  // empty: no compare line
    } kCases[] = {
        {"11111 22222 00000", "Numbers don't match."},
        {"   ", ""},
        {"11111 22222 33333", "Numbers match."},
        {"", ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.typed);
        field->setText(c.typed);
        // An expected text that is empty means the result line must be hidden. Visibility is asked
        // relative to the dialog, so the answer does not depend on the window itself being on
        // screen.
        EXPECT_EQ(result->isVisibleTo(route), *c.shows != '\0');
        if (*c.shows) {
            EXPECT_TRUE(result->text().contains(c.shows));
        }
    }
    // Open alerts only, worded by kind.
    EXPECT_TRUE(labelWith(route, "A new device was added to"));
    EXPECT_TRUE(labelWith(route, "reinstalled or re-keyed a device."));

    // The unverified wording is checked before the click, so the later wait for the verified
    // wording proves a change.
    EXPECT_TRUE(labelWith(route, "Not verified yet."));
    QTest::mouseClick(route->findChild<TarvexButton*>("verifyMark"), Qt::LeftButton);
    // Marking goes through the core, so the new wording is waited for. The two checks after it
    // then cover both ends: one call for this peer reached the core, and the provider's state
    // agrees with what the dialog shows.
    ASSERT_TRUE(waitUntil([&] { return labelWith(route, "You verified") != nullptr; }));
    EXPECT_EQ(core->verifiedCalls, std::vector<std::string>{kPeer});
    EXPECT_TRUE(app.verifiedPeersProvider().state().isVerified(kPeer));
}

TEST_F(PeopleTest, AFailedSafetyNumberShowsTheErrorInPlaceOfTheNumber) {
    // The failure has to be set before the dialog opens, because the dialog asks for the number by
    // itself.
    core->numberFails = true;
    TarvexDialogRoute* route = showVerifyContactDialog(&window, app, kPeer);
    // The core's own error text is shown together with the general sentence checked next, so a
    // reader gets both what failed and why.
    ASSERT_TRUE(waitUntil([&] { return labelWith(route, "no key for that peer") != nullptr; }));
    EXPECT_TRUE(labelWith(route, "Couldn't build a safety number for this contact."));
    // The field still exists on failure and is only hidden, which is why it can be looked up and
    // used without a null check.
    EXPECT_FALSE(route->findChild<TarvexTextField*>("compareSafetyNumber")->isVisibleTo(route));
}

TEST_F(PeopleTest, AnInviteIsGivenInTheProgramsSchemeBesideTheWebLink) {
    struct Case {
        QString link;
        InviteLinkForms forms;
    };
    // A server link becomes a query and a conference link a path in the program's scheme. A link
    // already in that scheme has no web form to offer. A link to another host stays a web link
    // only, although its fragment has the same server=srv_1 shape.
    const Case kCases[] = {
        {webServerInviteLink("srv_1"), {"tarvex://join?server=srv_1", webServerInviteLink("srv_1")}},
        {webConferenceInviteLink("room-7"),
         {"tarvex://conference/room-7", webConferenceInviteLink("room-7")}},
        {"tarvex://join?server=srv_1", {"tarvex://join?server=srv_1", ""}},
        {"https://elsewhere.example/join#server=srv_1", {"", "https://elsewhere.example/join#server=srv_1"}},
    };
    for (const Case& c : kCases) EXPECT_EQ(inviteLinkForms(c.link), c.forms) << c.link.toStdString();
}

// Both forms show whole, in the desktop's window and at the phone's width, and each copies itself.
TEST_F(PeopleTest, TheInviteDialogShowsBothLinksUnclippedOnTheDesktopAndThePhone) {
    // The id is long so that the links built from it do not fit easily into the narrow window of
    // the second round.
    const QString id = "12D3KooWLongServerIdOfTheInviteDialogTest0123456789";
    // Each size opens its own dialog after the resize, so the layout is tested as first built at
    // that width.
    for (const QSize size : {QSize(1280, 800), QSize(420, 800)}) {
        SCOPED_TRACE(size.width());
        window.resize(size);
        TarvexDialogRoute* route = showInviteDialog(&window, webServerInviteLink(id), id);
        // Inside this loop the name app is the label of the program link and hides the fixture's
        // application state of the same name.
        auto* app = route->findChild<QLabel*>("inviteAppLink");
        auto* web = route->findChild<QLabel*>("inviteLink");
        ASSERT_TRUE(app && web);
        // The whole link is compared through the accessible name, so the check holds however the
        // label lays out its visible text.
        EXPECT_EQ(app->accessibleName(), "tarvex://join?server=" + id);
        EXPECT_EQ(web->accessibleName(), webServerInviteLink(id));
        auto* copyApp = route->findChild<TarvexButton*>("inviteAppLink:copy");
        auto* copyWeb = route->findChild<TarvexButton*>("inviteLink:copy");
        // Once the dialog has grown in.
        waitUntil([&] {
            return shownOnScreen(app) && shownOnScreen(web) && shownOnScreen(copyApp) &&
                   shownOnScreen(copyWeb);
        });
        // The wait above drops its result. If it runs out of time, these separate checks tell
        // which of the widgets is not wholly on screen.
        EXPECT_TRUE(shownOnScreen(app));
        EXPECT_TRUE(shownOnScreen(web));
        EXPECT_TRUE(shownOnScreen(copyApp));
        EXPECT_TRUE(shownOnScreen(copyWeb));
        EXPECT_TRUE(shownOnScreen(route->findChild<QLabel*>("inviteId")));
        // The two copies are checked one after the other on the same clipboard. The second has to
        // replace the first, so a web button that copied nothing would leave the program link
        // there and fail.
        QTest::mouseClick(copyApp, Qt::LeftButton);
        EXPECT_EQ(QApplication::clipboard()->text(), "tarvex://join?server=" + id);
        QTest::mouseClick(copyWeb, Qt::LeftButton);
        EXPECT_EQ(QApplication::clipboard()->text(), webServerInviteLink(id));
        // Closes this round's dialog before the next round opens its own on the same window.
        route->close(QVariant());
    }
}

TEST_F(PeopleTest, TheInviteWordingAndTheReportDialogSendingTheChosenReasonOnly) {
    // The fragment alone picks the wording: server= gives the server texts, conf= the room texts.
    // The host plays no part here.
    EXPECT_EQ(inviteLeadLine("https://host/join#server=1"),
              "Share this link to invite someone to your server:");
    EXPECT_EQ(inviteIdLabel("https://host/join#server=1"), "Server ID");
    EXPECT_EQ(inviteLeadLine("https://host/join#conf=1"), "Share this link to invite someone to your room:");
    EXPECT_EQ(inviteIdLabel("https://host/join#conf=1"), "Room code");
    // Without a name the sentence falls back to "this user", so it stays readable for a person
    // whose name is not known.
    EXPECT_EQ(reportLeadLine(""), "Why are you reporting this user?");
    EXPECT_EQ(reportLeadLine("Ann"), "Why are you reporting Ann?");
    TarvexDialogRoute* route = showReportUserDialog(&window, "Ann", kPeer);
    // The dialog says where a report goes: to the shared servers' staff, else nowhere.
    EXPECT_TRUE(labelWith(route, QString::fromUtf16(kReportWhereItGoes)));
    auto* report = route->findChild<TarvexButton*>("sendReport");
    // Nothing can be sent until a reason is chosen, so the button starts out inactive.
    EXPECT_FALSE(report->isInteractive());
    // Two reasons are clicked in turn to show that the choice is single: the later one replaces
    // the earlier, and the report below carries "impersonation" alone.
    QTest::mouseClick(route->findChild<TarvexButton*>("reason:spam"), Qt::LeftButton);
    QTest::mouseClick(route->findChild<TarvexButton*>("reason:impersonation"), Qt::LeftButton);
    ASSERT_TRUE(report->isInteractive());
    QTest::mouseClick(report, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !core->reports.empty(); }));
    // The pair holds the reported peer first and the reason second. The shown name "Ann" is only
    // for the dialog and is not sent.
    EXPECT_EQ(core->reports[0], (std::pair<std::string, std::string>{kPeer, "impersonation"}));
    // No shared server took it: the toast says it stayed here.
    EXPECT_TRUE(waitUntil([] {
        // There may be no toast yet while the wait polls, so the pointer is checked before its
        // text is read.
        return TarvexToast::current() &&
               TarvexToast::current()->accessibleName() == QString::fromUtf16(kReportKeptHere);
    }));
    // One that reached a server's staff is submitted.
    core->reportServers = 2;
    TarvexDialogRoute* second = showReportUserDialog(&window, "Ann", kPeer);
    QTest::mouseClick(second->findChild<TarvexButton*>("reason:spam"), Qt::LeftButton);
    QTest::mouseClick(second->findChild<TarvexButton*>("sendReport"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return core->reports.size() == 2; }));
    // The first report's toast may still be up at this point. Waiting for the exact text, and not
    // just for a toast, keeps the old one from passing as the new.
    EXPECT_TRUE(waitUntil([] {
        return TarvexToast::current() && TarvexToast::current()->accessibleName() == "Report submitted";
    }));

    // Cancelled, nothing is sent.
    TarvexDialogRoute* cancelled = showReportUserDialog(&window, "Ann", kPeer);
    bool closed = false;
    // The flag is set by the route's own closed signal. The count of reports is read only after
    // it, so a report sent on the way out would be seen.
    QObject::connect(cancelled, &TarvexDialogRoute::closed, &window, [&] { closed = true; });
    cancelled->close(QVariant());
    ASSERT_TRUE(waitUntil([&] { return closed; }));
    EXPECT_EQ(core->reports.size(), 2u);
}

// Flattens a menu into plain strings so that a whole menu can be compared at once: an item gives
// its label, a divider "-", and a custom row "volume". An item, a divider and an item become, for
// example, "Profile", "-", "Copy user ID". The custom row carries no label to read, so every
// custom entry looks the same here.
QStringList labels(const QList<TarvexMenuEntry>& entries) {
    QStringList out;
    for (const TarvexMenuEntry& entry : entries) {
        if (const auto* item = std::get_if<TarvexMenuItem>(&entry)) {
            out << item->label;
        } else if (std::holds_alternative<TarvexMenuDivider>(entry)) {
            out << "-";
        } else if (std::holds_alternative<TarvexMenuCustom>(entry)) {
            out << "volume";
        }
    }
    return out;
}

TEST_F(PeopleTest, TheUserMenuListsWhatFitsThePersonAndThePlace) {
    // The menu decides between self and other by comparing ids, so the first cases need the id
    // that the identity provider really holds.
    const QString own = app.identityProvider().state().ownId();
    UserMenuArgs self{own, UserMenuSurface::generic};
    UserMenuArgs selfTile{own, UserMenuSurface::dmTile};
    UserMenuArgs member{kPeer, UserMenuSurface::generic, QStringLiteral("server-1")};
    UserMenuArgs tile{kPeer, UserMenuSurface::dmTile};
    UserMenuArgs selfInVoice{own, UserMenuSurface::voice, QStringLiteral("server-1")};
    UserMenuArgs inVoice{kPeer, UserMenuSurface::voice, QStringLiteral("server-1")};
    // The table fixes the rules by contrast. One's own menu has no message, block or report entry.
    // Conversation actions come with the tile surface only, and favourites and friend removal need
    // another person as well. The volume row needs the voice surface and another person, so one's
    // own voice menu equals the generic one.
    const struct {
        const char* name;
        UserMenuArgs args;
        QStringList expected;
    } kCases[] = {
        {"self", self, {"Profile", "-", "Copy user ID"}},
        {"self tile", selfTile, {"Profile", "-", "Mark as read", "Mute conversation", "-", "Copy user ID"}},
        {"member",
         member,
         {"Profile", "Message", "-", "Set nickname", "Verify contact", "-", "Block", "Report", "-",
          "Copy user ID"}},
        {"tile",
         tile,
         {"Profile", "Message", "-", "Mark as read", "Mute conversation", "Add to favourites", "-",
          "Set nickname", "Verify contact", "-", "Block", "Report", "Remove friend", "-", "Copy user ID"}},
        {"self in a voice channel", selfInVoice, {"Profile", "-", "Copy user ID"}},
        {"member in a voice channel",
         inVoice,
         {"volume", "-", "Profile", "Message", "-", "Set nickname", "Verify contact", "-", "Block", "Report",
          "-", "Copy user ID"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(labels(userMenuEntries(app, navigator, &window, c.args)), c.expected);
    }
    // A person online, while no call is under way, can be called.
    app.peersProvider().addPeer(kPeer, {});
    // The peer is added only after the table has run, because being online adds an entry. The
    // first three entries are enough to show it: the call comes right after "Message".
    EXPECT_EQ(labels(userMenuEntries(app, navigator, &window, member)).mid(0, 3),
              (QStringList{"Profile", "Message", "Start a call"}));

    // The volume row starts at the member's stored volume and hands every change to the holder.
    std::unique_ptr<QWidget> row(peerVolumeRow(app, kPeer));
    // The row is built without a parent, so the smart pointer owns it and deletes it at the end of
    // the test.
    auto* slider = row->findChild<QSlider*>("peerVolumeSlider");
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->value(), 100);
    slider->setValue(200);
    // The slider counts in percent and the holder in factors, so 200 on the slider is stored as
    // 2.0.
    EXPECT_DOUBLE_EQ(app.voiceChannelProvider().state().getPeerVolume(kPeer), 2.0);
    EXPECT_EQ(slider->accessibleDescription(), "200 percent");
    // A second row built from scratch starts at 200, which shows that the volume lives in the
    // holder and not in the first widget.
    std::unique_ptr<QWidget> again(peerVolumeRow(app, kPeer));
    EXPECT_EQ(again->findChild<QSlider*>("peerVolumeSlider")->value(), 200);
}

TEST_F(PeopleTest, TheProfileCardRules) {
    // The first name that is set wins: the local one, then the server nickname, then the profile
    // name, then the id. An id of 8 characters is shown whole, and one of 9 is cut to its first 8
    // with dots after it.
    const struct {
        std::optional<QString> local;
        QString nickname;
        QString profileName;
        QString peerId;
        QString shown;
    } kNames[] = {
        {std::nullopt, "", "", "12345678", "12345678"}, {std::nullopt, "", "", "123456789", "12345678..."},
        {QString("Loc"), "Srv", "Ann", kPeer, "Loc"},   {std::nullopt, "Srv", "Ann", kPeer, "Srv"},
        {std::nullopt, "", "Ann", kPeer, "Ann"},
    };
    for (const auto& c : kNames)
        EXPECT_EQ(profileShownName(c.local, c.nickname, c.profileName, c.peerId), c.shown);
    // An id of 16 characters is still shown whole. The longer one has 60 and is reduced to its
    // last 8, or, with the flag set, to its first 8 and last 8 with dots between.
    EXPECT_EQ(profileFooterId("1234567890123456"), "1234567890123456");
    EXPECT_EQ(profileFooterId(QString(52, 'a') + "ENDS1234"), "ENDS1234");
    EXPECT_EQ(profileFooterId(QString(52, 'a') + "ENDS1234", true), "aaaaaaaa...ENDS1234");

    // Sideways the card is pushed back in: anchored at 900 in a window 1000 wide, it lands at 692.
    // Near the corner it keeps 8 from both edges. Anchored at 500 of 800, a card 300 high does not
    // fit below, so its bottom goes to 500 and its top to 200. Opened upwards from 100, its top
    // lands at 108. In a window 300 high the bottom margin of 8 wins and the top is at -8.
    const struct {
        QSize window;
        QPoint anchor;
        bool up;
        QPoint topLeft;  // for a card 300 high
    } kPlaces[] = {
        {{1000, 800}, {900, 100}, false, {692, 100}},
        {{1000, 800}, {3, 3}, false, {8, 8}},
        {{1000, 800}, {100, 500}, false, {100, 800 - 300 - 300}},
        {{1000, 800}, {100, 100}, true, {100, 800 - 392 - 300}},
        {{1000, 300}, {100, 100}, true, {100, 300 - 8 - 300}},
    };
    for (const auto& c : kPlaces) EXPECT_EQ(profileCardPosition(c.window, c.anchor, c.up, 300), c.topLeft);
}

TEST_F(PeopleTest, AvatarsTakeTheInitialsOfThePersonsName) {
    // The shown name falls back to the shortened id, which names nobody: the id's own letters then.
    const struct {
        QString name;
        QString initials;
    } kNames[] = {
        {"Ada Lovelace", "AL"}, {"ada", "AD"},    {"  ", "PE"},         {"12D3KooW...", "PE"},
        {kPeer, "PE"},          {"12D3Ko", "12"}, {"Zoë  Quinn", "ZQ"},
    };
    // Two words give their first letters, also across a double space, and one word its first two.
    // A blank name, the full id and the shortened id all give the id's letters "PE". The text
    // 12D3Ko is too short to count as an id and is read as an ordinary word, giving "12".
    for (const auto& c : kNames)
        EXPECT_EQ(TarvexAvatar::initialsFor(c.name, kPeer), c.initials) << c.name.toStdString();
    // A friend chip names its avatar by the person, not by the id.
    FriendChip chip({.peerId = kPeer, .name = "Ada Lovelace"}, false, &window);
    ASSERT_NE(chip.findChild<TarvexAvatar*>(), nullptr);
    EXPECT_EQ(chip.findChild<TarvexAvatar*>()->initials(), "AL");
}

TEST_F(PeopleTest, TheCardOffersManagingAMemberAndLinksTheirTwitch) {
    // With no bits set the role decides: an owner may manage an owner, an admin a moderator but
    // not another admin, and a moderator nobody shown here. The values 4 and 2 each grant managing
    // to a role that lacks it, 2 even over an owner, while 16 grants nothing.
    const struct {
        const char* viewer;
        std::uint32_t bits;
        const char* target;
        bool manages;
    } kCases[] = {
        {"owner", 0, "owner", true},       {"admin", 0, "moderator", true},  {"admin", 0, "admin", false},
        {"moderator", 0, "member", false}, {"moderator", 4, "member", true}, {"member", 2, "owner", true},
        {"member", 16, "member", false},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(profileCardCanManage(c.viewer, c.bits, c.target), c.manages) << c.viewer << " " << c.bits;
    for (const char* good : {"ada_99", "A"}) EXPECT_TRUE(isLinkableTwitchName(good)) << good;
    // A slash or a question mark would change the address the name is put into. The empty name and
    // the one of 26 letters are refused although they hold no such character.
    for (const char* bad : {"", "a/b", "ada?x=1", "abcdefghijklmnopqrstuvwxyz"})
        EXPECT_FALSE(isLinkableTwitchName(bad)) << bad;

    wire::UserProfile profile{};
    profile.peerId = kPeer;
    profile.displayName = "Ada";
    profile.twitchUsername = "ada_live";
    core->profiles = {profile};
    // The card reads the profile from the provider, so the load has to finish before the card is
    // built.
    testing::awaitTask(app.profileProvider().loadAll());
    ProfileCardBody card(app, navigator, {kPeer, QString(), QString(), std::nullopt});
    ASSERT_TRUE(card.findChild<QWidget*>("twitchChip"));
    EXPECT_EQ(card.findChild<QWidget*>("twitchChip")->accessibleName(), "Open ada_live on Twitch");
    // Without a server there is nothing to manage.
    EXPECT_FALSE(card.findChild<QWidget*>("profileManage"));
    // Changing the core's copy is not enough, because the provider keeps what it loaded. After the
    // second load a new card is built, and a name with spaces in it gives no chip at all.
    core->profiles[0].twitchUsername = "not a name";
    testing::awaitTask(app.profileProvider().loadAll());
    ProfileCardBody plain(app, navigator, {kPeer, QString(), QString(), std::nullopt});
    EXPECT_FALSE(plain.findChild<QWidget*>("twitchChip"));
}

TEST_F(PeopleTest, TheFriendsManagerRules) {
    // The text is trimmed before it is judged: only spaces give no target, the start of a peer id
    // gives an id, and anything else is taken as a nickname, capitals included.
    EXPECT_EQ(friendTargetOf("   "), FriendTarget::none);
    EXPECT_EQ(friendTargetOf("  12D3KooWabc "), FriendTarget::peerId);
    EXPECT_EQ(friendTargetOf("Some_Name"), FriendTarget::nickname);
    EXPECT_EQ(nicknameClaimError("taken"), "That nickname is already taken");
    EXPECT_EQ(nicknameClaimError("invalid"),
              "Nickname must be 3-20 chars: lowercase letters, numbers, underscores");
    // A code without a wording of its own falls back to the general sentence.
    EXPECT_EQ(nicknameClaimError("timeout"), "Failed to claim nickname");
    // An empty search matches every request. Otherwise case and outer spaces are ignored and the
    // id is searched as well as the name: "PEEROF" is not in "Ann", so the second match comes from
    // the id.
    EXPECT_TRUE(requestMatches("", "Ann", kPeer));
    EXPECT_TRUE(requestMatches(" PEEROF ", "Ann", kPeer));
    EXPECT_FALSE(requestMatches("bob", "Ann", kPeer));
}

}  // namespace people_widgets_test
}  // namespace tarvex
