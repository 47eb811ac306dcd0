// The program's message handler: warnings and errors reach the log, in order, bounded; debug and
// info lines do not.

#include <gtest/gtest.h>

#include <QThread>

#include "app/message_log.h"
#include "qstring_printer.h"
#include "wait_for.h"

namespace tarvex {
namespace message_log_test {

// Installs a sink and the handler around each case. Both are process-wide, and the sink captures
// this, so neither may outlive the fixture.
struct Handler : ::testing::Test {
    QStringList lines;
    bool taking = true;
    QtMessageHandler previous = nullptr;
    void SetUp() override {
        // The result tells MessageLog whether the line was taken. While it is false, lines stay
        // queued until flush() offers them again.
        MessageLog::setSink([this](const QString& line) {
            if (taking) lines << line;
            return taking;
        });
        previous = qInstallMessageHandler(&MessageLog::handle);
    }
    void TearDown() override {
        // The previous handler comes back first, so messages stop reaching MessageLog before its
        // sink is removed.
        qInstallMessageHandler(previous);
        MessageLog::setSink(nullptr);
    }
};

TEST_F(Handler, WarningsAndErrorsGoToTheLogAndDebugLinesNowhere) {
    qDebug() << "a debug line";
    qInfo() << "an info line";
    qWarning().noquote() << "QDBusConnection: session D-Bus connection not available";
    qCritical().noquote() << "[TARVEX-TRAY] the area's own line";
    // A text without an area prefix gets "[TARVEX] Qt: " in front, while one that brings its own
    // prefix passes unchanged.
    EXPECT_EQ(lines, (QStringList{"[TARVEX] Qt: QDBusConnection: session D-Bus connection not available",
                                  "[TARVEX-TRAY] the area's own line"}));
}

TEST_F(Handler, LinesWaitForTheLogInOrderAndBounded) {
    taking = false;
    // Ten lines more than the queue holds. The oldest are kept, so numbers 0 to kMaxWaiting - 1
    // arrive and the last ten are dropped. The number makes each text different, which keeps the
    // limit on repeated texts out of this case.
    for (int i = 0; i < MessageLog::kMaxWaiting + 10; ++i) qWarning().noquote() << "[TARVEX] waiting" << i;
    EXPECT_TRUE(lines.isEmpty());
    taking = true;
    MessageLog::flush();
    ASSERT_EQ(lines.size(), MessageLog::kMaxWaiting);
    EXPECT_EQ(lines.first(), "[TARVEX] waiting 0");
    EXPECT_EQ(lines.last(), QStringLiteral("[TARVEX] waiting %1").arg(MessageLog::kMaxWaiting - 1));
    qWarning().noquote() << "[TARVEX] after";
    EXPECT_EQ(lines.last(), "[TARVEX] after");
}

TEST_F(Handler, ARepeatedTextIsKeptFiveTimesThenEveryFiveHundredth) {
    for (int i = 0; i < 1200; ++i)
        qWarning().noquote() << "QPainter::begin: Paint device returned engine == 0";
    // Of 1200 equal messages, the first five appear as they are, then the 500th and the 1000th
    // with their count: seven lines in all.
    QStringList expected(5, "[TARVEX] Qt: QPainter::begin: Paint device returned engine == 0");
    expected << expected.first() + " (500 times)" << expected.first() + " (1000 times)";
    EXPECT_EQ(lines, expected);
}

TEST_F(Handler, AnotherThreadsWarningArrivesOnTheApplicationsThread) {
    Qt::HANDLE deliveredOn = nullptr;
    MessageLog::setSink([&](const QString& line) {
        lines << line;
        deliveredOn = QThread::currentThreadId();
        return true;
    });
    std::unique_ptr<QThread> thread(
        QThread::create([] { qWarning().noquote() << "[TARVEX-MEDIA] from a thread"; }));
    thread->start();
    ASSERT_TRUE(thread->wait(5000));
    // The line is handed over to the application's thread, so it may still be on its way when the
    // worker has ended. Hence the polling instead of a check right after wait().
    ASSERT_TRUE(tarvex::testing::waitUntil([&] { return !lines.isEmpty(); }));
    EXPECT_EQ(lines, QStringList{"[TARVEX-MEDIA] from a thread"});
    EXPECT_EQ(deliveredOn, QThread::currentThreadId());
}

}  // namespace message_log_test
}  // namespace tarvex
