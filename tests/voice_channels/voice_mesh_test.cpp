// Three members of one voice channel, each with its own media session, on the media engine of
// this process (one engine per process) with ICE on 127.0.0.1 only and a test tone for every
// microphone. Their channel signals travel through an in-process relay that stands in for the
// cores, as the cores carry them unchanged. Checks: only the lower id dials, audio from each
// member reaches the others under the channel key, also from a member that dialled while its
// microphone was still captured and after the first key came twice at once, a member left behind
// on an old key decodes nothing after the others rotated, a joiner without the key negotiates
// nothing until it arrives, gossip mode connects only neighbours and passes each neighbour's audio
// on to the others, and the caps; and the engine's screen recorder.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <map>
#include <memory>

#include "await_task.h"
#include "binding/rtc_peer_connection_native.h"
#include "call_peer_link.h"
#include "app/media/transport/frame_cryptor_service.h"
#include "app/media/voice_channels/recording_service.h"
#include "voice_mesh_relay.h"
#include "app/media/voice_channels/voice_channel_service.h"
#include "qstring_printer.h"
#include "wait_for.h"

namespace tarvex {
namespace voice_mesh_test {

using testing::awaitTask;
using testing::SignalRelay;
using testing::waitUntil;

const QString kServer = QStringLiteral("srv");
const QString kChannel = QStringLiteral("room");

// The level of the audio `from` sends to `at`, as `at` decodes it (0 to 1).
double levelFrom(VoiceChannelService& at, const QString& from) {
    media::RTCPeerConnectionNative* pc = at.pcFor(from);
    if (!pc) return 0;
    const auto stats = awaitTask(pc->getStats());
    double level = 0;
    for (const auto& entry : stats) {
        if (entry.type != QLatin1String("inbound-rtp")) continue;
        if (entry.values.value(QStringLiteral("kind")).toString() != QLatin1String("audio")) continue;
        level = std::max(level, entry.values.value(QStringLiteral("audioLevel")).toDouble());
    }
    return level;
}

// The audio bytes `at` has received from `from`.
qint64 audioBytesFrom(VoiceChannelService& at, const QString& from) {
    media::RTCPeerConnectionNative* pc = at.pcFor(from);
    if (!pc) return 0;
    qint64 bytes = 0;
    for (const auto& entry : awaitTask(pc->getStats())) {
        if (entry.type == QLatin1String("inbound-rtp") &&
            entry.values.value(QStringLiteral("kind")).toString() == QLatin1String("audio"))
            bytes += entry.values.value(QStringLiteral("bytesReceived")).toLongLong();
    }
    return bytes;
}

// Whether `at` hears `from` above silence within the deadline.
bool hears(VoiceChannelService& at, const QString& from, int timeoutMs = 15000) {
    return waitUntil([&] { return levelFrom(at, from) > 0.01; }, timeoutMs);
}

// Whether `at` stays silent for `from` over a window (a broken key yields no decodable frame).
bool silentFor(VoiceChannelService& at, const QString& from, int windowMs = 2500) {
    return !waitUntil([&] { return levelFrom(at, from) > 0.01; }, windowMs);
}

class VoiceMeshTest : public ::testing::Test {
  protected:
    void SetUp() override { testing::startLoopbackMediaEngine(); }

    void start(const QStringList& ids, const QByteArray& key) {
        for (const QString& id : ids) {
            VoiceChannelService& s = relay.add(id);
            awaitTask(s.startAudio(kServer, kChannel));
            awaitTask(s.setSframeKey(1, key));
        }
    }
    // Every member learns of every other one, as the holder forwards the core's join reports.
    void meet(const QStringList& ids) {
        for (const QString& a : ids)
            for (const QString& b : ids)
                if (a != b) awaitTask(relay[a].onPeerJoinedMyChannel(b));
    }
    void TearDown() override {
        for (auto& [id, service] : relay.members)
            if (service) awaitTask(service->closeAll());
    }

