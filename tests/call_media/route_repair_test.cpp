// A call moves to a new route on a new connection, negotiated while the old one still carries the
// sound (webrtcbin cannot restart ICE on a connection). Two engines in two processes, inside a
// network namespace of this test's own with coturn on 127.0.0.1; both sides name the TURN server,
// so the call first runs host to host. nftables then drops every packet between the two hosts'
// own ports (what goes to and from the TURN server passes): the call notices that it hears
// nothing, offers a new connection, and that one connects through the relay. With the drop taken
// away, a new connection moves the relayed call back to the direct route without a gap in the
// sound. The longest time without sound arriving is measured on the receiving side.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>

#include <cstdio>
#include <map>

#include "await_task.h"
#include "binding/ice_route.h"
#include "call_peer_link.h"
#include "direct_route_cut.h"
#include "own_network_namespace.h"
#include "qstring_printer.h"
#include "turn_server.h"
#include "app/media/calls/voice_service.h"
#include "wait_for.h"

namespace tarvex {
namespace route_repair_test {

using testing::awaitTask;
using testing::CallPeerLink;
using testing::CallPeerProcess;
using testing::ReceivedMedia;
using testing::TurnServer;
using testing::waitUntil;

constexpr char kInsideVariable[] = "TARVEX_ROUTE_REPAIR_INSIDE";
constexpr int kConnectMs = 20000;

const QByteArray kKey =
    QByteArray::fromHex("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");

// The audio bytes a connection received so far.
qint64 audioBytes(media::RTCPeerConnectionNative* pc) {
    if (!pc) return 0;
    qint64 bytes = 0;
    bool done = false;
    [](media::RTCPeerConnectionNative* pc, qint64* out, bool* done) -> QCoro::Task<void> {
        try {
            for (const auto& entry : co_await pc->getStats())
                if (entry.type == QLatin1String("inbound-rtp") &&
                    entry.values.value(QStringLiteral("kind")).toString() == QLatin1String("audio"))
                    *out += entry.values.value(QStringLiteral("bytesReceived")).toLongLong();
        } catch (const std::exception&) {
        }
        *done = true;
    }(pc, &bytes, &done);
    waitUntil([&] { return done; }, -1);
    return bytes;
}

// The longest stretch during which no audio arrived on any of the call's connections (the current
// one and the one it replaces), sampled every 20 ms.
class SoundGap {
  public:
    explicit SoundGap(VoiceService& service) : _service(service) { _clock.start(); }
    // Samples until `done` holds or `timeoutMs` passed; whether it held.
    bool sampleUntil(const std::function<bool()>& done, int timeoutMs) {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < timeoutMs) {
            sample();
            if (done()) return true;
            waitUntil([] { return false; }, 20);
        }
        return false;
    }
    qint64 longestMs() const { return std::max(_longest, _clock.elapsed() - _lastArrivalMs); }

  private:
    void sample() {
        bool arrived = false;
        for (media::RTCPeerConnectionNative* pc :
             {_service.peerConnection(), _service.retiringConnection()}) {
            if (!pc) continue;
            const qint64 bytes = audioBytes(pc);
            qint64& before = _bytes[pc];
            arrived = arrived || bytes > before;
            before = std::max(before, bytes);
        }
        const qint64 now = _clock.elapsed();
        if (!arrived) return;
        _longest = std::max(_longest, now - _lastArrivalMs);
        _lastArrivalMs = now;
    }

