/*
 * Checks how a selected ICE route is read from connection statistics and turned into a repair
 * decision. Helpers build candidate and pair entries that refer to each other by id; the resulting
 * report is scripted as the getStats reply, and the probe or the assessment reads it through a
 * peer connection. Further tests cover failed calls, repeated probing, and the id comparison that
 * decides which side starts a repair.
 */
#include "binding/ice_route.h"
#include "scripted_engine.h"

#include <gtest/gtest.h>

using namespace tarvex::media;
using tarvex::media::testing::ScriptedEngine;
using tarvex::testing::awaitTask;

namespace {

// The fields that depend on the type sit in the nested values map. The timestamp is fixed because
// no expectation here looks at it.
QVariantMap entry(const char* id, const char* type, QVariantMap values) {
    return {{"id", id}, {"type", type}, {"timestamp", 1.0}, {"values", values}};
}
QVariantMap pair(const char* id, const char* local, const char* remote, bool nominated,
                 const char* state = "succeeded") {
    return entry(id, "candidate-pair",
                 {{"state", state},
                  {"nominated", nominated},
                  {"localCandidateId", local},
                  {"remoteCandidateId", remote}});
}
// Only local candidates carry a protocol in these reports, so the proto part of the expected texts
// comes from the local side of the pair.
QVariantMap local(const char* id, const char* type, const char* protocol = "udp") {
    return entry(id, "local-candidate", {{"candidateType", type}, {"protocol", protocol}});
}
QVariantMap remote(const char* id, const char* type) {
    return entry(id, "remote-candidate", {{"candidateType", type}});
}

void answerStats(ScriptedEngine& engine, QVariantList stats) {
    engine.answer("getStats", QVariantMap{{"stats", stats}});
}

}  // namespace

TEST(IceRoute, SelectedPairFromStatistics) {
    struct Case {
        const char* name;
        QVariantList stats;
        std::optional<QString> expected;  // text form
    };
    const QVariantList candidates{local("L1", "host"), local("L2", "relay", "tcp"), remote("R1", "srflx"),
                                  remote("R2", "host"), remote("R3", "prflx")};
    // The first nominated pair that succeeded wins; with none nominated, the last succeeded one is
    // taken. In "second nominated", P1 is passed over and P2 joins L2 (relay, tcp) to R2 (host),
    // which gives the TURN text. A pair pointing to the unknown id LX still yields a route, with
    // "?" as the type and no protocol. Nomination alone is not enough: an in-progress pair gives
    // no route.
    const Case kCases[] = {
        {"second nominated",
         candidates + QVariantList{pair("P1", "L1", "R1", false), pair("P2", "L2", "R2", true)},
         QStringLiteral("TURN (relayed) (local=relay remote=host proto=tcp)")},
        {"first nominated wins",
         candidates + QVariantList{pair("P1", "L1", "R2", true), pair("P2", "L2", "R2", true)},
         QStringLiteral("LAN (direct) (local=host remote=host proto=udp)")},
        {"none nominated: last",
         candidates + QVariantList{pair("P1", "L2", "R2", false), pair("P2", "L1", "R1", false)},
         QStringLiteral("STUN (direct P2P) (local=host remote=srflx proto=udp)")},
        {"host and prflx", candidates + QVariantList{pair("P1", "L1", "R3", true)},
         QStringLiteral("P2P (host/prflx) (local=host remote=prflx proto=udp)")},
        {"local candidate missing", QVariantList{remote("R2", "host"), pair("P1", "LX", "R2", true)},
         QStringLiteral("P2P (?/host) (local=? remote=host proto=)")},
        {"no succeeded pair", candidates + QVariantList{pair("P1", "L1", "R1", true, "in-progress")},
         std::nullopt},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ScriptedEngine engine;
        RTCPeerConnectionNative pc("pc1");
        answerStats(engine, c.stats);
        const auto route = awaitTask(probeIceRouteOnce(pc));
        EXPECT_EQ(route ? std::optional(route->toString()) : std::nullopt, c.expected);
    }
}

