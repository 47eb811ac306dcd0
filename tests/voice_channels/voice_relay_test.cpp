// A voice channel between a member that relays every connection through its TURN server and one
// that names none: coturn runs on 127.0.0.1 inside a network namespace of this test's own (the case
// runs this binary again under `unshare`). The relay-only member joins, leaves and joins again, each
// time while the other member's offer and candidates arrive before its own key (as a joiner's key
// comes after the members inside dialled it): the first connection made connects, relayed, with
// no failed attempt and re-dial in between.

#include <gtest/gtest.h>

#include "await_task.h"
#include "binding/ice_route.h"
#include "call_peer_link.h"
#include "own_network_namespace.h"
#include "qstring_printer.h"
#include "turn_server.h"
#include "voice_mesh_relay.h"
#include "app/media/voice_channels/voice_channel_service.h"
#include "wait_for.h"

namespace tarvex {
namespace voice_relay_test {

using testing::awaitTask;
using testing::SignalRelay;
using testing::TurnServer;
using testing::waitUntil;

constexpr char kInsideVariable[] = "TARVEX_VOICE_RELAY_INSIDE";
const QString kServer = QStringLiteral("srv");
const QString kChannel = QStringLiteral("room");
const QByteArray kKey = QByteArray(32, '\x11');

std::optional<media::IceRoute> routeAt(VoiceChannelService& at, const QString& to) {
    media::RTCPeerConnectionNative* pc = at.pcFor(to);
    if (!pc) return std::nullopt;
    return media::selectedIceRoute(awaitTask(pc->getStats()));
}

double levelFrom(VoiceChannelService& at, const QString& from) {
    media::RTCPeerConnectionNative* pc = at.pcFor(from);
    if (!pc) return 0;
    double level = 0;
    for (const auto& entry : awaitTask(pc->getStats()))
        if (entry.type == QLatin1String("inbound-rtp") &&
            entry.values.value(QStringLiteral("kind")).toString() == QLatin1String("audio"))
            level = std::max(level, entry.values.value(QStringLiteral("audioLevel")).toDouble());
    return level;
}

TEST(VoiceRelay, ARelayOnlyMemberConnectsAtOnceOnEveryJoin) {
    if (qEnvironmentVariableIsSet(kInsideVariable)) GTEST_SKIP() << "the namespace runs the inner case";
    if (const QString missing = TurnServer::missing(); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    media::testing::runInOwnNetworkNamespace(kInsideVariable,
                                             QStringLiteral("VoiceRelay.InsideTheNamespace"));
}

TEST(VoiceRelay, InsideTheNamespace) {
    if (!qEnvironmentVariableIsSet(kInsideVariable)) GTEST_SKIP() << "run by the case above";
    testing::startLoopbackMediaEngine();
    TurnServer coturn;
    ASSERT_TRUE(coturn.started()) << "coturn does not answer: " << coturn.output().toStdString();
    const QString plain = QStringLiteral("12D3KooWAaa");    // dials: the lower id
    const QString relayed = QStringLiteral("12D3KooWBbb");  // relays every connection
    SignalRelay relay;
    VoiceChannelService& inside = relay.add(plain, TurnServer::noServer());
    awaitTask(inside.startAudio(kServer, kChannel));
    awaitTask(inside.setSframeKey(1, kKey));

    for (const char* round : {"first join", "rejoin"}) {
        SCOPED_TRACE(round);
        relay.connected[relayed].clear();
        relay.logs[relayed].clear();
        VoiceChannelService& joiner = relay.add(relayed, TurnServer::relayOnly());
        awaitTask(joiner.startAudio(kServer, kChannel));
        auto waiting = joiner.onPeerJoinedMyChannel(plain);
        // The member inside dials at once; its offer and candidates reach the joiner before its key.
        awaitTask(inside.onPeerJoinedMyChannel(relayed));
        ASSERT_TRUE(waitUntil([&] { return relay.logs[relayed].join('\n').contains("Received SDP offer"); }));
        ASSERT_FALSE(waitUntil([&] { return joiner.pcFor(plain) != nullptr; }, 500));
        awaitTask(joiner.setSframeKey(1, kKey));
        awaitTask(std::move(waiting));
        ASSERT_TRUE(waitUntil([&] { return relay.connected[relayed].contains(plain); }, 20000))
            << relay.logs[relayed].join('\n').toStdString();
        EXPECT_TRUE(waitUntil(
            [&] { return levelFrom(inside, relayed) > 0.01 && levelFrom(joiner, plain) > 0.01; }, 15000));
        // The one connection made connected: nothing failed and nothing was dialled again.
        const QString log = relay.logs[relayed].join('\n');
        EXPECT_EQ(log.count(QStringLiteral("Closing connection to ") + plain), 0) << log.toStdString();
        EXPECT_EQ(relay.connected[relayed].count(plain), 1);
        const auto joinerRoute = routeAt(joiner, plain);
        const auto insideRoute = routeAt(inside, relayed);
        ASSERT_TRUE(joinerRoute && insideRoute);
        EXPECT_EQ(joinerRoute->localType, QStringLiteral("relay"));
        EXPECT_EQ(insideRoute->remoteType, QStringLiteral("relay"));
        EXPECT_EQ(insideRoute->localType, QStringLiteral("host"));

        // The joiner leaves; the member inside hears of it.
        awaitTask(inside.onPeerLeftMyChannel(relayed));
        awaitTask(joiner.closeAll());
    }
    awaitTask(inside.closeAll());
}

}  // namespace voice_relay_test
}  // namespace tarvex