    VoiceService& _service;
    QElapsedTimer _clock;
    std::map<media::RTCPeerConnectionNative*, qint64> _bytes;
    qint64 _lastArrivalMs = 0;
    qint64 _longest = 0;
};

class RouteRepairTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!qEnvironmentVariableIsSet(kInsideVariable) || testing::isCallPeerChild())
            GTEST_SKIP() << "run by RouteRepair.ACallMovesToAnotherRouteOnANewConnection";
        testing::startLoopbackMediaEngine();
        coturn = std::make_unique<TurnServer>();
        ASSERT_TRUE(coturn->started()) << "coturn does not answer: " << coturn->output().toStdString();
        service.log = [this](const QString& line) { logs << line; };
        peer = std::make_unique<CallPeerProcess>(QStringLiteral("CallPeer.Serve"), ice);
        ASSERT_TRUE(peer->waitStarted());
        link = std::make_unique<CallPeerLink>(service, [this](const QByteArray& line) { peer->write(line); });
        peer->onLine = [this](const QByteArray& line) { link->receive(line); };
        ASSERT_TRUE(waitUntil([&] { return link->count(QStringLiteral("ready")) > 0; }, kConnectMs));
        link->offersNewConnections = true;  // "alice" sorts before "bob"
        link->peer = QStringLiteral("bob");
        link->callId = QStringLiteral("call-1");
        link->key = kKey;
    }
    void TearDown() override {
        if (!link) return;
        awaitTask(service.endCall());
        link->send(QStringLiteral("end"));
        waitUntil([&] { return link->count(QStringLiteral("ended")) > 0; });
    }

    void call() {
        service.frameEncryptionRequired = true;
        const QString offer = awaitTask(service.createOffer(QStringLiteral("bob"), QStringLiteral("call-1")));
        awaitTask(service.setSframeKey(QStringLiteral("bob"), kKey));
        link->send(QStringLiteral("offer"), {{QStringLiteral("from"), QStringLiteral("alice")},
                                             {QStringLiteral("call_id"), QStringLiteral("call-1")},
                                             {QStringLiteral("sdp"), offer},
                                             {QStringLiteral("key"), QString::fromLatin1(kKey.toHex())}});
        ASSERT_TRUE(waitUntil([&] { return link->connected; }, kConnectMs)) << logText();
        ASSERT_TRUE(waitUntil([&] { return heardHere(); }, kConnectMs));
        ASSERT_TRUE(waitUntil([&] { return heardThere(); }, kConnectMs));
    }

    bool heardHere() { return testing::receivedMedia(service).audioLevel > 0.01; }
    ReceivedMedia there() {
        const int before = link->count(QStringLiteral("stats_reply"));
        link->send(QStringLiteral("stats"));
        if (!waitUntil([&] { return link->count(QStringLiteral("stats_reply")) > before; })) return {};
        return ReceivedMedia::fromJson(link->last(QStringLiteral("stats_reply")));
    }
    bool heardThere() { return there().audioLevel > 0.01; }
    // The current connection is a new one, connected on a route of `type` and carrying sound.
    bool movedTo(media::RTCPeerConnectionNative* old, const QString& type) {
        if (service.peerConnection() == old || service.retiringConnection() || !link->connected) return false;
        const ReceivedMedia here = testing::receivedMedia(service);
        const bool relayed =
            here.localCandidate == QLatin1String("relay") || here.remoteCandidate == QLatin1String("relay");
        return here.audioLevel > 0.01 && !here.localCandidate.isEmpty() &&
               relayed == (type == QLatin1String("relay"));
    }
    std::string logText() const { return logs.join(QLatin1Char('\n')).toStdString(); }

    std::unique_ptr<TurnServer> coturn;
    QVariantMap ice{{QStringLiteral("iceServers"), QVariantList{TurnServer::entry()}}};
    VoiceService service{ice};
    QStringList logs;
    std::unique_ptr<CallPeerProcess> peer;
    std::unique_ptr<CallPeerLink> link;
};

TEST(RouteRepair, ACallMovesToAnotherRouteOnANewConnection) {
    if (qEnvironmentVariableIsSet(kInsideVariable) || testing::isCallPeerChild())
        GTEST_SKIP() << "the namespace runs the inner case";
    if (const QString missing = TurnServer::missing(); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    if (const QString missing = testing::DirectRouteCut::missing(); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    media::testing::runInOwnNetworkNamespace(kInsideVariable, QStringLiteral("RouteRepairTest.*"));
}

TEST_F(RouteRepairTest, ABrokenDirectRouteMovesOntoTheRelayAndBackWithoutAGap) {
    call();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitUntil([&] { return !testing::receivedMedia(service).localCandidate.isEmpty(); }));
    ASSERT_EQ(testing::receivedMedia(service).localCandidate, QStringLiteral("host"));

    // The direct route breaks: the call hears nothing, offers a new connection, and that one
    // connects through the relay. The sound is gone from the break until then.
    media::RTCPeerConnectionNative* direct = service.peerConnection();
    ASSERT_TRUE(testing::DirectRouteCut::cut());
    SoundGap broken(service);
    ASSERT_TRUE(broken.sampleUntil([&] { return movedTo(direct, QStringLiteral("relay")); }, 30000))
        << logText();
    EXPECT_EQ(link->routeDrops, 1);
    EXPECT_TRUE(waitUntil([&] { return heardThere(); }, kConnectMs)) << "the other side hears again";
    EXPECT_GE(broken.longestMs(), VoiceService::kPathQuietMs);
    EXPECT_LT(broken.longestMs(), 8000);
    fprintf(stderr, "sound gap, direct route broken until relayed: %lld ms\n", qlonglong(broken.longestMs()));

    // The direct route is back: a new connection takes it while the relayed one carries the sound.
    ASSERT_TRUE(testing::DirectRouteCut::restore());
    media::RTCPeerConnectionNative* relayed = service.peerConnection();
    SoundGap moving(service);
    link->offerNewConnection();
    ASSERT_TRUE(moving.sampleUntil([&] { return movedTo(relayed, QStringLiteral("host")); }, 30000))
        << logText();
    EXPECT_TRUE(waitUntil([&] { return heardThere(); }, kConnectMs));
    // On a quiet machine under 100 ms, the samples' own spacing; a loaded engine answers the
    // samples late while it closes the replaced connection.
    EXPECT_LT(moving.longestMs(), 400);
    fprintf(stderr, "sound gap, relayed route moved to direct: %lld ms\n", qlonglong(moving.longestMs()));
    EXPECT_EQ(link->routeDrops, 1) << "no drop while moving";
    EXPECT_TRUE(link->failures.isEmpty()) << link->failures.join(QStringLiteral("; ")).toStdString();
}

}  // namespace route_repair_test
}  // namespace tarvex
