// The people screens over a core served from memory: the request lists, linked devices, avatars
// and their frames, profile media, the alert banner and the profile panel's and card's actions.

#include "people_fixture.h"

namespace tarvex {
namespace people_widgets_test {

// Every peer id opens alike, so a request row names the sender by the request's name and keeps
// the id, cut in the middle, beneath.
TEST_F(PeopleTest, ARequestRowNamesTheSenderAndKeepsTheIdBeneath) {
    const QString id = QStringLiteral("12D3KooWAbCdEfGhIjKlMnOpQrStUvWxYz123456");
    EXPECT_EQ(elidedPeerId(id), QStringLiteral("12D3KooWAbCd\u2026123456"));
    EXPECT_EQ(elidedPeerId("12D3KooWShort"), QStringLiteral("12D3KooWShort"));
    const struct {
        const char* name;
        bool incoming;
        QString shownName, below;
    } kCases[] = {
        {"Bea", true, "Bea", QStringLiteral("Wants to be friends \u00b7 ") + elidedPeerId(id)},
        {"  ", true, elidedPeerId(id), "Wants to be friends"},
        {"", false, elidedPeerId(id), "Request sent"},
    };
    for (const auto& c : kCases) {
        const RequestRowTexts texts = requestRowTexts(c.name, id, c.incoming);
        EXPECT_EQ(texts.name, c.shownName) << c.name;
        EXPECT_EQ(texts.below, c.below) << c.name;
    }

    // The incoming tab shows the name the request brought once the profiles have it.
    wire::FriendFfi request{};
    request.peerId = id.toStdString();
    request.status = "pending";
    request.direction = "incoming";
    core->friends = {request};
    testing::awaitTask(app.friendsProvider().loadAll());
    auto* manager = new FriendsManager(app, navigator, &window);
    manager->setTab(FriendsTab::incoming);
    manager->show();
    EXPECT_TRUE(labelWith(manager, elidedPeerId(id)));
    wire::UserProfile named{};
    named.peerId = id.toStdString();
    named.displayName = "Bea";
    core->profiles = {named};
    testing::awaitTask(app.profileProvider().loadAll());
    EXPECT_TRUE(waitUntil([&] { return labelWith(manager, "Bea") != nullptr; }));
    EXPECT_TRUE(labelWith(manager, QStringLiteral("Wants to be friends \u00b7 ") + elidedPeerId(id)));
}

// A list's empty text shows only while the list is empty: a request that arrives while the tab
// shows it takes its place, and the text comes back once the request is answered.
TEST_F(PeopleTest, TheRequestListsShowTheirEmptyTextOnlyWhileEmpty) {
    const struct {
        FriendsTab tab;
        const char* direction;
        const char* emptyText;
    } kCases[] = {{FriendsTab::incoming, "incoming", "No incoming requests"},
                  {FriendsTab::outgoing, "outgoing", "No outgoing requests"}};
    for (const auto& c : kCases) {
        core->friends.clear();
        testing::awaitTask(app.friendsProvider().loadAll());
        auto* manager = new FriendsManager(app, navigator, &window);
        manager->setTab(c.tab);
        manager->resize(560, 480);
        manager->show();
        EXPECT_TRUE(waitUntil([&] { return bool(shownOnScreen(labelWith(manager, c.emptyText))); }))
            << c.emptyText;

        wire::FriendFfi request{};
        request.peerId = kPeer;
        request.status = "pending";
        request.direction = c.direction;
        core->friends = {request};
        testing::awaitTask(app.friendsProvider().loadAll());
        EXPECT_TRUE(waitUntil([&] { return bool(shownOnScreen(labelWith(manager, elidedPeerId(kPeer)))); }))
            << c.direction;
        QCoreApplication::processEvents();
        EXPECT_EQ(labelWith(manager, c.emptyText), nullptr) << c.direction;
        for (QLabel* label : manager->findChildren<QLabel*>())
            EXPECT_FALSE(label->isVisibleTo(manager) && label->text().startsWith("No "))
                << label->text().toStdString();

        core->friends.clear();
        testing::awaitTask(app.friendsProvider().loadAll());
        EXPECT_TRUE(waitUntil([&] { return bool(shownOnScreen(labelWith(manager, c.emptyText))); }))
            << c.emptyText << " again";
        EXPECT_EQ(labelWith(manager, elidedPeerId(kPeer)), nullptr);
        delete manager;
    }
}

// A request sent by temporary nickname shows among the outgoing requests without any event.
TEST_F(PeopleTest, ARequestByNicknameShowsInTheOutgoingList) {
    const QString holder = QStringLiteral("12D3KooWHolderOfTheNickname");
    core->nicknameHolders = {{"lumen", holder.toStdString()}};
    auto* manager = new FriendsManager(app, navigator, &window);
    manager->setTab(FriendsTab::add);
    manager->show();
    auto* field = manager->findChild<TarvexTextField*>("friendPeerId");
    ASSERT_TRUE(field);
    field->setText(QStringLiteral("lumen"));
    QTest::mouseClick(manager->findChild<TarvexButton*>("sendFriendRequest"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return app.friendsProvider().state().find(holder) != nullptr; }));
    EXPECT_EQ(app.friendsProvider().state().find(holder)->direction, QStringLiteral("outgoing"));
    manager->setTab(FriendsTab::outgoing);
    EXPECT_TRUE(labelWith(manager, elidedPeerId(holder)));
}

// Messages, presence and names from either device of one person count as that person.
TEST_F(PeopleTest, LinkedDevicesAreOnePersonAndAFailedRefreshKeepsTheMap) {
    const QString person = QStringLiteral("12D3KooWPersonIdentity");
    core->links = {{"12D3KooWDeviceOne", "12D3KooWStale"},
                   {"12D3KooWDeviceOne", person.toStdString()},
                   {"12D3KooWDeviceTwo", person.toStdString()}};
    testing::awaitTask(deviceLinkProvider(app).refresh());
    const PeerDirectory& people = app.peerDirectory();
    EXPECT_EQ(people.identityOf("12D3KooWDeviceOne"), person);  // the later record wins
    EXPECT_EQ(people.identityOf("12D3KooWDeviceTwo"), person);
    EXPECT_EQ(people.identityOf(kPeer), kPeer);
    EXPECT_TRUE(deviceLinkProvider(app).state().sameIdentity("12D3KooWDeviceOne", "12D3KooWDeviceTwo"));
    EXPECT_TRUE(deviceLinkProvider(app).state().sameIdentity("12D3KooWDeviceTwo", person));
    EXPECT_FALSE(deviceLinkProvider(app).state().sameIdentity(kPeer, person));

    // The second device coming online makes the person online.
    app.peersProvider().addPeer("12D3KooWDeviceTwo", {});
    EXPECT_TRUE(app.onlineIdentitiesProvider().isOnline(person));

    QSignalSpy changes(&deviceLinkProvider(app), &StateHolder::changed);
    testing::awaitTask(deviceLinkProvider(app).refresh());
    EXPECT_EQ(changes.count(), 0);  // the same links announce nothing
    core->linksFail = true;
    testing::awaitTask(deviceLinkProvider(app).refresh());
    EXPECT_EQ(people.identityOf("12D3KooWDeviceTwo"), person);
}

// A message row's 32 px avatar carries the frame the sender's profile names, as every avatar of
// 24 px or more does; a smaller painted avatar does not.
TEST_F(PeopleTest, AMessageRowsAvatarCarriesTheSendersFrame) {
    PictureBinding::of(app);
    wire::UserProfile profile{};
    profile.peerId = kPeer;
    profile.displayName = "Ada";
    profile.avatarFrame = "b:200";
    core->profiles = {profile};
    testing::awaitTask(app.profileProvider().loadAll());
    ASSERT_EQ(PictureBinding::current(), &PictureBinding::of(app));
    const QColor ring = accentFromHue(200);
    const auto ringPixels = [&](const QImage& image) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (std::abs(c.red() - ring.red()) < 12 && std::abs(c.green() - ring.green()) < 12 &&
                    std::abs(c.blue() - ring.blue()) < 12)
                    ++count;
            }
        return count;
    };
    BubbleContent content;
    content.key = QStringLiteral("m1");
    content.text = QStringLiteral("hello");
    content.senderId = kPeer;
    content.senderName = QStringLiteral("Ada");
    content.showHeader = true;
    const MessageBubbleLayout row(content, TarvexTheme::dark(), 500);
    QImage shot(500, int(std::ceil(row.height())), QImage::Format_ARGB32);
    shot.fill(TarvexTheme::dark().background);
    {
        QPainter painter(&shot);
        row.paint(painter, QPointF(0, 0));
    }
    EXPECT_GT(ringPixels(shot), 60) << "no frame around the row's avatar";

    QImage small(40, 40, QImage::Format_ARGB32);
    small.fill(Qt::black);
    {
        QPainter painter(&small);
        PictureBinding::paintPersonFrame(painter, QRectF(10, 10, 20, 20), 6, kPeer);
    }
    EXPECT_EQ(ringPixels(small), 0) << "a 20 px avatar carries no frame";
}

