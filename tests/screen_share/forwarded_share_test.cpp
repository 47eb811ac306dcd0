// Four members of one voice channel in one process, each with its channel holder, its own share
// forwarder and real legs of this process's media engine on loopback; the test carries their
// channel and forwarder signals as the cores would. A shares a window of a private X server; B
// watches over a direct leg; C's watch makes B a peer forwarder; D, whose route to A is relayed,
// is placed on B too. A then sends one copy (B's ingest), and B, C and D each show the window from
// B's forwarder. B quits: its viewers go back to direct legs and their picture returns within the
// viewer's 20 s timer.
//
// With a fifth node advertised as the infrastructure forwarder (in no channel, reached only by
// forwarder signals): D reaches nobody but that forwarder, and B, a peer forwarder with room, is
// delegated to feed it; the sharer's own ingest there closes once the feed is up, or stays when the
// feeder stays silent for 10 s, and that feeder is never delegated again.
//
// With "always relay calls" on at D (coturn on 127.0.0.1 in a network namespace of the test's own):
// D's forwarder leg, whose descriptions carry every candidate, goes through D's TURN server.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>

#include "app/detached_task.h"
#include "app/providers/calls/forwarder_info_notifier.h"
#include "binding/video/rtc_video_renderer.h"
#include "tarvex/media/video_frames.h"
#include "app/media/voice_channels/share_forwarder.h"
#include "binding/ice_route.h"
#include "app/providers/voice/vc_share_forwarding.h"
#include "fake_core_api.h"
#include "own_network_namespace.h"
#include "qstring_printer.h"
#include "share_members.h"
#include "share_test_env.h"
#include "turn_server.h"
#include "wait_for.h"

namespace tarvex {
namespace forwarded_share_test {

using testing::awaitTask;
using testing::kRoom;
using testing::kServer;
using testing::Member;
using testing::videoStat;
using testing::waitUntil;

constexpr char kRelayInside[] = "TARVEX_FORWARDED_SHARE_RELAY_INSIDE";

class ForwardedShareTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(x.ready()) << "no private X server";
        for (Member* m : nodes) {
            VcScreenShare& share = m->vc.screenShare();
            // A copy: the task takes what it returns.
            share.localDevicePeerId = [m]() -> QCoro::Task<std::optional<QString>> {
                co_return QString(m->id);
            };
            share.probeRoute = [m, this](QString) -> QCoro::Task<QString> {
                co_return relayed.contains(m) ? QStringLiteral("relay") : QStringLiteral("direct");
            };
            // The cores carry channel signals (an empty peer: every member) and forwarder signals
            // unchanged; here they arrive from the event loop.
            m->vc.sendSignal = [m, this](const QString& server, const QString& channel, const QString& peer,
                                         const QString& type, const QString& payload) {
                for (Member* to : members) {
                    if (to == m || (!peer.isEmpty() && peer != to->id) || gone.contains(to)) continue;
                    QTimer::singleShot(0, &to->vc, [m, to, server, channel, type, payload] {
                        startDetached(to->vc.handleSignal(m->id, type, payload, server, channel));
                    });
                }
            };
            auto* forwarder = new ShareForwarder(&m->vc);
            forwarder->log = [](const QString&) {};
            forwarder->staleIngestMs = 8000;  // every stream here outlives it while its ingest runs
            forwarders[m] = forwarder;
            attachShareForwarder(
                share, *forwarder, [m] { return m->id; },
                [m, this](QString to, QString type, QString payload) -> QCoro::Task<void> {
                    for (Member* t : nodes)
                        if (t->id == to && !gone.contains(t) && !cut.contains({m, t}))
                            QTimer::singleShot(0, &t->vc, [m, t, type, payload] {
                                startDetached(
                                    t->vc.screenShare().handleForwarderSignal(m->id, type, payload));
                            });
                    co_return;
                });
        }
        for (Member* m : members)
            for (Member* other : members) m->vc.onPeerJoined(kServer, kRoom, other->id);
        for (Member* m : members) {
            awaitTask(m->vc.onLocalJoined(kServer, kRoom));
            ASSERT_TRUE(m->session);
            for (Member* other : members)
                if (other != m) m->session->onPeerConnected(other->id);
            m->key(1, 'k');
        }
    }
    void TearDown() override {
        for (Member* m : members)
            if (!gone.contains(m)) awaitTask(m->vc.leaveChannel());
    }

