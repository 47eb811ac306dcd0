#pragma once
// Runs one case of this test program again inside a network namespace of its own, where only
// loopback is up (`unshare`), with `variable` set so that the case knows it runs there, and
// passes when that case passed. Skips, saying why, where no namespace can be made.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QString>

namespace tarvex::media::testing {

inline void runInOwnNetworkNamespace(const char* variable, const QString& testCase) {
    QProcess inside;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(variable), QStringLiteral("1"));
    inside.setProcessEnvironment(env);
    inside.setProcessChannelMode(QProcess::MergedChannels);
    inside.start(QStringLiteral("unshare"),
                 {"-rn", "sh", "-c", "ip link set lo up && exec \"$0\" \"$@\"",
                  QCoreApplication::applicationFilePath(), "--gtest_filter=" + testCase});
    ASSERT_TRUE(inside.waitForStarted()) << "unshare is missing";
    ASSERT_TRUE(inside.waitForFinished(90000));
    const QString output = QString::fromUtf8(inside.readAll());
    if (output.contains(QLatin1String("unshare failed")))
        GTEST_SKIP() << "no network namespace here: " << output.toStdString();
    EXPECT_EQ(inside.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QLatin1String("[  PASSED  ] 1 test"))) << output.toStdString();
}

}  // namespace tarvex::media::testing
