// Who may do what, against real cores on loopback: for each operation a peer can cause, a stranger,
// a member without the right, a kicked member and an allowed member try it, through their own core
// (which refuses what its copy of the server does not allow) and by hand (a payload written past
// their core), and the owner's core takes only what the allowed member may do.

#include <gtest/gtest.h>
#include <sodium.h>

#include <QTemporaryDir>
#include <chrono>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>

#include "identity/bip39.h"
#include "identity/identity_key_pair.h"
#include "node/device_list.h"
#include "node/envelope.h"
#include "node/payload_texts.h"
#include "node_harness.h"
#include "servers/server_log.h"
#include "servers/server_op.h"
#include "servers/server_state.h"

namespace tarvex::testing {
namespace access_rules_test {

namespace ev = wire;
namespace ops = wire::ops;
using nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

enum class Who { stranger, unprivileged, kicked, allowed };

const char* nameOf(Who who) {
    switch (who) {
        case Who::stranger:
            return "stranger";
        case Who::unprivileged:
            return "member without the right";
        case Who::kicked:
            return "kicked member";
        case Who::allowed:
            return "allowed member";
    }
    return "";
}

constexpr Who kEveryone[] = {Who::stranger, Who::unprivileged, Who::kicked, Who::allowed};

struct Actor {
    std::unique_ptr<Installation> core;
    std::string id;
    std::optional<corelib::IdentityKeyPair> keys;
};

class AccessRulesTest : public ::testing::Test {
  protected:
    std::filesystem::path folder(const std::string& name) {
        return std::filesystem::path(_root.path().toStdString()) / name;
    }

    // The owner A; an admin (allowed), a plain member (unprivileged), a member A kicked, and a
    // stranger who never joined. "staff" (text) and "vc" (voice) are for moderators and above.
    void SetUp() override {
        owner = std::make_unique<Installation>(folder("owner"));
        ownerId = owner->startOnLoopback();
        owner->reportKind("test.marker");
        for (const auto who : kEveryone) {
            auto& actor = actors[who];
            actor.core = std::make_unique<Installation>(folder(nameOf(who)));
            const auto created = actor.core->call<ops::LoadOrCreateIdentity>();
            ASSERT_TRUE(created.mnemonic);
            actor.keys.emplace(corelib::IdentityKeyPair::fromEntropy(
                corelib::bip39PhraseToEntropy(*created.mnemonic).view()));
            actor.id = actor.core->startOnLoopback({owner->port()});
            actor.core->reportKind("test.marker");
        }
        serverId = owner->call<ops::CreateServer>({"Guild"});
        staff = owner->call<ops::CreateChannel>({serverId, "staff", std::nullopt, "text"});
        owner->call<ops::SetChannelVisibility>({serverId, staff, "moderator"});
        voice = owner->call<ops::CreateChannel>({serverId, "vc", std::nullopt, "voice"});
        owner->call<ops::SetChannelVisibility>({serverId, voice, "moderator"});
        for (const auto who : {Who::unprivileged, Who::kicked, Who::allowed})
            joinServer(*owner, *actors[who].core, serverId, actors[who].id);
        owner->call<ops::ChangeMemberRole>({serverId, id(Who::allowed), "admin"});
        at(Who::allowed).waitFor<ev::NetworkEvent_RoleChanged>([&](const auto& e) {
            return e.peerId == id(Who::allowed) && e.newRole == "admin";
        });
        owner->call<ops::KickMember>({serverId, id(Who::kicked)});
        at(Who::kicked).waitFor<ev::NetworkEvent_MemberLeft>([&](const auto& e) {
            return e.serverId == serverId && e.peerId == id(Who::kicked);
        });
    }

    Installation& at(Who who) { return *actors[who].core; }
    const std::string& id(Who who) { return actors[who].id; }

    // Everything `who` sent the owner before this has been handled there (kept payloads arrive
    // in order), and everything the owner sent `who` before this has arrived.
    void settle(Who who) {
        const auto tag = "marker-" + std::to_string(++_markers);
        at(who).sendPayload(ownerId, "test.marker", bytesOf(tag));
        ASSERT_TRUE(eventually([&] {
            for (const auto& p : owner->payloads())
                if (p.peerId == id(who) && p.body == bytesOf(tag)) return true;
            return false;
        })) << nameOf(who);
        owner->sendPayload(id(who), "test.marker", bytesOf(tag));
        ASSERT_TRUE(eventually([&] {
            for (const auto& p : at(who).payloads())
                if (p.peerId == ownerId && p.body == bytesOf(tag)) return true;
            return false;
        })) << nameOf(who);
    }

