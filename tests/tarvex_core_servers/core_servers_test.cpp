// Servers through the real bridge and the real core library, each case in its own process with
// its own data folder: the crdt operations, the events they bring back on the network event
// stream, the errors, and the log that stays in the data folder.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <functional>

#include "await_task.h"
#include "core_error_of.h"
#include "bridge/api/crdt.h"
#include "bridge/api/identity.h"
#include "bridge/api/network.h"
#include "bridge/core_bridge.h"
#include "bridge/core_errors.h"
#include "servers/server_log.h"
#include "wait_for.h"

namespace tarvex {
namespace core_servers_test {

using testing::awaitTask;
using ::testing::ElementsAre;
using testing::errorOf;
using ::testing::HasSubstr;

// Fixture for these tests: each one starts the core on an empty temporary data folder and collects
// the text form of the network events. Tests change a server through the api calls, then check
// both what the getters return and which event texts have arrived.
class CoreServersTest : public ::testing::Test {
  protected:
    // The order matters: the environment is set before init(), the identity is loaded next, and
    // the listener is attached before a test makes its first server, so that no event a test waits
    // for can come too early to be recorded. A failed ASSERT here ends the setup and the test body
    // is not run.
    void SetUp() override {
        ASSERT_TRUE(_dir.isValid());
        // The last argument overwrites a value inherited from the shell, so the test's folder wins
        // over a data folder already set there.
        setenv("TARVEX_DATA_DIR", _dir.path().toUtf8().constData(), 1);
        setenv("TARVEX_PASSWORD_HASH_COST", "interactive", 1);
        awaitTask(CoreBridge::instance().init());
        _me = awaitTask(api::loadOrCreateIdentity()).peerId;
        _stream = api::watchNetworkEvents();
        _stream->listen([this](const wire::NetworkEventRef& event) { _events.push_back(event->toString()); });
    }

    // Waits until an event with this text form has arrived.
    bool sawEvent(const std::string& text) {
        // The search starts from the first event each time the condition is checked, so an event
        // that came before this call counts too. The whole text must match. Two events with the
        // same text cannot be told apart: a second wait for one already seen succeeds at once.
        return testing::waitUntil(
            [&] { return std::find(_events.begin(), _events.end(), text) != _events.end(); });
    }

    std::filesystem::path dataDir() const { return _dir.path().toStdString(); }

    // Deletes the folder and its contents when the fixture goes away.
    QTemporaryDir _dir;
    std::string _me;
    std::shared_ptr<CoreStreamSink<wire::NetworkEventRef>> _stream;
    std::vector<std::string> _events;
};

// Builds one server step by step, so the later checks depend on the earlier calls: the ids go into
// the expected event texts, and the channel count and positions follow from the order of creation.
TEST_F(CoreServersTest, ACreatedServerWithChannelsAndLayoutComesBackAsEvents) {
    const auto server = awaitTask(api::createServer("Lantern Club"));
    EXPECT_TRUE(sawEvent("NetworkEvent.serverCreated(serverId: " + server + ", name: Lantern Club)"));

    // The server already has a channel of this name, so the id returned here is the only way to
    // tell the two apart.
    const auto general = awaitTask(api::createChannel(server, "general", std::nullopt, "text"));
    const auto voice = awaitTask(api::createChannel(server, "hangout", std::string("Voice"), "voice"));
    EXPECT_TRUE(sawEvent("NetworkEvent.channelAdded(serverId: " + server + ", channelId: " + voice +
                         ", name: hangout, channelType: voice)"));
    const std::string layout =
        "[{\"type\":\"category\",\"name\":\"Talk\"},{\"type\":\"channel\",\"channel_id\":\"" + voice + "\"}]";
    awaitTask(api::updateChannelLayout(server, layout));
    // Compared as plain text: a layout parsed and written out again with other spacing or member
    // order would fail here.
    EXPECT_EQ(awaitTask(api::getChannelLayout(server)), layout);
    awaitTask(api::renameChannel(server, general, "lobby"));
    EXPECT_TRUE(sawEvent("NetworkEvent.channelRenamed(serverId: " + server + ", channelId: " + general +
                         ", newName: lobby)"));

    const auto channels = awaitTask(api::getServerChannels(server)).items();
    // The server's own first channel, then the two made here.
    ASSERT_EQ(channels.size(), 3u);
    // Still "general", since the rename went by id and changed only the channel made above.
    EXPECT_EQ(channels[0].name, "general");
    EXPECT_EQ(channels[1].name, "lobby");
    EXPECT_EQ(channels[2].category, std::optional<std::string>("Voice"));
    EXPECT_EQ(channels[1].visibility, "everyone");
    EXPECT_TRUE(channels[0].canView && channels[0].canPost);

    const auto servers = awaitTask(api::getJoinedServers()).items();
    ASSERT_EQ(servers.size(), 1u);
    // The 1 and the 3 agree with the member list and the channel list checked in this test: the
    // owner alone, and three channels.
    EXPECT_EQ(servers[0], (wire::ServerFfi{server, "Lantern Club", 1u, 3u}));
    EXPECT_EQ(awaitTask(api::getMyRole(server)), "owner");
    // 255 is the lowest eight bits all set.
    EXPECT_EQ(awaitTask(api::getMyPermissions(server)), 255u);
    const auto members = awaitTask(api::getServerMembers(server)).items();
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members[0].peerId, _me);