    SignalRelay relay;
    const QString a = QStringLiteral("12D3KooWAaa");
    const QString b = QStringLiteral("12D3KooWBbb");
    const QString c = QStringLiteral("12D3KooWCcc");
    const QByteArray key1 = QByteArray(32, '\x11');
    const QByteArray key2 = QByteArray(32, '\x22');
};

TEST_F(VoiceMeshTest, ThreeMembersHearEachOtherAndOnlyTheLowerIdDials) {
    start({a, b, c}, key1);
    meet({a, b, c});
    ASSERT_TRUE(waitUntil(
        [&] {
            return relay.connected[a].size() == 2 && relay.connected[b].size() == 2 &&
                   relay.connected[c].size() == 2;
        },
        20000));
    for (const auto& [id, lines] : relay.logs) {
        const int offers = static_cast<int>(lines.filter(QStringLiteral("Creating offer for peer")).size());
        EXPECT_EQ(offers, id == a ? 2 : id == b ? 1 : 0) << id.toStdString();
    }
    for (const QString& at : {a, b, c})
        for (const QString& from : {a, b, c})
            if (at != from) {
                EXPECT_TRUE(hears(relay[at], from)) << at.toStdString() << " <- " << from.toStdString();
            }
    for (const QString& id : {a, b, c}) {
        ASSERT_NE(relay[id].frameCryptorService(), nullptr);
        EXPECT_TRUE(relay[id].hasFrameKey());
        EXPECT_EQ(relay[id].frameCryptorService()->senderCount(), 2u);
        EXPECT_EQ(relay[id].frameCryptorService()->receiverCount(), 2u);
    }
}

// A member reported inside while the dialling session still captures its microphone (the holder
// forwards joins as soon as the session exists) is dialled once the capture ended, so the offer
// carries this member's audio.
TEST_F(VoiceMeshTest, AMemberDialledWhileTheMicrophoneIsCapturedHearsIt) {
    start({b}, key1);
    VoiceChannelService& dialler = relay.add(a);
    auto starting = dialler.startAudio(kServer, kChannel);
    auto dialling = dialler.onPeerJoinedMyChannel(b);
    awaitTask(std::move(starting));
    awaitTask(dialler.setSframeKey(1, key1));
    awaitTask(std::move(dialling));
    ASSERT_TRUE(waitUntil([&] { return relay.connected[a].contains(b); }, 20000));
    EXPECT_TRUE(hears(relay[b], a));
    EXPECT_TRUE(dialler.frameCryptorService()->hasSenderCryptor(b));
}

// The first key reported twice at once (the core's answer to a nudge beside its own report)
// while the dial waits for it: each sender keeps one cryptor, the one in its media path, and
// sealed audio flows both ways.
TEST_F(VoiceMeshTest, AFirstKeyReportedTwiceAtOnceKeepsTheAudioFlowing) {
    for (const QString& id : {a, b}) awaitTask(relay.add(id).startAudio(kServer, kChannel));
    auto dialling = relay[a].onPeerJoinedMyChannel(b);
    for (const QString& id : {a, b}) {
        auto first = relay[id].setSframeKey(1, key1);
        auto second = relay[id].setSframeKey(1, key1);
        awaitTask(std::move(first));
        awaitTask(std::move(second));
    }
    awaitTask(std::move(dialling));
    for (const auto& [at, from] : {std::pair{a, b}, std::pair{b, a}}) {
        const qint64 before = audioBytesFrom(relay[at], from);
        EXPECT_TRUE(waitUntil([&] { return audioBytesFrom(relay[at], from) > before + 4000; }, 20000))
            << at.toStdString() << " <- " << from.toStdString();
        EXPECT_EQ(relay[from].frameCryptorService()->senderCount(), 1u);
    }
}

TEST_F(VoiceMeshTest, ADroppedPathIsDialledAgainAndAudioComesBack) {
    start({a, b}, key1);
    meet({a, b});
    ASSERT_TRUE(hears(relay[b], a));
    ASSERT_TRUE(hears(relay[a], b));
    // A's connection to B dies under it (the engine closes it): A, the lower id, dials again and
    // B's answer to the new offer replaces its dead connection.
    media::RTCPeerConnectionNative* dropped = relay[a].pcFor(b);
    const QString droppedId = dropped->peerConnectionId();
    awaitTask(dropped->close());
    ASSERT_TRUE(waitUntil(
        [&] { return relay[a].pcFor(b) && relay[a].pcFor(b)->peerConnectionId() != droppedId; }, 20000));
    EXPECT_TRUE(relay.logs[a].filter(QStringLiteral("path dropped")).size() > 0);
    EXPECT_TRUE(hears(relay[b], a, 20000));
    EXPECT_TRUE(hears(relay[a], b, 20000));
}

TEST_F(VoiceMeshTest, AfterALeaveTheOthersRotateAndOneLeftOnTheOldKeyDecodesNothing) {
    start({a, b, c}, key1);
    meet({a, b, c});
    ASSERT_TRUE(hears(relay[c], a));
    ASSERT_TRUE(hears(relay[a], c));
    // C leaves: A and B close their legs to it and move to the next epoch's key.
    awaitTask(relay[a].onPeerLeftMyChannel(c));
    awaitTask(relay[b].onPeerLeftMyChannel(c));
    awaitTask(relay[a].setSframeKey(2, key2));
    awaitTask(relay[b].setSframeKey(2, key2));
    EXPECT_EQ(relay[a].pcFor(c), nullptr);
    EXPECT_TRUE(hears(relay[a], b));
    EXPECT_TRUE(hears(relay[b], a));
    // C's own session was never told the new key; should it be connected again, it decodes
    // nothing A sends under that key (A's ring still opens C's frames of the older epoch).
    awaitTask(relay[c].closePeer(a));
    awaitTask(relay[a].onPeerJoinedMyChannel(c));
    ASSERT_TRUE(waitUntil([&] { return relay.connected[c].count(a) >= 2; }, 20000));
    EXPECT_TRUE(silentFor(relay[c], a));
}

// A microphone the engine cannot move in place is captured anew: every member's connection takes
// the new track on its audio sender, sealed with the channel key, renegotiates, and goes on
// hearing it.
TEST_F(VoiceMeshTest, AMicrophoneThatCannotMoveInPlaceGoesOnReachingEveryMember) {
    start({a, b, c}, key1);
    meet({a, b, c});
    ASSERT_TRUE(hears(relay[b], a));
    ASSERT_TRUE(hears(relay[c], a));
    relay[a].switchMicInPlace = [](media::MediaStreamTrackPtr, std::optional<QString>) -> QCoro::Task<void> {
        throw std::runtime_error("the source cannot be moved");
        co_return;
    };
    const media::MediaStreamPtr oldStream = relay[a].localAudioStream();
    awaitTask(relay[a].setAudioInputDevice(QStringLiteral("second-mic")));
    EXPECT_EQ(relay[a].capturedMicrophone(), QStringLiteral("second-mic"));
    EXPECT_NE(relay[a].localAudioStream(), oldStream);
    EXPECT_TRUE(relay.logs[a].contains(
        QStringLiteral("[TARVEX-VC] Mic switch in place failed: the source cannot be moved")));
    EXPECT_TRUE(relay.logs[a].contains(QStringLiteral("[TARVEX-VC] Mic switched live to second-mic")));
    EXPECT_EQ(relay[a].frameCryptorService()->senderCount(), 2u);
    for (const QString& at : {b, c}) {
        const qint64 before = audioBytesFrom(relay[at], a);
        EXPECT_TRUE(waitUntil([&] { return audioBytesFrom(relay[at], a) > before + 4000; }, 20000))
            << at.toStdString();
        EXPECT_TRUE(hears(relay[at], a)) << at.toStdString();
    }
}

// AI noise suppression switched while inside changes the microphone's constraints: the microphone
// is captured anew and members go on hearing it. The same value again, or another engine,
// captures nothing anew.
TEST_F(VoiceMeshTest, SwitchingNoiseSuppressionWhileInsideCapturesTheMicrophoneAnew) {
    start({a, b}, key1);
    meet({a, b});
    ASSERT_TRUE(hears(relay[b], a));
    const media::MediaStreamPtr before = relay[a].localAudioStream();
    awaitTask(relay[a].updateNoiseSuppressAi(true));
    const media::MediaStreamPtr after = relay[a].localAudioStream();
    EXPECT_NE(after, before);
    EXPECT_TRUE(relay.logs[a].contains(QStringLiteral("[TARVEX-VC] Updated AI noise suppression: true")));
    awaitTask(relay[a].updateNoiseSuppressAi(true));
    awaitTask(relay[a].updateNoiseSuppressEngine(1));
    EXPECT_EQ(relay[a].localAudioStream(), after);
    const qint64 heard = audioBytesFrom(relay[b], a);
    EXPECT_TRUE(waitUntil([&] { return audioBytesFrom(relay[b], a) > heard + 4000; }, 20000));
    EXPECT_TRUE(hears(relay[b], a));
}

TEST_F(VoiceMeshTest, InGossipModeOnlyNeighboursConnect) {
    start({a, b, c}, key1);
    relay[a].setGossip(true, {b});
    relay[b].setGossip(true, {a, c});
    relay[c].setGossip(true, {b});
    meet({a, b, c});
    ASSERT_TRUE(waitUntil([&] { return relay.connected[b].size() == 2; }, 20000));
    EXPECT_EQ(relay[a].connectedPeerIds().ids(), QStringList{b});
    EXPECT_EQ(relay[c].connectedPeerIds().ids(), QStringList{b});
    EXPECT_EQ(relay[a].pcFor(c), nullptr);
    EXPECT_TRUE(hears(relay[c], b));
}

// The level of the audio `via` forwards to `at` (every audio track after its own), as `at`
// decodes it (0 to 1).
double forwardedLevelVia(VoiceChannelService& at, const QString& via) {
    media::RTCPeerConnectionNative* pc = at.pcFor(via);
    if (!pc) return 0;
    QString own;
    for (const auto& receiver : awaitTask(pc->getReceivers()))
        if (receiver.track && receiver.track->kind() == QLatin1String("audio")) {
            own = receiver.track->id();
            break;
        }
    double level = 0;
    for (const auto& entry : awaitTask(pc->getStats())) {
        if (entry.type != QLatin1String("inbound-rtp") ||
            entry.values.value(QStringLiteral("kind")).toString() != QLatin1String("audio") ||
            entry.values.value(QStringLiteral("trackIdentifier")).toString() == own)
            continue;
        level = std::max(level, entry.values.value(QStringLiteral("audioLevel")).toDouble());
    }
    return level;
}

// Gossip in a chain A - B - C: B passes each neighbour's audio on to the other, sealed with the
// channel key on B's own senders, so A and C hear each other without a connection of their own.
// What C receives through B is A's: it falls silent while A's microphone is off.
TEST_F(VoiceMeshTest, InGossipModeAMemberHearsANonNeighbourThroughTheirNeighbour) {
    start({a, b, c}, key1);
    relay[a].setGossip(true, {b});
    relay[b].setGossip(true, {a, c});
    relay[c].setGossip(true, {b});
    meet({a, b, c});
    ASSERT_TRUE(waitUntil([&] { return relay.connected[b].size() == 2; }, 20000));
    EXPECT_TRUE(waitUntil([&] { return forwardedLevelVia(relay[c], b) > 0.01; }, 20000))
        << "C hears nothing of A through B";
    EXPECT_TRUE(waitUntil([&] { return forwardedLevelVia(relay[a], b) > 0.01; }, 20000))
        << "A hears nothing of C through B";
    EXPECT_EQ(relay[a].pcFor(c), nullptr);
    // B seals two senders of its own and two it forwards; C opens B's own audio and A's through B
    // (each set up as its track arrives, which a busy machine may hold back past the first audio).
    EXPECT_TRUE(waitUntil([&] { return relay[b].frameCryptorService()->senderCount() == 4u; }, 10000))
        << relay[b].frameCryptorService()->senderCount();
    EXPECT_TRUE(relay[b].frameCryptorService()->hasSenderCryptor(c, QStringLiteral("gossip:") + a));
    EXPECT_TRUE(waitUntil([&] { return relay[c].frameCryptorService()->receiverCount() == 2u; }, 10000))
        << relay[c].frameCryptorService()->receiverCount();
    const media::MediaStreamTrackPtr microphone = relay[a].localAudioStream()->audioTracks().first();
    microphone->setEnabled(false);
    EXPECT_TRUE(waitUntil([&] { return forwardedLevelVia(relay[c], b) < 0.001; }, 10000));
    EXPECT_TRUE(hears(relay[c], b));  // B's own audio goes on
    microphone->setEnabled(true);
    EXPECT_TRUE(waitUntil([&] { return forwardedLevelVia(relay[c], b) > 0.01; }, 10000));
}

// Four members laid out as the core lays out four past a lower limit: a square, where each member
// reaches the opposite corner through either of its two neighbours. Each hears the corner it has
// no connection to. Every connection forwards both ways here, so each side offers again on a
// connection that already receives forwarded audio (whose section the other side's offer made).
TEST_F(VoiceMeshTest, InAGossipSquareEveryMemberHearsTheOppositeCorner) {
    const QString d = QStringLiteral("12D3KooWDdd");
    start({a, b, c, d}, key1);
    const std::map<QString, PeerSet> neighbours{{a, PeerSet::of({b, c})},
                                                {b, PeerSet::of({a, d})},
                                                {c, PeerSet::of({a, d})},
                                                {d, PeerSet::of({b, c})}};
    for (const auto& [id, set] : neighbours) relay[id].setGossip(true, set);
    meet({a, b, c, d});
    for (const auto& [at, opposite] : {std::pair{a, d}, std::pair{d, a}, std::pair{b, c}, std::pair{c, b}}) {
        const QStringList via = neighbours.at(at).ids();
        EXPECT_TRUE(waitUntil(
            [&] {
                return forwardedLevelVia(relay[at], via[0]) > 0.01 ||
                       forwardedLevelVia(relay[at], via[1]) > 0.01;
            },
            30000))
            << at.toStdString() << " hears nothing of " << opposite.toStdString();
        EXPECT_EQ(relay[at].pcFor(opposite), nullptr);
    }
    for (const auto& [id, lines] : relay.logs)
        EXPECT_TRUE(lines.filter(QStringLiteral("offer failed")).isEmpty())
            << id.toStdString() << ": "
            << lines.filter(QStringLiteral("offer failed")).join(u'\n').toStdString();
}

TEST_F(VoiceMeshTest, TheConnectionAndCandidateCapsHold) {
    VoiceChannelService& self = relay.add(QStringLiteral("12D3KooW0"));
    awaitTask(self.startAudio(kServer, kChannel));
    awaitTask(self.setSframeKey(1, key1));
    for (int i = 1; i <= VoiceChannelSession::kMaxConnections + 1; ++i)
        awaitTask(self.onPeerJoinedMyChannel(QStringLiteral("12D3KooWp%1").arg(i, 2, 10, QLatin1Char('0'))));
    EXPECT_EQ(self.connectedPeerIds().size(), VoiceChannelSession::kMaxConnections);
    EXPECT_TRUE(relay.logs[self.selfPeerId()].contains(
        QStringLiteral("[TARVEX-VC] Voice PC cap reached (15), skipping 12D3KooWp16")));
    // A first offer from yet another member is not answered at the cap.
    awaitTask(
        self.handleSignal(QStringLiteral("12D3KooWq"), "sdp_offer", R"({"sdp":"v=0"})", kServer, kChannel));
    EXPECT_EQ(self.pcFor(QStringLiteral("12D3KooWq")), nullptr);
    // Candidates of a member without a connection wait, at most 100 of them.
    const QString stranger = QStringLiteral("12D3KooWz");
    for (int i = 0; i < VoiceChannelSession::kMaxQueuedCandidates + 1; ++i)
        awaitTask(self.handleSignal(stranger, "ice",
                                    R"({"candidate":"candidate:1 1 udp 1 127.0.0.1 9 typ host"})", kServer,
                                    kChannel));
    EXPECT_EQ(self.queuedCandidates(stranger), std::size_t(VoiceChannelSession::kMaxQueuedCandidates));
    EXPECT_TRUE(relay.logs[self.selfPeerId()].contains(
        QStringLiteral("[TARVEX-SECURITY] ICE candidate limit (100) reached for 12D3KooWz — dropping")));
}

// The video frames `at` has decoded from `from`.
qint64 videoFramesFrom(VoiceChannelService& at, const QString& from) {
    media::RTCPeerConnectionNative* pc = at.pcFor(from);
    if (!pc) return 0;
    qint64 frames = 0;
    for (const auto& entry : awaitTask(pc->getStats()))
        if (entry.type == QLatin1String("inbound-rtp") &&
            entry.values.value(QStringLiteral("kind")).toString() == QLatin1String("video"))
            frames += entry.values.value(QStringLiteral("framesDecoded")).toLongLong();
    return frames;
}

// Both members turn their cameras on at the same moment: the higher id waits for a turn the
// lower one gives once its own offer is answered, so the offers never cross and each sees the
// other's camera.
TEST_F(VoiceMeshTest, CamerasStartedAtTheSameMomentReachBothSides) {
    start({a, b}, key1);
    meet({a, b});
    ASSERT_TRUE(hears(relay[b], a));
    ASSERT_TRUE(hears(relay[a], b));
    std::map<QString, QString> videoFrom;  // by member: whose camera it shows
    for (const QString& id : {a, b})
        relay[id].onRemoteVideo = [&, id](const QString& peer, media::RTCVideoRenderer* renderer) {
            if (renderer) videoFrom[id] = peer;
        };
    auto startingA = relay[a].startCamera();
    auto startingB = relay[b].startCamera();
    EXPECT_TRUE(awaitTask(std::move(startingA)));
    EXPECT_TRUE(awaitTask(std::move(startingB)));
    EXPECT_TRUE(waitUntil([&] { return videoFrom[a] == b && videoFrom[b] == a; }, 20000));
    for (const auto& [at, from] : {std::pair{a, b}, std::pair{b, a}})
        EXPECT_TRUE(waitUntil([&] { return videoFramesFrom(relay[at], from) > 5; }, 20000))
            << at.toStdString() << " decodes no video of " << from.toStdString();
    EXPECT_TRUE(
        relay.logs[b].contains(QStringLiteral("[TARVEX-VC] Asked %1 for a renegotiation turn").arg(a)));
    EXPECT_TRUE(relay.logs[a].contains(QStringLiteral("[TARVEX-VC] Gave %1 a renegotiation turn").arg(b)));
    for (const QString& id : {a, b})
        EXPECT_TRUE(relay.logs[id].filter(QStringLiteral("Reneg glare")).isEmpty()) << id.toStdString();
    // A grant from the higher id, or a request from the lower one, is nobody's turn.
    awaitTask(relay[a].handleSignal(b, "reneg_grant", "{}", kServer, kChannel));
    awaitTask(relay[b].handleSignal(a, "reneg_request", "{}", kServer, kChannel));
    EXPECT_TRUE(relay.logs[a].contains(
        QStringLiteral("[TARVEX-VC] Ignored reneg_grant from %1: it has no turn to give").arg(b)));
    EXPECT_TRUE(relay.logs[b].contains(
        QStringLiteral("[TARVEX-VC] Ignored reneg_request from %1: it offers without asking").arg(a)));
}

// Offers that cross all the same (here the higher id is handed a turn the lower one never gave,
// while the lower one offers its camera): the lower id dials the connection anew, and both
// cameras still arrive.
TEST_F(VoiceMeshTest, OffersThatCrossAllTheSameEndInANewConnectionWithBothCameras) {
    start({a, b}, key1);
    meet({a, b});
    ASSERT_TRUE(hears(relay[b], a));
    ASSERT_TRUE(hears(relay[a], b));
    const QString before = relay[a].pcFor(b)->peerConnectionId();
    relay.hold();
    EXPECT_TRUE(awaitTask(relay[a].startCamera()));
    EXPECT_TRUE(awaitTask(relay[b].startCamera()));
    awaitTask(relay[b].handleSignal(a, "reneg_grant", "{}", kServer, kChannel));
    relay.release();
    EXPECT_TRUE(waitUntil(
        [&] {
            return relay.logs[a].contains(
                QStringLiteral("[TARVEX-VC] Reneg glare with %1: both offered — dialling anew").arg(b));
        },
        20000));
    EXPECT_TRUE(relay.logs[b].contains(
        QStringLiteral("[TARVEX-VC] Reneg glare with %1: both offered — %1 dials anew").arg(a)));
    ASSERT_TRUE(waitUntil(
        [&] { return relay[a].pcFor(b) && relay[a].pcFor(b)->peerConnectionId() != before; }, 20000));
    for (const auto& [at, from] : {std::pair{a, b}, std::pair{b, a}}) {
        EXPECT_TRUE(waitUntil([&] { return videoFramesFrom(relay[at], from) > 5; }, 20000))
            << at.toStdString() << " decodes no video of " << from.toStdString();
        EXPECT_TRUE(hears(relay[at], from)) << at.toStdString();
    }
}

// A member that joins before it holds the channel's key (the middle id, so it both dials and is
// dialled, with its camera on) makes, offers and answers nothing until a key arrives; then its
// connections are sealed and go on. With the channel's key it hears the others, is heard and its
// camera reaches them; with another key nothing decodes either way, until the channel's key
// replaces it (a heal's re-apply).
class LateKeyTest : public VoiceMeshTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LateKeyTest, AJoinerNegotiatesNothingBeforeItsKeyAndGoesOnOnceItArrives) {
    const bool rightKey = GetParam();
    start({a, c}, key1);
    meet({a, c});
    ASSERT_TRUE(hears(relay[c], a));
    VoiceChannelService& joiner = relay.add(b);
    awaitTask(joiner.startAudio(kServer, kChannel));
    EXPECT_TRUE(awaitTask(joiner.startCamera()));
    auto dialling = joiner.onPeerJoinedMyChannel(c);
    awaitTask(relay[a].onPeerJoinedMyChannel(b));
    EXPECT_FALSE(waitUntil([&] { return joiner.pcFor(a) || joiner.pcFor(c) || relay[c].pcFor(b); }, 2000));
    EXPECT_FALSE(relay.connected[a].contains(b));
    for (const QString& other : {a, c})
        EXPECT_TRUE(relay.logs[b].contains(
            QStringLiteral("[TARVEX-VC] No frame key yet — %1 waits for it").arg(other)));

