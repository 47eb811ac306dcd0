// Peer, presence and relay events through the hub into the peer, presence and connection holders.

#include <gtest/gtest.h>

#include "await_task.h"
#include "app/providers/app_state.h"
#include "messaging_core_fake.h"

namespace tarvex::testing {
namespace presence_test {

using namespace wire::network_event;

class Presence : public ::testing::Test {
  protected:
    void SetUp() override {
        FakeCoreApi::install<MessagingCoreFake>();
        // b1 and b2 are devices of identity b.
        app.peerDirectory().identityOf = [](const QString& id) {
            // Every id that starts with "b" maps to identity "b"; any other id is its own
            // identity.
            return id.startsWith("b") ? QString("b") : id;
        };
    }
    // Goes through the hub like a real discovery; calling it again for the same id is how a test
    // rediscovers a peer.
    void discover(const std::string& id, std::vector<std::string> addresses) {
        app.eventStreamProvider().dispatch(
            peerDiscovered(wire::DiscoveredPeer{.peerId = id, .addresses = std::move(addresses)}));
    }
    void send(const wire::NetworkEventRef& e) { app.eventStreamProvider().dispatch(e); }
    std::set<QString> online() { return app.onlineIdentitiesProvider().state(); }
    // at() throws for a peer that is not in the map, so call this only after a discovery.
    const PeerInfo& peer(const QString& id) { return app.peersProvider().state().at(id); }

