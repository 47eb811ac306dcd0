#pragma once
// The phone tests' second installation: this one (prepared on loopback in a folder of its own)
// starts a test case of the same binary as a child process, and the two trade their peer ids and
// steps through small note files in that folder. Also the long press the phone rows answer.

#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "free_udp_port.h"
#include "note_file.h"
#include "running_shell.h"

namespace tarvex::testing {

// A long press on a phone row, as a secondary click gives it.
inline void longPress(QWidget* row) {
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(4, 4), row->mapToGlobal(QPoint(4, 4)));
    QCoreApplication::sendEvent(row, &event);
}

struct PhonePair {
    QTemporaryDir rootDir;
    QDir root{rootDir.path()};
    quint16 port = freeUdpPort();
    QString ownId = prepareLoopbackInstallation(root.filePath("a"), port, {});
    QProcess other;

    // Once this installation has settled: starts `testCase` with the folder in `variable` and
    // returns the note it writes first ("b.txt"), empty when it ended without one.
    QStringList startOther(const char* variable, const QString& testCase) {
        writeNote(root.filePath("a.txt"), {ownId, QString::number(port)});
        startOtherInstallation(other, variable, root.path(), testCase);
        if (!other.waitForStarted()) return {};
        waitUntil(
            [&] { return QFile::exists(root.filePath("b.txt")) || other.state() == QProcess::NotRunning; },
            90000);
        return readNote(root.filePath("b.txt"));
    }
    // The other installation ended and passed its steps.
    bool otherPassed(int timeoutMs = 90000) {
        return waitUntil([&] { return other.state() == QProcess::NotRunning; }, timeoutMs) &&
               other.exitCode() == 0;
    }
};

// The child's side: the folder, the phone's peer id, and this installation prepared to reach it.
struct PhonePairChild {
    QDir root;
    QString phoneId;
    QString ownId;
    explicit PhonePairChild(const QString& rootPath) : root(rootPath) {
        const QStringList a = readNote(root.filePath("a.txt"));
        if (a.size() != 2) return;
        phoneId = a[0];
        ownId = prepareLoopbackInstallation(root.filePath("b"), freeUdpPort(), "127.0.0.1:" + a[1]);
    }
    bool waitForNote(const char* name, int timeoutMs = 180000) {
        return waitUntil([&] { return QFile::exists(root.filePath(name)); }, timeoutMs);
    }
};

}  // namespace tarvex::testing