    awaitTask(api::setChannelVisibility(server, general, "admin"));
    awaitTask(api::setChannelSlowMode(server, general, 30u));
    // No message "m1" was ever sent: the pin is kept by its id alone.
    awaitTask(api::pinMessage(server, general, "m1"));
    EXPECT_TRUE(sawEvent("NetworkEvent.messagePinned(serverId: " + server + ", channelId: " + general +
                         ", messageId: m1)"));
    EXPECT_THAT(awaitTask(api::getPinnedMessages(server, general)).items(), ElementsAre("m1"));
    // Fetched again because the earlier list is a copy from before these changes. Index 1 still
    // holds, as neither setting moves the channel.
    const auto lobby = awaitTask(api::getServerChannels(server)).items()[1];
    EXPECT_EQ(lobby.visibility, "admin");
    EXPECT_EQ(lobby.slowModeSecs, 30u);
}

TEST_F(CoreServersTest, ModerationSettingsAndImagesChangeTheServerAndAreAnnounced) {
    const auto server = awaitTask(api::createServer("Lantern Club"));
    const std::string outsider = "12D3KooWFakeOutsiderPeerIdThatIsNeverAMember";
    // A ban does not need the peer to be a member, unlike kickMember, which refuses an id it does
    // not find.
    awaitTask(api::banMember(server, outsider));
    // This text carries only the server id, so it cannot show which change caused it. It is
    // checked after the first change, when no other call but the creation could have brought it.
    EXPECT_TRUE(sawEvent("NetworkEvent.serverUpdated(serverId: " + server + ")"));
    EXPECT_THAT(awaitTask(api::getBannedMembers(server)).items(), ElementsAre(outsider));
    awaitTask(api::unbanMember(server, outsider));
    EXPECT_TRUE(awaitTask(api::getBannedMembers(server)).items().empty());

    // A setting that was never written reads as an empty text, not as an error.
    EXPECT_EQ(awaitTask(api::getServerSetting(server, "description")), "");
    awaitTask(api::updateServerSetting(server, "description", "a quiet place"));
    EXPECT_EQ(awaitTask(api::getServerSetting(server, "description")), "a quiet place");
    // The value is a set of bits: 96 is 64 + 32, and with 8 added it reads back as 104.
    awaitTask(api::changeRolePermissions(server, "member", 96u | 8u));
    EXPECT_EQ(awaitTask(api::getRolePermissions(server, "member")), 104u);
    EXPECT_EQ(api::defaultRolePermissions("moderator"), 112u);

    // A GIF signature and three more bytes, not a complete picture. The avatar must come back byte
    // for byte, and this much is enough to get an animated entry as well.
    const wire::Bytes gif(std::vector<std::uint8_t>{'G', 'I', 'F', '8', '9', 'a', 1, 2, 3});
    awaitTask(api::setServerAvatar(server, gif));
    EXPECT_EQ(awaitTask(api::getServerAvatar(server))->items(), gif.items());
    const auto anim = awaitTask(api::getServerAvatarAnim(server));
    ASSERT_TRUE(anim);
    EXPECT_EQ(anim->hash.size(), 64u);
    // One call must remove both the still avatar and the animated entry.
    awaitTask(api::clearServerAvatar(server));
    EXPECT_FALSE(awaitTask(api::getServerAvatar(server)));
    EXPECT_FALSE(awaitTask(api::getServerAvatarAnim(server)));

    awaitTask(api::createLabel(server, "Crew", "#EF4444", true));
    const auto labels = awaitTask(api::getServerLabels(server)).items();
    ASSERT_EQ(labels.size(), 1u);
    // Given as "#EF4444": the colour is stored in lower case.
    EXPECT_EQ(labels[0].color, "#ef4444");
    awaitTask(api::assignLabel(server, labels[0].labelId, _me));
    EXPECT_EQ(awaitTask(api::getServerMembers(server)).items()[0].labels.items(), labels);

    awaitTask(api::renameServer(server, "Lantern Hall"));
    EXPECT_EQ(awaitTask(api::getJoinedServers()).items()[0].name, "Lantern Hall");
    // Comes last, since nothing about the server can be read once it is gone.
    awaitTask(api::deleteServer(server));
    EXPECT_TRUE(sawEvent("NetworkEvent.serverDeleted(serverId: " + server + ")"));
    EXPECT_TRUE(awaitTask(api::getJoinedServers()).items().empty());
}

TEST_F(CoreServersTest, BadInputIsRefusedWithAClearText) {
    const auto server = awaitTask(api::createServer("Lantern Club"));
    const auto channel = awaitTask(api::createChannel(server, "general", std::nullopt, "text"));
    struct Case {
        const char* what;
        // Holds the call instead of a started task, so each operation begins only when the loop
        // reaches its row.
        std::function<QCoro::Task<wire::Unit>()> call;
        std::string error;
    };
    // The rows share one server and run in order, so each must leave it as it was. The sizes sit
    // just past their limits: 101 bytes against 100, and 2097153 bytes, one more than 2 * 1024 *
    // 1024. The role change targets the owner itself, who does not rank below itself.
    const Case cases[] = {
        {"unknown server", [] { return api::renameServer("nope", "x"); }, "unknown server: nope"},
        {"unknown channel", [&] { return api::renameChannel(server, "nope", "x"); }, "unknown channel: nope"},
        {"unknown member", [&] { return api::kickMember(server, "12D3KooWnobody"); },
         "unknown member: 12D3KooWnobody"},
        {"oversized name", [&] { return api::renameServer(server, std::string(101, 'x')); },
         "name is too long (max 100 bytes)"},
        {"empty channel name", [&] { return api::renameChannel(server, channel, ""); },
         "the name must not be empty"},
        {"oversized image",
         [&] { return api::setServerBanner(server, wire::Bytes(std::vector<std::uint8_t>(2097153, 1))); },
         "image too large (max 2MB)"},
        {"a role above one's own", [&] { return api::changeMemberRole(server, _me, "admin"); },
         "you can only manage members ranked below you"},
        {"an unknown tier", [&] { return api::setChannelPosting(server, channel, "owner"); },
         "an access tier is everyone, moderator or admin"},
        {"the owner leaving", [&] { return api::leaveServer(server); },
         "the owner cannot leave the server; delete it instead"},
        {"joining a text that is no server id",
         [&] { return api::joinServer({.serverId = "hello there", .nsfwConfirmed = false}); },
         "that is not a server invite or id"},
        {"joining a server one is in",
         [&] { return api::joinServer({.serverId = server, .nsfwConfirmed = false}); },
         "Already a member of this server"},
        {"a negative mute", [&] { return api::muteMember(server, _me, -1); },
         "the duration must not be negative"},
    };
    for (const auto& c : cases) EXPECT_EQ(errorOf(c.call()), c.error) << c.what;
    // Checked outside the table because this call returns a list, while the table holds only calls
    // that return a Unit.
    EXPECT_THAT(errorOf(api::getServerChannels("nope")), HasSubstr("unknown server"));
    EXPECT_EQ(errorOf(api::setTwitchUsername(server, "peer-someone-else", "x")),
              "only your own Twitch name can be set");
}

TEST_F(CoreServersTest, TheLogAndStateStayInTheDataFolder) {
    const auto server = awaitTask(api::createServer("Lantern Club"));
    const auto channel = awaitTask(api::createChannel(server, "general", std::nullopt, "text"));
    awaitTask(api::grantChannelAccess(server, channel, "12D3KooWGuest", std::int64_t{0}));
    EXPECT_EQ(awaitTask(api::getChannelGrants(server, channel)).items(),
              (std::vector<wire::ChannelGrantFfi>{{"12D3KooWGuest", 0, true}}));
    // The same file read by a fresh log, as the next start of the core reads it.
    corelib::ServerLog reopened(dataDir() / corelib::ServerLog::kFileName);
    // Rebuilt from the file alone, while the core that wrote it is still running, so the
    // operations must have reached the file by the time their calls finished.
    const auto state = reopened.state(server);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->name, "Lantern Club");
    // at() throws on a missing key, so a lost channel or grant fails the test instead of being
    // added as an empty entry, as operator[] would do.
    EXPECT_EQ(state->channels.at(channel).name, "general");
    EXPECT_EQ(state->channels.at(channel).grants.at("12D3KooWGuest"), 0);
    // The empty second argument asks for the whole log. Three calls leave four operations, because
    // one call can write more than one: createServer also brings the server's first channel.
    EXPECT_EQ(reopened.opsSince(server, {}).size(), 4u);
    for (const auto& op : reopened.opsSince(server, {})) EXPECT_TRUE(op.verify());
}

}  // namespace core_servers_test
}  // namespace tarvex
