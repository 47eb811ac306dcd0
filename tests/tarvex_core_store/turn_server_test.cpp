// The TURN server the user names: kept by the core, raised as the TURN credentials event when it
// is named and at every start of the node, its password stored only sealed under the identity and
// never read back through the settings.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "await_task.h"
#include "child_case.h"
#include "bridge/api/identity.h"
#include "bridge/api/network.h"
#include "bridge/api/storage.h"
#include "bridge/core_bridge.h"
#include "core_error_of.h"
#include "free_udp_port.h"
#include "store/settings_store.h"
#include "transport/turn_server.h"
#include "wait_for.h"

namespace tarvex {
namespace turn_server_test {

using tarvex::testing::awaitTask;
using tarvex::testing::errorOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

wire::List<std::string> turnUris(std::vector<std::string> uris) {
    return wire::List<std::string>(std::move(uris));
}

// The data folder a restarted core of the sealing case opens (its parent's).
constexpr const char* kRestartFolder = "TARVEX_TURN_RESTART_FOLDER";

class TurnServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(_dir.isValid());
        const char* restarted = std::getenv(kRestartFolder);
        _folder =
            restarted ? std::filesystem::path(restarted) : std::filesystem::path(_dir.path().toStdString());
        setenv("TARVEX_DATA_DIR", _folder.c_str(), 1);
        awaitTask(CoreBridge::instance().init());
        _stream = api::watchNetworkEvents();
        _stream->listen(
            [this](const wire::NetworkEventRef& e) {
                if (const auto* turn = e->as<wire::NetworkEvent_TurnCredentials>()) {
                    _credentials.push_back(*turn);
                    _texts.push_back(e->toString());
                }
            },
            [](const std::exception&) {}, [] {});
    }

    bool credentialsArrive(std::size_t count) {
        return testing::waitUntil([&] { return _credentials.size() >= count; });
    }

    // A node on loopback only, on a free port.
    static void startLoopbackNode() {
        awaitTask(api::saveSetting("node_port", std::to_string(testing::freeUdpPort())));
        awaitTask(api::saveSetting("node_bind_address", "127.0.0.1"));
        awaitTask(api::saveSetting("node_lan_discovery", "false"));
        awaitTask(api::saveSetting("node_bootstrap", ""));
        awaitTask(api::startNode());
    }

    // Whether any file of the data folder (the settings database, its journal, the identity)
    // holds `text`.
    bool folderHolds(const std::string& text) const {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(_folder)) {
            if (!entry.is_regular_file()) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            const std::string bytes{std::istreambuf_iterator<char>(in), {}};
            if (bytes.find(text) != std::string::npos) return true;
        }
        return false;
    }

    std::string sealedPassword() const {
        return corelib::SettingsStore(_folder / "settings.db")
            .load("turn_server_password_sealed")
            .value_or("");
    }

    QTemporaryDir _dir;
    std::filesystem::path _folder;
    decltype(api::watchNetworkEvents()) _stream;
    std::vector<wire::event_fields::TurnCredentials> _credentials;
    std::vector<std::string> _texts;
};

TEST_F(TurnServerTest, ANamedServerIsRaisedAndItsPasswordNeverReadBack) {
    awaitTask(api::webrtcSetTurnServer(turnUris({" turn.example.org ", "turns:[::1]:5349?transport=tcp"}),
                                       "alice", std::string("s3cret")));
    ASSERT_TRUE(credentialsArrive(1));
    EXPECT_THAT(_credentials[0].uris.items(),
                ElementsAre("turn:turn.example.org:3478", "turns:[::1]:5349?transport=tcp"));
    EXPECT_EQ(_credentials[0].username, "alice");
    EXPECT_EQ(_credentials[0].password, "s3cret");
    EXPECT_THAT(_texts[0], ::testing::Not(HasSubstr("s3cret")));

    // What the screens read: the URIs and the username, never the password.
    EXPECT_EQ(awaitTask(api::loadSetting("turn_server_username")), "alice");
    EXPECT_EQ(awaitTask(api::loadSetting("turn_server_password")), std::nullopt);
    const auto readable = awaitTask(api::loadSettingsWithPrefix("turn_server_"));
    EXPECT_EQ(readable.items().size(), 2u);
    for (const auto& entry : readable.items()) EXPECT_NE(entry.key, "turn_server_password");
    for (const char* key : {"turn_server_uris", "turn_server_username", "turn_server_password"})
        EXPECT_THAT(errorOf(api::saveSetting(key, "x")), HasSubstr("own operation")) << key;

    // A new username without a password keeps the stored one.
    awaitTask(api::webrtcSetTurnServer(turnUris({"127.0.0.1:3479"}), "bob", std::optional<std::string>()));
    ASSERT_TRUE(credentialsArrive(2));
    EXPECT_EQ(_credentials[1].username, "bob");
    EXPECT_EQ(_credentials[1].password, "s3cret");

    // No URI forgets it: the next start of the node raises nothing, and a password is asked again.
    awaitTask(api::webrtcSetTurnServer(turnUris({}), "", std::optional<std::string>()));
    EXPECT_EQ(awaitTask(api::loadSetting("turn_server_uris")), std::string());
    EXPECT_THAT(errorOf(api::webrtcSetTurnServer(turnUris({"turn:h"}), "bob", std::optional<std::string>())),
                HasSubstr("password"));
}

