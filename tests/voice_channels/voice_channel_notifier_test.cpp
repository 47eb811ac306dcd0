// The voice channel holder over a fake core and a fake media session: joining and leaving, the
// membership of every channel, the trust of channel signals, member announcements, mute, deafen
// and push-to-talk, the gossip mode, frame keys with their heal ladder and the keyless watchdog.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

#include "await_task.h"
#include "app/providers/voice/voice_channel_notifier.h"
#include "fake_core_api.h"
#include "fake_voice_session.h"
#include "qstring_printer.h"
#include "tarvex/wire/network_event.h"
#include "wait_for.h"

namespace tarvex {
namespace voice_channel_notifier_test {

using testing::awaitTask;
using testing::FakeVoiceSession;
using testing::waitUntil;

// The user has two ids here: kMe is what ownPeerId returns, kDevice is what the core reports for
// this device. Either one can turn up in a member list, so tests use both to check that the
// notifier doesn't dial itself or trust its own signals.
const QString kMe = QStringLiteral("12D3KooWme");
const QString kDevice = QStringLiteral("12D3KooWdevice");
const QString kAnn = QStringLiteral("12D3KooWann");
const QString kBob = QStringLiteral("12D3KooWbob");
const QString kCat = QStringLiteral("12D3KooWcat");
const QString kServer = QStringLiteral("srv");
const QString kRoom = QStringLiteral("room");

struct Sent {
    QString peerId, type, payload;
};

// Records join and leave requests in ops and answers them at once, but reports nothing back. A
// test has to play the core's confirmation itself, through joined(), onLocalLeft() or route().
class VoiceCore : public testing::FakeCoreApi {
  public:
    QStringList ops;
    // Filled by the fixture's sendSignal callback, not by an override in this class.
    std::vector<Sent> sent;
    ApiResult<wire::ops::VoiceChannelJoin> coreApiNetworkVoiceChannelJoin(
        wire::ops::VoiceChannelJoin::Args a) override {
        ops << QStringLiteral("join %1/%2")
                   .arg(QString::fromStdString(a.serverId), QString::fromStdString(a.channelId));
        return done<wire::ops::VoiceChannelJoin>();
    }
    ApiResult<wire::ops::VoiceChannelLeave> coreApiNetworkVoiceChannelLeave(
        wire::ops::VoiceChannelLeave::Args a) override {
        ops << QStringLiteral("leave %1/%2")
                   .arg(QString::fromStdString(a.serverId), QString::fromStdString(a.channelId));
        return done<wire::ops::VoiceChannelLeave>();
    }
    ApiResult<wire::ops::GetLocalDevicePeerId> coreApiNetworkGetLocalDevicePeerId(
        wire::ops::GetLocalDevicePeerId::Args) override {
        // The lambda is called on the spot and its closure dies with the statement, so it must not
        // capture anything the coroutine reads later. kDevice is a namespace constant and needs no
        // capture.
        return []() -> QCoro::Task<std::optional<std::string>> { co_return kDevice.toStdString(); }();
    }
    ApiResult<wire::ops::LogFromApp> coreApiNetworkLogFromApp(wire::ops::LogFromApp::Args) override {
        return done<wire::ops::LogFromApp>();
    }
    // An immediate success for operations whose result is a plain Unit. The device id query
    // returns an optional string instead, so it builds its own task.
    template <typename Op>
    static ApiResult<Op> done() {
        return []() -> QCoro::Task<wire::Unit> { co_return wire::Unit{}; }();
    }
};

// One request to the core to repair frame keys. An empty peerId stands for a nudge that concerns
// no particular member, as the keyless watchdog sends. The defaulted comparison lets tests compare
// whole vectors of these.
struct Heal {
    QString peerId;
    bool rebootstrap;
    bool operator==(const Heal&) const = default;
};

class VoiceChannelNotifierTest : public ::testing::Test {
  protected:
    // Wires every callback to the fixture's own fields. The lambdas read those fields when called,
    // so a test can change inCall, restricted or nowMs after this has run.
    void SetUp() override {
        vc.ownPeerId = [] { return kMe; };
        vc.inCall = [this] { return inCall; };
        // The raw pointer is taken before the move because the notifier becomes the owner. It is
        // valid only while the notifier keeps that session and is not reset on a leave; after one,
        // read the shared log instead.
        vc.makeSession = [this](QVariantMap, QString self) {
            auto session = std::make_unique<FakeVoiceSession>(self, log);
            this->session = session.get();
            return std::unique_ptr<VoiceChannelSession>(std::move(session));
        };
        // Knows kRoom alone; nullopt for any other id is what makes the notifier fall back to its
        // default name.
        vc.listedChannelName = [](const QString& id) -> std::optional<QString> {
            if (id == kRoom) return QStringLiteral("Lounge");
            return std::nullopt;
        };
        vc.channelUsesSubgroup = [this](const QString& id) { return restricted.contains(id); };
        vc.toast = [this](const QString& text) { toasts << text; };
        vc.playSound = [this](VoiceChannelNotifier::Sound s) {
            sounds << (s == VoiceChannelNotifier::Sound::joinVoice    ? "join"
                       : s == VoiceChannelNotifier::Sound::leaveVoice ? "leave"
                                                                      : "toggle");
        };
        // Drops the first two arguments, so assertions see just the receiving peer, the type and
        // the payload.
        vc.sendSignal = [this](const QString&, const QString&, const QString& peer, const QString& type,
                               const QString& payload) {
            core.sent.push_back({peer, type, payload});
        };
        vc.healCore = [this](const QString&, const QString&, const QString& peer, bool rebootstrap) {
            heals.push_back({peer, rebootstrap});
        };
        // Time stands still until a test adds to nowMs. Timers still tick in real time, so a test
        // can combine very short ticks with long simulated waits.
        vc.clockMs = [this] { return nowMs; };
    }

