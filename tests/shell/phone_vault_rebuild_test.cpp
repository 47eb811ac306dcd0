// A vault file rebuilt from another member's shards, driven from the phone's Archive tab: this
// installation uploads a file to its server's vault, the other installation (a child process with
// a core of its own) keeps its copy and exports its shards as a bundle, which the phone's vault sheet
// imports at 420 x 800 (its result whole on screen); this one loses its vault, starts a recovery pool from
// the server's held vault header at 420 x 800 and hands out the invite link; once the other joins, the file
// is back and its bytes are the ones uploaded.

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QTest>

#include "bridge/api/archive.h"
#include "bridge/api/crdt.h"
#include "bridge/api/storage.h"
#include "note_file.h"
#include "on_screen.h"
#include "phone_pair.h"
#include "qstring_printer.h"
#include "running_shell.h"
#include "ui/archive/archive_file_dialogs.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_dialog.h"
#include "ui/phone/archive/mobile_archive_tab.h"
#include "ui/phone/archive/mobile_vault_files.h"
#include "ui/phone/mobile_nav_bar.h"
#include "ui/phone/mobile_shell.h"
#include "ui/phone/phone_sheet.h"

namespace tarvex {
namespace phone_vault_rebuild_test {

using testing::awaitTask;
using testing::readNote;
using testing::RunningShell;
using testing::waitUntil;
using testing::writeNote;
using testing_support::shownOnScreen;

constexpr char kRootVariable[] = "TARVEX_PHONE_VAULT_REBUILD_ROOT";

// Every file under the installation's vault folder whose name ends so.
QStringList vaultFilesEnding(const QString& dataDir, const QString& ending) {
    QStringList found;
    QDirIterator it(dataDir + "/archive/vault", QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.endsWith(ending)) found << path;
    }
    return found;
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

template <typename T>
T* shownChild(QWidget* root, const QString& name = {}) {
    for (T* child : root->findChildren<T*>(name))
        if (child->isVisible()) return child;
    return nullptr;
}

void tapOn(QWidget* widget) {
    ASSERT_TRUE(widget);
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

TEST(PhoneVaultRebuild, AFileLostFromThisVaultIsRebuiltFromTheOtherMembersShards) {
    if (qEnvironmentVariableIsSet(kRootVariable)) GTEST_SKIP() << "the other installation runs here";
    testing::PhonePair pair;
    const QString home = pair.root.filePath("a");
    RunningShell shell(testing::loopbackHost());
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 30000));
    testing::LinksClosedAtEnd links{shell};
    const QString serverId = QString::fromStdString(awaitTask(api::createServer("Vaulted")));
    writeNote(pair.root.filePath("server.txt"), {serverId});
    const QStringList b = pair.startOther(kRootVariable, "PhoneVaultRebuild.TheOtherInstallation");
    ASSERT_EQ(b.size(), 1);
    const QString otherId = b[0];
    ASSERT_TRUE(testing::acceptRequestFrom(shell, otherId));
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const auto& m : awaitTask(api::getServerMembers(serverId.toStdString())))
                if (QString::fromStdString(m.peerId) == otherId) return true;
            return false;
        },
        90000));
    ASSERT_TRUE(waitUntil([&] { return shell.state.peersProvider().state().count(otherId) > 0; }, 120000));

    // A file of varied bytes in the server's vault; the other member keeps its copy.
    QByteArray contents(300 * 1024 + 11, 'q');
    for (int i = 0; i < contents.size(); i += 331) contents[i] = static_cast<char>(i * 7);
    const QString upload = pair.root.filePath("talk.mp4");
    QFile clip(upload);
    ASSERT_TRUE(clip.open(QIODevice::WriteOnly));
    clip.write(contents);
    clip.close();
    const QString channel = testing::firstTextChannel(serverId);
    const QString contentId = testing::uploadToVault(shell, serverId, channel, upload);
    ASSERT_FALSE(contentId.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(pair.root.filePath("b-stored.txt")); }, 180000));

    // The phone imports the other member's bundle from the vault's sheet: the result, at 420 px,
    // names the server and the counts, each line whole.
    shell.window.setMinimumSize(360, 500);
    shell.window.resize(420, 800);
    mobileTabProvider().set(0);
    ASSERT_TRUE(waitUntil([&] { return shell.app->shell()->showsPhoneShell(); }));
    auto* phone = testing::phoneOf(shell);
    tapOn(phone->navBar()->tab(2));
    MobileArchiveTab* tab = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (tab = shownChild<MobileArchiveTab>(phone->tab(2))) != nullptr; }));
    tapOn(tab->findChild<QWidget*>("tabVault"));
    MobileVaultSection* section = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (section = shownChild<MobileVaultSection>(tab)) != nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return shownChild<QWidget>(section, "vaultFile") != nullptr; }, 30000));
    const QString bundle = pair.root.filePath("b.tarvex-shards");
    ASSERT_TRUE(QFile::exists(bundle));
    ArchiveFileDialogs::open() = [&](QWidget*, const QString&, const QString&, const QString&) {
        return bundle;
    };
    testing::longPress(section->findChild<QWidget*>("vaultHeader"));
    PhoneSheet* sheet = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (sheet = shell.window.findChild<PhoneSheet*>("vaultActionsSheet")); }));
    tapOn(sheet->action("Import Shards"));
    TarvexButton* pick = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (pick = shell.window.findChild<TarvexButton*>("importShards")) != nullptr; }));
    tapOn(pick);
    TarvexButton* done = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (done = shell.window.findChild<TarvexButton*>("importDone")); }, 30000));
    EXPECT_TRUE(shownOnScreen(done)) << shownOnScreen(done).message();
    QString imported;
    for (auto* label : shell.window.findChildren<QLabel*>()) {
        const QString name = label->accessibleName();
        if (name == "Shards imported") imported = label->text();
        if (name == "Server" || name == "Manifests imported" || name == "Shards imported" ||
            name == "Shards skipped") {
            EXPECT_TRUE(shownOnScreen(label)) << name.toStdString() << ": " << shownOnScreen(label).message();
        }
    }
    EXPECT_FALSE(imported.isEmpty());
    EXPECT_NE(imported, "0") << "the other member's shards are new here";
    // Done closes the result (the dialog hides; its widgets go on a later turn of the event loop).
    tapOn(done);
    ASSERT_TRUE(waitUntil([&] { return shell.openRoute("Import Complete") == nullptr; }));

    // This installation's copy is gone; its list of the server's files stays.
    const QStringList sealed = vaultFilesEnding(home, contentId + ".sealed");
    ASSERT_EQ(sealed.size(), 1);
    ASSERT_TRUE(QFile::remove(sealed[0]));
    awaitTask(api::clearVaultCache());

    // The phone's vault lists the file; its held header starts a recovery pool.
    ASSERT_TRUE(waitUntil([&] { return (section = shownChild<MobileVaultSection>(tab)) != nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return shownChild<QWidget>(section, "vaultFile") != nullptr; }, 30000));
    testing::longPress(section->findChild<QWidget*>("vaultHeader"));
    ASSERT_TRUE(
        waitUntil([&] { return (sheet = shell.window.findChild<PhoneSheet*>("vaultActionsSheet")); }));
    tapOn(sheet->action("Start Recovery Pool"));
    TarvexButton* start = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] { return (start = shell.window.findChild<TarvexButton*>("startRecoveryPool")) != nullptr; }));
    EXPECT_TRUE(shownOnScreen(start)) << shownOnScreen(start).message();
    tapOn(start);
    QLabel* link = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] { return (link = shell.window.findChild<QLabel*>("recoveryInviteLink")) != nullptr; }, 30000));
    EXPECT_TRUE(shownOnScreen(link)) << shownOnScreen(link).message();
    writeNote(pair.root.filePath("pool.txt"), {link->accessibleName()});
    shell.closeDialogs();
    // While the pool runs its dashboard takes the vault's place.
    EXPECT_TRUE(waitUntil([&] {
        QWidget* dashboard = shownChild<QWidget>(tab, "recoveryPoolDashboard");
        return dashboard && bool(shownOnScreen(dashboard));
    }));

    // The other member's shards come back into this vault; the file opens to what was uploaded.
    ASSERT_TRUE(waitUntil([&] { return vaultFilesEnding(home, contentId + ".sealed").size() == 1; }, 120000));
    QString opened;
    ASSERT_TRUE(waitUntil(
        [&] {
            opened = QString::fromStdString(
                awaitTask(api::vaultDownloadFile(serverId.toStdString(), contentId.toStdString())));
            return !opened.isEmpty();
        },
        60000));
    EXPECT_TRUE(readFile(opened) == contents);
    writeNote(pair.root.filePath("a-done.txt"), {});
    EXPECT_TRUE(pair.otherPassed());
}

