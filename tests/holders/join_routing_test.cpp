// Joins through the hub: the refusal reasons and what they open, the join that selects the
// layout's first text channel, and the refresh that follows a role change.

#include <gtest/gtest.h>

#include <QTest>

#include "await_task.h"
#include "app/providers/app_state.h"
#include "holders_core_fake.h"

namespace tarvex::testing {
namespace join_routing_test {

namespace ev = wire::network_event;
using Kind = JoinRejection::Kind;

// Server join outcomes are turned into dialogs, toasts and selection changes, and these tests
// check that path. One test calls the parser of refusal reasons directly; the others dispatch
// network events to the hub and then read the result from the fixture's log, the core fake's
// recorded calls and the holders of AppState. What dispatch does before it returns is checked at
// once, while channel loads finish later and are waited for.
const QString kOpen = QString(u'\u201C'), kClose = QString(u'\u201D');

// The expected result for one reason. The twitch member is compared only for the two Twitch kinds,
// so the other rows leave it default.
struct RejectionCase {
    const char* reason;
    Kind kind;
    QString dialogError;
    QString message;
    TwitchJoinRequest twitch;
};

TEST(JoinRejection, TheReasonPicksTheCaseAndItsTexts) {
    // Fields are split at colons, and missing or unusable ones fall back: "notnum" gives 0, a
    // missing name gives "this server". In twitch_failed everything after the name is the error,
    // so "not following:yet" keeps its colon; with no such text the whole reason becomes the
    // error. An empty server_private or server_full name drops the quoted name from the message,
    // and a missing count drops the parenthesis.
    const RejectionCase cases[] = {
        {"twitch_required:proof1:chan:Club:notnum:true",
         Kind::twitchRequired,
         "Twitch verification required",
         "",
         {"proof1", "chan", 0, true, "s1", "Club", std::nullopt}},
        {"twitch_required:proof1:chan",
         Kind::twitchRequired,
         "Twitch verification required",
         "",
         {"proof1", "chan", 0, false, "s1", "this server", std::nullopt}},
        {"twitch_required:p:c:Club:30:false",
         Kind::twitchRequired,
         "Twitch verification required",
         "",
         {"p", "c", 30, false, "s1", "Club", std::nullopt}},
        {"twitch_failed:chan:Club",
         Kind::twitchFailed,
         "twitch_failed:chan:Club",
         "",
         {"", "chan", 0, false, "s1", "Club", QString("twitch_failed:chan:Club")}},
        {"twitch_failed:chan:Club:not following:yet",
         Kind::twitchFailed,
         "not following:yet",
         "",
         {"", "chan", 0, false, "s1", "Club", QString("not following:yet")}},
        {"twitch_owner_offline:Club",
         Kind::ownerOffline,
         "Server owner of Club is offline. Owner-verified servers require the owner to be online to accept "
         "joins. "
         "Try again later.",
         "Server owner of Club is offline. Owner-verified servers require the owner to be online to accept "
         "joins. "
         "Try again later.",
         {}},
        {"server_private:Club",
         Kind::serverPrivate,
         "This server is private.",
         kOpen + "Club" + kClose + " is private and doesn't accept new members.",
         {}},
        {"server_private:",
         Kind::serverPrivate,
         "This server is private.",
         "This server is private and doesn't accept new members.",
         {}},
        {"server_full:Club:50",
         Kind::serverFull,
         "This server is full.",
         kOpen + "Club" + kClose + " has reached its member limit (50 members).",
         {}},
        {"server_full:",
         Kind::serverFull,
         "This server is full.",
         "This server has reached its member limit.",
         {}},
        {"banned", Kind::other, "banned", "banned", {}},
    };
    for (const auto& c : cases) {
        // The reason carries no server id; "s1" is passed beside it and must come back in the
        // Twitch request. Streaming the reason into each check names the failing row.
        const JoinRejection r = parseJoinRejection("s1", c.reason);
        EXPECT_EQ(r.kind, c.kind) << c.reason;
        EXPECT_EQ(r.dialogError, c.dialogError) << c.reason;
        EXPECT_EQ(r.message, c.message) << c.reason;
        if (c.kind == Kind::twitchRequired || c.kind == Kind::twitchFailed) {
            EXPECT_EQ(r.twitch, c.twitch) << c.reason;
        }
    }
    EXPECT_EQ(parseJoinRejection("s1", "server_full:Club:50").title, "Server is full");
    // The name fallback here is capitalized, unlike the "this server" of the Twitch requests.
    EXPECT_EQ(parseJoinRejection("s1", "nsfw_confirm:").serverName, "This server");
}

class JoinRouting : public ::testing::Test {
  protected:
    // Replaces the hub's dialog and toast callbacks with ones that write to the log, so a test can
    // compare both what was shown and in which order. AppState is a member and thus already built
    // when the fake is installed here.
    void SetUp() override {
        core = &FakeCoreApi::install<HoldersCoreFake>();
        auto& d = hub().joinDialogs;
        // Read at call time, so a test can take the context away between two events.
        d.hasContext = [this] { return context; };
        // The return value decides the rest: true means an open Twitch dialog has taken the result
        // and nothing else is shown. The bool prints as 0 or 1, so a refusal logs "offer:0:" and
        // its error.
        d.handleTwitchJoinResult = [this](bool success, const QString& error) {
            shown << QString("offer:%1:%2").arg(success).arg(error);
            return dialogTakes;
        };
        d.showTwitchJoinDialog = [this](const TwitchJoinRequest& r) { shown << "twitch:" + r.twitchChannel; };
        d.showJoinRejectedDialog = [this](const QString& message, const QString& title) {
            shown << "rejected:" + title + ":" + message;
        };
        // Confirms at once, as a user accepting the dialog would, so the second join is already
        // recorded when dispatch returns.
        d.showNsfwConfirmDialog = [this](const QString& name, std::function<void()> confirm) {
            shown << "nsfw:" + name;
            confirm();
        };
        hub().toast = [this](const QString& text, bool error) { shown << (error ? "error:" : "ok:") + text; };
    }
    EventStreamNotifier& hub() { return app.eventStreamProvider(); }

