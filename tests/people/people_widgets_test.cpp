// The people screens over a core served from memory.

#include <gtest/gtest.h>

#include "ui/components/tarvex_toast.h"

#include <QSlider>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QLabel>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include "await_task.h"
#include "app/providers/app_state.h"
#include "app/providers/people/people_holders.h"
#include "fake_core_api.h"
#include "on_screen.h"
#include "qstring_printer.h"
#include "ui/common/people/friend_request_texts.h"
#include "shell/people/friends_bar.h"
#include "ui/common/people/friends_manager.h"
#include "ui/common/people/people_dialogs.h"
#include "ui/chat/text/tarvex_link.h"
#include "ui/common/people/profile_card.h"
#include "shell/sidebar/user_menu.h"
#include "theme/tarvex_theme.h"
#include "theme/accent_hue.h"
#include "ui/chat/message_bubble_layout.h"
#include "ui/chat/panes/dm_profile_panel.h"
#include "ui/components/picture_binding.h"
#include "ui/user_settings/avatar_frame_picker.h"
#include "app/detached_task.h"
#include "ui/chat/panes/security_alert_banner.h"
#include "ui/components/tarvex_avatar.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_tooltip.h"
#include "ui/components/tarvex_pressable.h"
#include "ui/components/tarvex_dialog_route.h"
#include "ui/components/tarvex_text_field.h"
#include "ui/routes/screen_route.h"
#include "ui/routes/shell_navigator.h"
#include "wait_for.h"

namespace tarvex {
namespace people_widgets_test {

using testing::waitUntil;
using testing_support::shownOnScreen;

constexpr char kPeer[] = "12D3KooWPeerOfTheTests";

class PeopleCore : public testing::FakeCoreApi {
  public:
    std::string number = "111112222233333";
    bool numberFails = false;
    std::vector<std::string> verifiedCalls;
    std::vector<std::pair<std::string, std::string>> reports;
    std::uint32_t reportServers = 0;  // the servers a report reaches
    std::vector<wire::SecurityAlertFfi> alerts;

