// The conference holder over a fake core: rooms, starting and joining with the lobby, the wrong
// access code, the host's lobby, trusting ended and kicked events only from the host, and the
// meeting chat lines of others filed into the meeting's conversation.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "await_task.h"
#include "app/providers/chat/channel_chat_notifier.h"
#include "app/providers/app_state.h"
#include "app/providers/conference/conference_notifier.h"
#include "app/providers/conference/room_notifier.h"
#include "app/providers/network/node_notifier.h"
#include "app/providers/people/peers_notifier.h"
#include "app/providers/people/identity_notifier.h"
#include "app/providers/voice/voice_channel_notifier.h"
#include "conference_core_fake.h"
#include "qstring_printer.h"
#include "tarvex/wire/network_event.h"

namespace tarvex {
namespace conference_notifier_test {

using testing::awaitTask;
using testing::ConfCore;
namespace ops = wire::ops;

const QString kMe = QStringLiteral("12D3KooWme");
const QString kHost = QStringLiteral("12D3KooWhost");
// Resolves to kHost through the identityOf hook, which makes it a second device of the host.
const QString kHostPhone = QStringLiteral("12D3KooWhostphone");
const QString kGuest = QStringLiteral("12D3KooWguest");
// Starts with kHost's id, as the room in hostOwnRoom starts with kMe's: one foreign meeting and
// one of the user's own.
const QString kConf = QStringLiteral("12D3KooWhost-00ff");

// Real voice, chat and conference notifiers over the fake core, with the hooks to the rest of the
// application replaced by lambdas. gtest builds a fresh fixture for each test, so toasts and
// meeting state don't carry over from one to the next.
class ConferenceNotifierTest : public ::testing::Test {
  protected:
    void SetUp() override {
        identity.setPeerId(kMe);
        vc.ownPeerId = [] { return kMe; };
        conf.ownPeerId = [] { return kMe; };
        conf.ownDisplayName = [] { return QStringLiteral("Me"); };
        // The phone's id maps to kHost and other ids to themselves, so an event from the phone can
        // be recognised as the host's.
        conf.identityOf = [](const QString& id) { return id == kHostPhone ? kHost : id; };
        conf.isAcceptedFriend = [](const QString& id) { return id == kGuest; };
        // Reads the member when asked, so a test can become busy halfway through.
        conf.callBusy = [this] { return callBusy; };
        conf.toast = [this](const QString& text, ConferenceToast) { toasts << text; };
    }

    // Joins a foreign meeting and has the host let this user in.
    void joinAsGuest() {
        awaitTask(conf.requestJoin(kConf));
        // Supplies the host's name, which stays unset after the request alone.
        conf.onLobbyInfo(kConf, kHost, QStringLiteral("Hana"), QString());
        awaitTask(conf.onAdmitted(kConf));
    }
    // Loading has to come first: startMeeting is given the first room of the loaded state, and
    // front() on an empty list would be undefined.
    void hostOwnRoom() {
        core.rooms = {{kMe.toStdString() + "-01", "Standup", true, false, false, 5}};
        awaitTask(conf.loadRooms());
        awaitTask(conf.startMeeting(conf.state().rooms.front()));
    }

