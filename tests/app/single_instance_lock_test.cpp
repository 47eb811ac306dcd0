/*
 * Lets separate lock_probe processes compete for the lock with each other and with this process. A
 * probe prints its outcome in one line and, if it won, holds the lock until its input is closed or
 * it is killed. A case therefore reads the outcome first and ends the probe afterwards. The lock
 * file contains the owner's process id and stays behind after a release or a death, so its
 * existence alone does not mean that the lock is held.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>

#include "app/single_instance_lock.h"

namespace tarvex {
namespace single_instance_lock_test {

QString probePath() {
    return QCoreApplication::applicationDirPath() + "/lock_probe";
}

// Checks with EXPECT because ASSERT needs a function returning void. The caller owns the process,
// and destroying a QProcess that still runs kills it.
std::unique_ptr<QProcess> startProbe(const QString& folder) {
    auto p = std::make_unique<QProcess>();
    p->start(probePath(), {folder});
    EXPECT_TRUE(p->waitForStarted());
    return p;
}

// Blocks until the probe has printed its line. If nothing comes within ten seconds the result is
// empty, which counts as not won.
QString outcome(QProcess& p) {
    EXPECT_TRUE(p.waitForReadyRead(10000));
    return QString::fromUtf8(p.readLine()).trimmed();
}

TEST(SingleInstanceLock, OneOfManyRacingStartsWins) {
    QTemporaryDir dir;
    std::vector<std::unique_ptr<QProcess>> probes;
    for (int i = 0; i < 6; ++i) probes.push_back(startProbe(dir.path()));
    int won = 0;
    // All outcomes are read before any input is closed. If the winner were let go earlier, a
    // slower probe could win after it.
    for (auto& p : probes) won += outcome(*p) == "won" ? 1 : 0;
    EXPECT_EQ(won, 1);
    for (auto& p : probes) {
        // Ends the winner's read loop; the losers exit without waiting for input.
        p->closeWriteChannel();
        EXPECT_TRUE(p->waitForFinished());
    }
}

TEST(SingleInstanceLock, ALiveHolderKeepsItAndADeadOnesFileIsStale) {
    QTemporaryDir dir;
    auto holder = startProbe(dir.path());
    ASSERT_EQ(outcome(*holder), "won");
    QFile file(dir.filePath("tarvex.lock"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray::number(holder->processId()));
    file.close();

    SingleInstanceLock mine;
    EXPECT_FALSE(mine.acquire(dir.path()));

    holder->kill();  // dies without deleting its lock file
    ASSERT_TRUE(holder->waitForFinished());
    EXPECT_TRUE(QFile::exists(dir.filePath("tarvex.lock")));
    EXPECT_TRUE(mine.acquire(dir.path()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray::number(static_cast<qint64>(::getpid())));
    file.close();
    mine.release();
    mine.release();  // a second release is harmless
}

// The file outlives an orderly release, so a start racing the quit finds the one file there is:
// exactly one of the racers wins, and it names itself in the file.
TEST(SingleInstanceLock, AReleasedLockKeepsItsFileAndOneRacerTakesIt) {
    QTemporaryDir dir;
    SingleInstanceLock first;
    ASSERT_TRUE(first.acquire(dir.path()));
    std::vector<std::unique_ptr<QProcess>> probes;
    for (int i = 0; i < 4; ++i) probes.push_back(startProbe(dir.path()));
    // The first four probes may try before or after this release, so each of them may lose.
    first.release();
    EXPECT_TRUE(QFile::exists(dir.filePath("tarvex.lock")));
    // These four start after the release, so at least one start finds the lock free. The winner
    // keeps it until its input is closed, which leaves exactly one among the eight.
    for (int i = 0; i < 4; ++i) probes.push_back(startProbe(dir.path()));
    std::vector<qint64> winners;
    for (auto& p : probes) {
        if (outcome(*p) == "won") winners.push_back(p->processId());
    }
    ASSERT_EQ(winners.size(), 1u);
    QFile file(dir.filePath("tarvex.lock"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray::number(winners[0]));
    for (auto& p : probes) {
        p->closeWriteChannel();
        EXPECT_TRUE(p->waitForFinished());
    }
}

TEST(SingleInstanceLock, KnowsWhetherAProcessIsThisApplication) {
    // Neither number names a single process, though POSIX kill() accepts both as addressing
    // several.
    EXPECT_FALSE(isProcessRunning(-1));
    EXPECT_FALSE(isProcessRunning(0));
    auto probe = startProbe(QTemporaryDir().path());
    EXPECT_FALSE(isProcessRunning(probe->processId()));  // "lock_probe" is another program
    probe->kill();
    probe->waitForFinished();
    // Lies above the highest process id that Linux hands out.
    EXPECT_FALSE(isProcessRunning(999999999));
}

}  // namespace single_instance_lock_test
}  // namespace tarvex
