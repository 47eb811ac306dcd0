// The ICE configurations: STUN and TURN entries, the always-relay policy that fails closed, the
// credentials event that feeds them and the relay domain the share lane follows.

#include <gtest/gtest.h>

#include "await_task.h"
#include "app/providers/app_state.h"
#include "settings_store_fake.h"

namespace tarvex::testing {
namespace ice_config_test {

namespace ev = wire::network_event;

// The relay's STUN entry is built from this name, so "relay.tarvex.test" must give
// "stun:relay.tarvex.test:3478" as the first server.
const QString kDomain = QStringLiteral("relay.tarvex.test");

QVariantMap stun(const QString& url) {
    return {{"urls", url}};
}
// The tests compare whole maps, so a credentials call has to pass exactly this username and
// credential for its entries to match.
QVariantMap turn(const QString& url) {
    return {{"urls", url}, {"username", "1700:alice"}, {"credential", "s3cret"}};
}

// List equality goes by position, so this also fixes the order: the relay's own entry first, then
// the two public ones.
const QVariantList kStun{stun("stun:relay.tarvex.test:3478"), stun(kPublicStunPrimary),
                         stun(kPublicStunSecondary)};
// Two URIs make two TURN entries, which is where "2 URIs" in the log and the five servers of the
// last test come from.
const QStringList kTurnUris{"turn:relay.tarvex.test:3478?transport=udp", "turns:relay.tarvex.test:5349"};

// The holder that make() returns is local to a test, so it is destroyed before the switch, the
// domain and the log it works with.
class IceConfig : public ::testing::Test {
  protected:
    void SetUp() override {
        FakeCoreApi::install<SettingsStoreFake>();
        domain.set(kDomain);
    }
    // Each test calls this itself, so that it can set the switch before the holder exists or
    // after.
    std::unique_ptr<IceConfigNotifier> make() {
        return std::make_unique<IceConfigNotifier>(alwaysRelay, domain,
                                                   [this](const QString& l) { log << l; });
    }
    // Waits for the change to finish, so the configuration can be read on the next line.
    void setAlwaysRelay(bool on) { awaitTask(alwaysRelay.setEnabled(on)); }

    AlwaysRelayCallsNotifier alwaysRelay;
    SettableValue<QString> domain{QString()};
    QStringList log;
};

TEST_F(IceConfig, FreshStartHasTheThreeStunEntriesAndNoPolicy) {
    auto holder = make();
    EXPECT_EQ(holder->state(), (QVariantMap{{"iceServers", kStun}}));
    EXPECT_TRUE(log.isEmpty());
}

// Under the "relay" policy only TURN candidates may be used. With no TURN server in the list a
// call finds no path at all, rather than falling back to a direct one that shows the user's
// address.
TEST_F(IceConfig, AlwaysRelayWithoutCredentialsFailsClosed) {
    setAlwaysRelay(true);
    auto holder = make();
    EXPECT_EQ(holder->state(),
              (QVariantMap{{"iceServers", QVariantList{}}, {"iceTransportPolicy", "relay"}}));
    // An assertion that stops the test, because log[0] below needs an entry.
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].startsWith("[TARVEX-ICE] Always-relay ON but no TURN credentials yet"));
    EXPECT_TRUE(log[0].endsWith("(failing closed)"));
}

TEST_F(IceConfig, CredentialsAddTurnEntriesAndTheSwitchDropsStun) {
    auto holder = make();
    holder->setTurnCredentials("s3cret", kTurnUris, "1700:alice");
    EXPECT_EQ(holder->state(),
              (QVariantMap{{"iceServers", kStun + QVariantList{turn(kTurnUris[0]), turn(kTurnUris[1])}}}));

    // Nothing is called on the holder here: the switch alone must make it compose again, in both
    // directions.
    setAlwaysRelay(true);
    EXPECT_EQ(holder->state(),
              (QVariantMap{{"iceServers", QVariantList{turn(kTurnUris[0]), turn(kTurnUris[1])}},
                           {"iceTransportPolicy", "relay"}}));
    setAlwaysRelay(false);
    EXPECT_EQ(holder->state().value("iceServers").toList().mid(0, 3), kStun);
    EXPECT_FALSE(holder->state().contains("iceTransportPolicy"));
    EXPECT_TRUE(log.contains("[TARVEX-ICE] Always-relay toggled → true; recomposing config"));
    EXPECT_TRUE(log.contains("[TARVEX-ICE] Always-relay toggled → false; recomposing config"));
    // The username may appear in the log in part, but the credential must not appear in any line.
    for (const QString& line : log) EXPECT_FALSE(line.contains("s3cret")) << line.toStdString();
}

TEST_F(IceConfig, EmptyUriListChangesNothing) {
    auto holder = make();
    holder->setTurnCredentials("s3cret", kTurnUris, "1700:alice");
    const QVariantMap before = holder->state();
    // Drops the line that the first credentials logged, so the last check concerns the refused
    // call alone.
    log.clear();
    holder->setTurnCredentials("other", {}, "mallory");
    EXPECT_EQ(holder->state(), before);
    EXPECT_EQ(holder->username(), std::optional<QString>("1700:alice"));
    EXPECT_TRUE(log.isEmpty());
}

// "1700:alice:x" is cut at its first colon and gives "1700", while "alice" has no colon and is
// shown whole.
TEST_F(IceConfig, LogShowsTheUsernameUpToItsFirstColon) {
    struct Case {
        const char* username;
        const char* expected;
    };
    const Case kCases[] = {
        {"1700:alice:x", "[TARVEX-ICE] TURN credentials OK (WS): 2 URIs, username=1700..."},
        {"alice", "[TARVEX-ICE] TURN credentials OK (WS): 2 URIs, username=alice..."}};
    for (const auto& c : kCases) {
        log.clear();
        auto holder = make();
        holder->setTurnCredentials("s3cret", kTurnUris, c.username);
        // Comparing the whole list also proves that making the holder and setting the credentials
        // log one line between them.
        EXPECT_EQ(log, QStringList{c.expected});
    }
}

TEST(IceConfigInAppState, TheHubFeedsCredentialsAndANewRelayCountsAtTheNextComposition) {
    FakeCoreApi::install<SettingsStoreFake>();
    AppState app;
    app.relayDomainProvider().set(kDomain);
    app.eventStreamProvider().dispatch(
        ev::turnCredentials(std::string("1700:alice"), std::string("s3cret"), std::uint64_t(600),
                            wire::List<std::string>{kTurnUris[0].toStdString(), kTurnUris[1].toStdString()}));
    const QVariantList servers = app.iceConfigProvider().state().value("iceServers").toList();
    // Three STUN entries and two TURN entries. The test stops here if the count is wrong, since
    // the indexes below rely on it.
    ASSERT_EQ(servers.size(), 5);
    EXPECT_EQ(servers[0], stun("stun:relay.tarvex.test:3478"));
    EXPECT_EQ(servers[4], turn(kTurnUris[1]));

    // A new relay counts at the main value's next composition.
    app.relayDomainProvider().set("other.tarvex.test");
    EXPECT_EQ(app.iceConfigProvider().state().value("iceServers").toList()[0],
              stun("stun:relay.tarvex.test:3478"));
    // The credentials are the same as before, so the new composition differs only in the relay
    // domain it picks up.
    app.iceConfigProvider().setTurnCredentials("s3cret", kTurnUris, "1700:alice");
    EXPECT_EQ(app.iceConfigProvider().state().value("iceServers").toList()[0],
              stun("stun:other.tarvex.test:3478"));
}

}  // namespace ice_config_test
}  // namespace tarvex::testing