TEST(IceRoute, RepairVerdicts) {
    struct Case {
        const char* name;
        QVariantList stats;
        bool shouldRepair;
        QString detail;
    };
    // Repair needs a relayed route and a direct candidate on both sides. The two flags look at the
    // whole report, not just the selected pair: in the first case the pair is L2/R2, both relays,
    // yet L1 (host) and R1 (srflx) make both flags true.
    const Case kCases[] = {
        {"relayed with direct candidates on both sides",
         {local("L1", "host"), local("L2", "relay"), remote("R1", "srflx"), remote("R2", "relay"),
          pair("P1", "L2", "R2", true)},
         true,
         "local=relay remote=relay proto=udp localDirect=true remoteDirect=true"},
        {"relayed, remote offers only relays",
         {local("L1", "host"), local("L2", "relay"), remote("R2", "relay"), pair("P1", "L2", "R2", true)},
         false,
         "local=relay remote=relay proto=udp localDirect=true remoteDirect=false"},
        {"direct route",
         {local("L1", "host"), remote("R1", "host"), pair("P1", "L1", "R1", true)},
         false,
         "local=host remote=host proto=udp localDirect=true remoteDirect=true"},
        {"no pair", {local("L1", "host"), remote("R1", "host")}, false, "no succeeded pair"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ScriptedEngine engine;
        RTCPeerConnectionNative pc("pc1");
        answerStats(engine, c.stats);
        const auto verdict = awaitTask(assessIceRepair(pc));
        // A report without a succeeded pair still gives a verdict, with false and a reason. An
        // empty result is kept for failed reads, as the next test shows.
        ASSERT_TRUE(verdict);
        EXPECT_EQ(verdict->shouldRepair(), c.shouldRepair);
        EXPECT_EQ(verdict->detail(), c.detail);
        EXPECT_EQ(engine.calls().size(), 2u);  // the assessment reads twice
    }
}

TEST(IceRoute, FailuresBecomeNoneOrFalse) {
    ScriptedEngine engine;
    RTCPeerConnectionNative pc("pc1");
    engine.fail("getStats", QStringLiteral("gone"));
    engine.fail("restartIce", QStringLiteral("closed"));
    // Engine failures do not escape as exceptions: the probe and the assessment give an empty
    // optional, and the restart gives false.
    EXPECT_FALSE(awaitTask(probeIceRouteOnce(pc)));
    EXPECT_FALSE(awaitTask(assessIceRepair(pc)));
    EXPECT_FALSE(awaitTask(restartIceOn(pc)));

    // With its scripted failure removed, restartIce goes through, so the same call now reports
    // true.
    engine.answers.remove("restartIce");
    EXPECT_TRUE(awaitTask(restartIceOn(pc)));
    EXPECT_EQ(engine.lastArguments(), (QVariantMap{{"peerConnectionId", "pc1"}}));
}

TEST(IceRoute, ProbeRetriesUntilARouteShowsAndStopsWhenTheConnectionIsGone) {
    using std::chrono::milliseconds;
    // Zero delays keep the retries from waiting. The list must allow at least three reads, because
    // the route first shows up on the third.
    const std::vector<milliseconds> quick{milliseconds(0), milliseconds(0), milliseconds(0)};
    ScriptedEngine engine;
    RTCPeerConnectionNative pc("pc1");
    int reads = 0;
    // A function is scripted instead of a fixed value so that the reply can change between reads.
    // The counter is captured by reference and checked again further down.
    engine.answers["getStats"] = [&](const QVariant&) -> QVariant {
        ++reads;
        if (reads < 3) return QVariantMap{{"stats", QVariantList{}}};
        return QVariantMap{
            {"stats", QVariantList{local("L1", "host"), remote("R1", "host"), pair("P1", "L1", "R1", true)}}};
    };
    const auto route = awaitTask(probeIceRoute([&] { return &pc; }, quick));
    ASSERT_TRUE(route);
    EXPECT_EQ(route->label(), QStringLiteral("LAN (direct)"));
    EXPECT_EQ(reads, 3);

    reads = 0;
    // The probe gets the connection through a callback, and a null result ends it before any
    // statistics are read, so the reset counter stays at 0.
    EXPECT_FALSE(awaitTask(probeIceRoute([] { return nullptr; }, quick)));
    EXPECT_EQ(reads, 0);

    engine.answer("getStats", QVariantMap{{"stats", QVariantList{}}});
    // When no route ever appears, the probe gives up with an empty result once its delays are used
    // up.
    EXPECT_FALSE(awaitTask(probeIceRoute([&] { return &pc; }, quick)));
}

TEST(IceRoute, ExactlyOneSideInitiatesRepair) {
    struct Case {
        const char* self;
        const char* peer;
        bool expected;
    };
    // The side whose id sorts first initiates, so both ends reach opposite answers without
    // exchanging a message. A prefix sorts before the longer id, and equal ids make neither side
    // start. "Z" before "a" shows a case-sensitive comparison by character code (90 against 97); a
    // locale-aware order could give the two ends different results.
    const Case kCases[] = {{"12D3KooWA", "12D3KooWB", true},
                           {"12D3KooWB", "12D3KooWA", false},
                           {"12D3KooW", "12D3KooWA", true},
                           {"12D3KooWx", "12D3KooWx", false},
                           {"Z", "a", true}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.self);
        EXPECT_EQ(shouldInitiateIceRepair(c.self, c.peer), c.expected);
    }
}