    template <typename Variant>
    static bool saw(Installation& at, const std::function<bool(const Variant&)>& match) {
        for (const auto& e : at.events())
            if (const auto* v = dynamic_cast<const Variant*>(e.get()); v && match(*v)) return true;
        return false;
    }

    static bool received(Installation& at, const std::string& kind) {
        for (const auto& p : at.payloads())
            if (p.kind == kind) return true;
        return false;
    }

    // An operation signed with `who`'s identity in a lane of its own, as its core would never write it.
    corelib::ServerOp signedBy(Who who, const std::string& server, const std::string& kind, const json& body,
                               std::uint64_t seq = 1) {
        corelib::ServerOp op{server, id(who), seq, 1'000'000 + seq, kind, body.dump(), {}, "by-hand"};
        const auto bytes = op.signedBytes();
        op.signature.resize(crypto_sign_BYTES);
        crypto_sign_detached(op.signature.data(), nullptr, bytes.data(), bytes.size(),
                             actors[who].keys->secretKey().data());
        return op;
    }

    QTemporaryDir _root;
    std::unique_ptr<Installation> owner;
    std::string ownerId, serverId, staff, voice;
    std::map<Who, Actor> actors;
    int _markers = 0;
};

TEST_F(AccessRulesTest, EachOperationIsTakenOnlyFromWhoMayDoIt) {
    // Join voice: each core refuses a channel its copy does not let the user into; the owner
    // hears only the allowed member and hands the frame key to it alone.
    owner->call<ops::VoiceChannelJoin>({serverId, voice});
    for (const auto who : kEveryone) {
        if (who == Who::allowed) {
            EXPECT_NO_THROW(at(who).call<ops::VoiceChannelJoin>({serverId, voice}));
        } else {
            EXPECT_THROW(at(who).call<ops::VoiceChannelJoin>({serverId, voice}), DriverCallError)
                << nameOf(who);
        }
    }
    owner->waitFor<ev::NetworkEvent_VoiceChannelJoined>(
        [&](const auto& e) { return e.peerId == id(Who::allowed); });
    owner->call<ops::VoiceSframeHeal>({serverId, voice, "", true});
    const auto first = at(Who::allowed).waitFor<ev::NetworkEvent_MlsEpochChanged>();
    // The allowed member leaves: the key it held no longer opens what the channel says next.
    at(Who::allowed).call<ops::VoiceChannelLeave>({serverId, voice});
    owner->waitFor<ev::NetworkEvent_MlsEpochChanged>([&](const auto& e) { return e.epoch > first->epoch; });

    // Channel messages reach only who may read the channel.
    owner->call<ops::SendChannelMessage>(
        {serverId, staff, "staff only", "staff-1", std::nullopt, std::nullopt});

    // Posting: through the own core, and forged past it.
    for (const auto who : kEveryone) {
        const auto ownId = std::string("own-") + nameOf(who);
        if (who == Who::allowed) {
            EXPECT_NO_THROW(at(who).call<ops::SendChannelMessage>(
                {serverId, staff, "hi", ownId, std::nullopt, std::nullopt}));
        } else {
            EXPECT_THROW(at(who).call<ops::SendChannelMessage>(
                             {serverId, staff, "hi", ownId, std::nullopt, std::nullopt}),
                         DriverCallError)
                << nameOf(who);
        }
        const json forged{{"server", serverId},
                          {"channel", staff},
                          {"id", std::string("forged-") + nameOf(who)},
                          {"text", "forged"},
                          {"ts", nowMs()}};
        at(who).sendPayload(ownerId, "channel-message", bytesOf(forged.dump()));
    }

    // A state sync request: only the user's own devices get an answer.
    for (const auto who : kEveryone) {
        at(who).reportKind("device.sync");
        at(who).sendPayload(ownerId, "device.sync-request", {});
    }

    // Server batches: a server the owner does not hold is never stored; an operation on the
    // owner's server is taken only from a member, and counts only when its author may make it.
    std::map<Who, std::string> ownServers;
    for (const auto who : kEveryone) {
        const std::string nonce = std::string("nonce-") + nameOf(who);
        ownServers[who] = corelib::serverIdFor(id(who), nonce);
        const auto create = signedBy(who, ownServers[who], "create", {{"name", "mine"}, {"nonce", nonce}});
        const auto rename = signedBy(who, serverId, "channelRename",
                                     {{"channel", staff}, {"name", std::string("by ") + nameOf(who)}});
        at(who).sendPayload(ownerId, "server-op", corelib::encodeOps({create, rename}));
    }

    // A join refusal: only a member the join asked may give it. The stranger's join of a server
    // nobody announces is pending, and the others turn it down unasked.
    const std::string nowhere(32, 'e');
    at(Who::stranger).call<ops::JoinServer>({nowhere, std::nullopt, false});
    for (const auto who : {Who::unprivileged, Who::kicked, Who::allowed})
        at(who).sendPayload(id(Who::stranger), "server-join-rejected",
                            bytesOf(json{{"server", nowhere}, {"reason", "no"}}.dump()));

    for (const auto who : kEveryone) settle(who);
    for (const auto who : {Who::unprivileged, Who::kicked, Who::allowed}) {
        const auto tag = std::string("refusal-") + nameOf(who);
        at(who).sendPayload(id(Who::stranger), "test.marker", bytesOf(tag));
        ASSERT_TRUE(eventually([&] {
            for (const auto& p : at(Who::stranger).payloads())
                if (p.body == bytesOf(tag)) return true;
            return false;
        }));
    }

    for (const auto who : kEveryone) {
        SCOPED_TRACE(nameOf(who));
        const bool allowed = who == Who::allowed;
        EXPECT_EQ(saw<ev::NetworkEvent_MlsEpochChanged>(at(who), [](const auto&) { return true; }), allowed);
        EXPECT_EQ(saw<ev::NetworkEvent_ChannelMessageReceived>(
                      at(who), [](const auto& e) { return e.messageId == "staff-1"; }),
                  allowed);
        const auto forgedId = std::string("forged-") + nameOf(who);
        EXPECT_EQ(
            saw<ev::NetworkEvent_ChannelMessageReceived>(
                *owner, [&](const auto& e) { return e.messageId == forgedId && e.fromPeer == id(who); }),
            allowed);
        EXPECT_FALSE(received(at(who), "device.sync"));
    }
    EXPECT_TRUE(saw<ev::NetworkEvent_ChannelMessageReceived>(
        *owner, [&](const auto& e) { return e.messageId == std::string("own-") + nameOf(Who::allowed); }));
    EXPECT_FALSE(saw<ev::NetworkEvent_ServerJoinFailed>(at(Who::stranger), [](const auto&) { return true; }));

    corelib::ServerLog log(owner->dataDir() / corelib::ServerLog::kFileName);
    for (const auto who : kEveryone) EXPECT_FALSE(log.state(ownServers[who]).has_value()) << nameOf(who);
    const auto state = log.state(serverId);
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(state->channels.at(staff).name, std::string("by ") + nameOf(Who::allowed));
}

TEST_F(AccessRulesTest, SignalsReachTheApplicationOnlyFromWhoMaySendThem) {
    // The owner and the allowed member are in the moderators' voice channel together.
    owner->call<ops::VoiceChannelJoin>({serverId, voice});
    at(Who::allowed).call<ops::VoiceChannelJoin>({serverId, voice});
    owner->waitFor<ev::NetworkEvent_VoiceChannelJoined>(
        [&](const auto& e) { return e.peerId == id(Who::allowed) && !e.isSelf; });

    struct Family {
        const char* kind;
        std::function<std::vector<std::string>(const std::string& tag)> texts;
        std::function<bool(const std::string& tag, const std::string& from)> arrived;
        std::set<Who> takenFrom;
    };
    const std::vector<Family> families = {
        {"signal.call",
         [](const std::string& tag) {
             return std::vector<std::string>{"invite", tag};
         },
         [&](const std::string& tag, const std::string& from) {
             return saw<ev::NetworkEvent_CallSignal>(
                 *owner, [&](const auto& e) { return e.payload == tag && e.peerId == from; });
         },
         {Who::unprivileged, Who::allowed}},
        {"signal.webrtc",
         [](const std::string& tag) {
             return std::vector<std::string>{"offer", "v=0", tag};
         },
         [&](const std::string& tag, const std::string& from) {
             return saw<ev::NetworkEvent_WebRtcSignal>(
                 *owner, [&](const auto& e) { return e.connId == tag && e.peerId == from; });
         },
         {Who::unprivileged, Who::allowed}},
        {"signal.voice",
         [&](const std::string& tag) {
             return std::vector<std::string>{serverId, voice, "audio_state", tag};
         },
         [&](const std::string& tag, const std::string& from) {
             return saw<ev::NetworkEvent_VoiceChannelSignal>(
                 *owner, [&](const auto& e) { return e.payload == tag && e.peerId == from; });
         },
         {Who::allowed}},
        {"signal.forwarder",
         [](const std::string& tag) {
             return std::vector<std::string>{"fwd_attach", tag};
         },
         [&](const std::string& tag, const std::string& from) {
             return saw<ev::NetworkEvent_ForwarderSignal>(
                 *owner, [&](const auto& e) { return e.payload == tag && e.fromPeer == from; });
         },
         {Who::allowed}},
    };
    const auto sendAll = [&](const std::string& round) {
        for (const auto who : kEveryone) {
            for (const auto& f : families)
                at(who).sendPayload(ownerId, f.kind,
                                    corelib::node::textsBody(f.texts(round + f.kind + nameOf(who))));
            settle(who);
        }
    };
    sendAll("first ");
    for (const auto who : kEveryone) {
        for (const auto& f : families) {
            SCOPED_TRACE(std::string(f.kind) + " from a " + nameOf(who));
            EXPECT_EQ(f.arrived(std::string("first ") + f.kind + nameOf(who), id(who)),
                      f.takenFrom.contains(who));
        }
    }

    // A friend may call and link up, though it shares no server; a voice channel it is not in
    // stays closed to it.
    owner->call<ops::SendFriendRequest>({id(Who::stranger)});
    at(Who::stranger).waitFor<ev::NetworkEvent_FriendRequestReceived>();
    at(Who::stranger).call<ops::AcceptFriendRequest>({ownerId});
    owner->waitFor<ev::NetworkEvent_FriendRequestAccepted>();
    sendAll("friend ");
    for (const auto& f : families) {
        SCOPED_TRACE(f.kind);
        const bool taken =
            std::string_view(f.kind) == "signal.call" || std::string_view(f.kind) == "signal.webrtc";
        EXPECT_EQ(f.arrived(std::string("friend ") + f.kind + nameOf(Who::stranger), id(Who::stranger)),
                  taken);
    }

    // Two who met in a room may link up, and do nothing else: the kicked member joins the owner's.
    owner->call<ops::JoinRoom>({"team-1"});
    at(Who::kicked).call<ops::JoinRoom>({"team-1"});
    const auto& kickedId = id(Who::kicked);
    // The greater id asks the other to dial once each has seen the other in the room.
    auto& dialer = ownerId < kickedId ? *owner : at(Who::kicked);
    const auto& asker = ownerId < kickedId ? kickedId : ownerId;
    dialer.waitFor<ev::NetworkEvent_GossipConnect>([&](const auto& e) { return e.peerId == asker; });
    sendAll("room ");
    for (const auto& f : families) {
        SCOPED_TRACE(f.kind);
        EXPECT_EQ(f.arrived(std::string("room ") + f.kind + nameOf(Who::kicked), kickedId),
                  std::string_view(f.kind) == "signal.webrtc");
    }
}

TEST_F(AccessRulesTest, ForwarderNoticesAreTakenOnlyFromWhoMaySendThem) {
    // The owner forwards for the voice channel it shares with the allowed member. That member's
    // stream, registered at the owner, names the member without the right as its feeder.
    owner->call<ops::VoiceChannelJoin>({serverId, voice});
    at(Who::allowed).call<ops::VoiceChannelJoin>({serverId, voice});
    owner->waitFor<ev::NetworkEvent_VoiceChannelJoined>(
        [&](const auto& e) { return e.peerId == id(Who::allowed) && !e.isSelf; });
    const auto registration = [](const std::string& origin, const std::string& feeder) {
        const json record{{"origin", {{"peer", origin}, {"kind", "screen"}, {"stream", "s1"}}},
                          {"allowed_viewers", json::array()},
                          {"feeder", feeder}};
        return corelib::node::textsBody({"fwd_stream_register", record.dump()});
    };
    const auto feed = [](const std::string& origin, const char* state) {
        return corelib::node::textsBody({origin, "screen", "s1", state});
    };
    // Only the origin's own device may name the feeder of its stream: the allowed member naming
    // itself for another's stream, and the kicked member (whose signals are not taken), name no one.
    at(Who::allowed)
        .sendPayload(ownerId, "signal.forwarder", registration(id(Who::allowed), id(Who::unprivileged)));
    at(Who::allowed)
        .sendPayload(ownerId, "signal.forwarder", registration(id(Who::stranger), id(Who::allowed)));
    at(Who::kicked).sendPayload(ownerId, "signal.forwarder", registration(id(Who::kicked), id(Who::kicked)));
    settle(Who::allowed);
    settle(Who::kicked);

    struct Case {
        Who from;
        std::string kind;
        std::vector<std::uint8_t> body;
        std::string takenLine;  // empty: dropped
    };
    const auto joined = [&](Who who) { return id(who) + " joined this node's forwarder room"; };
    const auto feeds = [&](Who who, Who origin) {
        return id(who) + " feeds screen of " + id(origin) + " into this node's ingest";
    };
    const std::vector<Case> cases = {
        {Who::stranger, "fwd.room", corelib::node::textsBody({"join"}), ""},
        {Who::unprivileged, "fwd.room", corelib::node::textsBody({"join"}), ""},
        {Who::kicked, "fwd.room", corelib::node::textsBody({"join"}), ""},
        {Who::allowed, "fwd.room", corelib::node::textsBody({"join"}), joined(Who::allowed)},
        {Who::stranger, "fwd.room", corelib::node::textsBody({"leave"}), ""},  // never joined
        {Who::unprivileged, "fwd.feed", feed(id(Who::allowed), "start"),
         feeds(Who::unprivileged, Who::allowed)},
        {Who::stranger, "fwd.feed", feed(id(Who::allowed), "start"), ""},
        {Who::kicked, "fwd.feed", feed(id(Who::kicked), "start"), ""},
        {Who::allowed, "fwd.feed", feed(id(Who::allowed), "start"), ""},  // not the feeder it named
        {Who::allowed, "fwd.feed", feed(id(Who::stranger), "start"), ""},
    };
    for (const auto& c : cases) at(c.from).sendPayload(ownerId, c.kind, c.body);
    for (const auto who : kEveryone) settle(who);
    std::map<Who, std::size_t> dropped;
    for (const auto& c : cases) {
        if (c.takenLine.empty())
            ++dropped[c.from];
        else
            EXPECT_EQ(owner->logged(c.takenLine), 1u) << c.takenLine;
    }
    for (const auto who : kEveryone) {
        SCOPED_TRACE(nameOf(who));
        EXPECT_EQ(owner->logged("dropped a forwarder room notice from " + id(who)) +
                      owner->logged("dropped a forwarder feed notice from " + id(who)),
                  dropped[who]);
    }
    EXPECT_EQ(owner->logged(id(Who::stranger) + " joined"), 0u);
}

TEST_F(AccessRulesTest, AMemberKickedFromInsideAVoiceChannelLosesItAndTheKeyMovesOn) {
    const auto lounge = owner->call<ops::CreateChannel>({serverId, "lounge", std::nullopt, "voice"});
    auto& member = at(Who::unprivileged);
    settle(Who::unprivileged);  // the member's copy has the new channel
    owner->call<ops::VoiceChannelJoin>({serverId, lounge});
    member.call<ops::VoiceChannelJoin>({serverId, lounge});
    owner->waitFor<ev::NetworkEvent_VoiceChannelJoined>(
        [&](const auto& e) { return e.peerId == id(Who::unprivileged) && e.channelId == lounge; });
    owner->call<ops::VoiceSframeHeal>({serverId, lounge, "", true});
    const auto held = member.waitFor<ev::NetworkEvent_MlsEpochChanged>(
        [&](const auto& e) { return e.channelId && *e.channelId == lounge; });

    owner->call<ops::KickMember>({serverId, id(Who::unprivileged)});
    owner->waitFor<ev::NetworkEvent_VoiceChannelLeft>(
        [&](const auto& e) { return e.peerId == id(Who::unprivileged) && e.channelId == lounge; });
    const auto next = owner->waitFor<ev::NetworkEvent_MlsEpochChanged>(
        [&](const auto& e) { return e.channelId && *e.channelId == lounge && e.epoch > held->epoch; });
    // The kicked member's own core leaves the channel and drops its key.
    member.waitFor<ev::NetworkEvent_VoiceChannelLeft>(
        [&](const auto& e) { return e.isSelf && e.channelId == lounge; });
    EXPECT_THROW(member.call<ops::VoiceSframeHeal>({serverId, lounge, "", false}), DriverCallError);
    settle(Who::unprivileged);
    EXPECT_FALSE(saw<ev::NetworkEvent_MlsEpochChanged>(
        member, [&](const auto& e) { return e.sframeKey.sameItems(next->sframeKey); }));
    EXPECT_THROW(member.call<ops::VoiceChannelJoin>({serverId, lounge}), DriverCallError);
}

TEST_F(AccessRulesTest, AMemberRefusedAgainAndAgainIsHeardNoMore) {
    // A member without the right renames a channel by hand, batch after batch: each operation is
    // refused (and stays in the log, as every copy must fold the same log), until the owner stops
    // taking its operations at all.
    constexpr std::uint64_t kBatch = 40, kBatches = 8;
    std::uint64_t seq = 0;
    for (std::uint64_t b = 0; b < kBatches; ++b) {
        std::vector<corelib::ServerOp> batch;
        for (std::uint64_t i = 0; i < kBatch; ++i) {
            ++seq;
            batch.push_back(signedBy(Who::unprivileged, serverId, "channelRename",
                                     {{"channel", staff}, {"name", "take " + std::to_string(seq)}}, seq));
        }
        at(Who::unprivileged).sendPayload(ownerId, "server-op", corelib::encodeOps(batch));
    }
    settle(Who::unprivileged);
    corelib::ServerLog log(owner->dataDir() / corelib::ServerLog::kFileName);
    std::uint64_t kept = 0;
    for (const auto& op : log.opsSince(serverId, {}))
        if (op.author == id(Who::unprivileged) && op.lane == "by-hand") ++kept;
    EXPECT_GT(kept, 0u);
    EXPECT_LT(kept, kBatch * kBatches);
    EXPECT_EQ(log.state(serverId)->channels.at(staff).name, "staff");
}

TEST_F(AccessRulesTest, AFileInARestrictedChannelIsServedOnlyToWhoMayReadIt) {
    const auto path = owner->dataDir() / "plan.txt";
    { std::ofstream(path) << "the plan"; }
    ops::SendFile::Args post;
    post.serverId = serverId;
    post.channelId = staff;
    post.filePath = path.string();
    post.messageId = "plan-1";
    owner->call<ops::SendFile>(post);
    for (const auto who : kEveryone) {
        at(who).reportKind("file-header");
        at(who).reportKind("file-refused");
        at(who).sendPayload(ownerId, "file-request", bytesOf(json{{"id", "plan-1"}}.dump()));
    }
    for (const auto who : kEveryone) {
        SCOPED_TRACE(nameOf(who));
        ASSERT_TRUE(eventually(
            [&] { return received(at(who), "file-header") || received(at(who), "file-refused"); }));
        EXPECT_EQ(received(at(who), "file-header"), who == Who::allowed);
    }
}

TEST_F(AccessRulesTest, AStorageShardIsServedOnlyToTheServersMembers) {
    const auto general = owner->call<ops::CreateChannel>({serverId, "general", std::nullopt, "text"});
    const auto path = owner->dataDir() / "talk.bin";
    { std::ofstream(path) << std::string(3000, 'v'); }
    const auto contentId = owner->call<ops::VaultUploadFile>({serverId, general, path.string(), "talk-1"});
    for (const auto who : kEveryone) {
        at(who).reportKind("vault-shard-data");
        at(who).reportKind("vault-shard-missing");
        // Each slot of a file in a small server: the owner's own copy answers one of them.
        for (int index = 0; index < 5; ++index)
            at(who).sendPayload(
                ownerId, "vault-shard-get",
                bytesOf(json{{"server", serverId}, {"content", contentId}, {"index", index}}.dump()));
    }
    for (const auto who : kEveryone) settle(who);
    for (const auto who : kEveryone) {
        SCOPED_TRACE(nameOf(who));
        const auto answered = [&] {
            return received(at(who), "vault-shard-data") || received(at(who), "vault-shard-missing");
        };
        // A member is a member whatever its rights; who is not one hears nothing at all.
        if (who == Who::unprivileged || who == Who::allowed) {
            EXPECT_TRUE(eventually(answered));
        } else {
            EXPECT_FALSE(answered());
        }
    }
}

TEST_F(AccessRulesTest, PostingRulesHoldOnBothSides) {
    // Slow mode and media-only are the channel's (slow mode holds members, not admins); a mute is
    // the member's.
    const auto general = owner->call<ops::CreateChannel>({serverId, "general", std::nullopt, "text"});
    const auto pictures = owner->call<ops::CreateChannel>({serverId, "pictures", std::nullopt, "text"});
    const auto chat = owner->call<ops::CreateChannel>({serverId, "chat", std::nullopt, "text"});
    owner->call<ops::SetChannelSlowMode>({serverId, general, 3600});
    owner->call<ops::SetChannelMediaOnly>({serverId, pictures, true});
    auto& admin = at(Who::allowed);
    auto& member = at(Who::unprivileged);
    // The owner's operations reach each member before the marker that follows them.
    settle(Who::allowed);
    settle(Who::unprivileged);

    struct Case {
        const char* what;
        Installation* from;
        std::string channel;
        std::string messageId;
        bool taken;
        bool forgedTaken;  // the same post written past the sender's core, right after it
        bool muteFirst;
    };
    const Case kCases[] = {
        // The forged post in slow mode comes after the real one, inside its interval.
        {"a member's first post in slow mode", &member, general, "slow-1", true, false, false},
        {"a member's second post inside the interval", &member, general, "slow-2", false, false, false},
        {"an admin's post in slow mode", &admin, general, "admin-1", true, true, false},
        {"an admin's second post inside the interval", &admin, general, "admin-2", true, true, false},
        {"words in a media-only channel", &admin, pictures, "words-1", false, false, false},
        {"a muted member's post", &member, chat, "muted-1", false, false, true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        if (c.muteFirst) {
            owner->call<ops::MuteMember>({serverId, id(Who::unprivileged), 3600});
            settle(Who::unprivileged);
        }
        const bool sent = [&] {
            try {
                c.from->call<ops::SendChannelMessage>(
                    {serverId, c.channel, "hello", c.messageId, std::nullopt, std::nullopt});
                return true;
            } catch (const DriverCallError&) {
                return false;
            }
        }();
        EXPECT_EQ(sent, c.taken);
        // Written past the core: the owner's core drops what the sender may not post all the same.
        const json forged{{"server", serverId},
                          {"channel", c.channel},
                          {"id", "forged-" + c.messageId},
                          {"text", "hello"},
                          {"ts", nowMs()}};
        c.from->sendPayload(ownerId, "channel-message", bytesOf(forged.dump()));
    }
    settle(Who::allowed);
    settle(Who::unprivileged);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(saw<ev::NetworkEvent_ChannelMessageReceived>(
                      *owner, [&](const auto& e) { return e.messageId == c.messageId; }),
                  c.taken);
        EXPECT_EQ(saw<ev::NetworkEvent_ChannelMessageReceived>(
                      *owner, [&](const auto& e) { return e.messageId == "forged-" + c.messageId; }),
                  c.forgedTaken);
    }
}

TEST_F(AccessRulesTest, SlowModeMeasuresPostsAsTheyArriveWhateverTheyAreDated) {
    // Ten posts written past the sender's core, dated one interval apart, in the past or ahead:
    // the owner takes one of each run, the first dated near enough to the moment it arrives.
    constexpr std::int64_t kIntervalMs = 60'000;
    struct Case {
        const char* what;
        std::int64_t firstOffsetMs;  // the first post's date from now; each next one interval later
        const char* takenId;
    };
    const Case kCases[] = {
        {"dated in the past", -10 * kIntervalMs - kIntervalMs / 2,
         "past-6"},  // half an interval from the edge
        {"dated ahead", kIntervalMs, "ahead-0"},
    };
    auto& member = at(Who::unprivileged);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        const auto channel = owner->call<ops::CreateChannel>({serverId, c.what, std::nullopt, "text"});
        owner->call<ops::SetChannelSlowMode>({serverId, channel, kIntervalMs / 1000});
        settle(Who::unprivileged);
        const std::string prefix = c.firstOffsetMs < 0 ? "past-" : "ahead-";
        const auto now = nowMs();
        for (int i = 0; i < 10; ++i) {
            const json forged{{"server", serverId},
                              {"channel", channel},
                              {"id", prefix + std::to_string(i)},
                              {"text", "hello"},
                              {"ts", now + c.firstOffsetMs + i * kIntervalMs}};
            member.sendPayload(ownerId, "channel-message", bytesOf(forged.dump()));
        }
        settle(Who::unprivileged);
        std::vector<std::string> taken;
        for (const auto& e : owner->events())
            if (const auto* m = dynamic_cast<const ev::NetworkEvent_ChannelMessageReceived*>(e.get());
                m && m->channelId == channel)
                taken.push_back(m->messageId);
        EXPECT_EQ(taken, std::vector<std::string>{c.takenId});
    }
}

TEST_F(AccessRulesTest, ADeviceListNamesOnlyDevicesThatAgreedToSpeakForIt) {
    using corelib::node::DeviceList;
    const auto freshKeys = [] {
        std::array<std::uint8_t, 32> seed{};
        randombytes_buf(seed.data(), seed.size());
        return corelib::IdentityKeyPair::fromSeed(seed);
    };
    const auto proofBy = [](const corelib::IdentityKeyPair& signer, const std::string& identity,
                            const std::string& device) {
        const auto message = DeviceList::claimMessage(identity, device);
        Bytes proof(crypto_sign_BYTES);
        crypto_sign_detached(proof.data(), nullptr, message.data(), message.size(),
                             signer.secretKey().data());
        return proof;
    };
    // One device of its own for each actor (its key signs its place), and one all of them want.
    std::map<Who, corelib::IdentityKeyPair> ownDevice;
    for (const auto who : kEveryone) ownDevice.emplace(who, freshKeys());
    const auto contested = freshKeys();

    struct Case {
        const char* what;
        Who claimer;
        std::string device;
        const corelib::IdentityKeyPair* signer;  // of the device's countersignature
        bool taken;                              // the owner takes the device as the claimer's
    };
    std::vector<Case> cases;
    for (const auto who : kEveryone) {
        // Another actor, whose messages must stay its own.
        const auto victim = who == Who::allowed ? Who::unprivileged : Who::allowed;
        cases.push_back({"a peer that never countersigned", who, id(victim), &*actors[who].keys, false});
        cases.push_back({"the owner itself", who, ownerId, &*actors[who].keys, false});
        cases.push_back({"its own new device", who, ownDevice.at(who).peerId(), &ownDevice.at(who), true});
    }
    // A device countersigned for two identities belongs to the first one known.
    cases.push_back({"a device that agreed first", Who::allowed, contested.peerId(), &contested, true});
    cases.push_back(
        {"the same device for a second identity", Who::stranger, contested.peerId(), &contested, false});

    std::map<Who, std::uint64_t> version;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(nameOf(c.claimer)) + " claims " + c.what);
        DeviceList list{id(c.claimer), ++version[c.claimer], nowMs(), {{id(c.claimer), "", {}}}};
        list.devices.push_back({c.device, "claimed", proofBy(*c.signer, id(c.claimer), c.device)});
        const auto& keys = *actors[c.claimer].keys;
        const auto signedList = list.sign([&](std::span<const std::uint8_t> m) {
            std::array<std::uint8_t, 64> sig{};
            crypto_sign_detached(sig.data(), nullptr, m.data(), m.size(), keys.secretKey().data());
            return sig;
        });
        // The list rides in an envelope of the claimer's; the owner handles it before the marker.
        const auto tag = std::string("list-") + std::to_string(_markers++);
        owner->injectRaw(corelib::node::seal(
            keys, {id(c.claimer), ownerId, 0, 0, corelib::node::randomMessageId(), nowMs()}, "test.marker",
            bytesOf(tag), signedList));
        ASSERT_TRUE(eventually([&] {
            for (const auto& p : owner->payloads())
                if (p.body == bytesOf(tag)) return true;
            return false;
        }));
        const auto identity = owner->call<ops::IdentityFor>({c.device});
        if (c.taken) {
            EXPECT_EQ(identity, id(c.claimer));
        } else {
            EXPECT_NE(identity, id(c.claimer));
        }
    }
    EXPECT_EQ(owner->call<ops::IdentityFor>({contested.peerId()}), id(Who::allowed));
    // What the actors send still comes from each of them.
    for (const auto who : kEveryone) settle(who);
}

}  // namespace access_rules_test
}  // namespace tarvex::testing
