// Two call media services, each on its own media engine in its own process (the engine is one per
// process), calling each other over ICE on 127.0.0.1: offer and answer, audio both ways with frame
// encryption, speaking that follows the test tone, video added by renegotiation, the end, and calls
// in a row that leave no thread or memory behind.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTest>

#include "await_task.h"
#include "call_peer_link.h"
#include "app/media/transport/frame_cryptor_service.h"
#include "app/media/calls/voice_service.h"
#include "wait_for.h"

namespace tarvex {
namespace call_pair_test {

using testing::awaitTask;
using testing::CallPeerLink;
using testing::CallPeerProcess;
using testing::ReceivedMedia;
using testing::waitUntil;

constexpr int kMediaTimeoutMs = 30000;

// The names of this process's threads, one per thread.
QStringList threadsOfThisProcess() {
    QStringList names;
    for (const QString& task :
         QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly)) names << QString::fromUtf8(comm.readAll().trimmed());
    }
    names.sort();
    return names;
}

double residentMiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    return 0;
}

// The child's side: serves the link the test drives.
TEST(CallPeer, Serve) {
    if (!testing::isCallPeerChild()) GTEST_SKIP() << "the other side of the call pair tests";
    EXPECT_EQ(testing::serveCallPeer(), 0);
}

class CallPairTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::startLoopbackMediaEngine();
        service = std::make_unique<VoiceService>(QVariantMap{});
        service->log = [this](const QString& line) { logs << line; };
        peer = std::make_unique<CallPeerProcess>(QStringLiteral("CallPeer.Serve"));
        ASSERT_TRUE(peer->waitStarted());
        link =
            std::make_unique<CallPeerLink>(*service, [this](const QByteArray& line) { peer->write(line); });
        peer->onLine = [this](const QByteArray& line) { link->receive(line); };
    }

    void TearDown() override {
        if (service) awaitTask(service->endCall());
        peer.reset();
    }

    // Calls the child and waits until both ends report connected.
    void connect(const QByteArray& ownKey, const QByteArray& peerKey) {
        service->frameEncryptionRequired = !ownKey.isEmpty();
        const int connectedBefore = link->count(QStringLiteral("connected"));
        const QString offer =
            awaitTask(service->createOffer(QStringLiteral("bob"), QStringLiteral("call-1")));
        if (!ownKey.isEmpty()) awaitTask(service->setSframeKey(QStringLiteral("bob"), ownKey));
        link->send(QStringLiteral("offer"), {{QStringLiteral("from"), QStringLiteral("alice")},
                                             {QStringLiteral("call_id"), QStringLiteral("call-1")},
                                             {QStringLiteral("sdp"), offer},
                                             {QStringLiteral("key"), QString::fromLatin1(peerKey.toHex())}});
        ASSERT_TRUE(waitUntil(
            [&] { return link->connected && link->count(QStringLiteral("connected")) > connectedBefore; },
            kMediaTimeoutMs))
            << link->failures.join(QStringLiteral("; ")).toStdString();
    }

    ReceivedMedia peerMedia() {
        const int before = link->count(QStringLiteral("stats_reply"));
        link->send(QStringLiteral("stats"));
        if (!waitUntil([&] { return link->count(QStringLiteral("stats_reply")) > before; })) return {};
        return ReceivedMedia::fromJson(link->last(QStringLiteral("stats_reply")));
    }

    void turnTheCameraOn(int offerDelayMs);

    std::unique_ptr<VoiceService> service;
    std::unique_ptr<CallPeerProcess> peer;
    std::unique_ptr<CallPeerLink> link;
    QStringList logs;
};

const QByteArray kKey =
    QByteArray::fromHex("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");

