// Servers between three installations on loopback, each core in its own process: joining through
// a member found in the server's topic, channel messages and moderation reaching every member, an
// operation the author has no right to refused on every copy, a member that was away catching
// up on what it could only learn by asking, and members let in at the same moment all meeting.

#include <gtest/gtest.h>
#include <sodium.h>

#include <QTemporaryDir>
#include <array>
#include <memory>
#include <optional>
#include <nlohmann/json.hpp>
#include <set>
#include <vector>

#include "identity/bip39.h"
#include "identity/identity_key_pair.h"
#include "node_harness.h"
#include "servers/server_log.h"
#include "servers/server_op.h"

namespace tarvex::testing {
namespace servers_between_installations_test {

namespace ev = wire;
namespace ops = wire::ops;
using nlohmann::json;

class ServersBetweenInstallationsTest : public ::testing::Test {
  protected:
    std::filesystem::path folder(const char* name) {
        return std::filesystem::path(_root.path().toStdString()) / name;
    }

    void SetUp() override {
        a = std::make_unique<Installation>(folder("a"));
        b = std::make_unique<Installation>(folder("b"));
        c = std::make_unique<Installation>(folder("c"));
        // B's phrase leaves the core once, at creation: the test keeps it to sign as B.
        const auto created = b->call<ops::LoadOrCreateIdentity>();
        ASSERT_TRUE(created.mnemonic);
        const auto entropy = corelib::bip39PhraseToEntropy(*created.mnemonic);
        bKeys.emplace(corelib::IdentityKeyPair::fromEntropy(entropy.view()));

        aId = a->startOnLoopback();
        bId = b->startOnLoopback({a->port()});
        cId = c->startOnLoopback({a->port()});
        ASSERT_EQ(bId, bKeys->peerId());  // the node speaks as the identity

        serverId = a->call<ops::CreateServer>({"Guild"});
        channelId = a->call<ops::CreateChannel>({serverId, "general", std::nullopt, "text"});
        join(*b, bId);
        join(*c, cId);
        b->waitFor<ev::NetworkEvent_MemberJoined>([&](const auto& e) { return e.peerId == cId; });
    }

    // The joiner knows only the server id: it finds a member in the server's topic and asks.
    void join(Installation& joiner, const std::string& joinerId) {
        ASSERT_NO_THROW(joinServer(*a, joiner, serverId, joinerId));
        EXPECT_TRUE(joiner.waitFor<ev::NetworkEvent_ServerJoined>()->name == "Guild");
    }

    static std::map<std::string, std::string> roles(Installation& at, const std::string& serverId) {
        std::map<std::string, std::string> out;
        for (const auto& m : at.call<ops::GetServerMembers>({serverId})) out[m.peerId] = m.role;
        return out;
    }

    // An operation signed with B's identity, as B's core would never write it, in a lane of its
    // own (B's devices number theirs in their own lanes).
    corelib::ServerOp signedByB(std::uint64_t seq, const std::string& kind, const json& body) {
        corelib::ServerOp op{serverId, bId, seq, 1'000'000, kind, body.dump(), {}, "by-hand"};
        const auto bytes = op.signedBytes();
        op.signature.resize(crypto_sign_BYTES);
        crypto_sign_detached(op.signature.data(), nullptr, bytes.data(), bytes.size(),
                             bKeys->secretKey().data());
        return op;
    }

    void sendAsB(const std::string& to, const corelib::ServerOp& op) {
        b->sendPayload(to, "server-op", corelib::encodeOps({op}));
    }

    std::shared_ptr<const ev::NetworkEvent_ChannelMessageReceived> messageAt(Installation& at,
                                                                             const std::string& id) {
        return at.waitFor<ev::NetworkEvent_ChannelMessageReceived>(
            [&](const auto& e) { return e.messageId == id; });
    }