// Run by the case above: a member that keeps its copy and joins the pool it is invited to.
TEST(PhoneVaultRebuild, TheOtherInstallation) {
    const QString rootPath = qEnvironmentVariable(kRootVariable);
    if (rootPath.isEmpty()) GTEST_SKIP() << "run by AFileLostFromThisVaultIsRebuiltFromTheOtherMembersShards";
    testing::PhonePairChild side(rootPath);
    ASSERT_FALSE(side.ownId.isEmpty());
    const QString serverId = readNote(side.root.filePath("server.txt")).value(0);
    RunningShell shell(testing::loopbackHost());
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 30000));
    testing::LinksClosedAtEnd links{shell};
    awaitTask(shell.state.friendsProvider().sendRequest(side.phoneId));
    writeNote(side.root.filePath("b.txt"), {side.ownId});
    ASSERT_TRUE(waitUntil([&] { return testing::isFriend(shell, side.phoneId, "accepted"); }, 90000));
    awaitTask(api::joinServer(serverId.toStdString(), std::nullopt, false));
    const QString home = side.root.filePath("b");
    ASSERT_TRUE(waitUntil([&] { return !vaultFilesEnding(home, ".shard").isEmpty(); }, 120000));
    // This member's shards of the server, as a bundle for the phone to import.
    awaitTask(
        api::exportServerShards(serverId.toStdString(), side.root.filePath("b.tarvex-shards").toStdString()));
    writeNote(side.root.filePath("b-stored.txt"), {});
    ASSERT_TRUE(side.waitForNote("pool.txt"));
    awaitTask(api::joinRecoveryPool(readNote(side.root.filePath("pool.txt")).value(0).toStdString()));
    ASSERT_TRUE(side.waitForNote("a-done.txt"));
}

}  // namespace phone_vault_rebuild_test
}  // namespace tarvex
