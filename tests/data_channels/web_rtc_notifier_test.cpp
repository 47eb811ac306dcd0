/*
 * Feeds network events to the application's WebRtcNotifier and checks what it dials, shows, relays
 * and closes. LinkCore carries signals between the application's transport, alpha, and a plain
 * WebRtcService, bravo, while LoopbackEngine plays the media engine for both. Signals and channel
 * messages arrive on the event loop, so tests use waitUntil for effects on the far side and check
 * at once what must hold synchronously. Signals to alpha are delivered once attachAlpha has
 * registered it.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "await_task.h"
#include "app/providers/app_state.h"
#include "link_core.h"
#include "loopback_engine.h"
#include "tarvex/wire/network_event.h"
#include "wait_for.h"

namespace tarvex {
namespace web_rtc_notifier_test {

using testing::awaitTask;
using testing::LinkCore;
using testing::LoopbackEngine;
using testing::waitUntil;
namespace ev = wire::network_event;

// The application's holder, fed through the real event hub, talking to a plain transport
// ("bravo") over the loopback engine.
class WebRtcHolder : public ::testing::Test {
  protected:
    LinkCore& core = testing::FakeCoreApi::install<LinkCore>();
    // Declared before app and bravo so that the bindings use the loopback channels before either
    // exists. Members are destroyed in reverse, so both are gone before the engine restores the
    // bindings.
    LoopbackEngine engine;
    QTemporaryDir data;
    AppState app;
    std::unique_ptr<WebRtcService> bravo;
    QStringList toasts;

    WebRtcNotifier& holder() { return app.webRtcProvider(); }

    void SetUp() override {
        app.identityProvider().setPeerId("alpha");
        holder().filesFolder = [this] { return QDir(data.path()).filePath("alpha/files"); };
        holder().toast = [this](const QString& text, bool isError) {
            toasts << (isError ? "error: " : "") + text;
        };
        bravo = std::make_unique<WebRtcService>(QVariantMap{}, "bravo", "relay.test", nullptr,
                                                [this] { return QDir(data.path()).filePath("bravo/files"); });
        core.endpoints["bravo"] = bravo.get();
    }

    // Not part of SetUp, because it asks for the service, while
    // ADisconnectBeforeAnyUseMakesNoService expects that none was made.
    void attachAlpha() { core.endpoints["alpha"] = &holder().service(); }
    void dispatch(const wire::NetworkEventRef& event) { app.eventStreamProvider().dispatch(event); }
    std::optional<WebRtcPeerStatus> status(const QString& peer) { return holder().state().statusOf(peer); }
};

TEST_F(WebRtcHolder, ASessionDialsOnceAndTheOpenLaneMarksThePeerConnected) {
    attachAlpha();
    dispatch(ev::sessionEstablished("bravo"));
    dispatch(ev::sessionEstablished("bravo"));
    // Checked before the event loop turns, so the status comes from the dial itself and not from
    // an answer.
    EXPECT_EQ(status("bravo"), WebRtcPeerStatus::connecting);
    ASSERT_TRUE(waitUntil([&] { return status("bravo") == WebRtcPeerStatus::connected; }));
    // A second dial for the repeated event would have created a further connection and raised this
    // count.
    EXPECT_EQ(engine.configurations.size(), 2u);  // one dial here, one answer there
    dispatch(ev::peerDisconnected("bravo"));
    EXPECT_FALSE(status("bravo"));
    EXPECT_TRUE(waitUntil([&] { return !bravo->hasPeerChannel("alpha"); }));
}

TEST_F(WebRtcHolder, AtMostAFewDialsAreInFlightAndTheOthersWaitTheirTurnBounded) {
    attachAlpha();
    const auto peer = [](std::size_t i) { return QStringLiteral("peer-%1").arg(i); };
    // Ten more than can be dialed or kept waiting. No endpoint answers for these peers, so their
    // lanes stay opening and the counts below hold still.
    constexpr std::size_t kSessions =
        WebRtcNotifier::kMaxDialsInFlight + WebRtcNotifier::kMaxDialsWaiting + 10;
    for (std::size_t i = 0; i < kSessions; ++i) dispatch(ev::sessionEstablished(peer(i).toStdString()));
    auto& rtc = holder().service();
    EXPECT_EQ(rtc.lanesOpening(DataLane::general), WebRtcNotifier::kMaxDialsInFlight);
    EXPECT_EQ(holder().dialsWaiting(), WebRtcNotifier::kMaxDialsWaiting);
    EXPECT_EQ(holder().state().peers.size(), WebRtcNotifier::kMaxDialsInFlight);
    // One dial ends: the oldest waiting one kept takes its place.
    dispatch(ev::peerDisconnected("peer-0"));
    // The oldest waiting peers are the ones dropped. Were the limits 2 in flight and 5 waiting,
    // there would be 17 sessions: 0 and 1 dial, 12 to 16 are kept, and 17 - 5 = 12 is the first
    // kept.
    const auto firstKept = peer(kSessions - WebRtcNotifier::kMaxDialsWaiting);
    ASSERT_TRUE(waitUntil([&] { return status(firstKept).has_value(); }));
    EXPECT_EQ(rtc.lanesOpening(DataLane::general), WebRtcNotifier::kMaxDialsInFlight);
    EXPECT_EQ(holder().dialsWaiting(), WebRtcNotifier::kMaxDialsWaiting - 1);
    EXPECT_FALSE(status(peer(WebRtcNotifier::kMaxDialsInFlight)));  // dropped from the wait
}

TEST_F(WebRtcHolder, GeneralSignalsMarkAPeerAndShareSignalsDoNot) {
    attachAlpha();
    // Both signals come from the same peer on the same connection id, so the type alone makes the
    // difference.
    dispatch(ev::webRtcSignal("carol", "share_offer", "v=0", "c1"));
    EXPECT_FALSE(status("carol"));
    dispatch(ev::webRtcSignal("carol", "ice", "{}", "c1"));
    EXPECT_EQ(status("carol"), WebRtcPeerStatus::connecting);
}

TEST_F(WebRtcHolder, ADisconnectBeforeAnyUseMakesNoService) {
    // Both events concern a peer that was never dialed, and handling them must not create a
    // transport just to close nothing.
    dispatch(ev::peerExpired("bravo"));
    dispatch(ev::gossipDisconnect("bravo"));
    EXPECT_FALSE(holder().hasService());
}

// A file coming in over a data channel moves its card: the transfer entry of a file whose header
// arrived takes the received bytes against the size, a step per whole percent, up to the end; a
// transfer no file stands for leaves no entry.
TEST_F(WebRtcHolder, AFileArrivingOverADataChannelShowsItsBytes) {
    attachAlpha();
    dispatch(ev::gossipConnect("bravo"));
    ASSERT_TRUE(waitUntil([&] { return bravo->hasPeerChannel("alpha"); }));
    const qint64 size = 1 << 20;
    const QString path = QDir(data.path()).filePath("photo.bin");
    {
        // The inner scope closes the file, so its bytes are written out before sendFile reads it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(size, 'p'));
    }
    FileTransferNotifier& files = app.fileTransferProvider();
    // Only f9 gets a header. f10 sends the same file without one, which is why it must leave no
    // entry at the end.
    files.onFileHeaderReceived("f9", "photo.bin", size, false, std::nullopt, std::nullopt, std::nullopt);
    std::vector<qint64> seen;
    QObject::connect(&files, &StateHolder::changed, [&] {
        const auto entry = files.state().find("f9");
        if (entry != files.state().end() && entry->second.receivedBytes)
            seen.push_back(*entry->second.receivedBytes);
    });

    awaitTask(bravo->sendFile("alpha", "f9", path, std::uint64_t(size), "file", 0, 0));
    awaitTask(bravo->sendFile("alpha", "f10", path, std::uint64_t(size), "file", 0, 0));
    // Waits on the transfer that was sent second, then checks the byte counts gathered for the
    // first.
    ASSERT_TRUE(waitUntil([&] { return core.reported("webrtcTransferComplete f10 bravo file 0"); }));
    ASSERT_GE(seen.size(), 2u);
    EXPECT_LT(seen.front(), size);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    // Whole percents from 0 to 100 make 101 possible steps. For 1048576 bytes a step is about
    // 10486 bytes, so an update for every received message could exceed the bound.
    EXPECT_LE(seen.size(), 101u);
    EXPECT_EQ(seen.back(), size);
    // Having received all the bytes does not finish the card: progress reads 1.0 while the entry
    // still counts as downloading.
    EXPECT_TRUE(files.state().at("f9").isDownloading);
    EXPECT_DOUBLE_EQ(files.state().at("f9").progress(), 1.0);
    EXPECT_FALSE(files.state().contains("f10"));
}

TEST_F(WebRtcHolder, GossipGoesToTheTargetsWithAnOpenLane) {
    attachAlpha();
    awaitTask(holder().ensureConnection("bravo"));
    ASSERT_TRUE(waitUntil([&] { return bravo->hasPeerChannel("alpha"); }));
    const std::string op = "crdt-op";
    // The one peer with a lane stands between two without, so a missing lane must not stop the
    // loop over the targets.
    dispatch(ev::gossipRelayOp(std::vector<std::string>{"carol", "bravo", "dave"},
                               wire::Bytes(std::vector<std::uint8_t>(op.begin(), op.end()))));
    EXPECT_TRUE(waitUntil([&] { return core.reported("webrtcGossipOpReceived alpha crdt-op"); }));
    EXPECT_EQ(core.count("webrtcGossipOpReceived"), 1);
}

TEST_F(WebRtcHolder, AFailedShareLaneShowsTheShortenedPeer) {
    attachAlpha();
    awaitTask(holder().service().connectShareToPeer("bravo-with-a-long-id", {}));
    // Nobody answers for this peer id, so the first connection is the share dial, and its failure
    // has to be posted by hand.
    engine.failConnection(engine.peerConnectionIds().front());
    ASSERT_TRUE(waitUntil([&] { return !toasts.isEmpty(); }));
    // Twelve characters are kept, "bravo-with-a", followed by dots. The id below has exactly
    // twelve and stays whole. The "error: " part comes from the fixture's toast callback.
    EXPECT_EQ(toasts.front(), "error: Share: peer bravo-with-a... unreachable (strict NAT)");
    EXPECT_EQ(WebRtcNotifier::shareUnreachableText("123456789012"),
              "Share: peer 123456789012 unreachable (strict NAT)");
}

TEST_F(WebRtcHolder, DisposeAndAnotherIdentityCloseTheConnections) {
    attachAlpha();
    awaitTask(holder().ensureConnection("bravo"));
    ASSERT_TRUE(waitUntil([&] { return status("bravo") == WebRtcPeerStatus::connected; }));
    awaitTask(holder().disposeAll());
    EXPECT_TRUE(holder().state().peers.empty());
    ASSERT_TRUE(waitUntil([&] { return !bravo->hasPeerChannel("alpha"); }));
    // Usable again after dispose; a new identity then closes what the old one had and starts anew.
    awaitTask(holder().ensureConnection("bravo"));
    ASSERT_TRUE(waitUntil([&] { return bravo->hasPeerChannel("alpha"); }));
    app.identityProvider().setPeerId("alpha-2");
    // Checked without turning the loop: the new identity clears the peers at once, while bravo
    // notices the closed channel later.
    EXPECT_TRUE(holder().state().peers.empty());
    EXPECT_TRUE(waitUntil([&] { return !bravo->hasPeerChannel("alpha"); }));
    EXPECT_EQ(holder().service().selfPeerId(), "alpha-2");
}

TEST_F(WebRtcHolder, TheForwarderAdvertisementReplacesTheInfoWhole) {
    ForwarderInfoNotifier& info = app.forwarderInfoProvider();
    EXPECT_FALSE(info.state().usable());
    struct Case {
        const char* peer;
        bool online;
        bool usable;
    };
    // Usable needs both an online flag and a peer id. The last case replaces "fwd" with an empty
    // id, which shows that nothing is carried over from the advertisement before.
    const Case kCases[] = {{"fwd", false, false}, {"fwd", true, true}, {"", true, false}};
    for (const Case& c : kCases) {
        dispatch(ev::mediaForwarderInfo(c.peer, c.online));
        EXPECT_EQ(info.state().usable(), c.usable) << c.peer << c.online;
        EXPECT_EQ(info.state().peerId, c.peer);
    }
    EXPECT_TRUE(waitUntil([&] { return core.logs.size() >= 3; }));
    EXPECT_EQ(core.logs.back(), "[TARVEX-FWD] Media forwarder advertised: online=true");
    // The search is case-sensitive, so the "[TARVEX-FWD]" tag does not match, but the peer id
    // "fwd" would.
    for (const std::string& line : core.logs)
        EXPECT_EQ(line.find("fwd"), std::string::npos);  // never the peer
}

// Both sides dial at the session's start. Alpha sorts first and drops its own dial for bravo's;
// the dropped dial is neither a lost peer nor a closed lane: bravo stays online (the call
// buttons), encrypted (the conversation's badge) and connected, and the core hears of no
// disconnect.
TEST_F(WebRtcHolder, TheSideThatDropsItsDialInAGlareKeepsThePeer) {
    attachAlpha();
    dispatch(ev::peerDiscovered(wire::DiscoveredPeer{"bravo", {}}));
    dispatch(ev::sessionEstablished("bravo"));
    // Bravo dials as well, which makes the two offers cross.
    awaitTask(bravo->connectToPeer("alpha"));
    ASSERT_TRUE(waitUntil(
        [&] { return holder().service().hasPeerChannel("bravo") && bravo->hasPeerChannel("alpha"); }));
    // Proves that the glare took place. Without it, the checks below could pass on a run where a
    // single dial won unopposed.
    ASSERT_NE(std::find(core.logs.begin(), core.logs.end(),
                        "[TARVEX-DC] Glare (general): we are polite, dropping our connection to bravo"),
              core.logs.end());
    EXPECT_TRUE(app.onlineIdentitiesProvider().isOnline("bravo"));
    EXPECT_TRUE(app.peersProvider().state().at("bravo").encrypted);
    EXPECT_EQ(status("bravo"), WebRtcPeerStatus::connected);
    EXPECT_TRUE(core.reported("webrtcPeerConnected bravo"));
    EXPECT_FALSE(core.reported("webrtcPeerDisconnected bravo"));
}

}  // namespace web_rtc_notifier_test
}  // namespace tarvex
