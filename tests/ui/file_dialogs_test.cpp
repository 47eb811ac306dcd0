// Where the program's file dialogs open: in the user's home at first, never in the folder the
// program was started from, then in the folder of what the user chose last (a file's folder, a
// chosen folder), with a save dialog's suggested name in it; a start folder removed since gives
// way to the home folder again.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <memory>

#include "ui/components/file_dialogs.h"

namespace tarvex {
namespace file_dialogs_test {

// What the dialog shown next showed when it opened: its folder and the name in its name field.
struct Opened {
    QString folder;
    QString name;
};

// Answers the next file dialog as a user would: `answer` picks what to choose in it (empty: cancel).
std::shared_ptr<Opened> answerNextDialog(std::function<QString(QFileDialog&)> answer) {
    auto opened = std::make_shared<Opened>();
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, opened, answer] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) return;
        poll->stop();
        poll->deleteLater();
        opened->folder = QFileInfo(dialog->directory().absolutePath()).canonicalFilePath();
        const QStringList selected = dialog->selectedFiles();
        opened->name = selected.isEmpty() ? QString() : QFileInfo(selected.first()).fileName();
        const QString chosen = answer(*dialog);
        if (chosen.isEmpty()) {
            dialog->reject();
            return;
        }
        if (QFileInfo(chosen).isDir()) {
            // A folder is chosen by going into it with nothing typed: selecting it by name would
            // depend on the dialog's listing, which it reads on a thread of its own.
            dialog->setDirectory(chosen);
            if (auto* typed = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) typed->clear();
        } else {
            dialog->selectFile(chosen);
        }
        static_cast<QDialog*>(dialog)->accept();
    });
    poll->start();
    return opened;
}

TEST(FileDialogs, TheyOpenAtHomeThenWhereTheUserChoseLast) {
    QTemporaryDir home, started;
    const QByteArray oldHome = qgetenv("HOME");
    const QString oldCurrent = QDir::currentPath();
    qputenv("HOME", home.path().toUtf8());
    QDir::setCurrent(started.path());
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    const QString homePath = QFileInfo(home.path()).canonicalFilePath();
    QDir(home.path()).mkpath("papers");
    QDir(home.path()).mkpath("photos");
    const QString papers = QFileInfo(home.filePath("papers")).canonicalFilePath();
    const QString photos = QFileInfo(home.filePath("photos")).canonicalFilePath();
    QFile note(papers + "/note.txt");
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    note.close();

    // The first dialog opens at home, not where the program was started.
    const auto first = answerNextDialog([&](QFileDialog&) { return papers + "/note.txt"; });
    const QString attached = chooseOpenFile(nullptr, "Attach file");
    EXPECT_EQ(first->folder, homePath);
    EXPECT_EQ(QFileInfo(attached).canonicalFilePath(), papers + "/note.txt");

    // The next, a save dialog, opens where that file was, with its suggested name.
    const auto second = answerNextDialog([](QFileDialog&) { return QString(); });
    EXPECT_TRUE(chooseSaveFile(nullptr, "Save archive", "chat.tarvex-archive").isEmpty());
    EXPECT_EQ(second->folder, papers);
    EXPECT_EQ(second->name, "chat.tarvex-archive");

    // A cancelled dialog changes nothing; a chosen folder is where the next one opens.
    const auto third = answerNextDialog([&](QFileDialog&) { return photos; });
    EXPECT_EQ(QFileInfo(chooseFolder(nullptr, "Download folder")).canonicalFilePath(), photos);
    EXPECT_EQ(third->folder, papers);
    EXPECT_EQ(QFileInfo(fileDialogFolder()).canonicalFilePath(), photos);

    // A folder removed since: home again.
    ASSERT_TRUE(QDir(photos).removeRecursively());
    EXPECT_EQ(QFileInfo(fileDialogFolder()).canonicalFilePath(), homePath);

    QDir::setCurrent(oldCurrent);
    qputenv("HOME", oldHome);
}

}  // namespace file_dialogs_test
}  // namespace tarvex