TEST_F(TurnServerTest, EveryStartOfTheNodeRaisesTheStoredServer) {
    awaitTask(api::loadOrCreateIdentity());
    awaitTask(api::openMessageStore());
    awaitTask(api::webrtcSetTurnServer(turnUris({"turn:127.0.0.1:3478"}), "alice", std::string("pw")));
    ASSERT_TRUE(credentialsArrive(1));
    startLoopbackNode();
    ASSERT_TRUE(credentialsArrive(2));
    EXPECT_THAT(_credentials[1].uris.items(), ElementsAre("turn:127.0.0.1:3478"));
    EXPECT_EQ(_credentials[1].password, "pw");
    awaitTask(api::stopNode());
}

TEST_F(TurnServerTest, ThePasswordIsStoredOnlySealedAndARestartedCoreRaisesIt) {
    if (const char* expected = std::getenv("TARVEX_TURN_EXPECTED")) {
        // The restarted core: the identity unlocks, the node starts, the sealed password opens.
        awaitTask(api::loadOrCreateIdentity());
        awaitTask(api::openMessageStore());
        startLoopbackNode();
        ASSERT_TRUE(credentialsArrive(1));
        EXPECT_EQ(_credentials.back().password, expected);
        EXPECT_EQ(_credentials.back().username, std::getenv("TARVEX_TURN_USER"));
        awaitTask(api::stopNode());
        return;
    }
    const auto restartExpecting = [&](const QString& user, const QString& password) {
        testing::runChildCase(
            "TARVEX_TURN_EXPECTED", password,
            "TurnServerTest.ThePasswordIsStoredOnlySealedAndARestartedCoreRaisesIt",
            {kRestartFolder, QString::fromStdString(_folder.string()), "TARVEX_TURN_USER", user});
    };
    const std::string first = "held-Before-1dentity";
    const std::string second = "sealed-After-1dentity";

    // Named in the welcome dialog, before any identity: raised, held in memory, written nowhere.
    awaitTask(api::webrtcSetTurnServer(turnUris({"turn:127.0.0.1:3478"}), "alice", first));
    ASSERT_TRUE(credentialsArrive(1));
    EXPECT_EQ(_credentials[0].password, first);
    EXPECT_FALSE(folderHolds(first));
    EXPECT_EQ(sealedPassword(), "");

    // The identity is made: the held password is sealed under it.
    awaitTask(api::loadOrCreateIdentity());
    EXPECT_NE(sealedPassword(), "");
    EXPECT_FALSE(folderHolds(first));
    EXPECT_EQ(awaitTask(api::loadSetting("turn_server_password_sealed")), std::nullopt);
    EXPECT_THAT(errorOf(api::saveSetting("turn_server_password_sealed", "x")), HasSubstr("own operation"));
    restartExpecting("alice", QString::fromStdString(first));

    // Named with the identity unlocked: sealed at once, the old one replaced.
    awaitTask(api::webrtcSetTurnServer(turnUris({"turn:127.0.0.1:3478"}), "bob", second));
    ASSERT_TRUE(credentialsArrive(2));
    EXPECT_EQ(_credentials[1].password, second);
    EXPECT_FALSE(folderHolds(second));
    restartExpecting("bob", QString::fromStdString(second));

    // A new username alone keeps the sealed password.
    awaitTask(
        api::webrtcSetTurnServer(turnUris({"turn:127.0.0.1:3478"}), "carol", std::optional<std::string>()));
    ASSERT_TRUE(credentialsArrive(3));
    EXPECT_EQ(_credentials[2].password, second);
    restartExpecting("carol", QString::fromStdString(second));
    EXPECT_FALSE(folderHolds(first));
    EXPECT_FALSE(folderHolds(second));
}

TEST_F(TurnServerTest, AddressesAndCredentialsAreChecked) {
    struct Case {
        const char* uri;
        std::optional<std::string> checked;
    };
    const Case kCases[] = {
        {"relay.example.org", "turn:relay.example.org:3478"},
        {"TURN:relay.example.org:3479", "turn:relay.example.org:3479"},
        {"turn://10.0.0.1:3478?transport=udp", "turn:10.0.0.1:3478?transport=udp"},
        {"[::1]", "turn:[::1]:3478"},
        {"stun:relay.example.org", std::nullopt},
        {"http://relay.example.org", std::nullopt},
        {"turn:user:pw@relay.example.org", std::nullopt},
        {"turn:relay.example.org:99999", std::nullopt},
        {"turn:relay.example.org?transport=sctp", std::nullopt},
        {"turn:relay example.org", std::nullopt},
        {"turn:", std::nullopt},
    };
    for (const Case& c : kCases) EXPECT_EQ(corelib::checkedTurnUri(c.uri), c.checked) << c.uri;

    EXPECT_THAT(errorOf(api::webrtcSetTurnServer(turnUris({"stun:h"}), "a", std::string("p"))),
                HasSubstr("not a TURN server address"));
    EXPECT_THAT(errorOf(api::webrtcSetTurnServer(turnUris({"h"}), " ", std::string("p"))),
                HasSubstr("username"));
    EXPECT_THAT(errorOf(api::webrtcSetTurnServer(turnUris({"h"}), "a", std::string("p\n"))),
                HasSubstr("password"));
    EXPECT_THAT(errorOf(api::webrtcSetTurnServer(turnUris({"a", "b", "c", "d", "e"}), "a", std::string("p"))),
                HasSubstr("at most 4"));
    EXPECT_TRUE(_credentials.empty());
}

}  // namespace turn_server_test
}  // namespace tarvex