// The frame picker previews every frame on the user's own picture (and name), not on initials made
// from the peer id.
TEST_F(PeopleTest, TheFramePickerPreviewsOnTheUsersOwnPicture) {
    QImage face(64, 64, QImage::Format_ARGB32);
    face.fill(QColor(200, 40, 40));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    face.save(&buffer, "PNG");
    startDetached(
        showAvatarFramePicker(&window, app, QString(), kPeer, {png, QStringLiteral("Ada Lovelace")}));
    TarvexAvatar* preview = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (preview = window.findChild<TarvexAvatar*>("frame:preview")) != nullptr; }));
    EXPECT_EQ(preview->effectiveBytes(), png);
    EXPECT_EQ(preview->initials(), "AL");
    auto* picker = window.findChild<QWidget*>("avatarFramePicker");
    ASSERT_TRUE(picker);
    const auto chips = picker->findChildren<TarvexAvatar*>();
    ASSERT_GT(chips.size(), 2);
    for (TarvexAvatar* chip : chips) EXPECT_EQ(chip->effectiveBytes(), png);
    EXPECT_TRUE(waitUntil([&] { return !preview->showsInitials(); }, 3000)) << "the picture is not drawn";
    for (auto* route : window.findChildren<TarvexDialogRoute*>()) route->close(QVariant());
}

