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
#include "direct_route_cut.h"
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
constexpr char kRouteInsideVariable[] = "TARVEX_VOICE_ROUTE_INSIDE";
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

// A member's connection whose direct route breaks (nftables drops it; the TURN server stays
// reachable) gets the call's repair: it hears nothing, the lower id dials a new connection, which
// connects through the relay, and both members hear each other again; with the route back, the
// leg stays up.
TEST(VoiceRelay, ALegWhoseRouteBreaksIsRepairedThroughTheRelay) {
    if (qEnvironmentVariableIsSet(kRouteInsideVariable)) GTEST_SKIP() << "the namespace runs the inner case";
    if (const QString missing = TurnServer::missing(); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    if (const QString missing = testing::DirectRouteCut::missing(); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    media::testing::runInOwnNetworkNamespace(kRouteInsideVariable,
                                             QStringLiteral("VoiceRelay.RouteRepairInsideTheNamespace"));
}

TEST(VoiceRelay, RouteRepairInsideTheNamespace) {
    if (!qEnvironmentVariableIsSet(kRouteInsideVariable)) GTEST_SKIP() << "run by the case above";
    testing::startLoopbackMediaEngine();
    TurnServer coturn;
    ASSERT_TRUE(coturn.started()) << "coturn does not answer: " << coturn.output().toStdString();
    const QVariantMap ice{{QStringLiteral("iceServers"), QVariantList{TurnServer::entry()}}};
    const QString lower = QStringLiteral("12D3KooWAaa");
    const QString higher = QStringLiteral("12D3KooWBbb");
    SignalRelay relay;
    VoiceChannelService& a = relay.add(lower, ice);
    VoiceChannelService& b = relay.add(higher, ice);
    for (VoiceChannelService* member : {&a, &b}) {
        awaitTask(member->startAudio(kServer, kChannel));
        awaitTask(member->setSframeKey(1, kKey));
    }
    awaitTask(b.onPeerJoinedMyChannel(lower));
    awaitTask(a.onPeerJoinedMyChannel(higher));
    ASSERT_TRUE(waitUntil([&] { return relay.connected[lower].contains(higher); }, 20000))
        << relay.logs[lower].join('\n').toStdString();
    ASSERT_TRUE(waitUntil([&] { return levelFrom(a, higher) > 0.01 && levelFrom(b, lower) > 0.01; }, 15000));
    const auto direct = routeAt(a, higher);
    ASSERT_TRUE(direct);
    ASSERT_EQ(direct->localType, QStringLiteral("host"));

    ASSERT_TRUE(testing::DirectRouteCut::cut());
    QString seen;
    const auto relayed = [&] {
        const auto route = routeAt(a, higher);
        const double here = levelFrom(a, higher), there = levelFrom(b, lower);
        const bool renewed = relay.connected[lower].count(higher) == 2;
        seen = QStringLiteral("new connection %1, route %2, levels %3 / %4")
                   .arg(renewed)
                   .arg(route ? route->toString() : QStringLiteral("none"))
                   .arg(here)
                   .arg(there);
        return renewed && route && !route->isDirect() && here > 0.01 && there > 0.01;
    };
    ASSERT_TRUE(waitUntil(relayed, 30000)) << seen.toStdString() << "\n"
                                           << relay.logs[higher].join('\n').toStdString();
    const QString log = relay.logs[lower].join('\n');
    EXPECT_TRUE(log.contains(QStringLiteral("the route dropped"))) << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("re-dialling (attempt 1)")), 1) << log.toStdString();
    EXPECT_TRUE(relay.logs[higher].join('\n').contains(QStringLiteral("waiting for its new connection")));
    EXPECT_EQ(relay.connected[lower].count(higher), 2);

    // The route comes back: the relayed leg stays, nothing is dialled again.
    ASSERT_TRUE(testing::DirectRouteCut::restore());
    waitUntil([] { return false; }, 3000);
    EXPECT_EQ(relay.connected[lower].count(higher), 2);
    EXPECT_TRUE(b.pcFor(lower));
    EXPECT_GT(levelFrom(a, higher), 0.01);
    awaitTask(a.closeAll());
    awaitTask(b.closeAll());
}

}  // namespace voice_relay_test
}  // namespace tarvex
