// The one-to-one call holder against a fake core (which records every call signal sent) and a fake
// media session: every state of the signalling, the busy reply, forged and foreign signals, ring
// time-outs, glare and the ends of a call.

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "await_task.h"
#include "app/providers/calls/call_notifier.h"
#include "app/providers/people/identity_notifier.h"
#include "app/providers/people/peer_directory.h"
#include "fake_call_media.h"
#include "fake_core_api.h"
#include "wait_for.h"

namespace tarvex {
namespace call_notifier_test {

using testing::awaitTask;
using testing::FakeMedia;
using testing::waitUntil;

// The order of the two ids decides who yields when both sides act at once. 'M' sorts before 'P',
// so by default this side has the smaller id; tests that need the greater one switch to an id with
// 'Z' in that place.
const QString kMe = QStringLiteral("12D3KooWMe");
const QString kPeer = QStringLiteral("12D3KooWPeer");  // greater than kMe
const QString kThird = QStringLiteral("12D3KooWThird");

struct Sent {
    QString peerId;
    QString type;
    QString payload;
};

// Keeps the signals in the order they were sent and reports success for each, so a test can check
// the receiver, the type and the exact payload text.
class SignalCore : public testing::FakeCoreApi {
  public:
    std::vector<Sent> sent;
    ApiResult<wire::ops::CallSendSignal> coreApiNetworkCallSendSignal(
        wire::ops::CallSendSignal::Args a) override {
        sent.push_back({QString::fromStdString(a.peerId), QString::fromStdString(a.signalType),
                        QString::fromStdString(a.payload)});
        // The lambda captures nothing, so the returned task does not depend on the temporary
        // lambda, which is gone at the end of this statement.
        return []() -> QCoro::Task<wire::Unit> { co_return wire::Unit{}; }();
    }
    std::vector<QString> types() const {
        std::vector<QString> out;
        for (const auto& s : sent) out.push_back(s.type);
        return out;
    }
    // Searches from the newest signal back and gives null when none of that type was sent. The
    // pointer goes into the vector, so read it before the next signal is sent: a growing vector
    // moves its elements. Signals of earlier calls in the same test are found too.
    const Sent* last(const QString& type) const {
        for (auto it = sent.rbegin(); it != sent.rend(); ++it)
            if (it->type == type) return &*it;
        return nullptr;
    }
};

class CallNotifierTest : public ::testing::Test {
  protected:
    void SetUp() override {
        identity.setPeerId(kMe);
        // This is where the "Pat" in the expected toasts comes from; another peer would appear
        // under its bare id.
        directory.displayNameFor = [](const QString& id) { return id == kPeer ? QStringLiteral("Pat") : id; };
        // The notifier owns the media object; the fixture keeps a plain pointer to the one made
        // last, to read its journal and to fire its callbacks. It is null until the first one is
        // made.
        calls.makeMedia = [this] {
            auto m = std::make_unique<FakeMedia>();
            media = m.get();
            return std::unique_ptr<CallMedia>(std::move(m));
        };
        calls.coreLog = [this](const QString& line) { logs << line; };
        calls.toast = [this](const QString& text, bool) { toasts << text; };
        calls.sounds.startRingback = [this] { sounds << "ringback"; };
        calls.sounds.stopRingback = [this] { sounds << "stop-ringback"; };
        calls.sounds.play = [this](CallSounds::Effect e) {
            sounds << (e == CallSounds::Effect::joinVoice    ? "join"
                       : e == CallSounds::Effect::leaveVoice ? "leave"
                                                             : "toggle");
        };
    }

    // Waits until the signal is handled, then runs the event loop once for work queued by the
    // handler. What hangs on a timer may need longer, so those tests add waitUntil.
    void signal(const QString& from, const QString& type, const QString& payload) {
        awaitTask(calls.handleCallSignal(from, type, payload));
        QCoreApplication::processEvents();
    }
    static QJsonObject json(const QString& payload) {
        return QJsonDocument::fromJson(payload.toUtf8()).object();
    }
    // Empty once the call is over, so a test that compares the id after the end has to save it
    // first.
    QString callId() const { return calls.state().callId.value_or(QString()); }

    // An incoming call from kPeer that this side answered and whose media connected.
    void activeIncoming(const QString& id = QStringLiteral("0123456789abcdef0123456789abcdef")) {
        // The steps follow the order of a real call: invite, accept, the caller's offer, then
        // media. The call must be idle before, or the invite is answered "busy". The key is 64 hex
        // digits, which is 32 bytes of 0xaa.
        signal(kPeer, "invite",
               QStringLiteral("{\"call_id\":\"%1\",\"video\":false,\"sframe_key\":\"%2\"}")
                   .arg(id, QString(64, u'a')));
        awaitTask(calls.acceptCall());
        signal(kPeer, "sdp_offer", QStringLiteral("{\"call_id\":\"%1\",\"sdp\":\"o\"}").arg(id));
        // The fake connects nothing by itself; firing this callback is what takes the call from
        // connecting to active.
        media->onConnected(kPeer);
        // A failed ASSERT leaves just this helper, and the calling test goes on after it.
        ASSERT_EQ(calls.state().status, CallStatus::active);
    }