// Media a profile names by hash: one store read for many views, the peer asked once when the
// store lacks it, and read again when it arrives.
TEST_F(PeopleTest, ProfileMediaAreReadOnceAskedOfThePeerAndReadAgainOnArrival) {
    const QString hash(64, QChar('a'));
    ProfileAnimNotifier& anim = profileAnimProvider(app);
    anim.ensure(QStringLiteral("not-a-hash"), QString(kPeer));
    anim.ensure(hash.toUpper(), QString(kPeer));
    anim.ensure(hash, QString(kPeer));
    anim.ensure(hash, QString(kPeer));
    ASSERT_TRUE(waitUntil([&] { return anim.isAwaited(hash); }));
    EXPECT_EQ(core->assetReads, 1);
    ASSERT_EQ(core->assetRequests.size(), 1u);
    EXPECT_EQ(core->assetRequests[0], std::make_pair(hash.toStdString(), std::string(kPeer)));
    anim.ensure(hash, QString(kPeer));  // awaited: only an arrival reads again
    QCoreApplication::processEvents();
    EXPECT_EQ(core->assetReads, 1);

    core->assets[hash.toStdString()] = "GIF89a";
    anim.onAssetsReceived({QString(64, QChar('b')), hash});
    ASSERT_TRUE(waitUntil([&] { return anim.bytesOf(hash).has_value(); }));
    EXPECT_EQ(*anim.bytesOf(hash), QByteArray("GIF89a"));
    EXPECT_FALSE(anim.isAwaited(hash));
    EXPECT_EQ(core->assetReads, 2);

    // A frame awaited from a peer is asked again when that peer's profile changes.
    const QString frame(64, QChar('c'));
    avatarFrameProvider(app).ensure(frame, QString(kPeer));
    ASSERT_TRUE(waitUntil([&] { return avatarFrameProvider(app).isAwaited(frame); }));
    avatarFrameProvider(app).onProfileUpdated(QStringLiteral("12D3KooWSomeoneElse"));
    avatarFrameProvider(app).onProfileUpdated(kPeer);
    EXPECT_TRUE(waitUntil([&] { return core->assetRequests.size() == 3u; }));
    EXPECT_EQ(core->assetRequests.back().second, kPeer);
}