TEST_F(CallPairTest, EncryptedAudioFlowsBothWaysAndSpeakingFollowsTheTone) {
    connect(kKey, kKey);
    // The first offer carries the call's Opus settings.
    EXPECT_TRUE(std::any_of(logs.begin(), logs.end(), [](const QString& l) {
        return l.contains(QLatin1String("Opus SDP munge")) && l.contains(QLatin1String("bitrate=96000"));
    }));

    ASSERT_TRUE(
        waitUntil([&] { return testing::receivedMedia(*service).audioLevel > 0.01; }, kMediaTimeoutMs));
    ASSERT_TRUE(waitUntil([&] { return peerMedia().audioLevel > 0.01; }, kMediaTimeoutMs));

    FrameCryptorService* cryptor = service->frameCryptor();
    ASSERT_NE(cryptor, nullptr);
    EXPECT_TRUE(cryptor->keyActive());
    EXPECT_TRUE(cryptor->hasSenderCryptor(QStringLiteral("bob")));
    EXPECT_TRUE(cryptor->hasReceiverCryptor(QStringLiteral("bob")));
    for (const QString& line : logs)
        EXPECT_FALSE(line.contains(QString::fromLatin1(kKey.toHex()))) << line.toStdString();

    // Both tones are heard: speaking here and there.
    service->startVad();
    link->send(QStringLiteral("vad"));
    ASSERT_TRUE(waitUntil([&] { return link->localSpeaking && link->remoteSpeaking; }, kMediaTimeoutMs));
    ASSERT_TRUE(waitUntil(
        [&] {
            const QJsonObject s = link->last(QStringLiteral("speaking"));
            return s.value(QStringLiteral("local")).toBool() && s.value(QStringLiteral("remote")).toBool();
        },
        kMediaTimeoutMs));

    // Muted here: no local speech, and the other side hears silence.
    service->setMuted(true);
    ASSERT_TRUE(waitUntil([&] { return !link->localSpeaking; }, kMediaTimeoutMs));
    EXPECT_TRUE(waitUntil(
        [&] { return !link->last(QStringLiteral("speaking")).value(QStringLiteral("remote")).toBool(); },
        kMediaTimeoutMs));
    service->setMuted(false);
    EXPECT_TRUE(waitUntil([&] { return link->localSpeaking; }, kMediaTimeoutMs));

    // The end tears both sides down to idle.
    awaitTask(service->endCall());
    EXPECT_EQ(service->peerConnection(), nullptr);
    EXPECT_EQ(service->frameCryptor(), nullptr);
    EXPECT_FALSE(service->localAudioStream());
    EXPECT_FALSE(service->peerId());
    EXPECT_FALSE(service->speakingPollRunning());
    EXPECT_FALSE(link->localSpeaking);  // the stop reported silence
    link->send(QStringLiteral("end"));
    ASSERT_TRUE(waitUntil([&] { return link->count(QStringLiteral("ended")) > 0; }));
    EXPECT_TRUE(link->last(QStringLiteral("ended")).value(QStringLiteral("idle")).toBool());
}

TEST_F(CallPairTest, MismatchedFrameKeysLetNoAudioDecode) {
    connect(kKey, QByteArray(32, '\x5a'));
    // Packets arrive on both sides, but nothing opens, so no level is ever measured.
    ASSERT_TRUE(
        waitUntil([&] { return testing::receivedMedia(*service).audioBytes > 20000; }, kMediaTimeoutMs));
    ASSERT_TRUE(waitUntil([&] { return peerMedia().audioBytes > 20000; }, kMediaTimeoutMs));
    EXPECT_LE(testing::receivedMedia(*service).audioLevel, 0.01);
    EXPECT_LE(peerMedia().audioLevel, 0.01);
}

TEST_F(CallPairTest, AudioResumesBothWaysOnceTheKeysAreHealed) {
    connect(kKey, QByteArray(32, '\x5a'));
    // Both receivers fail to open frames and climb their heal path (receivers re-bound).
    ASSERT_TRUE(
        waitUntil([&] { return testing::receivedMedia(*service).audioBytes > 20000; }, kMediaTimeoutMs));
    ASSERT_TRUE(waitUntil([&] { return peerMedia().audioBytes > 20000; }, kMediaTimeoutMs));
    ASSERT_TRUE(
        waitUntil([&] { return logs.filter(QStringLiteral("healing")).size() > 0; }, kMediaTimeoutMs));
    // The other side is given the call's key again, as the holder's heal does.
    link->send(QStringLiteral("key"), {{QStringLiteral("from"), QStringLiteral("alice")},
                                       {QStringLiteral("key"), QString::fromLatin1(kKey.toHex())}});
    EXPECT_TRUE(
        waitUntil([&] { return testing::receivedMedia(*service).audioLevel > 0.01; }, kMediaTimeoutMs));
    EXPECT_TRUE(waitUntil([&] { return peerMedia().audioLevel > 0.01; }, kMediaTimeoutMs));
}