    awaitTask(joiner.setSframeKey(1, rightKey ? key1 : key2));
    awaitTask(std::move(dialling));
    ASSERT_TRUE(waitUntil([&] { return relay.connected[b].size() == 2; }, 20000));
    EXPECT_TRUE(joiner.frameCryptorService()->hasSenderCryptor(a));
    EXPECT_TRUE(joiner.frameCryptorService()->hasSenderCryptor(c));
    if (!rightKey) {
        for (const QString& other : {a, c}) {
            EXPECT_TRUE(silentFor(joiner, other)) << other.toStdString();
            EXPECT_TRUE(silentFor(relay[other], b)) << other.toStdString();
        }
        awaitTask(joiner.setSframeKey(1, key1));
    }
    for (const QString& other : {a, c}) {
        EXPECT_TRUE(hears(joiner, other)) << other.toStdString();
        EXPECT_TRUE(hears(relay[other], b)) << other.toStdString();
        EXPECT_TRUE(waitUntil([&] { return videoFramesFrom(relay[other], b) > 5; }, 20000))
            << other.toStdString() << " decodes no video of the joiner";
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, LateKeyTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("TheChannelKey") : std::string("AnotherKey");
                         });

// A dial that waits for the key and whose member leaves meanwhile makes no connection once the
// key arrives.
TEST_F(VoiceMeshTest, AMemberWhoLeavesWhileItsDialWaitsForTheKeyIsNotConnected) {
    VoiceChannelService& self = relay.add(a);
    awaitTask(self.startAudio(kServer, kChannel));
    auto dialling = self.onPeerJoinedMyChannel(c);
    awaitTask(self.onPeerLeftMyChannel(c));
    awaitTask(self.setSframeKey(1, key1));
    awaitTask(std::move(dialling));
    EXPECT_EQ(self.pcFor(c), nullptr);
    EXPECT_FALSE(relay.logs[a].contains(QStringLiteral("[TARVEX-VC] Creating offer for peer ") + c));
}

TEST_F(VoiceMeshTest, AMeshSignalThatIsNotItsRecordChangesNothing) {
    VoiceChannelService& self = relay.add(QStringLiteral("12D3KooW0"));
    awaitTask(self.startAudio(kServer, kChannel));
    const QString member = QStringLiteral("12D3KooWq");
    const struct {
        const char* type;
        const char* payload;
    } forged[] = {
        {"sdp_offer", R"({"sdp":5})"},
        {"sdp_offer", "not json"},
        {"reneg_offer", R"({"sdp":"v=0","ice_restart":"yes"})"},
        {"ice", R"({"candidate":"candidate:1 1 udp 1 127.0.0.1 9 typ host","sdpMLineIndex":"0"})"},
        {"ice", R"({"sdpMid":"0"})"},
        {"reneg_request", "[]"},
        {"reneg_grant", "not json"},
    };
    for (const auto& f : forged) {
        awaitTask(self.handleSignal(member, f.type, f.payload, kServer, kChannel));
        EXPECT_EQ(self.pcFor(member), nullptr) << f.type << ' ' << f.payload;
        EXPECT_EQ(self.queuedCandidates(member), std::size_t(0)) << f.type << ' ' << f.payload;
    }
    EXPECT_TRUE(relay.logs[self.selfPeerId()].contains(
        QStringLiteral("[TARVEX-VC] Ignored ice from 12D3KooWq: member sdpMLineIndex is not a number")))
        << relay.logs[self.selfPeerId()].join('\n').toStdString();
}

}  // namespace voice_mesh_test
}  // namespace tarvex