    ApiResult<wire::ops::SafetyNumberWith> coreApiVerificationSafetyNumberWith(
        wire::ops::SafetyNumberWith::Args) override {
        return [](bool fails, std::string n) -> QCoro::Task<std::string> {
            if (fails) throw CoreError("no key for that peer");
            co_return n;
        }(numberFails, number);
    }
    ApiResult<wire::ops::FormatSafetyNumber> coreApiVerificationFormatSafetyNumber(
        wire::ops::FormatSafetyNumber::Args a) override {
        std::string out;
        for (std::size_t i = 0; i < a.safetyNumber.size(); i += 5) {
            if (!out.empty()) out += ' ';
            out += a.safetyNumber.substr(i, 5);
        }
        return out;
    }
    ApiResult<wire::ops::SafetyNumbersMatch> coreApiVerificationSafetyNumbersMatch(
        wire::ops::SafetyNumbersMatch::Args a) override {
        std::string digits;
        for (char c : a.enteredText)
            if (c != ' ') digits += c;
        return digits == a.ownSafetyNumber;
    }
    ApiResult<wire::ops::SetPeerVerified> coreApiVerificationSetPeerVerified(
        wire::ops::SetPeerVerified::Args a) override {
        verifiedCalls.push_back(a.identityId);
        return []() -> QCoro::Task<wire::Unit> { co_return wire::Unit{}; }();
    }
    ApiResult<wire::ops::GetVerifiedPeers> coreApiVerificationGetVerifiedPeers(
        wire::ops::GetVerifiedPeers::Args) override {
        return []() -> QCoro::Task<wire::List<wire::Pair<std::string, std::int64_t>>> { co_return {}; }();
    }
    ApiResult<wire::ops::GetSecurityAlerts> coreApiVerificationGetSecurityAlerts(
        wire::ops::GetSecurityAlerts::Args) override {
        return [](std::vector<wire::SecurityAlertFfi> a) -> QCoro::Task<wire::List<wire::SecurityAlertFfi>> {
            co_return wire::List<wire::SecurityAlertFfi>(std::move(a));
        }(alerts);
    }
    std::vector<wire::FriendFfi> friends;
    std::vector<std::string> blocked;
    ApiResult<wire::ops::LoadFriends> coreApiStorageLoadFriends(wire::ops::LoadFriends::Args) override {
        return [](std::vector<wire::FriendFfi> f) -> QCoro::Task<wire::List<wire::FriendFfi>> {
            co_return wire::List<wire::FriendFfi>(std::move(f));
        }(friends);
    }
    ApiResult<wire::ops::LoadBlockedPeers> coreApiStorageLoadBlockedPeers(
        wire::ops::LoadBlockedPeers::Args) override {
        return [](std::vector<std::string> b) -> QCoro::Task<wire::List<std::string>> {
            co_return wire::List<std::string>(std::move(b));
        }(blocked);
    }
    // A nickname request answers once the core has stored the outgoing request, as the core does.
    std::map<std::string, std::string> nicknameHolders;
    ApiResult<wire::ops::SendFriendRequestByNickname> coreApiNetworkSendFriendRequestByNickname(
        wire::ops::SendFriendRequestByNickname::Args a) override {
        if (const auto it = nicknameHolders.find(a.nickname); it != nicknameHolders.end()) {
            wire::FriendFfi sent{};
            sent.peerId = it->second;
            sent.status = "pending";
            sent.direction = "outgoing";
            friends.push_back(sent);
        }
        return []() -> QCoro::Task<wire::Unit> { co_return wire::Unit{}; }();
    }
    std::vector<wire::DeviceLink> links;
    bool linksFail = false;
    ApiResult<wire::ops::GetDeviceLinks> coreApiNetworkGetDeviceLinks(
        wire::ops::GetDeviceLinks::Args) override {
        return [](bool fails, std::vector<wire::DeviceLink> l) -> QCoro::Task<wire::List<wire::DeviceLink>> {
            if (fails) throw CoreError("node not running");
            co_return wire::List<wire::DeviceLink>(std::move(l));
        }(linksFail, links);
    }
    std::vector<wire::UserProfile> profiles;
    ApiResult<wire::ops::GetAllProfilesLight> coreApiStorageGetAllProfilesLight(
        wire::ops::GetAllProfilesLight::Args) override {
        return [](std::vector<wire::UserProfile> p) -> QCoro::Task<wire::List<wire::UserProfile>> {
            co_return wire::List<wire::UserProfile>(std::move(p));
        }(profiles);
    }
    // The asset store by hash, the store reads made and the hashes asked of peers.
    std::map<std::string, std::string> assets;
    int assetReads = 0;
    std::vector<std::pair<std::string, std::string>> assetRequests;  // hash, peer hint
    ApiResult<wire::ops::GetEmoteBytes> coreApiEmotesGetEmoteBytes(
        wire::ops::GetEmoteBytes::Args a) override {
        ++assetReads;
        std::optional<wire::Bytes> out;
        if (const auto it = assets.find(a.hash); it != assets.end())
            out = wire::Bytes(std::vector<std::uint8_t>(it->second.begin(), it->second.end()));
        return
            [](std::optional<wire::Bytes> b) -> QCoro::Task<std::optional<wire::Bytes>> { co_return b; }(out);
    }
    ApiResult<wire::ops::RequestAssets> coreApiEmotesRequestAssets(
        wire::ops::RequestAssets::Args a) override {
        for (const std::string& hash : a.hashes) assetRequests.emplace_back(hash, a.peerHint.value_or(""));
        return []() -> QCoro::Task<wire::Unit> { co_return wire::Unit{}; }();
    }
    ApiResult<wire::ops::ReportUser> coreApiNetworkReportUser(wire::ops::ReportUser::Args a) override {
        reports.emplace_back(a.peerId, a.category);
        return [](std::uint32_t n) -> QCoro::Task<std::uint32_t> { co_return n; }(reportServers);
    }
};

struct NoNavigation : ShellNavigator {
    std::vector<ScreenRoute> opened;
    void open(const ScreenRoute& route) override { opened.push_back(route); }
};

class PeopleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TarvexTheme::setApplicationTheme(TarvexTheme::dark());
        core = &testing::FakeCoreApi::install<PeopleCore>();
        window.resize(900, 700);
        window.show();
    }
    QLabel* labelWith(QWidget* root, const QString& part) {
        for (QLabel* label : root->findChildren<QLabel*>()) {
            if (label->isVisibleTo(root) && label->text().contains(part)) return label;
        }
        return nullptr;
    }
    PeopleCore* core = nullptr;
    AppState app;
    NoNavigation navigator;
    QWidget window;
};