    // The leg showing A's share at a viewer, and what it decoded.
    ScreenShareLeg* watched(Member& viewer) {
        const auto& legs = viewer.vc.screenShare().incomingLegs();
        const auto it = legs.find(a.id);
        return it == legs.end() ? nullptr : it->second.get();
    }
    qint64 decoded(Member& viewer) {
        ScreenShareLeg* leg = watched(viewer);
        return leg ? videoStat(leg->connection(), "inbound-rtp", "framesDecoded") : 0;
    }
    // The viewer shows frames of A's share, over a leg made after `notBefore` (a leg serial).
    bool shows(Member& viewer, quint64 notBefore = 0, int ms = 20000) {
        return waitUntil(
            [&] { return watched(viewer) && watched(viewer)->serial > notBefore && decoded(viewer) > 5; },
            ms);
    }
    // The viewer's picture follows the window: each value painted into it is read back from the
    // viewer's latest frame.
    bool followsPaint(Member& viewer, unsigned long xid, unsigned from) {
        for (unsigned value = from; value < from + 3; ++value) {
            x.paintBits(xid, value, 320, 240);
            const bool seen = waitUntil(
                [&] {
                    ScreenShareLeg* leg = watched(viewer);
                    const auto texture =
                        leg && leg->remoteRenderer() ? leg->remoteRenderer()->textureId() : std::nullopt;
                    if (!texture) return false;
                    const QImage frame = media::VideoFrames::instance().latest(*texture);
                    return !frame.isNull() && testing::readBits(frame) == value;
                },
                10000);
            if (!seen) return false;
        }
        return true;
    }
    // A shares a window; B watches directly, then D, whose only path is the infrastructure
    // forwarder: D is first placed on B, which it cannot reach, and after its no-show timer is
    // placed on the infrastructure forwarder, which B is then delegated to feed.
    unsigned long shareToRelayedViewer() {
        for (Member* m : members)
            m->vc.screenShare().forwarderInfo = [this] { return ForwarderInfo{infra.id, true}; };
        a.vc.screenShare().log = [this](const QString& line) { sharerLog << line; };
        d.vc.screenShare().timings.watchMs = 15000;
        cut.insert({{&d, &b}, {&b, &d}});
        const unsigned long xid =
            x.window(static_cast<unsigned long>(QCoreApplication::applicationPid()), 320, 240);
        a.vc.screenShare().capture = testing::windowCapture(xid);
        awaitTask(a.vc.screenShare().startScreenShare({QStringLiteral("window"), 320, 240, 15, false}));
        watch(b);
        EXPECT_TRUE(shows(b)) << "B's direct leg";
        watch(d);
        return xid;
    }
    const VcScreenShare::Branch* branchAtA(const Member& forwarder) {
        return a.vc.screenShare().branchFor(forwarder.id);
    }

    void watch(Member& viewer) {
        ASSERT_TRUE(waitUntil([&] { return viewer.vc.state().peerScreenSharing.value(a.id, false); }));
        awaitTask(viewer.vc.screenShare().watchScreenShare(a.id));
    }

    testing::ShareDisplay x{640, 480};
    const bool engine = (testing::startShareEngine(), true);
    testing::FakeCoreApi& core = testing::FakeCoreApi::install();
    Member a{QStringLiteral("12D3KooWsharer")};
    Member b{QStringLiteral("12D3KooWforwarder")};
    Member c{QStringLiteral("12D3KooWviewerC")};
    Member d{QStringLiteral("12D3KooWviewerD")};
    Member infra{QStringLiteral("12D3KooWinfrastructure")};  // joins no channel
    std::vector<Member*> members{&a, &b, &c, &d};
    std::vector<Member*> nodes{&a, &b, &c, &d, &infra};
    std::map<Member*, ShareForwarder*> forwarders;
    std::set<Member*> gone;
    std::set<std::pair<Member*, Member*>> cut;  // forwarder signals from one to the other are lost
    std::set<Member*> relayed{&d};              // their route to A is relayed
    QStringList sharerLog;
};