namespace tarvex {
namespace voice_mesh_test {

// Points the user's XDG videos folder into `home`.
void useVideosFolder(const QTemporaryDir& home) {
    QDir(home.path()).mkpath(QStringLiteral("config"));
    QFile dirs(home.filePath(QStringLiteral("config/user-dirs.dirs")));
    if (dirs.open(QIODevice::WriteOnly))
        dirs.write(QStringLiteral("XDG_VIDEOS_DIR=\"%1/Clips\"\n").arg(home.path()).toUtf8());
    dirs.close();
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
}

// The screen recorder of this process's engine: a file in the user's XDG videos folder, under
// "Tarvex Recordings", that holds what was recorded; a stop without a recording is nothing.
TEST(ScreenRecording, AStartAndStopWriteAFileInTheVideosFolder) {
    testing::startLoopbackMediaEngine();
    QTemporaryDir home;
    useVideosFolder(home);
    qunsetenv("DISPLAY");  // a test pattern stands in for the screen

    RecordingService service;
    EXPECT_EQ(awaitTask(service.stop()), std::nullopt);
    awaitTask(service.start(std::nullopt, std::nullopt));
    ASSERT_TRUE(service.outputPath().has_value());
    const QString path = *service.outputPath();
    EXPECT_TRUE(path.startsWith(home.path() + QStringLiteral("/Clips/Tarvex Recordings/Tarvex_")));
    EXPECT_THROW(awaitTask(service.start(std::nullopt, std::nullopt)), std::logic_error);
    waitUntil([] { return false; }, 1500);
    const auto result = awaitTask(service.stop());
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->path, path);
    EXPECT_GE(QFileInfo(path).size(), RecordingService::kMinimumBytes);
    EXPECT_FALSE(service.recording());
}

// A file that came out too small counts as a failed recording and is removed.
TEST(ScreenRecording, ATooSmallFileIsRemovedAndReported) {
    QTemporaryDir home;
    useVideosFolder(home);
    RecordingService service;
    QString written;
    service.invoke = [&](QString method, QVariant arguments) -> QCoro::Task<QVariant> {
        if (method == QLatin1String("tarvexWinStartScreenRecord")) {
            written = arguments.toMap().value(QStringLiteral("path")).toString();
            QFile file(written);
            if (file.open(QIODevice::WriteOnly)) file.write(QByteArray(1023, 'x'));
        }
        co_return QVariant();
    };
    awaitTask(service.start(QStringLiteral(""), QStringLiteral("")));
    try {
        awaitTask(service.stop());
        ADD_FAILURE() << "a 1023-byte file counted as a recording";
    } catch (const RecordingException& e) {
        EXPECT_STREQ(e.what(), "RecordingException: Recording failed (1023B written)");
    }
    EXPECT_TRUE(written.startsWith(home.path()));
    EXPECT_FALSE(QFile::exists(written));
}

}  // namespace voice_mesh_test
}  // namespace tarvex
