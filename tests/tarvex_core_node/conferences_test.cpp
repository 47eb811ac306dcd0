// A meeting between three cores on loopback: a room with a waiting room and an access code, two
// guests admitted by the host, its voice channel and chat, a leave seen by everyone, a removal by
// the host, and what a non-member or a non-host sends (admission, denial, removal, end) refused
// on receipt.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "node/conference_payloads.h"
#include "node_harness.h"

namespace tarvex::testing {
namespace conferences_test {

namespace ev = wire;
namespace ops = wire::ops;
namespace conf = corelib::conference;

std::vector<std::uint8_t> bytesOf(const std::string& text) {
    return {text.begin(), text.end()};
}

// A well-formed payload naming only the meeting, as the host would send it.
std::vector<std::uint8_t> noticeOf(const std::string& confId) {
    return wire::toBytes(conf::NoticeBody{confId});
}

// The bytes a member would send for `kind`, so that only the sender check can refuse them.
std::vector<std::uint8_t> forgedBody(const std::string& kind, const std::string& confId,
                                     const std::vector<std::string>& members) {
    if (kind == conf::kinds::admitted || kind == conf::kinds::members)
        return wire::toBytes(conf::MembersBody{confId, wire::List<std::string>(members)});
    if (kind == conf::kinds::denied) return wire::toBytes(conf::DeniedBody{confId, "declined"});
    return noticeOf(confId);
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
    EXPECT_EQ(lobby->title, "Standup");  // the room's name, as its host calls it
    a.call<ops::ConferenceAdmit>({confId, bId});
    b.waitFor<ev::NetworkEvent_ConferenceAdmitted>();

    // A wrong access code is denied without the host being asked.
    c.call<ops::ConferenceRequestJoin>({confId, "Carol", "", std::string("0000")});
    EXPECT_EQ(c.waitFor<ev::NetworkEvent_ConferenceJoinDenied>()->reason, "wrong_code");

    // Not yet a member: C's chat line and a meeting end in the host's name reach B and are dropped.
    b.reportKind("test.marker");
    c.sendPayload(bId, conf::kinds::chat, wire::toBytes(conf::ChatBody{confId, "sneaky", 1}));
    c.sendPayload(bId, conf::kinds::ended, noticeOf(confId));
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

bool hasEvent(const Installation& at, const std::function<bool(const ev::NetworkEvent&)>& match) {
    for (const auto& e : at.events())
        if (e && match(*e)) return true;
    return false;
}

template <typename Variant>
bool has(const Installation& at) {
    return hasEvent(at,
                    [](const ev::NetworkEvent& e) { return dynamic_cast<const Variant*>(&e) != nullptr; });
}

TEST(ConferencesTest, OnlyTheHostAdmitsDeniesRemovesOrEnds) {
    QTemporaryDir root;
    const std::filesystem::path base = root.path().toStdString();
    Installation a(base / "a"), b(base / "b"), c(base / "c");
    const auto aId = a.startOnLoopback();
    const auto bId = b.startOnLoopback({a.port()});
    const auto cId = c.startOnLoopback({a.port()});
    const auto confId =
        a.call<ops::ConferenceUpsert>({std::nullopt, "Review", true, std::nullopt, false}).confId;
    // Links carry the id, so it keeps to the characters an invite id may hold.
    EXPECT_EQ(confId.find('.'), std::string::npos);
    a.call<ops::ConferenceStart>({confId, "Alice", ""});
    b.call<ops::ConferenceRequestJoin>({confId, "Bob", "", std::nullopt});
    a.waitFor<ev::NetworkEvent_ConferenceJoinRequestReceived>([&](const auto& e) { return e.peerId == bId; });
    a.call<ops::ConferenceAdmit>({confId, bId});
    b.waitFor<ev::NetworkEvent_ConferenceAdmitted>();
    c.call<ops::ConferenceRequestJoin>({confId, "Carol", "", std::nullopt});
    a.waitFor<ev::NetworkEvent_ConferenceJoinRequestReceived>([&](const auto& e) { return e.peerId == cId; });

    // B, a member but not the host, lets C in, turns C away, then removes C and ends the
    // meeting in the host's conference: C's core drops all of it.
    c.reportKind("test.marker");
    for (const char* kind :
         {conf::kinds::admitted, conf::kinds::denied, conf::kinds::kicked, conf::kinds::ended})
        b.sendPayload(cId, kind, forgedBody(kind, confId, {aId, bId, cId}));
    b.sendPayload(cId, "test.marker", {});
    c.waitForPayloads(1);
    EXPECT_FALSE(has<ev::NetworkEvent_ConferenceAdmitted>(c));
    EXPECT_FALSE(has<ev::NetworkEvent_ConferenceJoinDenied>(c));
    EXPECT_FALSE(has<ev::NetworkEvent_ConferenceKicked>(c));
    EXPECT_FALSE(has<ev::NetworkEvent_ConferenceEnded>(c));
    EXPECT_THROW(b.call<ops::ConferenceDeny>({confId, cId, "declined"}), DriverCallError);
    EXPECT_THROW(b.call<ops::ConferenceKick>({confId, aId}), DriverCallError);
    EXPECT_THROW(b.call<ops::ConferenceEnd>({confId}), DriverCallError);

    a.call<ops::ConferenceAdmit>({confId, cId});
    c.waitFor<ev::NetworkEvent_ConferenceAdmitted>();

    // The chat reaches every other participant, whoever writes.
    const auto line = [](Installation& at, const std::string& from, const std::string& text) {
        at.waitFor<ev::NetworkEvent_ConferenceChatMessage>(
            [&](const auto& e) { return e.senderPeerId == from && e.text == text; });
    };
    a.call<ops::ConferenceSendChat>({confId, "from the host"});
    line(b, aId, "from the host"), line(c, aId, "from the host");
    b.call<ops::ConferenceSendChat>({confId, "from a guest"});
    line(a, bId, "from a guest"), line(c, bId, "from a guest");

    // A removal or an end from B, now that C is a member, changes nothing either.
    for (const char* kind : {conf::kinds::kicked, conf::kinds::ended, conf::kinds::members})
        b.sendPayload(cId, kind, forgedBody(kind, confId, {aId, bId}));
    b.sendPayload(cId, "test.marker", {});
    c.waitForPayloads(2);
    EXPECT_FALSE(has<ev::NetworkEvent_ConferenceKicked>(c));
    EXPECT_FALSE(has<ev::NetworkEvent_ConferenceEnded>(c));

    // Even from the host, an end that is not exactly the record is dropped: a text body, or the
    // record with a byte more.
    auto longer = noticeOf(confId);
    longer.push_back(0);
    a.sendPayload(cId, conf::kinds::ended, bytesOf(R"({"conf":")" + confId + R"("})"));
    a.sendPayload(cId, conf::kinds::ended, longer);
    a.sendPayload(cId, "test.marker", {});
    c.waitForPayloads(3);
    EXPECT_FALSE(has<ev::NetworkEvent_ConferenceEnded>(c));
    c.call<ops::ConferenceSendChat>({confId, "still here"});
    line(a, cId, "still here"), line(b, cId, "still here");

    // The host removes C: C is told, and C's chat and voice are refused from then on.
    a.call<ops::ConferenceKick>({confId, cId});
    EXPECT_EQ(c.waitFor<ev::NetworkEvent_ConferenceKicked>()->byPeerId, aId);
    EXPECT_THROW(c.call<ops::ConferenceSendChat>({confId, "after removal"}), DriverCallError);
    EXPECT_THROW(c.call<ops::VoiceChannelJoin>({"conf:" + confId, "main"}), DriverCallError);

    a.call<ops::ConferenceEnd>({confId});
    EXPECT_EQ(b.waitFor<ev::NetworkEvent_ConferenceEnded>()->byPeerId, aId);
}

// A removal or an end arrives as a payload, handled on the node's own thread: the guest's core
// leaves the meeting's voice channel at its next tick, not from inside the handler, and goes on
// answering operations.
TEST(ConferencesTest, ARemovedOrEndedGuestsCoreLeavesTheVoiceChannelAndGoesOnAnswering) {
    for (const bool ended : {false, true}) {
        SCOPED_TRACE(ended ? "ended" : "removed");
        QTemporaryDir root;
        const std::filesystem::path base = root.path().toStdString();
        Installation a(base / "a"), b(base / "b");
        a.startOnLoopback();
        const auto bId = b.startOnLoopback({a.port()});
        const auto confId =
            a.call<ops::ConferenceUpsert>({std::nullopt, "Sync", false, std::nullopt, false}).confId;
        const auto voice = "conf:" + confId;
        a.call<ops::ConferenceStart>({confId, "Alice", ""});
        b.call<ops::ConferenceRequestJoin>({confId, "Bob", "", std::nullopt});
        b.waitFor<ev::NetworkEvent_ConferenceAdmitted>();
        a.call<ops::VoiceChannelJoin>({voice, "main"});
        b.call<ops::VoiceChannelJoin>({voice, "main"});
        a.waitFor<ev::NetworkEvent_VoiceChannelJoined>(
            [&](const auto& e) { return e.serverId == voice && e.peerId == bId && !e.isSelf; });

        if (ended)
            a.call<ops::ConferenceEnd>({confId});
        else
            a.call<ops::ConferenceKick>({confId, bId});
        b.waitFor<ev::NetworkEvent_VoiceChannelLeft>(
            [&](const auto& e) { return e.serverId == voice && e.isSelf; });
        EXPECT_TRUE(ended ? has<ev::NetworkEvent_ConferenceEnded>(b)
                          : has<ev::NetworkEvent_ConferenceKicked>(b));
        // Answered at once: the core is not stuck in the handler.
        EXPECT_TRUE(b.call<ops::ConferenceList>().empty());
        EXPECT_THROW(b.call<ops::VoiceChannelJoin>({voice, "main"}), DriverCallError);
        if (!ended)
            a.waitFor<ev::NetworkEvent_VoiceChannelLeft>(
                [&](const auto& e) { return e.serverId == voice && e.peerId == bId && !e.isSelf; });
    }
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

TEST(ConferencesTest, GuessingTheAccessCodeIsSlowedDownWhileTheRightCodeAdmitsAtOnce) {
    QTemporaryDir root;
    const std::filesystem::path base = root.path().toStdString();
    Installation a(base / "a"), b(base / "b"), c(base / "c");
    a.startOnLoopback();
    const auto bId = b.startOnLoopback({a.port()});
    c.startOnLoopback({a.port()});
    const auto confId =
        a.call<ops::ConferenceUpsert>({std::nullopt, "Open", false, std::string("271828"), false}).confId;
    a.call<ops::ConferenceStart>({confId, "Alice", ""});

    const auto denials = [](const Installation& at) {
        std::vector<std::string> out;
        for (const auto& e : at.events())
            if (const auto* d = dynamic_cast<const ev::NetworkEvent_ConferenceJoinDenied*>(e.get()))
                out.push_back(d->reason);
        return out;
    };
    // B guesses: its first wrong codes are answered, then even the right one is not looked at.
    const std::string kGuesses[] = {"000000", "111111", "222222", "271828"};
    for (std::size_t i = 0; i < std::size(kGuesses); ++i) {
        b.call<ops::ConferenceRequestJoin>({confId, "Bob", "", kGuesses[i]});
        ASSERT_TRUE(eventually([&] { return denials(b).size() == i + 1; })) << kGuesses[i];
    }
    EXPECT_EQ(denials(b), (std::vector<std::string>{"wrong_code", "wrong_code", "wrong_code", "try_later"}));
    EXPECT_EQ(a.logged("refused an access code from " + bId + " for " + confId + " unchecked"), 1u);

    // Control: a guest with the right code on its first try is admitted at once.
    c.call<ops::ConferenceRequestJoin>({confId, "Carol", "", std::string("271828")});
    c.waitFor<ev::NetworkEvent_ConferenceAdmitted>();
    EXPECT_TRUE(denials(c).empty());
    for (const auto& e : b.events())
        EXPECT_EQ(dynamic_cast<const ev::NetworkEvent_ConferenceAdmitted*>(e.get()), nullptr);
}

}  // namespace conferences_test
}  // namespace tarvex::testing