TEST_F(ForwardedShareTest, ThreeViewersWatchThroughOnePeerForwarderAndComeBackDirectWhenItQuits) {
    const unsigned long xid =
        x.window(static_cast<unsigned long>(QCoreApplication::applicationPid()), 320, 240);
    a.vc.screenShare().capture = testing::windowCapture(xid);
    awaitTask(a.vc.screenShare().startScreenShare({QStringLiteral("window"), 320, 240, 15, false}));
    ASSERT_TRUE(a.vc.state().isScreenSharing);
    const SignalOrigin origin = *a.vc.screenShare().myShareOrigin();

    watch(b);
    ASSERT_TRUE(shows(b)) << "B's direct leg";
    watch(c);
    watch(d);
    ShareForwarder& atB = *forwarders[&b];
    ASSERT_TRUE(waitUntil([&] { return atB.servedViewers(origin).size() == 3; }, 20000))
        << atB.servedViewers(origin).join(", ").toStdString();
    const QStringList served = atB.servedViewers(origin);
    EXPECT_EQ(QSet<QString>(served.begin(), served.end()), (QSet<QString>{b.id, c.id, d.id}));
    for (Member* viewer : {&b, &c, &d}) EXPECT_TRUE(shows(*viewer)) << viewer->id.toStdString();
    // A sends one copy: the ingest of B's branch, and no direct leg.
    const VcScreenShare& sharer = a.vc.screenShare();
    EXPECT_TRUE(sharer.outgoingLegs().empty());
    ASSERT_EQ(sharer.branches().size(), 1u);
    EXPECT_EQ(sharer.branches().front()->forwarder, b.id);
    EXPECT_TRUE(sharer.branches().front()->ingest);
    EXPECT_EQ(forwarders[&a]->streamCount(), 0) << "nothing registered at the sharer's own forwarder";

    // B quits; the others hear it leave.
    const quint64 cLeg = watched(c)->serial, dLeg = watched(d)->serial;
    awaitTask(b.vc.leaveChannel());
    gone.insert(&b);
    for (Member* m : {&a, &c, &d}) m->vc.onPeerLeft(kServer, kRoom, b.id);
    QElapsedTimer back;
    back.start();
    EXPECT_TRUE(shows(c, cLeg, 25000)) << "C's picture did not return";
    EXPECT_TRUE(shows(d, dLeg, 25000)) << "D's picture did not return";
    EXPECT_LT(back.elapsed(), 25000);
    EXPECT_TRUE(a.vc.screenShare().branches().empty());
    EXPECT_EQ(a.vc.screenShare().outgoingLegs().size(), 2u);
    std::printf("picture back at C and D %lld ms after the forwarder quit\n",
                static_cast<long long>(back.elapsed()));
}

TEST_F(ForwardedShareTest, ARelayedViewerWatchesThroughTheInfrastructureForwarderFedByAPeer) {
    const unsigned long xid = shareToRelayedViewer();
    const SignalOrigin origin = *a.vc.screenShare().myShareOrigin();
    ShareForwarder& atInfra = *forwarders[&infra];
    ASSERT_TRUE(waitUntil([&] { return branchAtA(b) && branchAtA(b)->feedUp; }, 40000))
        << sharerLog.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(branchAtA(b)->feedTarget, infra.id);
    // The sharer sends one copy: B's ingest; its own ingest to the infrastructure forwarder closed.
    ASSERT_TRUE(branchAtA(infra));
    EXPECT_FALSE(branchAtA(infra)->ingest);
    EXPECT_TRUE(branchAtA(infra)->viewers.contains(d.id));
    EXPECT_TRUE(a.vc.screenShare().outgoingLegs().empty());
    EXPECT_EQ(atInfra.servedViewers(origin), QStringList{d.id});
    EXPECT_TRUE(atInfra.hasIngestMedia(origin));
    // What D shows comes through B's feed, and it moves with the window.
    EXPECT_TRUE(shows(d)) << "D shows nothing";
    EXPECT_TRUE(followsPaint(d, xid, 1)) << "D's picture does not follow the window";
    EXPECT_TRUE(followsPaint(b, xid, 10)) << "B's own view";
}

