// Where the secure store keeps its key: the Secret Service when the session has one (played by a
// fake keeper, and by a real gnome-keyring on a session bus of the test's own), the key file
// beside the sealed entries when not, and a key file of an earlier run moved over once with
// nothing lost.

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdlib>
#include <map>
#include <stdexcept>

#include "app/services/secure_store.h"
#include "private_session_bus.h"
#include "qstring_printer.h"
#include "wait_for.h"

namespace tarvex {
namespace secure_store_test {

using tarvex::testing::waitUntil;

// A Secret Service the test controls.
struct FakeKeeper : StoreKeyKeeper {
    bool open = true;
    bool unreachable = false;
    bool refuseWrites = false;
    std::map<QString, QByteArray> keys;
    bool available() override { return open && !unreachable; }
    std::optional<QByteArray> read(const QString& folder) override {
        if (unreachable) throw std::runtime_error("the Secret Service did not answer");
        const auto it = keys.find(folder);
        return it == keys.end() ? std::nullopt : std::optional(it->second);
    }
    void write(const QString& folder, const QByteArray& key) override {
        if (refuseWrites) throw std::runtime_error("the Secret Service did not keep the key");
        keys[folder] = key;
    }
    void remove(const QString& folder) override { keys.erase(folder); }
    QString description() const override { return "the desktop's Secret Service"; }
};

struct StoreFixture : ::testing::Test {
    QTemporaryDir dir;
    QString folder = dir.path() + "/config/tarvex";
    std::shared_ptr<FakeKeeper> keeper = std::make_shared<FakeKeeper>();
    SecureStore store{folder, keeper};
    SecureStore fileOnly{folder, nullptr};  // an earlier run's store, or a session without a service
    QByteArray bytesOf(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

TEST_F(StoreFixture, WithASecretServiceTheKeyIsNotBesideTheSealedEntries) {
    store.write("proxy", "s3cret");
    EXPECT_FALSE(QFile::exists(store.keyPath()));
    EXPECT_TRUE(QFile::exists(store.keeperMarkerPath()));
    ASSERT_EQ(keeper->keys.size(), 1u);
    EXPECT_EQ(keeper->keys.begin()->second.size(), 32);
    EXPECT_EQ(store.keyLocation(), "the desktop's Secret Service");
    EXPECT_EQ(SecureStore(folder, keeper).read("proxy"), QString("s3cret"));
    // The sealed file alone opens to nobody: without the service it says why and loses nothing.
    const QByteArray sealed = bytesOf(store.dataPath());
    EXPECT_THROW(fileOnly.read("proxy"), std::runtime_error);
    keeper->unreachable = true;
    EXPECT_THROW(store.read("proxy"), std::runtime_error);
    EXPECT_THROW(store.write("other", "x"), std::runtime_error);
    EXPECT_EQ(bytesOf(store.dataPath()), sealed);
    keeper->unreachable = false;
    EXPECT_EQ(store.read("proxy"), QString("s3cret"));
}

TEST_F(StoreFixture, AnEarlierRunsKeyFileMovesToTheSecretServiceOnceWithNothingLost) {
    fileOnly.write("proxy", "s3cret");
    fileOnly.write("lock", "pin");
    const QByteArray fileKey = bytesOf(fileOnly.keyPath());
    ASSERT_EQ(fileKey.size(), 32);
    EXPECT_EQ(fileOnly.keyLocation(), fileOnly.keyPath());

    // The service refuses: the file stays and everything reads as before.
    keeper->refuseWrites = true;
    EXPECT_EQ(store.read("proxy"), QString("s3cret"));
    EXPECT_EQ(bytesOf(store.keyPath()), fileKey);
    EXPECT_FALSE(QFile::exists(store.keeperMarkerPath()));

    keeper->refuseWrites = false;
    EXPECT_EQ(store.read("lock"), QString("pin"));
    EXPECT_FALSE(QFile::exists(store.keyPath()));
    EXPECT_EQ(keeper->keys[folder], fileKey);
    store.write("more", "x");
    EXPECT_EQ(SecureStore(folder, keeper).read("proxy"), QString("s3cret"));
    EXPECT_EQ(SecureStore(folder, keeper).read("more"), QString("x"));
}

TEST_F(StoreFixture, WithoutAnOpenSecretServiceTheKeyFileIsUsed) {
    keeper->open = false;
    store.write("proxy", "s3cret");
    EXPECT_EQ(bytesOf(store.keyPath()).size(), 32);
    EXPECT_TRUE(keeper->keys.empty());
    EXPECT_EQ(store.keyLocation(), store.keyPath());
    EXPECT_EQ(fileOnly.read("proxy"), QString("s3cret"));

    // A service that lost the key: the sealed entries are set aside and the store starts afresh.
    QTemporaryDir other;
    SecureStore forgetful(other.path(), keeper);
    keeper->open = true;
    forgetful.write("a", "1");
    keeper->keys.clear();
    EXPECT_EQ(forgetful.read("a"), std::nullopt);
    EXPECT_TRUE(QFile::exists(forgetful.dataPath() + ".damaged"));
    forgetful.write("b", "2");
    EXPECT_EQ(forgetful.read("b"), QString("2"));
}

// gnome-keyring's Secret Service on the test's own bus, its login collection unlocked as a desktop
// session has it.
struct KeyringBus : tarvex::testing::PrivateSessionBus {
    QTemporaryDir home;
    QProcess keyring;
    void SetUp() override {
        PrivateSessionBus::SetUp();
        if (IsSkipped()) return;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DBUS_SESSION_BUS_ADDRESS", address);
        env.insert("HOME", home.path());
        env.insert("XDG_DATA_HOME", home.filePath("share"));
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        env.insert("XDG_RUNTIME_DIR", home.filePath("run"));
        QDir().mkpath(home.filePath("run"));
        QFile::setPermissions(home.filePath("run"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        keyring.setProcessEnvironment(env);
        keyring.start("gnome-keyring-daemon", {"--foreground", "--unlock", "--components=secrets"});
        if (!keyring.waitForStarted(5000)) GTEST_SKIP() << "gnome-keyring is not installed";
        keyring.write("login-password");
        keyring.closeWriteChannel();
        // libsecret finds the session bus through the environment.
        setenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8().constData(), 1);
        QDBusConnection bus = QDBusConnection::sessionBus();
        ASSERT_TRUE(bus.isConnected());
        ASSERT_TRUE(
            waitUntil([&] { return bus.interface()->isServiceRegistered("org.freedesktop.secrets"); }));
    }
    void TearDown() override {
        keyring.terminate();
        keyring.waitForFinished(5000);
        PrivateSessionBus::TearDown();
    }
};

TEST_F(KeyringBus, TheSessionsSecretServiceKeepsTheKey) {
    QTemporaryDir dir;
    const QString folder = dir.path() + "/tarvex";
    SecureStore(folder, nullptr).write("proxy", "s3cret");  // an earlier run's key file
    const auto keeper = secretServiceKeeper();
    ASSERT_TRUE(keeper->available());
    SecureStore store(folder, keeper);
    EXPECT_EQ(store.read("proxy"), QString("s3cret"));
    EXPECT_FALSE(QFile::exists(store.keyPath())) << "the key file moved to the Secret Service";
    EXPECT_EQ(store.keyLocation(), "the desktop's Secret Service");
    const std::optional<QByteArray> kept = keeper->read(folder);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->size(), 32);
    EXPECT_EQ(keeper->read(dir.path() + "/elsewhere"), std::nullopt);
    // A store made afresh keeps its key there from the start.
    SecureStore fresh(dir.path() + "/fresh", keeper);
    fresh.write("lock", "pin");
    EXPECT_FALSE(QFile::exists(fresh.keyPath()));
    EXPECT_EQ(SecureStore(dir.path() + "/fresh", keeper).read("lock"), QString("pin"));
}

}  // namespace secure_store_test
}  // namespace tarvex
