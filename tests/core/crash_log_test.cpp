/*
 * Checks the crash log against real files in a temporary directory: what init() and the two error
 * calls write, and when init() moves a grown log aside to a file ending in .old. The log is read
 * back while still open, so an entry that was only buffered would fail the test.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "core/crash_log.h"

namespace tarvex {
namespace {

// A file that cannot be opened reads as empty.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Only the size matters to rotation, so the file is stretched without writing content.
void fill(const QString& path, qint64 size) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_TRUE(f.resize(size));
}

TEST(CrashLog, OpensWithAStartLineAndFlushesEachEntry) {
    QTemporaryDir dir;
    const QString path = dir.filePath("data/tarvex_crash.log");
    CrashLog::init(dir.filePath("data"));
    ASSERT_TRUE(CrashLog::isOpen());
    CrashLog::platformError("boom", "#0 somewhere");
    CrashLog::toolkitError("bad paint", "");
    const QString text = QString::fromUtf8(readAll(path));
    // The fraction has three or six digits.
    const QString stamp = "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}(\\d{3})?";
    const QRegularExpression expected("^\\n=== Tarvex started at " + stamp + " ===\\n\\[" + stamp +
                                      "\\] \\[PLATFORM-ERROR\\] boom\\n#0 somewhere\\n\\[" + stamp +
                                      "\\] \\[TOOLKIT-ERROR\\] bad paint\\nnull\\n$");
    EXPECT_TRUE(expected.match(text).hasMatch()) << text.toStdString();
}

TEST(CrashLog, RotatesOnlyPastFiveMebibytes) {
    QTemporaryDir dir;
    const QString path = dir.filePath("tarvex_crash.log");
    // A log of exactly the limit is kept; one more byte, below, moves it.
    fill(path, CrashLog::kRotationSize);
    CrashLog::init(dir.path());
    EXPECT_FALSE(QFile::exists(path + ".old"));
    EXPECT_GT(QFileInfo(path).size(), CrashLog::kRotationSize);  // appended, not replaced

    fill(path + ".old", 10);
    fill(path, CrashLog::kRotationSize + 1);
    CrashLog::init(dir.path());
    EXPECT_EQ(QFileInfo(path + ".old").size(), CrashLog::kRotationSize + 1);  // the older one went first
    EXPECT_TRUE(readAll(path).startsWith("\n=== Tarvex started at "));
}

}  // namespace
}  // namespace tarvex