    HoldersCoreFake* core = nullptr;
    AppState app;
    bool context = true;
    bool dialogTakes = false;
    QStringList shown;
};

TEST_F(JoinRouting, ARefusalOpensItsDialogUnlessTheTwitchDialogTakesIt) {
    // The offer gets the short dialogError, and only after it is declined does the rejection
    // dialog get the title and the longer message.
    hub().dispatch(ev::twitchJoinRejected("s1", "server_private:Club"));
    // A reason of no known form has no dialog of its own and ends as an error toast with the raw
    // text.
    hub().dispatch(ev::twitchJoinRejected("s1", "banned"));
    EXPECT_EQ(shown, (QStringList{"offer:0:This server is private.",
                                  "rejected:Server is private:" + kOpen + "Club" + kClose +
                                      " is private and doesn't accept new members.",
                                  "offer:0:banned", "error:banned"}));
    shown.clear();
    dialogTakes = true;
    // Had the offer been declined, this reason would belong to the Twitch dialog; taken, it leaves
    // the offer as the sole entry.
    hub().dispatch(ev::twitchJoinRejected("s1", "twitch_required:p:chan"));
    EXPECT_EQ(shown, (QStringList{"offer:0:Twitch verification required"}));

    // The sensitive-content case asks no dialog and joins again with the confirmation.
    shown.clear();
    hub().dispatch(ev::twitchJoinRejected("s1", "nsfw_confirm:Club"));
    EXPECT_EQ(shown, (QStringList{"nsfw:Club"}));
    ASSERT_EQ(core->joins.size(), 1u);
    EXPECT_EQ(core->joins[0].serverId, "s1");
    // The repeated join differs from a plain one by the confirmation flag alone; no Twitch proof
    // is attached.
    EXPECT_FALSE(core->joins[0].twitchProof);
    EXPECT_TRUE(core->joins[0].nsfwConfirmed);

    // Without a navigator context nothing is shown.
    shown.clear();
    context = false;
    hub().dispatch(ev::twitchJoinRejected("s1", "banned"));
    EXPECT_TRUE(shown.isEmpty());
}

TEST_F(JoinRouting, AJoinSelectsTheServerAndTheLayoutsFirstTextChannel) {
    // Three candidates tell the rules apart: a1 comes first in the map, v1 is first in the layout
    // but is a voice channel, and z9 is the layout's first text channel. Only z9 is right.
    core->channels["s1"] = {channelRecord("a1", "alpha"), channelRecord("v1", "voice", "voice"),
                            channelRecord("z9", "zulu")};
    core->layouts["s1"] = R"([{"type":"channel","channel_id":"v1"},{"type":"channel","channel_id":"z9"}])";
    // These three are set beforehand so that the checks below can see the join clear them.
    app.selectedPeerProvider().set(QString("bob"));
    app.archiveTabOpenProvider().set(true);
    app.serverSettingsOpenProvider().set(true);
    hub().dispatch(ev::serverJoined("s1", "Club"));
    // Only the first two entries are compared; a join also goes to the Twitch dialog, with success
    // and no error text, before the toast.
    EXPECT_EQ(shown.mid(0, 2), (QStringList{"offer:1:", "ok:Joined Club"}));
    EXPECT_EQ(app.selectedServerProvider().state(), QString("s1"));
    EXPECT_FALSE(app.selectedPeerProvider().state());
    EXPECT_FALSE(app.archiveTabOpenProvider().state());
    EXPECT_FALSE(app.serverSettingsOpenProvider().state());
    // The server is selected at once, but the channel depends on the channel list and layout from
    // the core, hence the wait.
    ASSERT_TRUE(waitUntil([&] { return app.selectedChannelProvider().state() == QString("z9"); }, 2000));
    EXPECT_EQ(app.channelLayoutProvider().state(), QString::fromStdString(core->layouts["s1"]));

    // A layout that names no text channel gives the map's first.
    core->channels["s2"] = {channelRecord("b2", "beta"), channelRecord("a2", "alpha", "voice")};
    core->layouts["s2"] = "[]";
    // The map holds a2 as well, yet it is a voice channel, so the fallback passes over it and
    // takes b2.
    hub().dispatch(ev::serverJoined("s2", "Two"));
    ASSERT_TRUE(waitUntil([&] { return app.selectedChannelProvider().state() == QString("b2"); }, 2000));
}

TEST_F(JoinRouting, TheRailFollowsServersCreatedJoinedDeletedAndLeft) {
    // The rail needs the own peer id to tell the user's own leaving from another member's.
    app.identityProvider().setPeerId("me");
    ServerStripLayoutNotifier& rail = app.serverStripLayoutProvider();
    hub().dispatch(ev::serverCreated("s1", "One"));
    hub().dispatch(ev::serverJoined("s2", "Two"));
    hub().dispatch(ev::serverCreated("s3", "Three"));
    // The folder keeps the order of its arguments, so the flattened rail reads s1, s3, s2 instead
    // of the order of arrival.
    rail.createFolder("s3", "s2");
    // Joining a server already on the rail must neither add it twice nor pull it out of its
    // folder.
    hub().dispatch(ev::serverJoined("s2", "Two"));
    EXPECT_EQ(rail.allServerIds(), (QStringList{"s1", "s3", "s2"}));
    hub().dispatch(ev::serverDeleted("s1"));
    // Another member leaving s3 changes nothing; the same event for "me" below removes it.
    hub().dispatch(ev::memberLeft("s3", "bob"));
    EXPECT_EQ(rail.allServerIds(), (QStringList{"s3", "s2"}));
    hub().dispatch(ev::memberLeft("s3", "me"));
    EXPECT_EQ(rail.allServerIds(), (QStringList{"s2"}));
    // The folder outlives the loss of s3 and still holds s2 alone.
    EXPECT_EQ(rail.folderIdOf("s2"), rail.folders().value(0).id);
}

TEST_F(JoinRouting, ARoleChangeAsksTheServerValuesAgainAndReloadsTheChannelsFourTimes) {
    app.selectedServerProvider().set(QString("s1"));
    // The watch is held for the whole test so that the role has a reader when the event arrives.
    auto role = app.myRoleProvider().watch("s1");
    // Taken after the watch, which may itself have asked for the role, so that only the event's
    // request is counted.
    const int roles = core->calls["getMyRole"];
    hub().dispatch(ev::roleChanged("s1", "me", "admin"));
    EXPECT_EQ(core->calls["getMyRole"], roles + 1);
    // The reloads are spread over time. The count is absolute: selecting s1 and watching its role
    // must not have loaded a layout.
    ASSERT_TRUE(waitUntil([&] { return core->calls["getChannelLayout"] == 4; }, 3000));
    EXPECT_EQ(core->calls["getServerChannels"], 4);

    // Another server's refresh reloads nothing of the selected one.
    hub().dispatch(ev::roleChanged("s2", "me", "admin"));
    // Keeps the event loop running long enough for a late reload to show; the check also catches a
    // fifth one for s1.
    QTest::qWait(1200);
    EXPECT_EQ(core->calls["getServerChannels"], 4);
}

}  // namespace join_routing_test
}  // namespace tarvex::testing