TEST_F(PeopleTest, TheVerificationDialogComparesWhatIsPastedAndMarksTheContact) {
    wire::SecurityAlertFfi newDevice{};
    newDevice.peerId = kPeer;
    newDevice.kind = "new_device";
    wire::SecurityAlertFfi rekeyed = newDevice;
    rekeyed.kind = "rekeyed";
    wire::SecurityAlertFfi acknowledged = newDevice;
    acknowledged.acknowledgedAt = 5;
    core->alerts = {newDevice, rekeyed, acknowledged};
    testing::awaitTask(app.verifiedPeersProvider().load());

    TarvexDialogRoute* route = showVerifyContactDialog(&window, app, kPeer);
    ASSERT_TRUE(waitUntil([&] { return labelWith(route, "22222") != nullptr; }));
    auto* field = route->findChild<TarvexTextField*>("compareSafetyNumber");
    auto* result = route->findChild<QLabel*>("compareResult");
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
        EXPECT_EQ(result->isVisibleTo(route), *c.shows != '\0');
        if (*c.shows) {
            EXPECT_TRUE(result->text().contains(c.shows));
        }
    }
    // Open alerts only, worded by kind.
    EXPECT_TRUE(labelWith(route, "A new device was added to"));
    EXPECT_TRUE(labelWith(route, "reinstalled or re-keyed a device."));

    EXPECT_TRUE(labelWith(route, "Not verified yet."));
    QTest::mouseClick(route->findChild<TarvexButton*>("verifyMark"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return labelWith(route, "You verified") != nullptr; }));
    EXPECT_EQ(core->verifiedCalls, std::vector<std::string>{kPeer});
    EXPECT_TRUE(app.verifiedPeersProvider().state().isVerified(kPeer));
}

TEST_F(PeopleTest, AFailedSafetyNumberShowsTheErrorInPlaceOfTheNumber) {
    core->numberFails = true;
    TarvexDialogRoute* route = showVerifyContactDialog(&window, app, kPeer);
    ASSERT_TRUE(waitUntil([&] { return labelWith(route, "no key for that peer") != nullptr; }));
    EXPECT_TRUE(labelWith(route, "Couldn't build a safety number for this contact."));
    EXPECT_FALSE(route->findChild<TarvexTextField*>("compareSafetyNumber")->isVisibleTo(route));
}

TEST_F(PeopleTest, AnInviteIsGivenInTheProgramsSchemeBesideTheWebLink) {
    struct Case {
        QString link;
        InviteLinkForms forms;
    };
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
    const QString id = "12D3KooWLongServerIdOfTheInviteDialogTest0123456789";
    for (const QSize size : {QSize(1280, 800), QSize(420, 800)}) {
        SCOPED_TRACE(size.width());
        window.resize(size);
        TarvexDialogRoute* route = showInviteDialog(&window, webServerInviteLink(id), id);
        auto* app = route->findChild<QLabel*>("inviteAppLink");
        auto* web = route->findChild<QLabel*>("inviteLink");
        ASSERT_TRUE(app && web);
        EXPECT_EQ(app->accessibleName(), "tarvex://join?server=" + id);
        EXPECT_EQ(web->accessibleName(), webServerInviteLink(id));
        auto* copyApp = route->findChild<TarvexButton*>("inviteAppLink:copy");
        auto* copyWeb = route->findChild<TarvexButton*>("inviteLink:copy");
        // Once the dialog has grown in.
        waitUntil([&] {
            return shownOnScreen(app) && shownOnScreen(web) && shownOnScreen(copyApp) &&
                   shownOnScreen(copyWeb);
        });
        EXPECT_TRUE(shownOnScreen(app));
        EXPECT_TRUE(shownOnScreen(web));
        EXPECT_TRUE(shownOnScreen(copyApp));
        EXPECT_TRUE(shownOnScreen(copyWeb));
        EXPECT_TRUE(shownOnScreen(route->findChild<QLabel*>("inviteId")));
        QTest::mouseClick(copyApp, Qt::LeftButton);
        EXPECT_EQ(QApplication::clipboard()->text(), "tarvex://join?server=" + id);
        QTest::mouseClick(copyWeb, Qt::LeftButton);
        EXPECT_EQ(QApplication::clipboard()->text(), webServerInviteLink(id));
        route->close(QVariant());
    }
}

