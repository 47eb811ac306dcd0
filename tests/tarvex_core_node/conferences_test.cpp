// A meeting between three cores on loopback: a room with a waiting room and an access code, two
// guests admitted by the host, its voice channel and chat, a leave seen by everyone, and what a
// non-member or a non-host sends refused on receipt.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "node_harness.h"

namespace tarvex::testing {
namespace {

namespace ev = wire;
namespace ops = wire::ops;

std::vector<std::uint8_t> bytesOf(const std::string& text) {
    return {text.begin(), text.end()};
}

TEST(ConferencesTest, HostAdmitsTwoGuestsWhoChatAndOneLeaves) {
    QTemporaryDir root;
    const std::filesystem::path base = root.path().toStdString();
    Installation a(base / "a"), b(base / "b"), c(base / "c");
    const auto aId = a.startOnLoopback();
    const auto bId = b.startOnLoopback({a.port()});
    const auto cId = c.startOnLoopback({a.port()});

    const auto room =
        a.call<ops::ConferenceUpsert>({std::nullopt, "  Standup ", true, std::string("4711"), false});
    EXPECT_EQ(room.name, "Standup");
    EXPECT_TRUE(room.hasAccessCode);
    EXPECT_TRUE(room.waitingRoom);
    EXPECT_EQ(a.call<ops::ConferenceList>().size(), 1u);
    const auto confId = room.confId;
    const auto voice = "conf:" + confId;

    // Before the meeting starts a guest is turned away.
    b.call<ops::ConferenceRequestJoin>({confId, "Bob", "", std::string("4711")});
    EXPECT_EQ(b.waitFor<ev::NetworkEvent_ConferenceJoinDenied>()->reason, "not_started");

    a.call<ops::ConferenceStart>({confId, "Alice", ""});
    b.call<ops::ConferenceRequestJoin>({confId, "Bob", "", std::string("4711")});
    const auto asks = a.waitFor<ev::NetworkEvent_ConferenceJoinRequestReceived>();
    EXPECT_EQ(asks->peerId, bId);
    EXPECT_EQ(asks->displayName, "Bob");
    const auto lobby = b.waitFor<ev::NetworkEvent_ConferenceLobbyInfo>();
    EXPECT_EQ(lobby->hostPeerId, aId);
    EXPECT_EQ(lobby->hostName, "Alice");
    a.call<ops::ConferenceAdmit>({confId, bId});
    b.waitFor<ev::NetworkEvent_ConferenceAdmitted>();

    // A wrong access code is denied without the host being asked.
    c.call<ops::ConferenceRequestJoin>({confId, "Carol", "", std::string("0000")});
    EXPECT_EQ(c.waitFor<ev::NetworkEvent_ConferenceJoinDenied>()->reason, "wrong_access_code");

    // Not yet a member: C's chat line and a meeting end in the host's name reach B and are dropped.
    b.reportKind("test.marker");
    c.sendPayload(bId, "conf.chat", bytesOf(R"({"conf":")" + confId + R"(","text":"sneaky","ts":1})"));
    c.sendPayload(bId, "conf.ended", bytesOf(R"({"conf":")" + confId + R"("})"));
    c.sendPayload(bId, "test.marker", {});
    b.waitForPayloads(1);
    EXPECT_THROW(c.call<ops::ConferenceSendChat>({confId, "hi"}), DriverCallError);
    EXPECT_THROW(c.call<ops::VoiceChannelJoin>({voice, "main"}), DriverCallError);

    c.call<ops::ConferenceRequestJoin>({confId, "Carol", "", std::string("4711")});
    a.waitFor<ev::NetworkEvent_ConferenceJoinRequestReceived>([&](const auto& e) { return e.peerId == cId; });
    EXPECT_THROW(b.call<ops::ConferenceAdmit>({confId, cId}), DriverCallError);  // only the host admits
    a.call<ops::ConferenceAdmit>({confId, cId});
    c.waitFor<ev::NetworkEvent_ConferenceAdmitted>();

    for (auto* at : {&a, &b, &c}) at->call<ops::VoiceChannelJoin>({voice, "main"});
    const auto joined = [&](Installation& at, const std::string& peer) {
        at.waitFor<ev::NetworkEvent_VoiceChannelJoined>(
            [&](const auto& e) { return e.serverId == voice && e.peerId == peer && !e.isSelf; });
    };
    joined(a, bId), joined(a, cId), joined(b, aId), joined(b, cId), joined(c, aId), joined(c, bId);

    const auto ts = c.call<ops::ConferenceSendChat>({confId, "hello all"});
    for (auto* at : {&a, &b}) {
        const auto line = at->waitFor<ev::NetworkEvent_ConferenceChatMessage>(
            [&](const auto& e) { return e.senderPeerId == cId; });
        EXPECT_EQ(line->text, "hello all");
        EXPECT_EQ(line->timestamp, ts);
    }
    for (const auto& e : b.events()) {
        const auto* line = dynamic_cast<const ev::NetworkEvent_ConferenceChatMessage*>(e.get());
        EXPECT_FALSE(line && line->text == "sneaky");
        EXPECT_EQ(dynamic_cast<const ev::NetworkEvent_ConferenceEnded*>(e.get()), nullptr);
    }

    c.call<ops::ConferenceLeave>({confId});
    for (auto* at : {&a, &b})
        at->waitFor<ev::NetworkEvent_VoiceChannelLeft>(
            [&](const auto& e) { return e.serverId == voice && e.peerId == cId && !e.isSelf; });

    a.call<ops::ConferenceEnd>({confId});
    const auto ended = b.waitFor<ev::NetworkEvent_ConferenceEnded>();
    EXPECT_EQ(ended->byPeerId, aId);
}

TEST(ConferencesTest, RoomsKeepTheirCodeUnlessReplacedOrRemoved) {
    QTemporaryDir root;
    Installation a(std::filesystem::path(root.path().toStdString()) / "a");
    a.startOnLoopback();
    EXPECT_THROW(a.call<ops::ConferenceUpsert>({std::nullopt, "   ", true, std::nullopt, false}),
                 DriverCallError);
    const auto room = a.call<ops::ConferenceUpsert>({std::nullopt, "Room", false, std::string("1"), false});
    EXPECT_TRUE(
        a.call<ops::ConferenceUpsert>({room.confId, "Room 2", false, std::nullopt, false}).hasAccessCode);
    EXPECT_FALSE(
        a.call<ops::ConferenceUpsert>({room.confId, "Room 2", false, std::string(), false}).hasAccessCode);
    a.call<ops::ConferenceDelete>({room.confId});
    EXPECT_TRUE(a.call<ops::ConferenceList>().empty());
    EXPECT_THROW(a.call<ops::ConferenceUpsert>({room.confId, "Gone", false, std::nullopt, false}),
                 DriverCallError);
}

}  // namespace
}  // namespace tarvex::testing