    // The core confirms the own join of (server, channel) with `members` already inside.
    void joined(const QString& channel = kRoom, const QStringList& members = {}) {
        // Members go in before the own join is confirmed, so the bring-up already finds them and
        // dials them. The device itself is then added as a member too, and the dialling has to
        // skip it.
        for (const QString& m : members) vc.onPeerJoined(kServer, channel, m);
        vc.onPeerJoined(kServer, channel, kDevice);
        awaitTask(vc.onLocalJoined(kServer, channel));
        // Lets work that the join left on the event loop run before the test starts asserting.
        QCoreApplication::processEvents();
    }
    void signal(const QString& from, const QString& type, const QString& payload,
                const QString& channel = kRoom) {
        awaitTask(vc.handleSignal(from, type, payload, kServer, channel));
    }
    // Keeps the sending order, so back() on the result is the newest signal of that type.
    std::vector<Sent> sentOf(const QString& type) const {
        std::vector<Sent> out;
        for (const Sent& s : core.sent)
            if (s.type == type) out.push_back(s);
        return out;
    }

    // Declared before vc because members are initialised in this order: the fake core is installed
    // by the time the notifier is constructed.
    VoiceCore& core = testing::FakeCoreApi::install<VoiceCore>();
    VoiceChannelNotifier vc;
    // Shared with the session, so entries such as "closeAll" can still be read once the notifier
    // has let the session go.
    std::shared_ptr<QStringList> log = std::make_shared<QStringList>();
    FakeVoiceSession* session = nullptr;
    bool inCall = false;
    QStringList restricted;
    QStringList toasts, sounds;
    std::vector<Heal> heals;
    std::int64_t nowMs = 1000000;
};

TEST_F(VoiceChannelNotifierTest, AJoinDuringACallShowsTheToastAndNeverReachesTheCore) {
    inCall = true;
    awaitTask(vc.joinChannel(kServer, kRoom));
    EXPECT_TRUE(core.ops.isEmpty());
    EXPECT_EQ(toasts, QStringList{QStringLiteral("You're in a call. Hang up to join a voice channel.")});
    EXPECT_FALSE(vc.state().isJoined());
}

TEST_F(VoiceChannelNotifierTest, TheBringUpNamesTheChannelAppliesTheCachedKeyAndDialsTheOthers) {
    // No session exists yet, so the key can only be remembered. It shows up later in the log as
    // "key 3 k3", during the bring-up. The nullopt marks a key for the whole server rather than
    // for a subgroup.
    awaitTask(vc.onEpochChanged(kServer, 3, QByteArrayLiteral("k3"), std::nullopt));
    joined(kRoom, {kAnn, kMe});
    const VoiceChannelState& st = vc.state();
    EXPECT_EQ(st.currentChannelName, QStringLiteral("Lounge"));
    EXPECT_TRUE(st.joinedAt.has_value());
    // A single sound although several members were reported: members already inside at the join
    // make none.
    EXPECT_EQ(sounds, QStringList{"join"});
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->selfPeerId(), kDevice);
    // The key before any member is dialled; neither own id is dialled.
    EXPECT_EQ(*log, (QStringList{"startAudio srv/room", "gate off", "key 3 k3", "dial 12D3KooWann"}));
}

TEST_F(VoiceChannelNotifierTest, AnUnknownChannelIsCalledVoice) {
    joined(QStringLiteral("other"));
    EXPECT_EQ(vc.state().currentChannelName, QStringLiteral("Voice"));
}

TEST_F(VoiceChannelNotifierTest, JoiningAnotherChannelLeavesTheCurrentOneFirst) {
    joined();
    // The fake core confirms neither request. The session is closed straight away, while the
    // channel record waits for the report, so the two are checked separately.
    awaitTask(vc.joinChannel(kServer, QStringLiteral("second")));
    EXPECT_EQ(core.ops, (QStringList{"leave srv/room", "join srv/second"}));
    EXPECT_TRUE(log->contains("closeAll"));
    EXPECT_EQ(vc.session(), nullptr);
    // The record keeps the channel until the core reports the own leave.
    EXPECT_EQ(vc.state().currentChannelId, kRoom);
    // The join of "second" was requested but not confirmed, so after the own leave no channel is
    // joined.
    vc.onLocalLeft();
    EXPECT_FALSE(vc.state().isJoined());
}

TEST_F(VoiceChannelNotifierTest, AForcedLeaveTearsDownPlaysTheSoundAndKeepsMembership) {
    joined(kRoom, {kAnn});
    vc.onPeerJoined(kServer, QStringLiteral("elsewhere"), kBob);
    // No leave was requested here; the report alone has to end the session. The state changes at
    // once, while closing the session finishes later and is therefore polled for.
    vc.onLocalLeft();
    EXPECT_FALSE(vc.state().isJoined());
    EXPECT_TRUE(waitUntil([&] { return log->contains("closeAll"); }));
    EXPECT_EQ(sounds.last(), QStringLiteral("leave"));
    EXPECT_TRUE(vc.state().getParticipants(kServer, QStringLiteral("elsewhere")).contains(kBob));
}

TEST_F(VoiceChannelNotifierTest, MembershipDropsEmptyChannelsAndServersAndForgetsLostPeers) {
    vc.onPeerJoined(kServer, kRoom, kAnn);
    // A repeated report of the same member must not count twice, hence the size of 1 below.
    vc.onPeerJoined(kServer, kRoom, kAnn);
    vc.onPeerJoined(kServer, QStringLiteral("b"), kAnn);
    vc.onPeerJoined(QStringLiteral("srv2"), kRoom, kBob);
    EXPECT_EQ(vc.state().getParticipants(kServer, kRoom).size(), 1);
    // Bob was the last member of the only channel on srv2, so both the channel and the server
    // entry go.
    vc.onPeerLeft(QStringLiteral("srv2"), kRoom, kBob);
    EXPECT_FALSE(vc.state().participants.contains(QStringLiteral("srv2")));
    signal(kAnn, "audio_state", R"({"muted":true})");
    EXPECT_TRUE(vc.state().getPeerAudioState(kAnn).muted);
    // Ann sits in kRoom and in "b". Losing her connection removes her from both, which empties the
    // whole map, and also drops her announced mute, so a later lookup gives the defaults.
    awaitTask(vc.onPeerDisconnected(kAnn));
    EXPECT_TRUE(vc.state().participants.isEmpty());
    EXPECT_FALSE(vc.state().getPeerAudioState(kAnn).muted);
    EXPECT_TRUE(vc.state().getParticipants(kServer, kRoom).isEmpty());
}

TEST_F(VoiceChannelNotifierTest, SignalsFromOutsideTheChannelChangeNothing) {
    joined(kRoom, {kAnn});
    vc.onPeerJoined(kServer, QStringLiteral("other"), kBob);
    // A full copy, so that the comparison after the loop catches a change in any compared field,
    // not just in the audio or camera flags.
    const VoiceChannelState before = vc.state();
    struct Case {
        QString from, type, channel;
    };
    const Case kCases[] = {
        {kCat, "audio_state", kRoom},                  // a stranger
        {kMe, "camera_state", kRoom},                  // the own identity
        {kDevice, "audio_state", kRoom},               // this device
        {kBob, "sdp_offer", QStringLiteral("other")},  // a member of another channel
        {kBob, "sdp_offer", kRoom},                    // claims a channel it is not in
    };
    // The payload carries the fields of all three signal types. A case is thus rejected for its
    // sender or channel, not because its content failed to parse.
    for (const Case& c : kCases)
        signal(c.from, c.type, R"({"muted":true,"enabled":true,"sdp":"x"})", c.channel);
    EXPECT_EQ(vc.state(), before);
    for (const QString& call : *log) EXPECT_FALSE(call.startsWith("signal")) << call.toStdString();
    // A member of the joined channel negotiates with the session.
    signal(kAnn, "sdp_offer", R"({"sdp":"x"})");
    EXPECT_TRUE(log->contains("signal sdp_offer 12D3KooWann"));
}

TEST_F(VoiceChannelNotifierTest, ANegotiationThatOvertakesTheJoinReportWaitsForIt) {
    joined();
    // Cat is not yet a member, so the offer is held back rather than passed on or lost. The join
    // report that follows releases it to the session without the peer sending it again.
    signal(kCat, "sdp_offer", R"({"sdp":"x"})");
    EXPECT_FALSE(log->contains("signal sdp_offer 12D3KooWcat"));
    vc.onPeerJoined(kServer, kRoom, kCat);
    EXPECT_TRUE(waitUntil([&] { return log->contains("signal sdp_offer 12D3KooWcat"); }));
}

TEST_F(VoiceChannelNotifierTest, MemberAnnouncementsAreKeptWhereverTheyCameFrom) {
    vc.onPeerJoined(kServer, QStringLiteral("other"), kAnn);
    // Missing flags count as false, so an empty object leaves the state equal to the defaults.
    signal(kAnn, "audio_state", "{}", QStringLiteral("other"));
    EXPECT_EQ(vc.state().getPeerAudioState(kAnn), PeerAudioState{});
    signal(kAnn, "audio_state", R"({"muted":true,"deafened":true})", QStringLiteral("other"));
    EXPECT_EQ(vc.state().getPeerAudioState(kAnn), (PeerAudioState{true, true}));
    // Muted is still true from the previous signal; a wrongly typed value must not reset it to
    // false.
    signal(kAnn, "audio_state", R"({"muted":"yes"})", QStringLiteral("other"));  // not a flag: ignored
    EXPECT_TRUE(vc.state().getPeerAudioState(kAnn).muted);
    // No channel is joined in this test, yet the camera of a member elsewhere still counts as
    // active.
    signal(kAnn, "camera_state", R"({"enabled":true})", QStringLiteral("other"));
    EXPECT_TRUE(vc.state().isCameraActive());
    signal(kAnn, "camera_state", R"({"enabled":false})", QStringLiteral("other"));
    EXPECT_FALSE(vc.state().isCameraActive());
}

TEST_F(VoiceChannelNotifierTest, ANewcomerLearnsOnlyWhatDiffersFromTheDefaults) {
    joined();
    vc.onPeerJoined(kServer, kRoom, kAnn);
    // onPeerJoined updates the membership, while onRemotePeerJoined greets the newcomer. Unmuted
    // and undeafened are the defaults, so there is nothing to tell Ann.
    awaitTask(vc.onRemotePeerJoined(kAnn));
    EXPECT_TRUE(sentOf("audio_state").empty());
    vc.toggleMute();
    // Discards the broadcast that toggleMute sent to Ann, leaving just the greeting for Bob to be
    // counted.
    core.sent.clear();
    vc.onPeerJoined(kServer, kRoom, kBob);
    awaitTask(vc.onRemotePeerJoined(kBob));
    const auto audio = sentOf("audio_state");
    ASSERT_EQ(audio.size(), 1u);
    EXPECT_EQ(audio[0].peerId, kBob);
    EXPECT_EQ(audio[0].payload, QStringLiteral(R"({"muted":true,"deafened":false})"));
}

TEST_F(VoiceChannelNotifierTest, DeafenMutesUndeafenGivesBackTheChosenMuteAndBothReachEveryMember) {
    joined(kRoom, {kAnn, kBob});
    log->clear();
    vc.toggleDeafen();
    EXPECT_TRUE(vc.state().isMuted);
    EXPECT_TRUE(vc.state().isDeafened);
    vc.toggleDeafen();
    EXPECT_FALSE(vc.state().isMuted);
    EXPECT_FALSE(vc.state().isDeafened);
    // Each toggle sets the microphone gate first and the deafening second. "gate on" means the
    // microphone is closed.
    EXPECT_EQ(*log, (QStringList{"gate on", "deafen on", "gate off", "deafen off"}));
    const auto audio = sentOf("audio_state");
    ASSERT_EQ(audio.size(), 4u);  // two members, two toggles
    EXPECT_EQ(audio.back().payload, QStringLiteral(R"({"muted":false,"deafened":false})"));
    // Muted before deafening: undeafening leaves the microphone muted.
    vc.toggleMute();
    vc.toggleDeafen();
    vc.toggleDeafen();
    EXPECT_TRUE(vc.state().isMuted);
    // Back to unmuted, so the last part starts from a state where deafening is the only thing in
    // force.
    vc.toggleMute();
    // A deafened user hears no member come or go.
    vc.toggleDeafen();
    // Removes the sounds of the toggles themselves, so that anything recorded afterwards would
    // come from Cat's arrival or departure.
    sounds.clear();
    vc.onPeerJoined(kServer, kRoom, kCat);
    awaitTask(vc.onRemotePeerJoined(kCat));
    awaitTask(vc.onRemotePeerLeft(kCat, true));
    EXPECT_TRUE(sounds.isEmpty());
}

// A member whose connection does not come up is named in an error toast, once; a member whose
// connection comes up, or who leaves first, is not.
TEST_F(VoiceChannelNotifierTest, AMemberWhoseAudioNeverComesUpIsNamedOnce) {
    // Shortens the grace period a member has for getting connected, so the test need not wait for
    // the normal one.
    vc.memberMediaUpMs = 50;
    vc.memberName = [](const QString& peerId) { return peerId == kAnn ? QStringLiteral("Ann") : peerId; };
    joined(kRoom, {kAnn, kBob});
    // Bob's connection comes up in time, which leaves Ann as the only member to be named.
    session->onPeerConnected(kBob);
    ASSERT_TRUE(waitUntil([&] { return !toasts.isEmpty(); }, 2000));
    EXPECT_EQ(toasts, QStringList{"Couldn't connect audio to Ann"});
    vc.onPeerJoined(kServer, kRoom, kCat);
    awaitTask(vc.onRemotePeerJoined(kCat));
    // Cat leaves before her 50 ms are over, so her pending check must not raise a toast. The 150
    // ms wait below is three times that period, enough for a wrong toast, or a second one for Ann,
    // to appear.
    vc.onPeerLeft(kServer, kRoom, kCat);
    QTest::qWait(150);
    EXPECT_EQ(toasts, QStringList{"Couldn't connect audio to Ann"});
}

TEST_F(VoiceChannelNotifierTest, PushToTalkGatesTheMicrophoneUntilTheKeyIsHeld) {
    joined();
    log->clear();
    // Five calls give four log entries. Switching the mode on closes the gate because the key is
    // not held, pressing opens it, the repeated press adds nothing, releasing closes it, and
    // leaving the mode opens it again.
    vc.setVoiceInputMode(true);
    vc.setPttTransmit(true);
    vc.setPttTransmit(true);  // the same value does nothing
    vc.setPttTransmit(false);
    vc.setVoiceInputMode(false);
    EXPECT_EQ(*log, (QStringList{"gate on", "gate off", "gate on", "gate off"}));
}

TEST_F(VoiceChannelNotifierTest, GossipModeClosesNonNeighboursAndMeshDialsEveryoneAgain) {
    joined(kRoom, {kAnn, kBob, kCat});
    log->clear();
    // A mode change for a channel other than the joined one must leave both the session and the
    // recorded mode alone.
    awaitTask(vc.onModeChanged(kServer, QStringLiteral("other"), "gossip", {kAnn}));
    EXPECT_TRUE(log->isEmpty());
    EXPECT_EQ(vc.state().voiceMode, QStringLiteral("mesh"));
    // Ann is the only neighbour, so the links to Bob and Cat are closed before gossip is switched
    // on, and Ann is dialled.
    awaitTask(vc.onModeChanged(kServer, kRoom, "gossip", {kAnn}));
    EXPECT_EQ(vc.state().voiceMode, QStringLiteral("gossip"));
    EXPECT_EQ(*log, (QStringList{"close 12D3KooWbob", "close 12D3KooWcat", "gossip on", "dial 12D3KooWann"}));
    log->clear();
    // A new neighbour list in the same mode swaps the links: Ann is closed and Bob dialled. Cat is
    // already closed and gets no second close.
    awaitTask(vc.onModeChanged(kServer, kRoom, "gossip", {kBob}));
    EXPECT_EQ(*log, (QStringList{"gossip on", "close 12D3KooWann", "dial 12D3KooWbob"}));
    log->clear();
    // Mesh ignores the empty neighbour list and dials from the channel's membership instead.
    awaitTask(vc.onModeChanged(kServer, kRoom, "mesh", {}));
    EXPECT_EQ(*log, (QStringList{"gossip off", "dial 12D3KooWann", "dial 12D3KooWbob", "dial 12D3KooWcat"}));
}

TEST_F(VoiceChannelNotifierTest, ARestrictedChannelTakesOnlyItsSubgroupKey) {
    restricted << kRoom;
    joined();
    log->clear();
    // Neither the server-wide key nor the key of another subgroup may reach the session, even
    // though both belong to the right server.
    awaitTask(vc.onEpochChanged(kServer, 5, QByteArrayLiteral("group"), std::nullopt));
    awaitTask(vc.onEpochChanged(kServer, 6, QByteArrayLiteral("else"), QStringLiteral("other")));
    EXPECT_TRUE(log->isEmpty());
    awaitTask(vc.onEpochChanged(kServer, 7, QByteArrayLiteral("sub"), kRoom));
    EXPECT_EQ(*log, QStringList{"key 7 sub"});
}

TEST_F(VoiceChannelNotifierTest, AFailingMemberClimbsTheHealLadderAndIsGivenUpAfterTwoRebootstraps) {
    // The ladder is checked every 5 ms of real time, but its steps are measured on nowMs, so
    // simulated minutes pass in moments.
    vc.timings.healTickMs = 5;
    joined(kRoom, {kAnn});
    // Gives the session a key, so the keyless watchdog has no cause to add its own entries to
    // heals.
    awaitTask(vc.onEpochChanged(kServer, 1, QByteArrayLiteral("k"), std::nullopt));
    log->clear();
    session->onFrameCryptorState(kAnn, "audio", true, media::CryptorState::DecryptionFailed);
    // Moves the clock first, then gives the ticks up to two real seconds to notice. Each call
    // therefore allows one rung of the ladder to fall due.
    const auto after = [&](std::int64_t ms, auto done) {
        nowMs += ms;
        return waitUntil(done, 2000);
    };
    ASSERT_TRUE(after(2000, [&] { return log->contains("rebind 12D3KooWann"); }));
    ASSERT_TRUE(after(4000, [&] { return heals.size() == 1; }));
    // The first rebootstrap, 2 + 4 + 8 = 14 s after the failure.
    ASSERT_TRUE(after(8000, [&] { return heals.size() == 2; }));
    ASSERT_TRUE(after(8000, [&] { return heals.size() == 3; }));  // within 60 s of the first: re-emit
    // The clock now stands at 82 s, 68 s after the first rebootstrap, so a second one is allowed.
    // It is also the last: the next 8 s bring nothing more.
    ASSERT_TRUE(after(60000, [&] { return heals.size() == 4; }));
    nowMs += 8000;
    // The condition is never met on purpose. This simply lets about ten ticks pass, so that a
    // fifth heal would have had time to show up.
    waitUntil([] { return false; }, 50);
    EXPECT_EQ(heals, (std::vector<Heal>{{kAnn, false}, {kAnn, true}, {kAnn, false}, {kAnn, true}}));
    // Recovery forgets the ladder.
    session->onFrameCryptorState(kAnn, "audio", true, media::CryptorState::Ok);
    EXPECT_EQ(heals.size(), 4u);
}

TEST_F(VoiceChannelNotifierTest, AMissingKeyPingsTheCoreAtOnceButAtMostEveryFiveSeconds) {
    joined(kRoom, {kAnn});
    // Both reports carry the same clock value, so the second falls inside the five seconds and is
    // swallowed.
    for (int i = 0; i < 2; ++i)
        session->onFrameCryptorState(kAnn, "audio", true, media::CryptorState::MissingKey);
    EXPECT_EQ(heals, (std::vector<Heal>{{kAnn, false}}));
    // Exactly 5000 ms is enough; the limit blocks only what comes sooner. The ping is made within
    // the call itself, so nothing has to be waited for.
    nowMs += 5000;
    session->onFrameCryptorState(kAnn, "audio", true, media::CryptorState::MissingKey);
    EXPECT_EQ(heals.size(), 2u);
}

TEST_F(VoiceChannelNotifierTest, ASessionWithoutAKeyNudgesTheCoreAtMostTwentyFourTimes) {
    vc.timings.keylessTickMs = 2;
    joined();
    // Uses >= so that an overshoot ends the wait as well; the exact count is checked after 60 ms
    // more, room for some thirty further ticks.
    ASSERT_TRUE(waitUntil([&] { return heals.size() >= 24; }));
    waitUntil([] { return false; }, 60);
    EXPECT_EQ(heals.size(), 24u);
    EXPECT_EQ(heals.front(), (Heal{QString(), false}));
}

TEST_F(VoiceChannelNotifierTest, TheCameraIsAnnouncedToMembersAndALeaveResetsTheStage) {
    joined(kRoom, {kAnn});
    awaitTask(vc.toggleCamera());
    EXPECT_TRUE(vc.state().isCameraOn);
    EXPECT_EQ(sentOf("camera_state").back().payload, QStringLiteral(R"({"enabled":true})"));
    vc.setGridView(true);
    // Focus and grid view are set so that the leave has something to clear; otherwise the checks
    // below would pass on the defaults.
    vc.setFocusedSource(kAnn, "camera");
    vc.onLocalLeft();
    EXPECT_FALSE(vc.state().isCameraOn);
    EXPECT_FALSE(vc.state().isGridView);
    EXPECT_FALSE(vc.state().focusedScreenSharePeerId.has_value());
}

// A camera that does not start is told as what the system lists: no camera at all, or one that
// would not open; nothing is announced.
TEST_F(VoiceChannelNotifierTest, ACameraThatDoesNotStartIsTold) {
    joined(kRoom, {kAnn});
    session->cameraAvailable = false;
    // Hides the fixture's list of the same name; the replaced callback writes to this one.
    QStringList toasts;
    vc.toast = [&toasts](const QString& text) { toasts << text; };
    for (const bool listed : {false, true}) {
        // The coroutine reads listed from the closure stored in vc.cameraListed, so that closure
        // must outlive the task. It does, because awaitTask finishes before the next round
        // replaces it.
        vc.cameraListed = [listed]() -> QCoro::Task<bool> { co_return listed; };
        awaitTask(vc.toggleCamera());
        EXPECT_FALSE(vc.state().isCameraOn);
    }
    EXPECT_EQ(toasts, (QStringList{"No camera found", "Couldn't start the camera"}));
    EXPECT_TRUE(sentOf("camera_state").empty());
}

TEST_F(VoiceChannelNotifierTest, TheCoreEventsReachTheHolder) {
    // The last argument tells whether the event is about this device. False only records Ann as a
    // member; true, as in the next event, starts the bring-up of the session.
    vc.route(*wire::network_event::voiceChannelJoined(kServer.toStdString(), kRoom.toStdString(),
                                                      kAnn.toStdString(), false));
    EXPECT_TRUE(vc.state().getParticipants(kServer, kRoom).contains(kAnn));
    vc.route(*wire::network_event::voiceChannelJoined(kServer.toStdString(), kRoom.toStdString(),
                                                      kDevice.toStdString(), true));
    // route() returns before the bring-up is finished, so the result is polled for. Ann is dialled
    // because her event came first.
    ASSERT_TRUE(waitUntil([&] { return vc.session() != nullptr && log->contains("dial 12D3KooWann"); }));
    vc.route(*wire::network_event::voiceChannelLeft(kServer.toStdString(), kRoom.toStdString(),
                                                    kDevice.toStdString(), true));
    EXPECT_FALSE(vc.state().isJoined());
}

}  // namespace voice_channel_notifier_test
}  // namespace tarvex