    AppState app;
};

TEST_F(Presence, DiscoveryMergesAddressesAndLinkedDevicesCountAsOneIdentity) {
    discover("b1", {"a", "b"});
    discover("b1", {"b", "c"});
    // Merging drops addresses the peer already has, but does not tidy a first discovery: b1 gets
    // a, b and then only c, while x keeps "a" twice.
    discover("x", {"a", "a"});
    EXPECT_EQ(peer("b1").addresses, QStringList({"a", "b", "c"}));
    EXPECT_EQ(peer("x").addresses, QStringList({"a", "a"}));
    // A device without addresses still counts as present.
    discover("b2", {});
    EXPECT_EQ(online(), (std::set<QString>{"b", "x"}));

    send(peerStatusChanged(std::string("b1"), std::string("invisible")));
    EXPECT_EQ(online(), (std::set<QString>{"b", "x"}));  // still there through b2
    // Identity b goes offline only now, when both of its devices are invisible. One device coming
    // back is enough to bring it online again.
    send(peerStatusChanged(std::string("b2"), std::string("invisible")));
    EXPECT_EQ(online(), (std::set<QString>{"x"}));
    send(peerStatusChanged(std::string("b2"), std::string("online")));
    EXPECT_EQ(online(), (std::set<QString>{"b", "x"}));

    int changes = 0;
    // Connected after the changes above, so the counter sees only what follows.
    QObject::connect(&app.invisiblePeersProvider(), &StateHolder::changed, [&] { ++changes; });
    send(peerStatusChanged(std::string("x"), std::string("away")));  // never invisible: nobody told
    EXPECT_EQ(changes, 0);
    // b1 is still marked invisible here, since only b2 came back online. The empty set below shows
    // that expiry removes the mark along with the peer.
    send(peerExpired(std::string("b1")));  // also ends its invisible mark
    EXPECT_TRUE(app.invisiblePeersProvider().state().empty());
    EXPECT_FALSE(app.peersProvider().state().count("b1"));
}

TEST_F(Presence, TheEncryptedFlagLastsUntilThePeerGoes) {
    // A session for an undiscovered peer must not create an entry in the peer map.
    send(sessionEstablished(std::string("p")));  // unknown to the peer map: nothing to mark
    EXPECT_FALSE(app.peersProvider().state().count("p"));
    discover("p", {"a"});
    EXPECT_FALSE(peer("p").encrypted);
    send(sessionEstablished(std::string("p")));
    // Rediscovery with another address updates the existing entry and must keep its flag.
    discover("p", {"b"});
    EXPECT_TRUE(peer("p").encrypted);
    // Disconnecting drops the peer, so the next discovery starts a new entry with the flag off.
    send(peerDisconnected(std::string("p")));
    discover("p", {"a"});
    EXPECT_FALSE(peer("p").encrypted);
}

struct StageCase {
    const char* name;
    std::vector<wire::NetworkEventRef> events;
    std::optional<PeerConnectionStage> stage;  // none: no entry
    std::optional<QString> detail;
};
void PrintTo(const StageCase& c, std::ostream* os) {
    *os << c.name;
}

// Reuses the Presence fixture and its send(), and adds the case parameter for TEST_P.
class PeerStages : public Presence, public ::testing::WithParamInterface<StageCase> {};

TEST_P(PeerStages, FollowTheEvents) {
    for (const auto& e : GetParam().events) send(e);
    const auto& peers = app.connectionStatusProvider().state().peers;
    const auto it = peers.find("p");
    // A case without a stage expects no entry at all; it returns here because the end iterator
    // must not be dereferenced below.
    if (!GetParam().stage) {
        EXPECT_EQ(it, peers.end());
        return;
    }
    // ASSERT rather than EXPECT, so a missing entry ends the test before the iterator is used.
    ASSERT_NE(it, peers.end());
    EXPECT_EQ(it->second.stage, *GetParam().stage);
    EXPECT_EQ(it->second.detail, GetParam().detail);
}

// The peer id all the cases use; it must stay equal to the "p" that FollowTheEvents looks up.
const std::string p = "p";
// A discovery without addresses, as these cases look only at the stage.
wire::NetworkEventRef found() {
    return peerDiscovered(wire::DiscoveredPeer{.peerId = p, .addresses = {}});
}

// Discovery sets connected and clears the detail, even in the middle of a key exchange. Encrypted
// is stronger: in "encrypted_stays" a discovery, a key exchange start and a progress event all
// leave it alone. Only a disconnect removes the entry, after which a discovery begins at connected
// again.
INSTANTIATE_TEST_SUITE_P(
    Cases, PeerStages,
    ::testing::Values(
        StageCase{"session_for_an_unseen_peer", {sessionEstablished(p)}, PeerConnectionStage::encrypted, {}},
        StageCase{"key_exchange_started",
                  {found(), keyExchangeStarted(p)},
                  PeerConnectionStage::keyExchange,
                  QString("fetching_prekey")},
        StageCase{"key_exchange_progress",
                  {keyExchangeStarted(p), keyExchangeProgress(p, std::string("session_created"))},
                  PeerConnectionStage::keyExchange,
                  QString("session_created")},
        StageCase{"discovery_ends_a_key_exchange",
                  {keyExchangeStarted(p), found()},
                  PeerConnectionStage::connected,
                  {}},
        StageCase{
            "encrypted_stays",
            {sessionEstablished(p), found(), keyExchangeStarted(p), keyExchangeProgress(p, std::string("x"))},
            PeerConnectionStage::encrypted,
            {}},
        StageCase{"disconnect_removes", {sessionEstablished(p), peerDisconnected(p)}, std::nullopt, {}},
        StageCase{"rediscovery_starts_again",
                  {sessionEstablished(p), peerDisconnected(p), found()},
                  PeerConnectionStage::connected,
                  {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OverallConnection, TheNodeDecidesFirstThenTheRelay) {
    using N = NodeStatus;
    using R = RelayConnectionStatus;
    using O = tarvex::OverallConnection;
    // The relay counts only once the node is connected. A node error gives error and a starting or
    // loading node gives connecting, even beside a connected relay.
    const std::tuple<N, R, O, const char*> cases[] = {
        {N::error, R::connected, O::error, "Error"},
        {N::starting, R::connected, O::connecting, "Connecting…"},
        {N::loading, R::disconnected, O::connecting, "Connecting…"},
        {N::connected, R::disconnected, O::offline, "No connection"},
        {N::connected, R::connecting, O::connecting, "Connecting…"},
        {N::connected, R::reconnecting, O::reconnecting, "Reconnecting…"},
        {N::connected, R::connected, O::connected, "Connected"},
    };
    for (const auto& [node, relay, overall, label] : cases) {
        EXPECT_EQ(overallConnection(node, relay), overall) << label;
        EXPECT_EQ(overallConnectionLabel(overall), QString(label));
        // Only the connected state is online; connecting and reconnecting are not.
        EXPECT_EQ(isOnline(overall), overall == O::connected);
    }
}

TEST(OverallConnection, APeerTheNodeSeesIsAConnectionWithoutTheRelay) {
    using N = NodeStatus;
    using R = RelayConnectionStatus;
    using O = OverallConnection;
    ConnectionStatusState alone;
    alone.relay = R::disconnected;
    // copyWithPeer returns a new state and leaves alone without peers, so the same base serves the
    // failed and relayUp states below.
    const ConnectionStatusState neighbour = alone.copyWithPeer(
        "12D3KooWpeer", PeerConnectionStatus{"12D3KooWpeer", PeerConnectionStage::connected, {}});
    // A peer entry by itself is not a connection: with the stage at failed the result stays
    // offline.
    const ConnectionStatusState failed = alone.copyWithPeer(
        "12D3KooWpeer", PeerConnectionStatus{"12D3KooWpeer", PeerConnectionStage::failed, {}});
    ConnectionStatusState relayUp = alone;
    relayUp.relay = R::connected;
    // Pairs a node status with a whole connection state, so the overload that also looks at the
    // peers is the one tested. A starting or failed node still outranks a connected peer.
    const struct {
        N node;
        ConnectionStatusState links;
        O overall;
    } cases[] = {
        {N::connected, alone, O::offline},       {N::connected, neighbour, O::connected},
        {N::connected, failed, O::offline},      {N::connected, relayUp, O::connected},
        {N::starting, neighbour, O::connecting}, {N::error, neighbour, O::error},
    };
    for (const auto& c : cases) EXPECT_EQ(overallConnection(c.node, c.links), c.overall);
}

TEST_F(Presence, RelayEventsSetTheRelayStatus) {
    // Before any relay event the status is connecting, not disconnected.
    EXPECT_EQ(app.connectionStatusProvider().state().relay, RelayConnectionStatus::connecting);
    // The steps run in order on one AppState. The flag of relayConnecting tells reconnecting
    // (true) from a first connecting (false).
    const std::pair<wire::NetworkEventRef, RelayConnectionStatus> steps[] = {
        {relayConnected(), RelayConnectionStatus::connected},
        {relayConnecting(true), RelayConnectionStatus::reconnecting},
        {relayConnecting(false), RelayConnectionStatus::connecting},
        {relayDisconnected(), RelayConnectionStatus::disconnected},
    };
    for (const auto& [event, relay] : steps) {
        send(event);
        EXPECT_EQ(app.connectionStatusProvider().state().relay, relay);
    }
    // The status can also arrive as text, outside the event stream; "offline" stands for
    // disconnected.
    app.connectionStatusProvider().onRelayStatusChanged("offline");
    EXPECT_EQ(app.connectionStatusProvider().state().relay, RelayConnectionStatus::disconnected);
    // The node has not started: the indicator says connecting whatever the relay does.
    EXPECT_EQ(app.overallConnectionProvider().state(), tarvex::OverallConnection::connecting);
}

}  // namespace presence_test
}  // namespace tarvex::testing

namespace tarvex::testing {
namespace presence_test {

TEST_F(Presence, TheTemporaryNicknameFollowsItsEvents) {
    auto& nick = app.temporaryNicknameProvider();
    // The call returning is not yet the claim: the state stays at claiming until the event for the
    // nickname arrives.
    awaitTask(nick.claim("ada_1"));
    EXPECT_EQ(nick.state(),
              (TemporaryNicknameState{NicknameStatus::claiming, QString("ada_1"), std::nullopt}));
    send(nicknameClaimed(std::string("ada_1")));
    EXPECT_EQ(nick.state(),
              (TemporaryNicknameState{NicknameStatus::claimed, QString("ada_1"), std::nullopt}));
    send(relayDisconnected());  // the handle goes with the relay
    // Losing the relay resets the state to its default, so the name is gone along with the claimed
    // status.
    EXPECT_EQ(nick.state(), TemporaryNicknameState{});

    awaitTask(nick.claim("ada"));
    // A refusal clears the requested name and keeps the reason in its place.
    send(nicknameClaimFailed(std::string("taken")));
    EXPECT_EQ(nick.state(), (TemporaryNicknameState{NicknameStatus::failed, std::nullopt, QString("taken")}));
}

TEST_F(Presence, AFailingClaimCallDoesNotLeaveTheClaimPending) {
    // Installs a second fake in place of the one from SetUp, with its claim call set to fail.
    static_cast<MessagingCoreFake&>(FakeCoreApi::install<MessagingCoreFake>()).claimError =
        "relay unreachable";
    // The caller gets the exception and the state moves to failed as well. No event follows a
    // failed call, so without that change the state would stay at claiming.
    EXPECT_THROW(awaitTask(app.temporaryNicknameProvider().claim("ada")), CoreError);
    EXPECT_EQ(app.temporaryNicknameProvider().state(),
              (TemporaryNicknameState{NicknameStatus::failed, std::nullopt, QString("relay unreachable")}));
}

}  // namespace presence_test
}  // namespace tarvex::testing