// A track whose device cannot be changed in place (as with a source the engine cannot move):
// the service captures the new microphone and sends it on a new sender, sealed with the call key,
// and the peer goes on hearing the call once the holder's renegotiation went through.
TEST_F(CallPairTest, AMicrophoneThatCannotMoveInPlaceGoesOnReachingThePeer) {
    connect(kKey, kKey);
    ASSERT_TRUE(waitUntil([&] { return peerMedia().audioLevel > 0.01; }, kMediaTimeoutMs));
    int inPlaceTries = 0;
    service->switchMicInPlace = [&inPlaceTries](media::MediaStreamTrackPtr,
                                                std::optional<QString>) -> QCoro::Task<void> {
        ++inPlaceTries;
        throw std::runtime_error("the source cannot be moved");
        co_return;
    };
    const media::MediaStreamPtr oldStream = service->localAudioStream();

    ASSERT_TRUE(awaitTask(service->setAudioInputDevice(QStringLiteral("second-mic"))))
        << logs.filter(QStringLiteral("Mic switch")).join('\n').toStdString();
    EXPECT_EQ(inPlaceTries, 1);
    EXPECT_EQ(service->capturedMicrophone(), QStringLiteral("second-mic"));
    EXPECT_NE(service->localAudioStream(), oldStream);
    EXPECT_TRUE(logs.contains(
        QStringLiteral("[TARVEX-VOICE] Mic switch in place failed: the source cannot be moved")));
    EXPECT_TRUE(logs.contains(QStringLiteral("[TARVEX-VOICE] Mic switched live to second-mic")));
    EXPECT_TRUE(service->frameCryptor()->hasSenderCryptor(QStringLiteral("bob")));

    const auto offer = awaitTask(service->createRenegotiationOffer());
    ASSERT_TRUE(offer);
    const int answers = link->count(QStringLiteral("reneg_answer"));
    link->send(QStringLiteral("reneg_offer"), {{QStringLiteral("sdp"), *offer}});
    ASSERT_TRUE(
        waitUntil([&] { return link->count(QStringLiteral("reneg_answer")) > answers; }, kMediaTimeoutMs))
        << link->failures.join(QStringLiteral("; ")).toStdString();
    // The new microphone's frames keep arriving there and open with the call key.
    const qint64 bytes = peerMedia().audioBytes;
    ASSERT_TRUE(waitUntil(
        [&] {
            const ReceivedMedia media = peerMedia();
            return media.audioBytes > bytes + 4000 && media.audioLevel > 0.01;
        },
        kMediaTimeoutMs))
        << QJsonDocument(link->last(QStringLiteral("stats_reply"))).toJson().toStdString();
    // The same device again changes nothing.
    EXPECT_FALSE(awaitTask(service->setAudioInputDevice(QStringLiteral("second-mic"))));
    EXPECT_EQ(inPlaceTries, 1);
}

// Turns the camera on and hands the renegotiation offer to the peer after `offerDelayMs`; the
// peer renders the camera and audio still flows.
void CallPairTest::turnTheCameraOn(int offerDelayMs) {
    ASSERT_TRUE(awaitTask(service->toggleVideo())) << logs.filter("camera").join('\n').toStdString();
    EXPECT_TRUE(service->videoOn());
    ASSERT_NE(service->localRenderer(), nullptr);
    // The camera's frames are sealed with the call key, as its audio is.
    EXPECT_TRUE(service->frameCryptor()->hasSenderCryptor(QStringLiteral("bob"), QStringLiteral("video")));
    const auto offer = awaitTask(service->createRenegotiationOffer());
    ASSERT_TRUE(offer);
    EXPECT_TRUE(offer->contains(QLatin1String("m=video")));
    if (offerDelayMs > 0) QTest::qWait(offerDelayMs);
    link->send(QStringLiteral("reneg_offer"), {{QStringLiteral("sdp"), *offer}});
    ASSERT_TRUE(waitUntil([&] { return link->count(QStringLiteral("video_ready")) > 0; }, kMediaTimeoutMs))
        << link->failures.join(QStringLiteral("; ")).toStdString();
    ASSERT_TRUE(waitUntil(
        [&] {
            const ReceivedMedia media = peerMedia();
            return media.remoteRenderer && media.videoFramesDecoded > 0;
        },
        kMediaTimeoutMs))
        << QJsonDocument(link->last(QStringLiteral("stats_reply"))).toJson().toStdString()
        << logs.filter(QStringLiteral("SFRAME")).join('\n').toStdString();
    // Audio still flows after the renegotiation.
    EXPECT_TRUE(
        waitUntil([&] { return testing::receivedMedia(*service).audioLevel > 0.01; }, kMediaTimeoutMs));
}

TEST_F(CallPairTest, TurningTheCameraOnRenegotiatesAndTheOtherSideRendersIt) {
    connect(kKey, kKey);
    turnTheCameraOn(0);
    if (HasFatalFailure()) return;

    // And off again: the camera is released.
    EXPECT_FALSE(awaitTask(service->toggleVideo()));
    EXPECT_FALSE(service->videoOn());
    EXPECT_EQ(service->localRenderer(), nullptr);
    EXPECT_FALSE(service->frameCryptor()->hasSenderCryptor(QStringLiteral("bob"), QStringLiteral("video")));
    EXPECT_FALSE(service->cameraStream());
}

