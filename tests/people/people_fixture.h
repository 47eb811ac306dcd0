/*
 * Puts an in-memory core behind the app state, so a test can set plain fields, trigger a load and
 * check what the widgets show. PeopleTest installs the core before each test and owns the app
 * state, a navigator that only records, and the window that serves as parent for widgets. Answers
 * are copied from the fields when a call is made, so a changed field reaches the app only through
 * another call. Some calls also leave a record that tests compare afterwards.
 */
#pragma once
// The people screens' tests' core served from memory, with what it was asked, and their fixture.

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

// A plain char array converts both to the std::string of the wire types and to the QString used by
// the app.
constexpr char kPeer[] = "12D3KooWPeerOfTheTests";

// The overrides that answer with a coroutine pass their data as parameters of a lambda without
// captures. Parameters live in the coroutine frame, while captures would stay in the temporary
// lambda, which is gone once the return statement ends.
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
            // Thrown inside the coroutine, the error reaches whoever awaits the task and does not
            // escape from the call itself.
            if (fails) throw CoreError("no key for that peer");
            co_return n;
        }(numberFails, number);
    }
    ApiResult<wire::ops::FormatSafetyNumber> coreApiVerificationFormatSafetyNumber(
        wire::ops::FormatSafetyNumber::Args a) override {
        std::string out;
        // Groups the digits by five: 111112222233333 becomes "11111 22222 33333". substr stops at
        // the end of the text, so a shorter last group is kept, and an empty number gives an empty
        // text.
        for (std::size_t i = 0; i < a.safetyNumber.size(); i += 5) {
            if (!out.empty()) out += ' ';
            out += a.safetyNumber.substr(i, 5);
        }
        return out;
    }
    ApiResult<wire::ops::SafetyNumbersMatch> coreApiVerificationSafetyNumbersMatch(
        wire::ops::SafetyNumbersMatch::Args a) override {
        // Only spaces are dropped from the entered text, so the grouped form matches the plain
        // digits. Any other separator stays in and makes the comparison fail, as would spaces in
        // ownSafetyNumber, which is compared as it is.
        std::string digits;
        for (char c : a.enteredText)
            if (c != ' ') digits += c;
        return digits == a.ownSafetyNumber;
    }
    ApiResult<wire::ops::SetPeerVerified> coreApiVerificationSetPeerVerified(
        wire::ops::SetPeerVerified::Args a) override {
        // The call is recorded but changes no answer: the list of verified peers below stays empty
        // even after a peer has been marked.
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
    // Served as the friend list and also extended by nickname requests, so assigning to it
    // discards the requests stored so far.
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
        // An unknown nickname also answers with success but stores nothing, so only the friend
        // list tells the two apart. The record is added before the task is returned, so a load
        // started after the answer finds it. Asking twice for the same nickname adds two records.
        if (const auto it = nicknameHolders.find(a.nickname); it != nicknameHolders.end()) {
            wire::FriendFfi sent{};
            sent.peerId = it->second;
            sent.status = "pending";
            sent.direction = "outgoing";
            friends.push_back(sent);
        }
        return []() -> QCoro::Task<wire::Unit> { co_return wire::Unit{}; }();
    }
    // Served in the order given and with duplicates kept, so a test can check which of two records
    // for one device wins.
    std::vector<wire::DeviceLink> links;
    // When set, the call fails even if links holds entries, which lets a test check what survives
    // a failed refresh.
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
        // Counted before the lookup, so a read that finds nothing counts too.
        ++assetReads;
        // Stays empty for an unknown hash, which tells a missing asset from a stored one of zero
        // bytes. The lookup is exact, so upper and lower case hashes are different keys.
        std::optional<wire::Bytes> out;
        if (const auto it = assets.find(a.hash); it != assets.end())
            out = wire::Bytes(std::vector<std::uint8_t>(it->second.begin(), it->second.end()));
        return
            [](std::optional<wire::Bytes> b) -> QCoro::Task<std::optional<wire::Bytes>> { co_return b; }(out);
    }
    ApiResult<wire::ops::RequestAssets> coreApiEmotesRequestAssets(
        wire::ops::RequestAssets::Args a) override {
        // Adds one entry for each hash, not for each call, and a missing hint is recorded as an
        // empty text. Nothing is delivered: a test fills assets and announces the arrival itself.
        for (const std::string& hash : a.hashes) assetRequests.emplace_back(hash, a.peerHint.value_or(""));
        return []() -> QCoro::Task<wire::Unit> { co_return wire::Unit{}; }();
    }
    ApiResult<wire::ops::ReportUser> coreApiNetworkReportUser(wire::ops::ReportUser::Args a) override {
        // Keeps only the peer and the category of a report. The answer is whatever reportServers
        // holds and does not depend on the report.
        reports.emplace_back(a.peerId, a.category);
        return [](std::uint32_t n) -> QCoro::Task<std::uint32_t> { co_return n; }(reportServers);
    }
};

// Stands in for the shell's navigation: routes are kept in the order they were opened and no
// screen is built, so a test can look at the last one.
struct NoNavigation : ShellNavigator {
    std::vector<ScreenRoute> opened;
    void open(const ScreenRoute& route) override { opened.push_back(route); }
};

class PeopleTest : public ::testing::Test {
  protected:
    // Runs after the members are constructed, so app already exists when the core is installed.
    // The window is shown here because a child widget appears on screen only if its parent does.
    void SetUp() override {
        TarvexTheme::setApplicationTheme(TarvexTheme::dark());
        core = &testing::FakeCoreApi::install<PeopleCore>();
        window.resize(900, 700);
        window.show();
    }
    QLabel* labelWith(QWidget* root, const QString& part) {
        for (QLabel* label : root->findChildren<QLabel*>()) {
            // isVisibleTo ignores whether root itself is shown, but skips labels hidden by
            // themselves or by a parent below root. The first match wins, and a null result means
            // that no visible label contains the text.
            if (label->isVisibleTo(root) && label->text().contains(part)) return label;
        }
        return nullptr;
    }
    // Set by SetUp and not deleted by the fixture.
    PeopleCore* core = nullptr;
    // Members are destroyed in reverse order, so window goes first and deletes its child widgets
    // while the app and navigator they were given still exist. Keep window declared last.
    AppState app;
    NoNavigation navigator;
    QWidget window;
};

}  // namespace people_widgets_test
}  // namespace tarvex