TEST_F(PeopleTest, TheInviteWordingAndTheReportDialogSendingTheChosenReasonOnly) {
    EXPECT_EQ(inviteLeadLine("https://host/join#server=1"),
              "Share this link to invite someone to your server:");
    EXPECT_EQ(inviteIdLabel("https://host/join#server=1"), "Server ID");
    EXPECT_EQ(inviteLeadLine("https://host/join#conf=1"), "Share this link to invite someone to your room:");
    EXPECT_EQ(inviteIdLabel("https://host/join#conf=1"), "Room code");
    EXPECT_EQ(reportLeadLine(""), "Why are you reporting this user?");
    EXPECT_EQ(reportLeadLine("Ann"), "Why are you reporting Ann?");
    TarvexDialogRoute* route = showReportUserDialog(&window, "Ann", kPeer);
    // The dialog says where a report goes: to the shared servers' staff, else nowhere.
    EXPECT_TRUE(labelWith(route, QString::fromUtf16(kReportWhereItGoes)));
    auto* report = route->findChild<TarvexButton*>("sendReport");
    EXPECT_FALSE(report->isInteractive());
    QTest::mouseClick(route->findChild<TarvexButton*>("reason:spam"), Qt::LeftButton);
    QTest::mouseClick(route->findChild<TarvexButton*>("reason:impersonation"), Qt::LeftButton);
    ASSERT_TRUE(report->isInteractive());
    QTest::mouseClick(report, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !core->reports.empty(); }));
    EXPECT_EQ(core->reports[0], (std::pair<std::string, std::string>{kPeer, "impersonation"}));
    // No shared server took it: the toast says it stayed here.
    EXPECT_TRUE(waitUntil([] {
        return TarvexToast::current() &&
               TarvexToast::current()->accessibleName() == QString::fromUtf16(kReportKeptHere);
    }));
    // One that reached a server's staff is submitted.
    core->reportServers = 2;
    TarvexDialogRoute* second = showReportUserDialog(&window, "Ann", kPeer);
    QTest::mouseClick(second->findChild<TarvexButton*>("reason:spam"), Qt::LeftButton);
    QTest::mouseClick(second->findChild<TarvexButton*>("sendReport"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return core->reports.size() == 2; }));
    EXPECT_TRUE(waitUntil([] {
        return TarvexToast::current() && TarvexToast::current()->accessibleName() == "Report submitted";
    }));

    // Cancelled, nothing is sent.
    TarvexDialogRoute* cancelled = showReportUserDialog(&window, "Ann", kPeer);
    bool closed = false;
    QObject::connect(cancelled, &TarvexDialogRoute::closed, &window, [&] { closed = true; });
    cancelled->close(QVariant());
    ASSERT_TRUE(waitUntil([&] { return closed; }));
    EXPECT_EQ(core->reports.size(), 2u);
}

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
    const QString own = app.identityProvider().state().ownId();
    UserMenuArgs self{own, UserMenuSurface::generic};
    UserMenuArgs selfTile{own, UserMenuSurface::dmTile};
    UserMenuArgs member{kPeer, UserMenuSurface::generic, QStringLiteral("server-1")};
    UserMenuArgs tile{kPeer, UserMenuSurface::dmTile};
    UserMenuArgs selfInVoice{own, UserMenuSurface::voice, QStringLiteral("server-1")};
    UserMenuArgs inVoice{kPeer, UserMenuSurface::voice, QStringLiteral("server-1")};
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
    EXPECT_EQ(labels(userMenuEntries(app, navigator, &window, member)).mid(0, 3),
              (QStringList{"Profile", "Message", "Start a call"}));

    // The volume row starts at the member's stored volume and hands every change to the holder.
    std::unique_ptr<QWidget> row(peerVolumeRow(app, kPeer));
    auto* slider = row->findChild<QSlider*>("peerVolumeSlider");
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->value(), 100);
    slider->setValue(200);
    EXPECT_DOUBLE_EQ(app.voiceChannelProvider().state().getPeerVolume(kPeer), 2.0);
    EXPECT_EQ(slider->accessibleDescription(), "200 percent");
    std::unique_ptr<QWidget> again(peerVolumeRow(app, kPeer));
    EXPECT_EQ(again->findChild<QSlider*>("peerVolumeSlider")->value(), 200);
}

