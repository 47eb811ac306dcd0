/*
 * Checks that the app lock's entries stay sealed on disk, survive a restart and outlast a damaged
 * file. The fixture gives each test a temporary folder and a service, plus a pointer to the
 * service's own store for writing entries and finding files underneath it. A second service opened
 * on the same folder plays the part of a later run. DamagedStore repeats one scenario for each row
 * of a table of damages, and the last fixture test applies the same sealing checks to the
 * credential vault.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <QTemporaryDir>

#include "await_task.h"
#include "app/providers/network/proxy_config_provider.h"
#include "app/services/app_lock_service.h"
#include "qstring_printer.h"

namespace tarvex {
namespace app_lock_service_test {

using tarvex::testing::awaitTask;

// Members are built in the order declared and each needs the one before: the folder's path comes
// from dir, the store from the folder, the service from the store. Destruction runs backwards, so
// the temporary folder goes last.
struct AppLockFixture : ::testing::Test {
    QTemporaryDir dir;
    QString folder = dir.path() + "/config/tarvex";
    // The key file beside the sealed entries: what a session without a Secret Service has.
    SecureStore* store = new SecureStore(folder, nullptr);
    // The service owns the store from here on; the raw pointer only looks at it and must not be
    // deleted.
    AppLockService service{std::unique_ptr<SecureStore>(store)};

    QByteArray fileBytes(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The mask keeps the permission bits and drops the file type. If stat fails, the zeroed struct
    // gives mode 0, which matches none of the expected modes.
    mode_t modeOf(const QString& path) {
        struct stat info {};
        ::stat(QFile::encodeName(path).constData(), &info);
        return info.st_mode & 0777;
    }
};

TEST_F(AppLockFixture, EmptyStoreReadsAsUnprotectedAndClearsQuietly) {
    EXPECT_EQ(awaitTask(service.getLockType()), std::nullopt);
    EXPECT_FALSE(awaitTask(service.isBiometricEnabled()));
    awaitTask(service.clearAll());
    EXPECT_FALSE(QFile::exists(store->dataPath()));
    EXPECT_FALSE(awaitTask(service.canUseBiometrics()));
    EXPECT_EQ(awaitTask(service.authenticateAndGetSecret()), std::nullopt);
}

TEST_F(AppLockFixture, EntriesAreSealedInUserOnlyFilesAndSurviveANewService) {
    store->write(AppLockService::kLockSecretKey, "hunter2-secret");
    awaitTask(service.setLockType("pin"));
    EXPECT_EQ(modeOf(store->dataPath()), 0600u);
    EXPECT_EQ(modeOf(store->keyPath()), 0600u);
    EXPECT_EQ(modeOf(folder), 0700u);
    const QByteArray sealed = fileBytes(store->dataPath());
    EXPECT_FALSE(sealed.contains("hunter2-secret"));
    EXPECT_FALSE(sealed.contains("pin"));
    EXPECT_FALSE(sealed.contains("tarvex_app_lock"));

    AppLockService reopened(std::make_unique<SecureStore>(folder, nullptr));
    EXPECT_EQ(awaitTask(reopened.getLockType()), QString("pin"));
    EXPECT_TRUE(awaitTask(reopened.isBiometricEnabled()));
    // Clearing through the second service must show in the first, which is still open, so the
    // store cannot keep answering from entries it read earlier.
    awaitTask(reopened.clearAll());
    EXPECT_EQ(awaitTask(service.getLockType()), std::nullopt);
    EXPECT_FALSE(awaitTask(service.isBiometricEnabled()));
}

TEST_F(AppLockFixture, EmptySecretCountsAsNoBiometricAndADamagedStoreReadsAsNone) {
    store->write(AppLockService::kLockSecretKey, "");
    EXPECT_FALSE(awaitTask(service.isBiometricEnabled()));
    awaitTask(service.setLockType("password"));
    QByteArray sealed = fileBytes(store->dataPath());
    // Flipping the lowest bit of the last byte is enough to make the whole store unreadable: the
    // lock type reads as none, not as a wrong value.
    sealed[sealed.size() - 1] = char(sealed[sealed.size() - 1] ^ 0x01);
    QFile file(store->dataPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(sealed);
    file.close();
    EXPECT_EQ(awaitTask(service.getLockType()), std::nullopt);
    awaitTask(service.setLockType("pin"));
    EXPECT_EQ(awaitTask(service.getLockType()), QString("pin"));
}

// One damaged file costs what it held and nothing more: it is set aside (kept beside the store as
// ".damaged") and the store goes on working, in this run and the next.
struct DamageCase {
    const char* name;
    bool keyFile;  // damage the key file instead of the sealed entries
    QByteArray (*damage)(QByteArray bytes);
};

// The foreign text is a readable JSON object that names a lock type. It still has to read as none,
// so unsealed content is never accepted as an entry.
const DamageCase kDamageCases[] = {
    {"flipped byte", false,
     [](QByteArray b) {
         b[b.size() - 1] = char(b[b.size() - 1] ^ 0x01);
         return b;
     }},
    {"truncated", false, [](QByteArray b) { return b.left(7); }},
    {"empty", false, [](QByteArray) { return QByteArray(); }},
    {"foreign text", false, [](QByteArray) { return QByteArray("{\"tarvex_app_lock_type\":\"pin\"}"); }},
    {"short key", true, [](QByteArray b) { return b.left(16); }},
};

class DamagedStore : public AppLockFixture, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedStore, IsSetAsideAndTheStoreKeepsWorking) {
    const DamageCase& c = GetParam();
    awaitTask(service.setLockType("password"));
    const QString path = c.keyFile ? store->keyPath() : store->dataPath();
    const QByteArray damaged = c.damage(fileBytes(path));
    {
        // The block closes the file, so the damaged bytes are on disk before the service reads
        // them.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(damaged);
    }
    EXPECT_EQ(awaitTask(service.getLockType()), std::nullopt);
    EXPECT_EQ(fileBytes(path + ".damaged"), damaged);
    awaitTask(service.setLockType("pin"));
    EXPECT_EQ(awaitTask(service.getLockType()), QString("pin"));
    AppLockService reopened(std::make_unique<SecureStore>(folder, nullptr));
    EXPECT_EQ(awaitTask(reopened.getLockType()), QString("pin"));
    awaitTask(reopened.clearAll());
    EXPECT_EQ(awaitTask(service.getLockType()), std::nullopt);
}

// The proxy credential's vault: sealed in the profile's folder, read back by a new vault there.
TEST_F(AppLockFixture, TheCredentialVaultSealsWhatItKeeps) {
    const std::string uuid = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
    const QString profile = dir.path() + "/profile";
    // Each call builds a new vault, so the value read back below can only have come from the
    // folder.
    credentialVaultIn(profile).write("proxy_uuid", uuid);
    EXPECT_FALSE(fileBytes(profile + "/secure_store.bin").contains(QByteArray::fromStdString(uuid)));
    EXPECT_EQ(credentialVaultIn(profile).read("proxy_uuid"), uuid);
    EXPECT_EQ(credentialVaultIn(dir.path() + "/other").read("proxy_uuid"), std::nullopt);
}

// Names of parameterised tests may hold only letters, digits and underscores, so "flipped byte"
// becomes flipped_byte.
INSTANTIATE_TEST_SUITE_P(Cases, DamagedStore, ::testing::ValuesIn(kDamageCases), [](const auto& info) {
    return QString(info.param.name).replace(' ', '_').toStdString();
});

}  // namespace app_lock_service_test
}  // namespace tarvex