TEST_F(ForwardedShareTest, AFeederThatNeverReportsUpIsRevokedAndTheSharersIngestStays) {
    cut.insert({&b, &infra});  // B's copy never reaches the infrastructure forwarder
    const unsigned long xid = shareToRelayedViewer();
    ASSERT_TRUE(waitUntil([&] { return branchAtA(b) && branchAtA(b)->feedTarget == infra.id; }, 40000))
        << sharerLog.join(QLatin1Char('\n')).toStdString();
    QElapsedTimer delegated;
    delegated.start();
    ASSERT_TRUE(waitUntil([&] { return branchAtA(b) && branchAtA(b)->feedTarget.isEmpty(); }, 20000))
        << sharerLog.join(QLatin1Char('\n')).toStdString();
    EXPECT_GE(delegated.elapsed(), 8000) << "revoked before its 10 s";
    EXPECT_FALSE(branchAtA(b)->feedUp);
    EXPECT_TRUE(sharerLog.join(QLatin1Char('\n')).contains(QStringLiteral("never reported up")));
    // D keeps watching over the sharer's own ingest, and B is not delegated again.
    ASSERT_TRUE(branchAtA(infra));
    EXPECT_TRUE(branchAtA(infra)->ingest);
    EXPECT_TRUE(shows(d)) << "D shows nothing";
    EXPECT_TRUE(followsPaint(d, xid, 1)) << "D's picture does not follow the window";
    // C, relayed too, goes onto B's branch; B is never delegated again.
    relayed.insert(&c);
    watch(c);
    ASSERT_TRUE(waitUntil([&] { return branchAtA(b) && branchAtA(b)->viewers.contains(c.id); }, 20000));
    EXPECT_TRUE(shows(c)) << "C shows nothing";
    EXPECT_TRUE(branchAtA(b)->feedTarget.isEmpty());
    EXPECT_EQ(sharerLog.filter(QStringLiteral("Feeder election")).size(), 1);
}

TEST(ForwardedShareRelay, ARelayOnlyViewersForwarderLegGoesThroughItsTurnServer) {
    if (qEnvironmentVariableIsSet(kRelayInside)) GTEST_SKIP() << "the namespace runs the inner case";
    if (const QString missing = testing::TurnServer::missing(); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    media::testing::runInOwnNetworkNamespace(
        kRelayInside,
        QStringLiteral("ForwardedShareTest.InsideTheNamespaceARelayOnlyViewerWatchesOverTheRelay"));
}

TEST_F(ForwardedShareTest, InsideTheNamespaceARelayOnlyViewerWatchesOverTheRelay) {
    if (!qEnvironmentVariableIsSet(kRelayInside)) GTEST_SKIP() << "run by the case above";
    testing::TurnServer coturn;
    ASSERT_TRUE(coturn.started()) << "coturn does not answer: " << coturn.output().toStdString();
    d.vc.alwaysRelayCalls = [] { return true; };
    d.vc.iceConfiguration = [] { return testing::TurnServer::relayOnly(); };
    const unsigned long xid = shareToRelayedViewer();
    const SignalOrigin origin = *a.vc.screenShare().myShareOrigin();
    // A relay-only viewer is never put on a peer: it watches through the infrastructure forwarder.
    ASSERT_TRUE(waitUntil([&] { return forwarders[&infra]->servedViewers(origin).contains(d.id); }, 40000))
        << sharerLog.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(shows(d)) << "D shows nothing";
    EXPECT_TRUE(followsPaint(d, xid, 1)) << "D's picture does not follow the window";
    ScreenShareLeg* leg = watched(d);
    ASSERT_TRUE(leg && leg->connection());
    const auto route = media::selectedIceRoute(awaitTask(leg->connection()->getStats()));
    ASSERT_TRUE(route);
    EXPECT_EQ(route->localType, QStringLiteral("relay")) << route->toString().toStdString();
}

}  // namespace forwarded_share_test
}  // namespace tarvex
