// A call between a side that relays every connection through its TURN server and a side that names
// none: the relay-only side's one candidate is a relay, and the other side's host candidates
// reach it however early they were sent, so the call connects whichever side calls. coturn runs on
// 127.0.0.1 inside a network namespace of this test's own (the case runs this binary again under
// `unshare`); the child side of the call lives in that namespace too.

#include <gtest/gtest.h>

#include "await_task.h"
#include "call_peer_link.h"
#include "own_network_namespace.h"
#include "qstring_printer.h"
#include "turn_server.h"
#include "app/media/calls/voice_service.h"
#include "wait_for.h"

namespace tarvex {
namespace one_sided_relay_test {

using testing::awaitTask;
using testing::CallPeerLink;
using testing::CallPeerProcess;
using testing::ReceivedMedia;
using testing::TurnServer;
using testing::waitUntil;

constexpr char kInsideVariable[] = "TARVEX_ONE_SIDED_RELAY_INSIDE";
constexpr int kConnectMs = 20000;

const QByteArray kKey =
    QByteArray::fromHex("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");

struct Direction {
    const char* name;
    bool callerRelaysOnly;  // else the called side does
};

// One call: this process calls, the child answers; returns what each side's selected pair is.
void callOnce(const Direction& direction) {
    SCOPED_TRACE(direction.name);
    const QVariantMap caller = direction.callerRelaysOnly ? TurnServer::relayOnly() : TurnServer::noServer();
    const QVariantMap callee = direction.callerRelaysOnly ? TurnServer::noServer() : TurnServer::relayOnly();
    VoiceService service(caller);
    QStringList logs;
    service.log = [&logs](const QString& line) { logs << line; };
    CallPeerProcess peer(QStringLiteral("CallPeer.Serve"), callee);
    ASSERT_TRUE(peer.waitStarted());
    CallPeerLink link(service, [&peer](const QByteArray& line) { peer.write(line); });
    peer.onLine = [&link](const QByteArray& line) { link.receive(line); };
    ASSERT_TRUE(waitUntil([&] { return link.count(QStringLiteral("ready")) > 0; }, kConnectMs));

    service.frameEncryptionRequired = true;
    const QString offer = awaitTask(service.createOffer(QStringLiteral("bob"), QStringLiteral("call-1")));
    awaitTask(service.setSframeKey(QStringLiteral("bob"), kKey));
    link.send(QStringLiteral("offer"), {{QStringLiteral("from"), QStringLiteral("alice")},
                                        {QStringLiteral("call_id"), QStringLiteral("call-1")},
                                        {QStringLiteral("sdp"), offer},
                                        {QStringLiteral("key"), QString::fromLatin1(kKey.toHex())}});
    // Connected well within the 7 s after which the failed pair used to end the call.
    ASSERT_TRUE(
        waitUntil([&] { return link.connected && link.count(QStringLiteral("connected")) > 0; }, kConnectMs))
        << logs.join(QLatin1Char('\n')).toStdString();

    ASSERT_TRUE(waitUntil([&] { return testing::receivedMedia(service).audioLevel > 0.01; }, kConnectMs));
    ReceivedMedia there;
    ASSERT_TRUE(waitUntil(
        [&] {
            const int before = link.count(QStringLiteral("stats_reply"));
            link.send(QStringLiteral("stats"));
            if (!waitUntil([&] { return link.count(QStringLiteral("stats_reply")) > before; })) return false;
            there = ReceivedMedia::fromJson(link.last(QStringLiteral("stats_reply")));
            return there.audioLevel > 0.01;
        },
        kConnectMs));
    const ReceivedMedia here = testing::receivedMedia(service);
    const ReceivedMedia& relaying = direction.callerRelaysOnly ? here : there;
    const ReceivedMedia& plain = direction.callerRelaysOnly ? there : here;
    // The relay-only side sends through its server; the other side reaches that relay directly.
    EXPECT_EQ(relaying.localCandidate, QStringLiteral("relay"));
    EXPECT_EQ(plain.remoteCandidate, QStringLiteral("relay"));
    EXPECT_EQ(plain.localCandidate, QStringLiteral("host"));

    awaitTask(service.endCall());
    link.send(QStringLiteral("end"));
    EXPECT_TRUE(waitUntil([&] { return link.count(QStringLiteral("ended")) > 0; }));
}

TEST(OneSidedRelay, ACallConnectsWhenOnlyOneSideNamesATurnServerEitherWay) {
    if (qEnvironmentVariableIsSet(kInsideVariable) || testing::isCallPeerChild())
        GTEST_SKIP() << "the namespace runs the inner case";
    if (const QString missing = TurnServer::missing(); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    media::testing::runInOwnNetworkNamespace(kInsideVariable,
                                             QStringLiteral("OneSidedRelay.InsideTheNamespace"));
}

TEST(OneSidedRelay, InsideTheNamespace) {
    if (!qEnvironmentVariableIsSet(kInsideVariable) || testing::isCallPeerChild())
        GTEST_SKIP() << "run by the case above";
    testing::startLoopbackMediaEngine();
    TurnServer coturn;
    ASSERT_TRUE(coturn.started()) << "coturn does not answer: " << coturn.output().toStdString();
    for (const Direction& direction :
         {Direction{"the relay-only side calls", true}, Direction{"the relay-only side is called", false}})
        callOnce(direction);
}

}  // namespace one_sided_relay_test
}  // namespace tarvex