TEST_F(PeopleTest, TheAlertBannerCountsEveryAlertAndHidesWithoutThem) {
    const SecurityAlert added{"1", kPeer, "new_device", 0};
    const SecurityAlert rekeyed{"2", kPeer, "rekeyed", 0};
    const QString ending =
        ". If they did not just set up a new phone or computer, verify them before sharing anything "
        "sensitive.";
    bool serious = false;
    EXPECT_EQ(securityAlertMessage("Ann", {added}, &serious), "A new device was added to Ann" + ending);
    EXPECT_TRUE(serious);
    EXPECT_EQ(securityAlertMessage("Ann", {rekeyed, added, rekeyed}),
              "3 new devices were added to Ann" + ending);
    EXPECT_EQ(securityAlertMessage("Ann", {rekeyed, rekeyed}, &serious),
              "Ann reinstalled or re-keyed a device. Their messages are still end-to-end encrypted.");
    EXPECT_FALSE(serious);

    auto* banner = new SecurityAlertBanner(app, kPeer, &window);
    EXPECT_FALSE(banner->isVisibleTo(&window));
    wire::SecurityAlertFfi alert{};
    alert.peerId = kPeer;
    alert.kind = "new_device";
    core->alerts = {alert};
    testing::awaitTask(app.verifiedPeersProvider().load());
    EXPECT_TRUE(banner->isVisibleTo(&window));
}

TEST_F(PeopleTest, TheProfilePanelOffersTheActionsAboutThePerson) {
    auto* panel = new DmProfilePanel(app, kPeer, &window);
    panel->show();
    EXPECT_EQ(panel->findChild<QLabel*>("dmPanelName")->text(), "12D3KooW...");
    EXPECT_TRUE(panel->findChild<TarvexButton*>("dmPanelBlock"));
    EXPECT_TRUE(panel->findChild<TarvexButton*>("dmPanelVerify"));
    // The own panel has no actions.
    auto* own = new DmProfilePanel(app, app.identityProvider().state().ownId(), &window);
    EXPECT_FALSE(own->findChild<TarvexButton*>("dmPanelBlock"));
}

TEST_F(PeopleTest, TheCardsMainActionFollowsTheFriendshipAndBlocking) {
    const struct {
        const char* status;  // empty: no record
        const char* direction;
        bool blocked;
        const char* shows;
    } kCases[] = {
        {"", "", false, "profileAddFriend"},
        {"pending", "incoming", false, "profileAcceptFriend"},
        {"pending", "outgoing", false, "profileRequestSent"},
        {"accepted", "", false, "profileMessage"},
        {"accepted", "", true, "profileUnblock"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.shows);
        core->friends.clear();
        if (*c.status) core->friends.push_back({kPeer, c.status, c.direction, 0, 0});
        core->blocked = c.blocked ? std::vector<std::string>{kPeer} : std::vector<std::string>{};
        testing::awaitTask(app.friendsProvider().loadAll());
        testing::awaitTask(app.blockedUsersProvider().load());
        ProfileCardBody card(app, navigator, {kPeer, QString(), QString(), std::nullopt});
        EXPECT_TRUE(card.findChild<QWidget*>(c.shows));
        EXPECT_FALSE(card.findChild<TarvexButton*>("editProfile"));
        EXPECT_EQ(card.findChild<QLabel*>("blockedMark") != nullptr, c.blocked);
        // The icon actions are named by their labels, aloud and in their tooltips.
        auto* nickname = card.findChild<TarvexPressable*>("profileNickname");
        ASSERT_TRUE(nickname);
        EXPECT_EQ(nickname->accessibleName(), "Set nickname");
        ASSERT_TRUE(TarvexTooltip::of(nickname));
        EXPECT_EQ(TarvexTooltip::of(nickname)->message(), "Set nickname");
        auto* block = card.findChild<TarvexPressable*>(c.blocked ? "profileUnblock" : "profileBlock");
        ASSERT_TRUE(block);
        EXPECT_EQ(block->accessibleName(), c.blocked ? "Unblock" : "Block");
    }
    // A friend's "Message" opens the conversation with them and asks to close the card.
    ProfileCardBody card(app, navigator, {kPeer, QString(), QString(), std::nullopt});
    bool closed = false;
    QObject::connect(&card, &ProfileCardBody::closeRequested, &card, [&] { closed = true; });
    card.findChild<TarvexButton*>("profileMessage")->setFocus();
    QTest::keyClick(card.findChild<TarvexButton*>("profileMessage"), Qt::Key_Space);
    ASSERT_FALSE(navigator.opened.empty());
    EXPECT_EQ(navigator.opened.back().kind, RouteKind::conversation);
    EXPECT_EQ(navigator.opened.back().conversation, ConversationKey::direct(kPeer));
    EXPECT_TRUE(closed);
}

}  // namespace people_widgets_test
}  // namespace tarvex
