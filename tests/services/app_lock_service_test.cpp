#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <QTemporaryDir>

#include "await_task.h"
#include "core/services/app_lock_service.h"
#include "qstring_printer.h"

namespace tarvex {
namespace {

using tarvex::testing::awaitTask;

struct AppLockFixture : ::testing::Test {
    QTemporaryDir dir;
    QString folder = dir.path() + "/config/tarvex";
    SecureStore* store = new SecureStore(folder);
    AppLockService service{std::unique_ptr<SecureStore>(store)};

    QByteArray fileBytes(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    mode_t modeOf(const QString& path) {
        struct stat info{};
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

    AppLockService reopened(std::make_unique<SecureStore>(folder));
    EXPECT_EQ(awaitTask(reopened.getLockType()), QString("pin"));
    EXPECT_TRUE(awaitTask(reopened.isBiometricEnabled()));
    awaitTask(reopened.clearAll());
    EXPECT_EQ(awaitTask(service.getLockType()), std::nullopt);
    EXPECT_FALSE(awaitTask(service.isBiometricEnabled()));
}

TEST_F(AppLockFixture, EmptySecretCountsAsNoBiometricAndADamagedStoreReadsAsNone) {
    store->write(AppLockService::kLockSecretKey, "");
    EXPECT_FALSE(awaitTask(service.isBiometricEnabled()));
    awaitTask(service.setLockType("password"));
    QByteArray sealed = fileBytes(store->dataPath());
    sealed[sealed.size() - 1] = char(sealed[sealed.size() - 1] ^ 0x01);
    QFile file(store->dataPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(sealed);
    file.close();
    EXPECT_EQ(awaitTask(service.getLockType()), std::nullopt);
    awaitTask(service.setLockType("pin"));  // logs, completes
}

}  // namespace
}  // namespace tarvex
