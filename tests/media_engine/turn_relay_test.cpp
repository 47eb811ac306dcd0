// A call relayed through a TURN server: coturn runs on 127.0.0.1 inside a network namespace of
// this test's own (the case runs this binary again under `unshare`), both connections are made
// relay-only with the server the way the application names it, and the selected candidate pair
// of each side must be relayed while the test tone arrives.

#include "loopback_pair.h"
#include "own_network_namespace.h"
#include "qstring_printer.h"
#include "turn_server.h"

#include <gtest/gtest.h>

namespace tarvex::media {
namespace turn_relay_test {

using testing::EngineEndpoint;
using testing::LoopbackPair;
using testing::waitFor;
using testing::withPc;

// Marks the inner run. The two cases below test it in opposite ways, so in any one process one of
// them skips and the other goes on.
constexpr char kInsideVariable[] = "TARVEX_TURN_RELAY_INSIDE";
using tarvex::testing::TurnServer;

// An unknown id gives an empty map. The candidate type read from it is then an empty string, which
// fails the comparison with "relay".
QVariantMap entryWithId(const QVariantList& stats, const QString& id) {
    for (const QVariant& entry : stats)
        if (entry.toMap().value(QStringLiteral("id")).toString() == id) return entry.toMap();
    return {};
}

// One side's view of the call at one moment. The types stay empty until a pair is nominated, and
// the numbers stay 0 until sound is received.
struct Route {
    QString localType;
    QString remoteType;
    qint64 bytesReceived = 0;
    double audioLevel = 0;
};

// Reduces one getStats report to a Route. Pairs and candidates are separate entries linked by id,
// so the lookup has to stay within the same report.
Route routeOf(EngineEndpoint& side) {
    const QVariantList stats = side.call(QStringLiteral("getStats"), withPc(side, {{"trackId", QVariant()}}))
                                   .toMap()
                                   .value(QStringLiteral("stats"))
                                   .toList();
    Route route;
    for (const QVariant& entry : stats) {
        const QVariantMap m = entry.toMap();
        const QVariantMap values = m.value(QStringLiteral("values")).toMap();
        const QString type = m.value(QStringLiteral("type")).toString();
        if (type == QLatin1String("inbound-rtp")) {
            // Several inbound streams are combined: bytes are added and the loudest level is kept.
            // Streams with 3000 and 1500 bytes and levels 0.0 and 0.2 give 4500 and 0.2.
            route.bytesReceived += values.value(QStringLiteral("bytesReceived")).toLongLong();
            route.audioLevel =
                std::max(route.audioLevel, values.value(QStringLiteral("audioLevel")).toDouble());
        } else if (type == QLatin1String("candidate-pair") &&
                   values.value(QStringLiteral("nominated")).toBool()) {
            // A pair holds only the ids of its two candidates; the type is in the candidate's own
            // entry. If several pairs are nominated, the last one in the report counts.
            const auto typeOf = [&](const char* idField) {
                return entryWithId(stats, values.value(QLatin1String(idField)).toString())
                    .value(QStringLiteral("values"))
                    .toMap()
                    .value(QStringLiteral("candidateType"))
                    .toString();
            };
            route.localType = typeOf("localCandidateId");
            route.remoteType = typeOf("remoteCandidateId");
        }
    }
    return route;
}

TEST(TurnRelay, ARelayOnlyCallGoesThroughCoturnAndCarriesSound) {
    // Without this skip the inner process could start yet another one.
    if (qEnvironmentVariableIsSet(kInsideVariable)) GTEST_SKIP() << "the namespace runs the inner case";
    if (const QString missing = TurnServer::missing(); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    // The inner case is found by its name, so this string must change together with the TEST
    // below.
    testing::runInOwnNetworkNamespace(kInsideVariable, QStringLiteral("TurnRelay.InsideTheNamespace"));
}

TEST(TurnRelay, InsideTheNamespace) {
    if (!qEnvironmentVariableIsSet(kInsideVariable)) GTEST_SKIP() << "run by the case above";
    TurnServer coturn;
    ASSERT_TRUE(coturn.started()) << "coturn does not answer: " << coturn.output().toStdString();

    // The main ICE configuration as the application composes it while every call must be relayed.
    const QVariantMap relayOnly = TurnServer::relayOnly();
    {
        // The inner block ends the pair while coturn, declared outside it, is still running.
        LoopbackPair pair(relayOnly);
        ASSERT_FALSE(pair.sendMicrophone().isEmpty()) << coturn.output().toStdString();
        // Only relayed candidates are offered.
        for (EngineEndpoint* side : {&pair.offerer(), &pair.answerer()}) {
            const auto candidates = side->eventsNamed(QStringLiteral("onCandidate"));
            // With no candidates the loop below would pass without checking anything.
            ASSERT_FALSE(candidates.empty());
            for (const QVariantMap& c : candidates) {
                const QString text = c.value(QStringLiteral("candidate"))
                                         .toMap()
                                         .value(QStringLiteral("candidate"))
                                         .toString();
                EXPECT_TRUE(text.contains(QLatin1String(" typ relay"))) << text.toStdString();
                // Addresses from the server's own relay range: coturn allocated them.
                const int port = text.section(QLatin1Char(' '), 5, 5).toInt();
                // The port is the sixth field, counted from 0 as 5: "candidate:1 1 udp 100 HOST
                // 49160 typ relay" gives 49160.
                EXPECT_TRUE(port >= TurnServer::kRelayPorts.first && port <= TurnServer::kRelayPorts.second)
                    << text.toStdString();
            }
        }
        EXPECT_TRUE(waitFor(
            [&] {
                // Each try takes a fresh report, and both conditions must hold in the same one:
                // bytes alone could be silence.
                const Route r = routeOf(pair.answerer());
                return r.bytesReceived > 4000 && r.audioLevel > 0.01;
            },
            20000));
        for (EngineEndpoint* side : {&pair.offerer(), &pair.answerer()}) {
            const Route route = routeOf(*side);
            EXPECT_EQ(route.localType, QStringLiteral("relay"));
            EXPECT_EQ(route.remoteType, QStringLiteral("relay"));
        }
        // Read once more so that a failure prints the actual figures, where the wait above reports
        // only false.
        const Route heard = routeOf(pair.answerer());
        EXPECT_GT(heard.bytesReceived, 4000);
        EXPECT_GT(heard.audioLevel, 0.01);
    }
}

}  // namespace turn_relay_test
}  // namespace tarvex::media