    // Members are initialised in the order they are declared, so the fake core is in place before
    // a notifier is built. In the same way chat follows identity, and conf follows the vc and chat
    // it is built from.
    ConfCore& core = testing::FakeCoreApi::install<ConfCore>();
    IdentityNotifier identity;
    VoiceChannelNotifier vc;
    ChannelChatNotifier chat{identity};
    ConferenceNotifier conf{vc, chat};
    bool callBusy = false;
    QStringList toasts;
};

TEST_F(ConferenceNotifierTest, AGuestWaitsIsAdmittedAndJoinsTheMeetingVoiceChannel) {
    awaitTask(conf.requestJoin(kConf));
    EXPECT_EQ(conf.state().lobbyStatus, ConferenceLobbyStatus::waiting);
    EXPECT_FALSE(conf.state().hostName);
    conf.onLobbyInfo(kConf, kHost, QStringLiteral("Hana"), QString());
    awaitTask(conf.onAdmitted(kConf));
    EXPECT_EQ(conf.state().lobbyStatus, ConferenceLobbyStatus::inCall);
    EXPECT_EQ(conf.state().hostName, QStringLiteral("Hana"));
    // The whole record is compared, so an extra call would fail here. The voice channel is joined
    // last, after the admission, and the list entry comes from the notifier, as this test never
    // loads rooms.
    EXPECT_EQ(core.calls, (QStringList{"list", "ask " + kConf + " code=none", "vc join conf:" + kConf}));
}

TEST_F(ConferenceNotifierTest, AWrongCodeIsRefusedAndARetryWithACodeKeepsTheHostAndChat) {
    awaitTask(conf.requestJoin(kConf));
    conf.onLobbyInfo(kConf, kHost, QStringLiteral("Hana"), QString());
    // A chat line from before the refusal; that it is still the only one at the end shows that the
    // retries neither drop nor repeat it.
    chat.receiveMessage(conferenceServerId(kConf), kConferenceChannelId, kHost, "hi", 10, "m1", {}, {}, {},
                        {});
    // Refused without a code, the guest is asked for one; refused with one, it was wrong.
    conf.onDenied(kConf, QStringLiteral("wrong_code"));
    EXPECT_EQ(conf.state().lobbyStatus, ConferenceLobbyStatus::denied);
    // The event said wrong_code, but the request before it carried no code, so the reason is
    // changed. After the try with 0000 the same event keeps its reason.
    EXPECT_EQ(conf.state().denyReason, QStringLiteral("code_required"));
    awaitTask(conf.requestJoin(kConf, QStringLiteral("0000")));
    conf.onDenied(kConf, QStringLiteral("wrong_code"));
    EXPECT_EQ(conf.state().denyReason, QStringLiteral("wrong_code"));
    awaitTask(conf.requestJoin(kConf, QStringLiteral("4711")));
    EXPECT_EQ(conf.state().lobbyStatus, ConferenceLobbyStatus::waiting);
    // The retry is for the meeting that is already active, so the name is still known without a
    // second lobby info.
    EXPECT_EQ(conf.state().hostName, QStringLiteral("Hana"));
    EXPECT_EQ(chat.state().messages(ChannelChatNotifier::key(conferenceServerId(kConf), "main")).size(), 1u);
    EXPECT_EQ(core.calls.last(), "ask " + kConf + " code=4711");
}

TEST_F(ConferenceNotifierTest, AFailedRequestOrABusyCallNeverLeavesTheUserWaiting) {
    core.failJoin = true;
    awaitTask(conf.requestJoin(kConf));
    // The state gets a reason of its own; the core's text, unreachable, doesn't appear in it.
    EXPECT_EQ(conf.state().denyReason, QStringLiteral("request_failed"));
    callBusy = true;
    // Emptied so that the check below covers the second request alone.
    core.calls.clear();
    awaitTask(conf.requestJoin(QStringLiteral("other")));
    EXPECT_EQ(toasts.last(), QStringLiteral("Leave your call first"));
    EXPECT_TRUE(core.calls.isEmpty());
    // The attempt turned away by the busy call leaves the earlier meeting active.
    EXPECT_EQ(conf.state().activeConfId, kConf);
}

TEST_F(ConferenceNotifierTest, EndedAndKickedAreTrustedOnlyFromTheHostsIdentity) {
    struct Case {
        const char* what;
        bool kicked;
        QString sender;
        bool accepted;
    };
    // The sender is what decides, for both kinds of event: a guest is ignored even though he is a
    // friend, and the host is accepted from either device.
    const Case kCases[] = {
        {"end from another guest", false, kGuest, false},
        {"removal from another guest", true, kGuest, false},
        {"end from the host's other device", false, kHostPhone, true},
        {"removal from the host", true, kHost, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // Every round has to begin inside the call. An accepted event has already closed the
        // meeting by the end of its round; after an ignored one the else branch leaves it.
        joinAsGuest();
        toasts.clear();
        awaitTask(c.kicked ? conf.onKicked(kConf, c.sender) : conf.onEnded(kConf, c.sender));
        // The meeting must be gone exactly when the event was accepted: for kHostPhone accepted is
        // true, so has_value() has to be false.
        EXPECT_EQ(conf.state().activeConfId.has_value(), !c.accepted);
        if (c.accepted) {
            EXPECT_EQ(toasts, QStringList{c.kicked ? QStringLiteral("You were removed from the meeting")
                                                   : QStringLiteral("Meeting ended")});
            // Being removed, or the meeting ending, also makes the guest's side tell the core that
            // it leaves.
            EXPECT_EQ(core.calls.last(), "leave " + kConf);
        } else {
            EXPECT_EQ(conf.state().lobbyStatus, ConferenceLobbyStatus::inCall);
            awaitTask(conf.leaveMeeting());
        }
    }
}

TEST_F(ConferenceNotifierTest, TheHostSeesEachJoinerOnceAndAdmitsOrDenies) {
    hostOwnRoom();
    ASSERT_TRUE(conf.state().isHost);
    EXPECT_EQ(conf.state().lobbyStatus, ConferenceLobbyStatus::inCall);
    const QString confId = *conf.state().activeConfId;
    // Four requests make two entries: the second from kGuest is a repeat and the third names
    // another meeting, which leaves kGuest and then kHost in order of arrival.
    conf.onJoinRequest(confId, kGuest, QStringLiteral("Gus"));
    conf.onJoinRequest(confId, kGuest, QStringLiteral("Gus"));
    conf.onJoinRequest(QStringLiteral("someone-else"), kHost, QStringLiteral("Hana"));
    conf.onJoinRequest(confId, kHost, QStringLiteral("Hana"));
    ASSERT_EQ(conf.state().waiting.size(), 2u);
    EXPECT_TRUE(conf.state().waiting[0].isFriend);
    EXPECT_FALSE(conf.state().waiting[1].isFriend);

    core.failAdmit = true;
    awaitTask(conf.admit(kGuest));
    // A failed admission keeps the joiner on the list, so the host can try again.
    EXPECT_EQ(conf.state().waiting.size(), 2u);
    EXPECT_EQ(toasts.last(), QStringLiteral("Failed to admit: gone"));
    core.failAdmit = false;
    awaitTask(conf.admit(kGuest));
    core.failDeny = true;
    awaitTask(conf.deny(kHost));
    // The list is empty although the deny failed: unlike a failed admission, a failed refusal
    // still takes the joiner off.
    EXPECT_TRUE(conf.state().waiting.empty());
    EXPECT_TRUE(core.calls.contains("deny " + kHost + " declined"));

    // A removal the host is sent is not the host's to accept.
    awaitTask(conf.onKicked(confId, kGuest));
    EXPECT_TRUE(conf.state().isActive(confId));
    awaitTask(conf.endMeeting());
    EXPECT_FALSE(conf.state().activeConfId);
    EXPECT_TRUE(core.calls.contains("end " + confId));
}

// The hosted room is already running when it is asked for, so that request causes no core call.
// Asking for a foreign meeting closes the hosted one before the new request goes out.
TEST_F(ConferenceNotifierTest, JoiningTheOwnRoomStartsItAndJoiningAnotherEndsTheHostedOne) {
    hostOwnRoom();
    const QString own = *conf.state().activeConfId;
    core.calls.clear();
    awaitTask(conf.requestJoin(own));
    EXPECT_TRUE(core.calls.isEmpty());
    awaitTask(conf.requestJoin(kConf));
    // Needed beside the order check below: indexOf gives -1 for a missing entry, and -1 would pass
    // as smaller than the position of the ask.
    EXPECT_EQ(core.calls.indexOf("end " + own) >= 0, true);
    EXPECT_LT(core.calls.indexOf("end " + own), core.calls.indexOf("ask " + kConf + " code=none"));
    EXPECT_FALSE(conf.state().isHost);
}

TEST_F(ConferenceNotifierTest, OthersChatLinesReachTheMeetingConversation) {
    joinAsGuest();
    // Goes in through route, as an event object, so the dispatch to the right handler is covered
    // along with the filing of the line.
    conf.route(
        *wire::network_event::conferenceChatMessage(kConf.toStdString(), kGuest.toStdString(), "hello", 42));
    // Not read again after the leave below, where the state is asked afresh.
    const auto& lines = chat.state().messages(ChannelChatNotifier::key(conferenceServerId(kConf), "main"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].peerId, kGuest);
    EXPECT_EQ(lines[0].text, QStringLiteral("hello"));
    // The id is put together from the sender and the last value of the event, here
    // conf-12D3KooWguest-42.
    EXPECT_EQ(lines[0].messageId, "conf-" + kGuest + "-42");
    // Leaving drops the meeting chat: it lives only in memory.
    awaitTask(conf.leaveMeeting());
    EXPECT_TRUE(chat.state().messages(ChannelChatNotifier::key(conferenceServerId(kConf), "main")).empty());
}

TEST_F(ConferenceNotifierTest, ANewRoomComesFirstAndAnEditPassesTheCodeChoice) {
    core.rooms = {{"r1", "Old", false, true, true, 1}};
    awaitTask(conf.loadRooms());
    // The empty code reaches the core as an absent one, hence code=none in the record. The fake
    // answers with the id 12D3KooWme-01, so the new room doesn't collide with r1.
    const auto made = awaitTask(conf.createRoom(QString(), QStringLiteral("New"), true));
    ASSERT_TRUE(made);
    EXPECT_EQ(conf.state().rooms.front().name, QStringLiteral("New"));
    EXPECT_EQ(core.calls.last(), QStringLiteral("upsert new code=none"));
    // The edit carries the existing id, so the fake answers with r1 again and the room can be
    // found under it with its new name.
    awaitTask(conf.updateRoom(std::nullopt, true, "r1", QStringLiteral("Renamed"), false));
    EXPECT_EQ(core.calls.last(), QStringLiteral("upsert r1 code=none"));
    EXPECT_EQ(conf.state().roomById("r1")->name, QStringLiteral("Renamed"));
    // The flag was set on the loaded room too, and an edit must not lose it.
    EXPECT_TRUE(conf.state().roomById("r1")->passThroughFlag);
}

// Entering a network room by its code or a room invite link.
class RoomCore : public testing::FakeCoreApi {
  public:
    // Codes as they reach the core, after trimming and link parsing; a refused one is listed as
    // well.
    QStringList joined;
    bool refuse = false;
    ApiResult<ops::JoinRoom> coreApiNetworkJoinRoom(ops::JoinRoom::Args a) override {
        joined << QString::fromStdString(a.roomCode);
        if (refuse) return testing::conference_fake::failing<ops::JoinRoom>("no such room");
        return testing::conference_fake::unit<ops::JoinRoom>();
    }
};

// Lets a test choose the moment at which the node counts as connected, with no real node started.
class TestNode : public NodeNotifier {
  public:
    using NodeNotifier::NodeNotifier;
    void connect() { setState(state().copyWith(NodeStatus::connected)); }
};

TEST(RoomNotifierTest, JoinsByCodeOrLinkOnlyWhileConnectedAndKeepsTheRoomOnARefusal) {
    RoomCore& core = testing::FakeCoreApi::install<RoomCore>();
    AppState app;
    TestNode node(app.identityProvider(), app.eventStreamProvider());
    PeersNotifier peers(std::map<QString, PeerInfo>{});
    SettableValue<std::optional<QString>> selected(std::nullopt);
    RoomNotifier room(node, peers, selected);
    // Adds a peer and selects it, so that the next join shows whether the list and the selection
    // are kept or cleared.
    const auto discover = [&] {
        peers.addPeer(QStringLiteral("12D3KooWpeer"), {});
        selected.set(QStringLiteral("12D3KooWpeer"));
    };

    awaitTask(room.join(QStringLiteral("lounge")));  // the node is still starting
    EXPECT_TRUE(core.joined.isEmpty());
    node.connect();
    // The node is connected by now, so it is the blank text that stops this join.
    awaitTask(room.join(QStringLiteral("   ")));
    EXPECT_TRUE(core.joined.isEmpty());

    awaitTask(room.join(QStringLiteral("  tarvex://join?room=lounge ")));
    EXPECT_EQ(room.state(), QStringLiteral("lounge"));
    discover();
    awaitTask(room.join(QStringLiteral("lounge")));  // the same room: its peers stay
    // Joining the same room again does ask the core a second time; only the clearing of the peers
    // is skipped.
    EXPECT_EQ(core.joined, (QStringList{"lounge", "lounge"}));
    EXPECT_EQ(peers.state().size(), 1u);

    // A server invite is not a room link: its whole text is the code.
    awaitTask(room.join(QStringLiteral("tarvex://join?server=abc")));
    EXPECT_EQ(core.joined.last(), QStringLiteral("tarvex://join?server=abc"));
    EXPECT_TRUE(peers.state().empty());
    EXPECT_FALSE(selected.state());

    discover();
    core.refuse = true;
    awaitTask(room.join(QStringLiteral("attic")));
    EXPECT_EQ(node.state().error, QStringLiteral("no such room"));
    // The room changes only once the core has accepted it, so after the refusal the last accepted
    // code remains, while the error is kept in the node's state.
    EXPECT_EQ(room.state(), QStringLiteral("tarvex://join?server=abc"));
    EXPECT_TRUE(peers.state().empty()) << "the old room's peers went before the core was asked";
}

}  // namespace conference_notifier_test
}  // namespace tarvex