    QTemporaryDir _root;
    std::unique_ptr<Installation> a, b, c;
    std::optional<corelib::IdentityKeyPair> bKeys;
    std::string aId, bId, cId, serverId, channelId;
};

TEST_F(ServersBetweenInstallationsTest, JoinedMembersShareMessagesAndModeration) {
    const std::map<std::string, std::string> expected{{aId, "owner"}, {bId, "member"}, {cId, "member"}};
    for (auto* at : {a.get(), b.get(), c.get()}) EXPECT_EQ(roles(*at, serverId), expected);
    const auto channels = c->call<ops::GetServerChannels>({serverId});
    ASSERT_EQ(channels.size(), 2u);  // the server's own first channel and the one made here
    EXPECT_EQ(channels[0].name, "general");

    a->call<ops::SendChannelMessage>({serverId, channelId, "hello all", "cm-1", std::nullopt, std::nullopt});
    for (auto* at : {b.get(), c.get()}) {
        const auto got = messageAt(*at, "cm-1");
        EXPECT_EQ(got->fromPeer, aId);
        EXPECT_EQ(got->text, "hello all");
    }
    c->call<ops::SendChannelMessage>({serverId, channelId, "hi from c", "cm-2", std::nullopt, std::nullopt});
    for (auto* at : {a.get(), b.get()}) EXPECT_EQ(messageAt(*at, "cm-2")->fromPeer, cId);

    a->call<ops::ChangeMemberRole>({serverId, bId, "moderator"});
    for (auto* at : {b.get(), c.get()})
        at->waitFor<ev::NetworkEvent_RoleChanged>(
            [&](const auto& e) { return e.peerId == bId && e.newRole == "moderator"; });

    a->call<ops::KickMember>({serverId, cId});
    b->waitFor<ev::NetworkEvent_MemberLeft>([&](const auto& e) { return e.peerId == cId; });
    c->waitFor<ev::NetworkEvent_MemberLeft>(
        [&](const auto& e) { return e.serverId == serverId && e.peerId == cId; });
    EXPECT_TRUE(c->call<ops::GetJoinedServers>().empty());
    const std::map<std::string, std::string> after{{aId, "owner"}, {bId, "moderator"}};
    EXPECT_EQ(roles(*a, serverId), after);
    EXPECT_EQ(roles(*b, serverId), after);
}

// Members who are not friends still know each other's names: a profile changed reaches every
// fellow member, and who joins a server hears the members' profiles.
TEST_F(ServersBetweenInstallationsTest, MembersWhoAreNotFriendsKnowEachOthersNames) {
    const auto nameAt = [](Installation& at, const std::string& peerId) {
        const auto profile = at.call<ops::GetProfileLight>({peerId});
        return profile ? profile->displayName : std::string();
    };
    const auto named = [](Installation& at, const std::string& name) {
        at.call<ops::UpdateProfile>({name, "", "", std::nullopt, std::nullopt, "", std::nullopt, std::nullopt,
                                     std::nullopt, std::nullopt, std::nullopt});
    };
    named(*a, "Ada");
    named(*c, "Cora");
    for (auto* at : {a.get(), b.get()})
        EXPECT_TRUE(eventually([&] { return nameAt(*at, cId) == "Cora"; })) << "at " << at;

    Installation d(folder("d"));
    const std::string dId = d.startOnLoopback({a->port()});
    named(d, "Dara");
    join(d, dId);
    // The joiner learns every member's name from them (a first envelope between two installations
    // that never spoke can take a while).
    EXPECT_TRUE(eventually([&] { return nameAt(d, cId) == "Cora"; }, 60000));
    EXPECT_TRUE(eventually([&] { return nameAt(d, aId) == "Ada"; }, 60000));
    // And every member learns the joiner's, without a change of it.
    for (auto* at : {a.get(), b.get(), c.get()})
        EXPECT_TRUE(eventually([&] { return nameAt(*at, dId) == "Dara"; }, 60000)) << "at " << at;

    // Someone who shares no server with them is not heard.
    Installation e(folder("e"));
    const std::string eId = e.startOnLoopback({a->port()});
    wire::UserProfile forged{};
    forged.peerId = eId;
    forged.displayName = "Stranger";
    e.sendPayload(aId, "profile", wire::toBytes(forged));
    // A later profile from a member arrives after it, so the stranger's had its chance.
    named(*c, "Cora Again");
    EXPECT_TRUE(eventually([&] { return nameAt(*a, cId) == "Cora Again"; }));
    EXPECT_EQ(nameAt(*a, eId), "");
}

// A joiner's profile that reaches a member before that member's copy holds the join is kept and
// taken once the join is in: it is not lost until the joiner's next change.
TEST_F(ServersBetweenInstallationsTest, AProfileThatComesBeforeTheJoinIsTakenOnceTheJoinIsIn) {
    Installation d(folder("d"));
    const std::string dId = d.startOnLoopback({a->port()});
    // D's core has no profile of its own to send: only this one, sent before D is a member, tells C.
    wire::UserProfile early{};
    early.peerId = dId;
    early.displayName = "Dara";
    d.sendPayload(cId, "profile", wire::toBytes(early));
    ASSERT_TRUE(eventually([&] { return c->logged("holding a profile from " + dId) == 1; }));
    EXPECT_FALSE(c->call<ops::GetProfileLight>({dId}));

    join(d, dId);
    c->waitFor<ev::NetworkEvent_ProfileUpdated>([&](const auto& e) { return e.peerId == dId; }, 60000);
    const auto profile = c->call<ops::GetProfileLight>({dId});
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->displayName, "Dara");
}

TEST_F(ServersBetweenInstallationsTest, AMemberKickingTheOwnerIsRefusedEverywhere) {
    // The forged kick is the first operation of its lane and signs correctly.
    const auto kick = signedByB(1, "kick", {{"member", aId}});
    sendAsB(aId, kick);
    sendAsB(cId, kick);
    // B's payloads arrive in order: once this message is in, the kick was handled.
    b->call<ops::SendChannelMessage>(
        {serverId, channelId, "after the kick", "cm-k", std::nullopt, std::nullopt});
    messageAt(*a, "cm-k");
    messageAt(*c, "cm-k");

    const std::map<std::string, std::string> unchanged{{aId, "owner"}, {bId, "member"}, {cId, "member"}};
    EXPECT_EQ(roles(*a, serverId), unchanged);
    EXPECT_EQ(roles(*c, serverId), unchanged);
    // The owner still acts for the server on the other copies.
    a->call<ops::RenameServer>({serverId, "Guild 2"});
    c->waitFor<ev::NetworkEvent_ServerUpdated>([&](const auto& e) { return e.serverId == serverId; });
    const auto servers = c->call<ops::GetJoinedServers>();
    ASSERT_EQ(servers.size(), 1u);
    EXPECT_EQ(servers[0].name, "Guild 2");
}

TEST_F(ServersBetweenInstallationsTest, AServerThatRequiresTwitchVerificationAdmitsNobody) {
    // The members cannot check a Twitch account, so the requirement holds everyone out: without
    // a proof the joiner learns what the server asks for, with one that it cannot be checked.
    const auto club = a->call<ops::CreateServer>({"Club: East"});
    for (const auto& [key, value] :
         std::vector<std::pair<std::string, std::string>>{{"twitch_channel_id", "4411"},
                                                          {"twitch_channel_name", "lanterns"},
                                                          {"twitch_min_follow_days", "30"},
                                                          {"twitch_require_sub", "true"},
                                                          {"twitch_verification_enabled", "true"}})
        a->call<ops::UpdateServerSetting>({club, key, value});
    const struct {
        std::optional<std::string> proof;
        std::string reason;
    } cases[] = {
        {std::nullopt, "twitch_required:4411:lanterns:Club  East:30:true"},
        {"{\"sig\":\"made up\"}",
         "twitch_failed:lanterns:Club  East:the members of this server cannot check a Twitch account"},
    };
    for (const auto& c : cases) {
        b->call<ops::JoinServer>({club, c.proof, false});
        EXPECT_TRUE(b->waitFor<ev::NetworkEvent_TwitchJoinRejected>(
            [&](const auto& e) { return e.serverId == club && e.reason == c.reason; }, 40000));
    }
    EXPECT_EQ(roles(*a, club).size(), 1u);
    EXPECT_EQ(b->call<ops::GetJoinedServers>().size(), 1u);
}

TEST_F(ServersBetweenInstallationsTest, AMemberThatWasAwayCatchesUpWhenItStartsAgain) {
    a->call<ops::ChangeMemberRole>({serverId, bId, "admin"});
    c->waitFor<ev::NetworkEvent_RoleChanged>(
        [&](const auto& e) { return e.peerId == bId && e.newRole == "admin"; });
    b->waitFor<ev::NetworkEvent_RoleChanged>(
        [&](const auto& e) { return e.peerId == bId && e.newRole == "admin"; });
    c->call<ops::StopNode>();

    a->call<ops::CreateChannel>({serverId, "news", std::nullopt, "text"});
    // An operation of B that only A holds: C can learn it only by comparing version vectors.
    sendAsB(aId,
            signedByB(1, "channelCreate",
                      {{"channel", "from-b"}, {"name", "from b"}, {"category", nullptr}, {"type", "text"}}));
    a->waitFor<ev::NetworkEvent_ChannelAdded>([](const auto& e) { return e.channelId == "from-b"; });

    c->restart();
    c->startOnLoopback({a->port()});
    for (const char* name : {"news", "from b"})
        c->waitFor<ev::NetworkEvent_ChannelAdded>([&](const auto& e) { return e.name == name; }, 40000);
    c->waitFor<ev::NetworkEvent_SyncCompleted>([&](const auto& e) { return e.serverId == serverId; });
    EXPECT_EQ(c->call<ops::GetServerChannels>({serverId}).size(), 4u);
}

TEST_F(ServersBetweenInstallationsTest, ANewMemberTakesTheChannelsHistoryInPagesAndOnlyFromTheMemberItAsked) {
    // Enough text that the history needs more than one page.
    constexpr int kCount = 60;
    for (int i = 0; i < kCount; ++i)
        a->call<ops::SendChannelMessage>({serverId, channelId,
                                          std::to_string(i) + ": " + std::string(1000, 'x'),
                                          "h-" + std::to_string(i), std::nullopt, std::nullopt});
    a->call<ops::EditChannelMessage>({serverId, channelId, "h-0", "the first, edited"});
    for (auto* at : {b.get(), c.get()}) {
        messageAt(*at, "h-" + std::to_string(kCount - 1));
        at->waitFor<ev::NetworkEvent_ChannelMessageEdited>(
            [](const auto& e) { return e.messageId == "h-0"; });
    }

    Installation d(folder("d"));
    const auto dId = d.startOnLoopback({a->port()});
    join(d, dId);
    // The member asked is any one online, and answers only a member it knows of.
    for (auto* at : {b.get(), c.get()})
        at->waitFor<ev::NetworkEvent_MemberJoined>([&](const auto& e) { return e.peerId == dId; });
    d.call<ops::RequestChannelSync>({serverId, channelId});
    const auto started = d.waitFor<ev::NetworkEvent_MessageSyncStarted>();
    // A page from a member that was not asked is refused, whatever it carries.
    auto* other = started->peerId == aId ? b.get() : a.get();
    const json forged{{"server", serverId},
                      {"channel", channelId},
                      {"more", false},
                      {"messages", json::array({{{"id", "forged"},
                                                 {"sender", aId},
                                                 {"text", "not said"},
                                                 {"ts", 1},
                                                 {"sig", "AAAA"},
                                                 {"key", "AAAA"}}})}};
    const auto forgedText = forged.dump();
    other->sendPayload(dId, "channel-sync-page", {forgedText.begin(), forgedText.end()});

    const auto completed = d.waitFor<ev::NetworkEvent_MessageSyncCompleted>({}, 40000);
    EXPECT_EQ(completed->newMessageCount, std::uint32_t{kCount});
    const auto progress = d.waitFor<ev::NetworkEvent_MessageSyncProgress>(
        [](const auto& e) { return e.receivedCount == e.totalCount; });
    EXPECT_EQ(progress->totalCount, std::uint32_t{kCount});
    const auto stored = d.call<ops::LoadChannelMessages>({serverId, channelId, 1000});
    ASSERT_EQ(stored.size(), std::size_t{kCount});
    EXPECT_EQ(stored[0].messageId, "h-0");
    EXPECT_EQ(stored[0].text, "the first, edited");
    EXPECT_EQ(stored[stored.size() - 1].messageId, "h-" + std::to_string(kCount - 1));
    for (const auto& m : stored) EXPECT_EQ(m.senderId, aId);
}

// Slow mode holds a plain member to its interval, on its own core and on every other, but not a
// moderator, who posts twice within it.
TEST_F(ServersBetweenInstallationsTest, SlowModeHoldsAMemberButNotAModerator) {
    a->call<ops::ChangeMemberRole>({serverId, bId, "moderator"});
    a->call<ops::SetChannelSlowMode>({serverId, channelId, 3600});
    for (auto* at : {b.get(), c.get()}) {
        at->waitFor<ev::NetworkEvent_RoleChanged>(
            [&](const auto& e) { return e.peerId == bId && e.newRole == "moderator"; });
        ASSERT_TRUE(eventually([&] {
            for (const auto& channel : at->call<ops::GetServerChannels>({serverId}))
                if (channel.channelId == channelId) return channel.slowModeSecs == 3600u;
            return false;
        }));
    }
    const auto post = [&](Installation& from, const std::string& id) {
        try {
            from.call<ops::SendChannelMessage>(
                {serverId, channelId, "hello", id, std::nullopt, std::nullopt});
            return true;
        } catch (const DriverCallError& e) {
            EXPECT_NE(std::string(e.what()).find("Slow mode"), std::string::npos) << e.what();
            return false;
        }
    };
    EXPECT_TRUE(post(*b, "mod-1"));
    EXPECT_TRUE(post(*b, "mod-2"));
    EXPECT_TRUE(post(*c, "member-1"));
    EXPECT_FALSE(post(*c, "member-2"));
    for (const char* id : {"mod-1", "mod-2"})
        for (auto* at : {a.get(), c.get()}) EXPECT_EQ(messageAt(*at, id)->fromPeer, bId);
    EXPECT_EQ(messageAt(*a, "member-1")->fromPeer, cId);
}

// A channel's history sync that found no member online runs once one comes back, without being
// asked again.
TEST_F(ServersBetweenInstallationsTest, AHistorySyncThatFoundNobodyOnlineRunsWhenAMemberComesBack) {
    for (auto* at : {b.get(), c.get()}) at->call<ops::StopNode>({});
    for (const auto& gone : {bId, cId})
        a->waitFor<ev::NetworkEvent_PeerDisconnected>([&](const auto& e) { return e.peerId == gone; });
    a->call<ops::RequestChannelSync>({serverId, channelId});
    a->waitFor<ev::NetworkEvent_MessageSyncFailed>([&](const auto& e) { return e.serverId == serverId; });
    for (const auto& e : a->events()) ASSERT_FALSE(e->as<ev::NetworkEvent_MessageSyncStarted>());

    b->restart();
    b->startOnLoopback({a->port()});
    const auto started = a->waitFor<ev::NetworkEvent_MessageSyncStarted>(
        [&](const auto& e) { return e.serverId == serverId; }, 30000);
    EXPECT_EQ(started->peerId, bId);
    a->waitFor<ev::NetworkEvent_MessageSyncCompleted>([&](const auto& e) { return e.serverId == serverId; });
}

// Two joiners let in by the owner at the same moment, each with a log that lacks the other: each
// sends its join only to the owner, once they have all met online, and the owner passes nobody's
// operations on. Still all three end listing all three, with no node started again.
TEST(ServersJoinedAtOnceTest, JoinersWhoseJoinsOnlyTheOwnerHeardStillMeet) {
    // To prove the copies meet, not to time it.
    constexpr int kConvergeMs = 60000;
    QTemporaryDir root;
    const std::filesystem::path folder(root.path().toStdString());
    struct Member {
        std::unique_ptr<Installation> at;
        std::optional<corelib::IdentityKeyPair> keys;
        std::string id;
    };
    std::vector<Member> members(3);
    for (std::size_t i = 0; i < members.size(); ++i) {
        auto& m = members[i];
        m.at = std::make_unique<Installation>(folder / ("m" + std::to_string(i)));
        const auto created = m.at->call<ops::LoadOrCreateIdentity>();
        ASSERT_TRUE(created.mnemonic);
        m.keys.emplace(
            corelib::IdentityKeyPair::fromEntropy(corelib::bip39PhraseToEntropy(*created.mnemonic).view()));
        m.id = m.keys->peerId();
    }
    auto& owner = members[0];
    owner.at->startOnLoopback();
    const auto serverId = owner.at->call<ops::CreateServer>({"Pair"});
    const auto created =
        corelib::ServerLog(owner.at->dataDir() / corelib::ServerLog::kFileName).opsSince(serverId, {});

    // Each joiner's copy: the owner's log and its own join, with the owner's invitation; its core
    // reads the copy when it starts.
    std::vector<corelib::ServerOp> joins;
    for (std::size_t i = 1; i < members.size(); ++i) {
        auto& joiner = members[i];
        const auto invitationBytes = corelib::invitationBytes(serverId, owner.id, joiner.id, 0);
        std::array<std::uint8_t, crypto_sign_BYTES> invitation{};
        crypto_sign_detached(invitation.data(), nullptr, invitationBytes.data(), invitationBytes.size(),
                             owner.keys->secretKey().data());
        corelib::ServerOp join{
            serverId, joiner.id,
            1,        created.back().lamport + 1,
            "join",   json{{"inviter", owner.id}, {"invitation", corelib::toHex(invitation)}}.dump(),
            {},       "by-hand"};
        const auto bytes = join.signedBytes();
        join.signature.resize(crypto_sign_BYTES);
        crypto_sign_detached(join.signature.data(), nullptr, bytes.data(), bytes.size(),
                             joiner.keys->secretKey().data());
        corelib::ServerLog copy(joiner.at->dataDir() / corelib::ServerLog::kFileName);
        copy.apply(created);
        ASSERT_EQ(copy.apply({join}).outcomes[0].status, corelib::OpStatus::applied);
        joins.push_back(join);
        joiner.at->restart();
        joiner.at->startOnLoopback({owner.at->port()});
    }
    // The joiners asked the owner at their start and when they found it online; the owner, which
    // does not hold them as members yet, answered neither.
    for (std::size_t i = 0; i < members.size(); ++i)
        for (std::size_t other = 0; other < members.size(); ++other)
            if (other != i)
                members[i].at->waitFor<ev::NetworkEvent_PeerDiscovered>(
                    [&](const auto& e) { return e.peer.peerId == members[other].id; });
    for (std::size_t i = 1; i < members.size(); ++i)
        members[i].at->sendPayload(owner.id, "server-op", corelib::encodeOps({joins[i - 1]}));

    // Who lacks whom, as " m1 lacks m2"; empty once every list is complete.
    const auto missing = [&] {
        std::string out;
        for (std::size_t m = 0; m < members.size(); ++m) {
            std::set<std::string> listed;
            for (const auto& member : members[m].at->call<ops::GetServerMembers>({serverId}))
                listed.insert(member.peerId);
            for (std::size_t other = 0; other < members.size(); ++other)
                if (!listed.contains(members[other].id))
                    out += " m" + std::to_string(m) + " lacks m" + std::to_string(other);
        }
        return out;
    };
    EXPECT_TRUE(eventually([&] { return missing().empty(); }, kConvergeMs)) << missing();
}

}  // namespace servers_between_installations_test
}  // namespace tarvex::testing