    SignalCore& core = testing::FakeCoreApi::install<SignalCore>();
    IdentityNotifier identity;
    PeerDirectory directory;
    // Declared after identity and directory because members are built in the order of their
    // declaration and the notifier takes both.
    CallNotifier calls{identity, directory};
    FakeMedia* media = nullptr;
    QStringList logs, toasts, sounds;
};

TEST_F(CallNotifierTest, OutgoingCallRingsConnectsRunsAndEnds) {
    awaitTask(calls.startCall(kPeer, true));
    // A copy, since the live state moves on and its key and call id are compared further down, the
    // id even after more signals.
    const CallState ringing = calls.state();
    EXPECT_EQ(ringing.status, CallStatus::ringing);
    EXPECT_EQ(ringing.direction, CallDirection::outgoing);
    EXPECT_TRUE(ringing.isVideoCall);
    ASSERT_EQ(callId().size(), 32);
    EXPECT_EQ(ringing.sframeKey.size(), 64);
    const Sent* invite = core.last("invite");
    ASSERT_NE(invite, nullptr);
    EXPECT_EQ(invite->peerId, kPeer);
    EXPECT_EQ(invite->payload, QStringLiteral("{\"call_id\":\"%1\",\"video\":true,\"sframe_key\":\"%2\"}")
                                   .arg(callId(), ringing.sframeKey));
    EXPECT_EQ(sounds, QStringList{"ringback"});
    // The key opens the call's media, so it must not show up in any log line written so far.
    for (const QString& line : logs) EXPECT_FALSE(line.contains(ringing.sframeKey)) << line.toStdString();

    // The reply carries "x" as its key on purpose: the media must still get the key this side made
    // for the invite, as the check below shows, and not the one echoed by the peer.
    signal(kPeer, "accept", QStringLiteral("{\"call_id\":\"%1\",\"sframe_key\":\"x\"}").arg(callId()));
    EXPECT_EQ(calls.state().status, CallStatus::connecting);
    EXPECT_EQ(media->key, hexToBytes(ringing.sframeKey));
    // 64 hex digits in the state and in the signals become 32 raw bytes for the media.
    EXPECT_EQ(media->key.size(), 32);
    // The caller's description goes out after the accept and not with the invite, so a peer that
    // is still ringing gets no offer.
    EXPECT_EQ(json(core.last("sdp_offer")->payload)["sdp"].toString(), "offer-sdp");

    signal(kPeer, "sdp_answer", QStringLiteral("{\"call_id\":\"%1\",\"sdp\":\"a\"}").arg(callId()));
    signal(kPeer, "ice",
           QStringLiteral("{\"call_id\":\"%1\",\"candidate\":\"c1\",\"sdpMid\":\"0\",\"sdpMLineIndex\":0}")
               .arg(callId()));
    media->onConnected(kPeer);
    EXPECT_EQ(calls.state().status, CallStatus::active);
    EXPECT_TRUE(calls.state().startedAt.has_value());
    EXPECT_EQ(media->gated, false);
    // The whole journal is compared, so an extra or a misplaced media step fails here too. The
    // offer has to exist before the answer, and the candidate comes after it.
    EXPECT_EQ(media->calls,
              (std::vector<QString>{"prepare", "createOffer " + kPeer, "handleAnswer a", "ice c1"}));

    calls.toggleMute();
    EXPECT_EQ(media->gated, true);
    // Compared as text, so the order of the fields counts as well as their values.
    EXPECT_EQ(
        core.last("audio_state")->payload,
        QStringLiteral("{\"call_id\":\"%1\",\"muted\":true,\"deafened\":false}").arg(ringing.callId.value()));

    const QString id = callId();
    awaitTask(calls.endCall());
    EXPECT_EQ(calls.state(), kIdleCall);
    // The payload of "end" is the bare call id, not JSON; the same holds for "reject" and "busy".
    EXPECT_EQ(core.last("end")->payload, id);
    EXPECT_EQ(media->calls.back(), "endCall");
    // The ringback is stopped once before "join" and again at the end of the call, although it no
    // longer rings by then: ending stops it in whatever state the call is.
    EXPECT_EQ(sounds, (QStringList{"ringback", "stop-ringback", "join", "toggle", "stop-ringback", "leave"}));
}

TEST_F(CallNotifierTest, IncomingCallIsAnsweredAndEndedByThePeer) {
    const QString id = QStringLiteral("0123456789abcdef0123456789abcdef");
    signal(kPeer, "invite",
           QStringLiteral("{\"call_id\":\"%1\",\"video\":false,\"sframe_key\":\"%2\"}")
               .arg(id, QString(64, u'b')));
    EXPECT_TRUE(calls.state().isIncomingRing());
    EXPECT_EQ(calls.state().peerId, kPeer);
    // The ringback is the tone a caller hears, so an incoming ring must not start it here.
    EXPECT_TRUE(sounds.isEmpty());

    awaitTask(calls.acceptCall());
    EXPECT_EQ(calls.state().status, CallStatus::connecting);
    // The accept sends the caller's own key back unchanged; the called side does not make one of
    // its own.
    EXPECT_EQ(core.last("accept")->payload,
              QStringLiteral("{\"call_id\":\"%1\",\"sframe_key\":\"%2\"}").arg(id, QString(64, u'b')));

    signal(kPeer, "sdp_offer", QStringLiteral("{\"call_id\":\"%1\",\"sdp\":\"o\"}").arg(id));
    EXPECT_EQ(media->calls, (std::vector<QString>{"prepare", "handleOffer " + kPeer + " o"}));
    // 64 times the digit 'b' gives 32 bytes of 0xbb. The key arrived with the invite and has to
    // reach the media by the time the offer is handled.
    EXPECT_EQ(media->key, QByteArray(32, char(0xbb)));
    EXPECT_EQ(json(core.last("sdp_answer")->payload)["sdp"].toString(), "answer-sdp");
    media->onConnected(kPeer);
    EXPECT_EQ(calls.state().status, CallStatus::active);

    const std::size_t sentBefore = core.sent.size();
    signal(kPeer, "end", id);
    EXPECT_EQ(calls.state(), kIdleCall);
    // Answering an "end" with another one would send a signal for a call the peer has already
    // closed.
    EXPECT_EQ(core.sent.size(), sentBefore);  // nothing sent back
    EXPECT_EQ(media->calls.back(), "endCall");
}

TEST_F(CallNotifierTest, SecondCallerGetsBusyWithTheirOwnCallId) {
    activeIncoming();
    const CallState before = calls.state();
    // The id is the caller's own, not that of the running call: the busy reply has to name the
    // call it refuses, or the third peer could not match it.
    signal(kThird, "invite", QStringLiteral("{\"call_id\":\"ffff\",\"video\":true,\"sframe_key\":\"\"}"));
    EXPECT_EQ(calls.state(), before);
    const Sent* busy = core.last("busy");
    ASSERT_NE(busy, nullptr);
    EXPECT_EQ(busy->peerId, kThird);
    EXPECT_EQ(busy->payload, "ffff");
    // The call's own peer inviting again while connected is also answered "busy".
    signal(kPeer, "invite", "eeee");
    EXPECT_EQ(core.last("busy")->payload, "eeee");
    EXPECT_EQ(calls.state(), before);
}

// A signal counts when both its sender and its call id belong to the running call. The cases break
// one of these at a time, or keep both and spoil the type or the payload.
TEST_F(CallNotifierTest, SignalsFromAnotherPeerOrForAnotherCallChangeNothing) {
    struct Case {
        const char* name;
        bool fromThird;  // else from the peer, for another call id
        QString type;
        QString payload;  // %1 is the running call's id
    };
    const Case kCases[] = {
        {"forged end", true, "end", "%1"},
        {"forged reject", true, "reject", "%1"},
        {"forged busy", true, "busy", "%1"},
        {"forged audio state", true, "audio_state", "{\"call_id\":\"%1\",\"muted\":true,\"deafened\":true}"},
        {"forged audio state without id", true, "audio_state", "{\"muted\":true}"},
        {"forged video state", true, "video_state", "{\"call_id\":\"%1\",\"enabled\":true}"},
        {"forged offer", true, "sdp_offer", "{\"call_id\":\"%1\",\"sdp\":\"evil\"}"},
        {"forged candidate", true, "ice", "{\"call_id\":\"%1\",\"candidate\":\"evil\"}"},
        {"end of another call", false, "end", "other"},
        {"reject of another call", false, "reject", "other"},
        {"busy of another call", false, "busy", "other"},
        {"offer of another call", false, "sdp_offer", "{\"call_id\":\"other\",\"sdp\":\"x\"}"},
        {"unknown type", false, "whatever", "%1"},
        {"broken JSON", false, "audio_state", "{not json"},
        {"audio state with a text flag", false, "audio_state", "{\"call_id\":\"%1\",\"muted\":\"yes\"}"},
        {"video state without its flag", false, "video_state", "{\"call_id\":\"%1\"}"},
        {"candidate with a text line index", false, "ice",
         "{\"call_id\":\"%1\",\"candidate\":\"c\",\"sdpMid\":\"0\",\"sdpMLineIndex\":\"0\"}"},
        {"offer without its description", false, "sdp_offer", "{\"call_id\":\"%1\"}"},
    };
    activeIncoming();
    const CallState before = calls.state();
    // The media journal is compared besides the state, because a forged offer or candidate could
    // reach the media without changing any field of the state.
    const std::vector<QString> mediaBefore = media->calls;
    for (const Case& c : kCases) {
        // The payload is copied first because replace changes the string it is called on. A
        // payload without %1, such as "other", stays as it is.
        signal(c.fromThird ? kThird : kPeer, c.type, QString(c.payload).replace("%1", callId()));
        EXPECT_EQ(calls.state(), before) << c.name;
        EXPECT_EQ(media->calls, mediaBefore) << c.name;
    }
    EXPECT_TRUE(logs.join('\n').contains("Ignored end from " + kThird));
}

// An answered call whose media never comes up says so; one that connects says nothing.
TEST_F(CallNotifierTest, AnAnsweredCallWithoutMediaSaysThatItsAudioFailed) {
    // Short enough to run out within the test: the media never reports a connection in the first
    // half, so the limit passes while the call is connecting.
    calls.timings.mediaUpMs = 50;
    signal(kPeer, "invite", QStringLiteral("{\"call_id\":\"c1\",\"video\":false,\"sframe_key\":\"\"}"));
    awaitTask(calls.acceptCall());
    signal(kPeer, "sdp_offer", QStringLiteral("{\"call_id\":\"c1\",\"sdp\":\"o\"}"));
    ASSERT_TRUE(waitUntil([&] { return !toasts.isEmpty(); }, 2000));
    EXPECT_EQ(toasts, QStringList{"Couldn't connect audio to Pat"});
    // The toast only informs. The call goes on trying and it is up to the user to end it.
    EXPECT_EQ(calls.state().status, CallStatus::connecting);
    awaitTask(calls.endCall());

    toasts.clear();
    activeIncoming();
    // Three times the 50 ms limit, so a timer that was not called off when the media connected
    // would have shown its toast by now.
    QTest::qWait(150);
    EXPECT_TRUE(toasts.isEmpty()) << toasts.join('|').toStdString();
}

// With every call relayed and no TURN server named nothing could connect: no call starts or is
// answered, and the user reads why and what to do at once.
TEST_F(CallNotifierTest, EveryCallRelayedWithoutATurnServerIsRefusedWithTheReason) {
    const QString text = QStringLiteral(
        "Calls can't connect: \"Always relay calls\" is on and no TURN server is named. Name one under "
        "TURN server in Settings > Network, or turn \"Always relay calls\" off.");
    bool relayed = true;
    // Captured by reference, so the switch to false further down is seen the next time the
    // notifier asks, as when a user changes the setting during a ring.
    calls.alwaysRelayCalls = [&] { return relayed; };
    awaitTask(calls.startCall(kPeer));
    EXPECT_EQ(calls.state(), kIdleCall);
    // The refusal comes before any signal, so the peer does not ring for a call that could not
    // connect.
    EXPECT_EQ(core.last("invite"), nullptr);
    EXPECT_EQ(toasts, QStringList{text});

    signal(kPeer, "invite", QStringLiteral("{\"call_id\":\"c1\",\"video\":false,\"sframe_key\":\"\"}"));
    awaitTask(calls.acceptCall());
    EXPECT_TRUE(calls.state().isIncomingRing());  // still ringing: the setting may change
    EXPECT_EQ(core.last("accept"), nullptr);
    EXPECT_EQ(toasts, (QStringList{text, text}));

    relayed = false;
    // The same ring is accepted now without a second invite, which shows that the refused attempt
    // left the call untouched.
    awaitTask(calls.acceptCall());
    EXPECT_EQ(calls.state().status, CallStatus::connecting);
    EXPECT_NE(core.last("accept"), nullptr);
}

// A call whose connection fails before it ever carried media says so, by what the settings
// allowed; one that drops after it ran ends as before, without this text.
TEST_F(CallNotifierTest, ACallWhoseConnectionFindsNoPathSaysWhy) {
    // The fourth pair, relay only with no server named, has no row because such a call is refused
    // before it starts, as the test above shows.
    struct Case {
        bool relayOnly, turnNamed;
        QString text;
    };
    const std::vector<Case> cases{
        {false, false,
         "Couldn't connect the call with Pat: no network path was found between you. A TURN server, named "
         "under TURN server in Settings > Network, relays calls where no direct path exists."},
        {false, true,
         "Couldn't connect the call with Pat: no network path was found, not even through your TURN "
         "server. Check it under TURN server in Settings > Network."},
        {true, true,
         "Couldn't connect the call with Pat through your TURN server. Check its address, username and "
         "password under TURN server in Settings > Network, or turn \"Always relay calls\" off."},
    };
    for (const Case& c : cases) {
        // The callbacks refer to the rows of the table, which live until the test ends. The last
        // row therefore still applies to the call after the loop: relayed, but with a server
        // named, so it is not refused.
        calls.alwaysRelayCalls = [&] { return c.relayOnly; };
        calls.turnServerNamed = [&] { return c.turnNamed; };
        toasts.clear();
        awaitTask(calls.startCall(kPeer));
        signal(kPeer, "accept", QStringLiteral("{\"call_id\":\"%1\",\"sframe_key\":\"x\"}").arg(callId()));
        ASSERT_EQ(calls.state().status, CallStatus::connecting);
        // Fired while the call is connecting, before the media was ever up. The same callback in
        // an active call, after the loop, must end the call without a toast.
        media->onConnectionLost(kPeer);
        // The call ends some time after the callback returns, so the state has to be waited for.
        ASSERT_TRUE(waitUntil([&] { return calls.state().status == CallStatus::idle; }, 2000));
        EXPECT_EQ(toasts, QStringList{c.text});
        EXPECT_TRUE(logs.filter("found no network path").size() > 0);
    }
    toasts.clear();
    activeIncoming();
    media->onConnectionLost(kPeer);
    ASSERT_TRUE(waitUntil([&] { return calls.state().status == CallStatus::idle; }, 2000));
    EXPECT_TRUE(toasts.isEmpty()) << toasts.join('|').toStdString();
}

TEST_F(CallNotifierTest, BusyPeerEndsTheOutgoingCallWithAToast) {
    awaitTask(calls.startCall(kPeer));
    signal(kPeer, "busy", callId());
    ASSERT_TRUE(waitUntil([&] { return !toasts.isEmpty(); }, 2000));
    EXPECT_EQ(calls.state(), kIdleCall);
    EXPECT_EQ(toasts, QStringList{"Pat is in a call, try again later"});
    // No "leave" at the end: that sound belongs to a call that was joined, and this one never
    // connected.
    EXPECT_EQ(sounds, (QStringList{"ringback", "stop-ringback"}));
}

TEST_F(CallNotifierTest, UnansweredRingsEndAfterTheTimeout) {
    // One limit serves both directions. When it runs out the caller sends "end" and the called
    // side sends "reject", each with the id of its call.
    calls.timings.ringTimeoutMs = 20;
    awaitTask(calls.startCall(kPeer));
    // Saved while it rings, because the idle state no longer has an id to compare with.
    const QString outgoing = callId();
    ASSERT_TRUE(waitUntil([&] { return calls.state().status == CallStatus::idle; }, 2000));
    EXPECT_EQ(core.last("end")->payload, outgoing);

    signal(kPeer, "invite", "abcd");
    ASSERT_TRUE(calls.state().isIncomingRing());
    ASSERT_TRUE(waitUntil([&] { return calls.state().status == CallStatus::idle; }, 2000));
    EXPECT_EQ(core.last("reject")->payload, "abcd");
    EXPECT_EQ(core.last("reject")->peerId, kPeer);
}

TEST_F(CallNotifierTest, ARingThatEndsUnansweredIsMissedADeclinedOneIsNot) {
    QStringList missed;
    QObject::connect(&calls, &CallNotifier::missedCall, [&](const QString& peer, bool video) {
        missed << peer + (video ? "|video" : "|voice");
    });
    const QString videoInvite = QStringLiteral("{\"call_id\":\"c1\",\"video\":true,\"sframe_key\":\"cc\"}");
    signal(kPeer, "invite", videoInvite);
    // The peer's "end" arrives while this side still rings, so nobody answered. The video flag
    // reported below comes from the invite.
    signal(kPeer, "end", "c1");  // the caller hung up
    ASSERT_TRUE(waitUntil([&] { return calls.state().status == CallStatus::idle; }, 2000));
    EXPECT_EQ(missed, QStringList{kPeer + "|video"});

    signal(kPeer, "invite", "c2");
    awaitTask(calls.rejectCall());
    signal(kPeer, "invite", "c3");
    awaitTask(calls.acceptCall());
    awaitTask(calls.endCall());
    // Still the one entry from the first call: c2 was declined and c3 was answered, and in both
    // the user has seen the call.
    EXPECT_EQ(missed.size(), 1) << "declined and answered calls are not missed";

    signal(kPeer, "invite", "c4");
    awaitTask(calls.handlePeerDisconnected(kPeer));  // the caller went
    // Shortened just before the last ring, so that the earlier calls cannot run out by themselves
    // and be counted for the wrong reason.
    calls.timings.ringTimeoutMs = 20;
    signal(kPeer, "invite", "c5");
    ASSERT_TRUE(waitUntil([&] { return calls.state().status == CallStatus::idle; }, 2000));  // it rang out
    EXPECT_EQ(missed, (QStringList{kPeer + "|video", kPeer + "|voice", kPeer + "|voice"}));
}

TEST_F(CallNotifierTest, BareInviteOpensAVoiceCallWithoutKey) {
    // A payload that is not JSON is taken whole as the call id. It can carry neither a video flag
    // nor a key, so the call is a voice call and its key stays empty.
    signal(kPeer, "invite", "0123456789abcdef0123456789abcdef");
    EXPECT_TRUE(calls.state().isIncomingRing());
    EXPECT_FALSE(calls.state().isVideoCall);
    EXPECT_EQ(calls.state().sframeKey, QString());
}

TEST_F(CallNotifierTest, GlareLeavesOneCallOnTheSmallerId) {
    // This side's id is the smaller one: it takes the peer's call and stops its ringback.
    awaitTask(calls.startCall(kPeer));
    // Both sides have now invited each other. Each compares the same two ids and comes to the
    // opposite role, so one call is left without a further signal.
    signal(kPeer, "invite", QStringLiteral("{\"call_id\":\"theirs\",\"video\":false,\"sframe_key\":\"cc\"}"));
    EXPECT_TRUE(calls.state().isIncomingRing());
    EXPECT_EQ(calls.state().callId, "theirs");
    EXPECT_EQ(calls.state().sframeKey, "cc");
    EXPECT_EQ(sounds.last(), "stop-ringback");

    // With the greater id the peer's invite is ignored and the own call keeps ringing.
    CallNotifier other{identity, directory};
    identity.setPeerId(QStringLiteral("12D3KooWZz"));
    awaitTask(other.startCall(kPeer));
    const CallState own = other.state();
    // Called directly, since the fixture's signal() goes to the first notifier.
    awaitTask(other.handleCallSignal(kPeer, "invite", "theirs2"));
    EXPECT_EQ(other.state(), own);
}

TEST_F(CallNotifierTest, RejectedAndDroppedCallsEnd) {
    awaitTask(calls.startCall(kPeer));
    signal(kPeer, "reject", callId());
    ASSERT_TRUE(waitUntil([&] { return calls.state().status == CallStatus::idle; }, 2000));

    // A media connection that drops sends "end" and cleans up.
    activeIncoming("11111111111111111111111111111111");
    media->onConnectionLost(kPeer);
    ASSERT_TRUE(waitUntil([&] { return calls.state().status == CallStatus::idle; }, 2000));
    // The peer may still be reachable for signals when just the media is lost, so it is told that
    // the call is over.
    EXPECT_EQ(core.last("end")->payload, "11111111111111111111111111111111");
    EXPECT_EQ(sounds.last(), "leave");

    // The peer going offline ends the call without a signal; another peer going offline does not.
    activeIncoming("22222222222222222222222222222222");
    const std::size_t sentBefore = core.sent.size();
    awaitTask(calls.handlePeerDisconnected(kThird));
    EXPECT_EQ(calls.state().status, CallStatus::active);
    awaitTask(calls.handlePeerDisconnected(kPeer));
    EXPECT_EQ(calls.state(), kIdleCall);
    // Unlike the lost media above, a peer that is offline could not receive an "end", so the count
    // of sent signals stays the same.
    EXPECT_EQ(core.sent.size(), sentBefore);
}

TEST_F(CallNotifierTest, ControlsActOnlyInAnActiveCall) {
    // The call is still ringing here. The two switches below must neither change the state nor
    // send an audio state to a peer that has not answered.
    awaitTask(calls.startCall(kPeer));
    calls.toggleMute();
    calls.toggleDeafen();
    EXPECT_FALSE(calls.state().isMuted);
    EXPECT_EQ(core.last("audio_state"), nullptr);
    awaitTask(calls.endCall());

    activeIncoming();
    awaitTask(calls.setRemoteVolume(0.4));
    // Deafening mutes too. The mute chosen before is remembered apart from it, so undeafening can
    // tell a mute it set itself from one the user wanted.
    calls.toggleDeafen();
    EXPECT_TRUE(calls.state().isDeafened);
    EXPECT_TRUE(calls.state().isMuted);
    calls.toggleDeafen();
    EXPECT_FALSE(calls.state().isDeafened);
    EXPECT_FALSE(calls.state().isMuted);  // undeafening gives back the mute chosen before
    // The volume is still the last entry in the media's journal: deafening twice added no step of
    // its own there.
    EXPECT_EQ(media->calls.back(), "volume 0.4");
    // Now the mute comes first. It must survive a round of deafening and undeafening, whereas
    // above, with no mute chosen, the microphone came back.
    calls.toggleMute();
    calls.toggleDeafen();
    calls.toggleDeafen();
    EXPECT_TRUE(calls.state().isMuted);
    // Unmutes again, so that below the microphone is gated by push to talk and not by a mute left
    // over from here.
    calls.toggleMute();

    awaitTask(calls.toggleVideo());
    EXPECT_TRUE(calls.state().isVideoEnabled);
    EXPECT_EQ(json(core.last("video_state")->payload)["enabled"].toBool(), true);
    // Turning the camera on changes what is sent, so the peer gets a new offer besides the flag.
    // This side was called and had sent no offer before, so the one found here comes from the
    // switch.
    EXPECT_EQ(json(core.last("sdp_offer")->payload)["sdp"].toString(), "reneg-sdp");

    // Push to talk gates the microphone until the key is held.
    calls.toggleDeafen();
    calls.toggleDeafen();
    calls.setVoiceInputMode(true);
    EXPECT_EQ(media->gated, true);
    calls.setPttTransmit(true);
    // Holding the key opens the microphone because the call is neither muted nor deafened at this
    // point.
    EXPECT_EQ(media->gated, false);
}

TEST_F(CallNotifierTest, ANewSenderFromADeviceChangeIsOfferedToThePeer) {
    activeIncoming();
    const QString id = callId();
    // Counted before the change, so the check below asks for exactly one more offer.
    const std::size_t offersBefore = std::count(media->calls.begin(), media->calls.end(), "renegOffer");
    media->onSenderChanged(QStringLiteral("mic"));
    // No offer has gone out so far because the peer made the first one; any "sdp_offer" found here
    // was caused by the new sender.
    ASSERT_TRUE(waitUntil([&] { return core.last("sdp_offer") != nullptr; }, 2000));
    const Sent* offer = core.last("sdp_offer");
    EXPECT_EQ(offer->peerId, kPeer);
    EXPECT_EQ(json(offer->payload)["call_id"].toString(), id);
    EXPECT_EQ(json(offer->payload)["sdp"].toString(), "reneg-sdp");
    EXPECT_EQ(std::count(media->calls.begin(), media->calls.end(), "renegOffer"), offersBefore + 1);
    EXPECT_TRUE(logs.contains("[TARVEX-CALL] mic switch: sent renegotiation offer"));

    // After the call nothing is offered.
    awaitTask(calls.endCall());
    const std::size_t sent = core.sent.size();
    media->onSenderChanged(QStringLiteral("ai-ns"));
    // Gives a late offer the chance to go out before the count is compared; without it the check
    // could pass too early.
    QCoreApplication::processEvents();
    EXPECT_EQ(core.sent.size(), sent);
}

// Two renegotiation offers cross (the engine cannot roll one back): the smaller id keeps its offer
// and ignores the other's; the greater one offers on a new connection, marked fresh, which the
// smaller answers on a new connection of its own.
TEST_F(CallNotifierTest, CrossedOffersEndOnANewConnectionOfferedByTheGreaterId) {
    for (const bool smaller : {true, false}) {
        SCOPED_TRACE(smaller ? "this side has the smaller id" : "this side has the greater id");
        // Each turn runs the same signals and changes the own id alone: 'M' sorts before the
        // peer's 'P' and 'Z' after it.
        identity.setPeerId(smaller ? kMe : QStringLiteral("12D3KooWZed"));
        activeIncoming();
        const QString id = callId();
        media->offerOpen = true;  // an offer of this side waits for its answer
        const std::size_t sent = core.sent.size();
        signal(kPeer, "sdp_offer", QStringLiteral("{\"call_id\":\"%1\",\"sdp\":\"theirs\"}").arg(id));
        // Holds for both roles: the crossing offer is not answered on the current connection,
        // which still has an offer of its own open.
        EXPECT_EQ(std::count(media->calls.begin(), media->calls.end(), "renegAnswer"), 0);
        if (smaller) {
            EXPECT_EQ(core.sent.size(), sent) << "the crossing offer is ignored";
            EXPECT_TRUE(logs.contains(
                QStringLiteral("[TARVEX-CALL] Reneg glare with %1: both offered — %1 offers anew")
                    .arg(kPeer)));
            // The mark is what makes the difference: the plain offer before it was ignored, and
            // this one is answered although this side's own offer got no answer.
            signal(kPeer, "sdp_offer",
                   QStringLiteral("{\"call_id\":\"%1\",\"sdp\":\"fresh\",\"fresh\":true}").arg(id));
            EXPECT_TRUE(std::count(media->calls.begin(), media->calls.end(), "freshAnswer fresh"));
            ASSERT_TRUE(core.last("sdp_answer"));
            EXPECT_EQ(json(core.last("sdp_answer")->payload)["sdp"].toString(), "fresh-answer");
        } else {
            EXPECT_TRUE(std::count(media->calls.begin(), media->calls.end(), "freshOffer"));
            ASSERT_TRUE(core.last("sdp_offer"));
            const QJsonObject offer = json(core.last("sdp_offer")->payload);
            // The fake names its descriptions by how they were made, so "fresh-offer" instead of
            // "reneg-sdp" shows that a new connection was offered and not the old one again.
            EXPECT_EQ(offer["sdp"].toString(), "fresh-offer");
            EXPECT_TRUE(offer["fresh"].toBool());
            EXPECT_EQ(offer["call_id"].toString(), id);
        }
        // Back to idle for the next turn; an invite during a running call would be answered
        // "busy".
        awaitTask(calls.endCall());
    }
}

// The route of an active call drops: the smaller id offers a new connection, marked fresh, as a
// yielding side does after crossed offers; the greater id waits for it. A call whose new
// connection does not come up ends, and the user is told why.
TEST_F(CallNotifierTest, ADroppedRouteIsRepairedByANewConnectionFromTheSmallerId) {
    calls.timings.routeGiveUpMs = 100;
    for (const bool smaller : {true, false}) {
        SCOPED_TRACE(smaller ? "this side has the smaller id" : "this side has the greater id");
        identity.setPeerId(smaller ? kMe : QStringLiteral("12D3KooWZed"));
        activeIncoming();
        const QString id = callId();
        // Counted per turn, because the journal may still hold the offer of the turn before.
        const std::size_t offersBefore = std::count(media->calls.begin(), media->calls.end(), "freshOffer");
        toasts.clear();
        // A dropped path leaves the call active while it is repaired, unlike onConnectionLost,
        // which ends it.
        media->onPathDropped(kPeer);
        if (smaller) {
            ASSERT_TRUE(waitUntil([&] { return core.last("sdp_offer") != nullptr; }, 2000));
            const QJsonObject offer = json(core.last("sdp_offer")->payload);
            EXPECT_EQ(offer["sdp"].toString(), "fresh-offer");
            EXPECT_TRUE(offer["fresh"].toBool());
            EXPECT_EQ(offer["call_id"].toString(), id);
            // The new connection comes up: the call goes on.
            media->onConnected(kPeer);
            // Waits three times the 100 ms limit, so a limit that kept running after the new
            // connection came up would have ended the call by now.
            waitUntil([] { return false; }, 300);
            EXPECT_EQ(calls.state().status, CallStatus::active);
            EXPECT_TRUE(toasts.isEmpty());
            awaitTask(calls.endCall());
        } else {
            EXPECT_EQ(std::count(media->calls.begin(), media->calls.end(), "freshOffer"), offersBefore);
            // The peer's new offer never arrives in this turn. The waiting side must not wait for
            // ever, so its own limit of 100 ms ends the call.
            ASSERT_TRUE(waitUntil([&] { return calls.state().status == CallStatus::idle; }, 2000));
            EXPECT_EQ(toasts, QStringList{"The call with Pat lost its connection."});
            EXPECT_TRUE(core.last("end"));
        }
    }
}

TEST(CallStateRecord, CopyWithKeepsTheCallsIdentityAndClearsLabelsOnlyWhenAsked) {
    CallState s = CallState::ringing(CallDirection::incoming, "p", "c", true, "k");
    s = s.copyWith({.screenShareLabel = QStringLiteral("1080p30")});
    EXPECT_EQ(s.copyWith({}).screenShareLabel, "1080p30");
    // The clear flag wins over a label given in the same copy. It is needed because a label left
    // out means "keep", as the empty copy above shows, and so cannot mean "remove".
    EXPECT_EQ(s.copyWith({.screenShareLabel = QStringLiteral("720p30"), .clearScreenShareLabel = true})
                  .screenShareLabel,
              std::nullopt);
    EXPECT_TRUE(kIdleCall.isFrontCamera);
    EXPECT_TRUE(kIdleCall.sframeKey.isEmpty());
    // Digits are read in pairs: "0a" and "ff" give two bytes, and the odd "1" at the end is
    // dropped.
    EXPECT_EQ(hexToBytes("0aff1"), QByteArray("\x0a\xff", 2));
}

}  // namespace call_notifier_test
}  // namespace tarvex