TEST_F(PeopleTest, TheProfileCardRules) {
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
    EXPECT_EQ(profileFooterId("1234567890123456"), "1234567890123456");
    EXPECT_EQ(profileFooterId(QString(52, 'a') + "ENDS1234"), "ENDS1234");
    EXPECT_EQ(profileFooterId(QString(52, 'a') + "ENDS1234", true), "aaaaaaaa...ENDS1234");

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
    for (const auto& c : kNames)
        EXPECT_EQ(TarvexAvatar::initialsFor(c.name, kPeer), c.initials) << c.name.toStdString();
    // A friend chip names its avatar by the person, not by the id.
    FriendChip chip({.peerId = kPeer, .name = "Ada Lovelace"}, false, &window);
    ASSERT_NE(chip.findChild<TarvexAvatar*>(), nullptr);
    EXPECT_EQ(chip.findChild<TarvexAvatar*>()->initials(), "AL");
}

TEST_F(PeopleTest, TheCardOffersManagingAMemberAndLinksTheirTwitch) {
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
    for (const char* bad : {"", "a/b", "ada?x=1", "abcdefghijklmnopqrstuvwxyz"})
        EXPECT_FALSE(isLinkableTwitchName(bad)) << bad;

    wire::UserProfile profile{};
    profile.peerId = kPeer;
    profile.displayName = "Ada";
    profile.twitchUsername = "ada_live";
    core->profiles = {profile};
    testing::awaitTask(app.profileProvider().loadAll());
    ProfileCardBody card(app, navigator, {kPeer, QString(), QString(), std::nullopt});
    ASSERT_TRUE(card.findChild<QWidget*>("twitchChip"));
    EXPECT_EQ(card.findChild<QWidget*>("twitchChip")->accessibleName(), "Open ada_live on Twitch");
    // Without a server there is nothing to manage.
    EXPECT_FALSE(card.findChild<QWidget*>("profileManage"));
    core->profiles[0].twitchUsername = "not a name";
    testing::awaitTask(app.profileProvider().loadAll());
    ProfileCardBody plain(app, navigator, {kPeer, QString(), QString(), std::nullopt});
    EXPECT_FALSE(plain.findChild<QWidget*>("twitchChip"));
}

TEST_F(PeopleTest, TheFriendsManagerRules) {
    EXPECT_EQ(friendTargetOf("   "), FriendTarget::none);
    EXPECT_EQ(friendTargetOf("  12D3KooWabc "), FriendTarget::peerId);
    EXPECT_EQ(friendTargetOf("Some_Name"), FriendTarget::nickname);
    EXPECT_EQ(nicknameClaimError("taken"), "That nickname is already taken");
    EXPECT_EQ(nicknameClaimError("invalid"),
              "Nickname must be 3-20 chars: lowercase letters, numbers, underscores");
    EXPECT_EQ(nicknameClaimError("timeout"), "Failed to claim nickname");
    EXPECT_TRUE(requestMatches("", "Ann", kPeer));
    EXPECT_TRUE(requestMatches(" PEEROF ", "Ann", kPeer));
    EXPECT_FALSE(requestMatches("bob", "Ann", kPeer));
}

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
