#pragma once
// A case of a test program run again in a child process of its own: for what a process keeps for
// its life (the identity the core loaded) or what only a restart shows.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

namespace tarvex::testing {

// Runs one case of this program again with `variable` set (and the pairs of `extra`), and waits
// for it to pass.
inline void runChildCase(const char* variable, const QString& value, const QString& testCase,
                         QStringList extra = {}) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(variable, value);
    for (int i = 0; i + 1 < extra.size(); i += 2) env.insert(extra[i], extra[i + 1]);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=" + testCase});
    ASSERT_TRUE(child.waitForFinished(120000));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);
}

// False in the test's own process, after running the current case again in a child with
// `variable` set (which reports its outcome); true in that child.
inline bool inOwnProcess(const char* variable) {
    if (qEnvironmentVariableIsSet(variable)) return true;
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    runChildCase(variable, "1", QString::fromUtf8(test->test_suite_name()) + "." + test->name());
    return false;
}

}  // namespace tarvex::testing