// The renegotiation offer takes seconds to reach the peer (a slow signalling road) while the camera
// already runs: the peer still plays the camera on its video section, not on the audio one.
TEST_F(CallPairTest, ACameraWhoseOfferComesLateIsRenderedOnItsOwnSection) {
    connect(kKey, kKey);
    turnTheCameraOn(7000);
}

// Both sides turn their camera on at once, so their offers cross. webrtcbin cannot roll an offer
// back: the child yields and offers on a new connection, which this side answers on a new
// connection of its own; both cameras and the sound then go both ways, sealed.
TEST_F(CallPairTest, CrossedOffersEndOnNewConnectionsCarryingBothCamerasAndTheSound) {
    connect(kKey, kKey);
    link->key = kKey;
    link->peer = QStringLiteral("bob");
    link->callId = QStringLiteral("call-1");
    ASSERT_TRUE(awaitTask(service->toggleVideo()));
    const auto ours = awaitTask(service->createRenegotiationOffer());
    ASSERT_TRUE(ours);
    ASSERT_TRUE(service->localOfferOpen());
    media::RTCPeerConnectionNative* first = service->peerConnection();
    link->send(QStringLiteral("toggle_video"));
    // Its offer meets ours here (ignored: this side keeps its own), ours meets its there.
    ASSERT_TRUE(waitUntil([&] { return link->count(QStringLiteral("reneg_offer")) > 0; }, kMediaTimeoutMs));
    link->send(QStringLiteral("reneg_offer"), {{QStringLiteral("sdp"), *ours}});
    ASSERT_TRUE(waitUntil([&] { return link->count(QStringLiteral("fresh_offer")) > 0; }, kMediaTimeoutMs))
        << link->failures.join(QStringLiteral("; ")).toStdString();
    ASSERT_TRUE(
        waitUntil([&] { return service->peerConnection() != first && link->connected; }, kMediaTimeoutMs));
    EXPECT_FALSE(service->localOfferOpen());
    EXPECT_TRUE(link->failures.isEmpty()) << link->failures.join(QStringLiteral("; ")).toStdString();
    EXPECT_TRUE(
        waitUntil([&] { return testing::receivedMedia(*service).audioLevel > 0.01; }, kMediaTimeoutMs));
    EXPECT_TRUE(waitUntil([&] { return peerMedia().audioLevel > 0.01; }, kMediaTimeoutMs));
    EXPECT_TRUE(
        waitUntil([&] { return testing::receivedMedia(*service).videoFramesDecoded > 5; }, kMediaTimeoutMs))
        << "the child's camera";
    EXPECT_TRUE(waitUntil([&] { return peerMedia().videoFramesDecoded > 5; }, kMediaTimeoutMs))
        << "this camera";
    EXPECT_TRUE(service->frameCryptor()->hasSenderCryptor(QStringLiteral("bob"), QStringLiteral("video")));
}

// A call that ends gives back its threads and memory: five calls in a row, each with audio both
// ways and ended by this side, leave the process as the first call left it (the first one makes
// what lives as long as the engine).
TEST_F(CallPairTest, CallsInARowLeaveNoThreadOrMemoryBehind) {
    QStringList threadsAfterFirst;
    double residentAfterFirst = 0;
    for (int round = 0; round < 6; ++round) {
        connect(kKey, kKey);
        ASSERT_TRUE(
            waitUntil([&] { return testing::receivedMedia(*service).audioLevel > 0.01; }, kMediaTimeoutMs))
            << "round " << round;
        awaitTask(service->endCall());
        const int endedBefore = link->count(QStringLiteral("ended"));
        link->send(QStringLiteral("end"));
        ASSERT_TRUE(waitUntil([&] { return link->count(QStringLiteral("ended")) > endedBefore; }));
        link->connected = false;
        if (round == 0) {
            waitUntil([] { return false; }, 500);  // what the first call's end lets go of
            threadsAfterFirst = threadsOfThisProcess();
            residentAfterFirst = residentMiB();
        }
    }
    // Threads end a moment after the call's pipeline is let go.
    EXPECT_TRUE(waitUntil([&] { return threadsOfThisProcess().size() <= threadsAfterFirst.size(); }, 5000))
        << "after five more calls: " << threadsOfThisProcess().join(QLatin1Char(' ')).toStdString()
        << "\nafter the first: " << threadsAfterFirst.join(QLatin1Char(' ')).toStdString();
    EXPECT_LT(residentMiB(), residentAfterFirst + 6) << residentAfterFirst << " MiB after the first call";
}

}  // namespace call_pair_test
}  // namespace tarvex
