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
#include "shell/shell_binding.h"
#include "ui/phone/mobile_channel_tree.h"
#include "ui/phone/mobile_chats_tab.h"
#include "ui/phone/mobile_shell.h"

namespace tarvex::testing {

inline MobileShell* phoneOf(RunningShell& shell) {
    return qobject_cast<MobileShell*>(shell.app->shell()->phoneShell());
}

// The window's own minimum, as the program sets it, lets it narrow below the desktop layout.
inline void resizeTo(RunningShell& shell, int width) {
    shell.window.setMinimumSize(360, 500);
    shell.window.resize(width, 800);
    QCoreApplication::processEvents();
}

// A server this installation makes, with its row unfolded in the chats tab at 420 pixels: its
// channel tree once it lists the first channel, or null.
inline MobileChannelTree* unfoldOwnNewServer(RunningShell& shell, const QString& name, QString* serverId) {
    *serverId = QString::fromStdString(awaitTask(api::createServer(name.toStdString())));
    const QString id = *serverId;
    if (!waitUntil([&] { return shell.state.serverListProvider().state().find(id) != nullptr; }, 30000))
        return nullptr;
    shell.app->binding()->clearToHome();
    resizeTo(shell, 420);
    MobileShell* phone = phoneOf(shell);
    if (!waitUntil([&] { return phone->chatsTab()->rowFor("srv-" + id) != nullptr; })) return nullptr;
    phone->chatsTab()->toggleServer(id);
    auto* tree = phone->chatsTab()->rowFor("srv-" + id)->findChild<MobileChannelTree*>();
    if (!tree || !waitUntil([&] { return !tree->shownChannelIds().isEmpty(); }, 30000)) return nullptr;
    return tree;
}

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

// The child's side: the folder, the phone's peer id, and this installation prepared to reach it
// in its own folder under the shared one.
struct PhonePairChild {
    QDir root;
    QString phoneId;
    QString ownId;
    explicit PhonePairChild(const QString& rootPath, const QString& folder = QStringLiteral("b"))
        : root(rootPath) {
        const QStringList a = readNote(root.filePath("a.txt"));
        if (a.size() != 2) return;
        phoneId = a[0];
        ownId = prepareLoopbackInstallation(root.filePath(folder), freeUdpPort(), "127.0.0.1:" + a[1]);
    }
    bool waitForNote(const char* name, int timeoutMs = 180000) {
        return waitUntil([&] { return QFile::exists(root.filePath(name)); }, timeoutMs);
    }
};

}  // namespace tarvex::testing
