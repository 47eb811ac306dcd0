// The archive screens between two installations, each a whole application (its own process, data
// folder and core) on loopback; this process is A, B runs as a child. A exports its conversation
// with B from "My Data" as a signed archive; both import it, and each sees every message as sent
// by the one who sent it (the exporter's as the exporter's, also for B); the proof of A's message
// shows the core's verdict, while a tampered copy is listed as not verified and opens read-only
// under the warning banner, as does the imported file once the copy is put in its place. B then puts a file
// in the vault of A's server; A exports the copy it holds as a shard bundle from its vault view and B imports
// it from its own, where it is the shard B's vault rebuilds the file from once B's own copy is gone. B quits;
// A saves the file from its vault view, and the storage dashboard's figures are those of the files on disk;
// the settings window's storage section shows the same ones and its clean-up clears the dashboard's too.

#include <gtest/gtest.h>

#include <QDir>
#include <algorithm>
#include <map>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFile>
#include <QListWidget>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "bridge/api/crdt.h"
#include "bridge/api/identity.h"
#include "bridge/api/network.h"
#include "bridge/api/storage.h"
#include "free_udp_port.h"
#include "note_file.h"
#include "qstring_printer.h"
#include "../shell/running_shell.h"
#include "main_pane_widget.h"
#include "shell/frame/main_pane.h"
#include "shell/shell_binding.h"
#include "shell/shell_router.h"
#include "ui/components/wrap_anywhere.h"
#include "ui/archive/archive_file_dialogs.h"
#include "ui/archive/archive_message_list.h"
#include "ui/archive/archive_rules.h"
#include "ui/archive/message_proof_dialog.h"
#include "ui/archive/storage_dashboard_dialog.h"
#include "on_screen.h"
#include "ui/components/tarvex_dialog.h"
#include "ui/components/tarvex_menu.h"
#include "ui/components/tarvex_menu_entry.h"
#include "ui/user_settings/user_settings_dialog.h"

namespace tarvex {
namespace archive_end_to_end_test {

using testing::awaitTask;
using testing::buttonNamed;
using testing::readNote;
using testing::RunningShell;
using testing::shown;
using testing::waitUntil;
using testing::writeNote;
using testing_support::shownOnScreen;

constexpr char kRootVariable[] = "TARVEX_ARCHIVE_PAIR_ROOT";
constexpr char kFirst[] = "first message from A";
constexpr char kSecond[] = "second message from A";
constexpr char kFromB[] = "a reply from B";

void clickItem(QListWidget* list, int row) {
    list->scrollToItem(list->item(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
}

// Opens the proof of the message at `row` through its action and waits for the verdict.
QString proofVerdict(RunningShell& shell, ArchiveMessageList* list, int row) {
    for (const auto& item : list->actionsFor(row))
        if (item.label == "Message proof") item.action();
    MessageProofContent* proof = nullptr;
    waitUntil(
        [&] {
            proof = shell.window.findChild<MessageProofContent*>();
            return proof && !proof->badgeText().isEmpty();
        },
        30000);
    const QString verdict = proof ? proof->badgeText() : QString();
    shell.closeDialogs();
    // A closed route deletes itself later; outside a running event loop only an explicit pass
    // over deferred deletions ends it, and a stale dialog would answer the next proof.
    EXPECT_TRUE(waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return shell.window.findChild<MessageProofContent*>() == nullptr;
    }));
    return verdict;
}

int rowOf(ArchiveMessageList* list, const QString& text) {
    for (int i = 0; i < list->rowCount(); ++i)
        if (list->view()->model()->index(i, 0).data().toString() == text) return i;
    return -1;
}

// Loads the archive through "Imported Archives" and its open dialog and opens it; the list of
// its messages once its banner shows.
ArchiveMessageList* importAndOpen(RunningShell& shell, const QString& path, int rows) {
    shell.state.setShellTab(ShellTab::archive);
    TarvexButton* load = nullptr;
    if (!waitUntil([&] { return shown<QWidget>(shell, "pillImported") != nullptr; })) return nullptr;
    QTest::mouseClick(shown<QWidget>(shell, "pillImported"), Qt::LeftButton);
    if (!waitUntil([&] { return (load = shown<TarvexButton>(shell, "loadArchive")) != nullptr; }))
        return nullptr;
    ArchiveFileDialogs::open() = [path](QWidget*, const QString&, const QString&, const QString&) {
        return path;
    };
    QTest::mouseClick(load, Qt::LeftButton);
    QListWidget* files = nullptr;
    if (!waitUntil(
            [&] {
                files = shown<QListWidget>(shell, "importedArchives");
                auto* status = files ? files->findChild<QWidget*>("archiveEntryStatus") : nullptr;
                return files && files->count() == 1 && status && status->accessibleName() == "Verified";
            },
            30000))
        return nullptr;
    clickItem(files, 0);
    QLabel* banner = nullptr;
    if (!waitUntil([&] { return (banner = shown<QLabel>(shell, "bannerSignature")) != nullptr; }, 30000))
        return nullptr;
    EXPECT_TRUE(banner->text().contains("Archive signed by ")) << banner->text().toStdString();
    ArchiveMessageList* list = shown<ArchiveMessageList>(shell);
    EXPECT_TRUE(list && list->rowCount() == rows) << (list ? list->rowCount() : -1);
    return list && list->rowCount() == rows ? list : nullptr;
}

// Who each row is drawn as sent by, and whether it is drawn as the viewer's own.
void expectSenders(ArchiveMessageList* list, const std::map<QString, std::pair<QString, bool>>& expected) {
    for (const auto& [text, sender] : expected) {
        const int row = rowOf(list, text);
        ASSERT_GE(row, 0) << text.toStdString();
        const BubbleContent c = list->contentFor(row);
        EXPECT_EQ(c.senderId, sender.first) << text.toStdString();
        EXPECT_EQ(c.isOwn, sender.second) << text.toStdString();
    }
}

// The vault view's section of the server, open at the Vault Files tab of "My Data", once its
// action of that name shows.
QWidget* vaultAction(RunningShell& shell, const char* name) {
    shell.state.setShellTab(ShellTab::archive);
    shell.state.archiveArea().archiveSubTabProvider().set(ArchiveSubTab::myData);
    shell.state.archiveArea().myDataInnerTabProvider().set(MyDataInnerTab::vaultFiles);
    QWidget* action = nullptr;
    waitUntil(
        [&] {
            action = shown<QWidget>(shell, name);
            return action && !action->size().isEmpty();
        },
        30000);
    return action;
}

// The dialog of that title once it shows.
TarvexDialog* dialogTitled(QWidget* window, const QString& title) {
    TarvexDialog* found = nullptr;
    waitUntil(
        [&] {
            for (auto* dialog : window->findChildren<TarvexDialog*>())
                if (dialog->isVisible() && dialog->title() == title) found = dialog;
            return found != nullptr;
        },
        30000);
    return found;
}

// Whether a label under `widget` shown with it starts with `text`.
bool showsStart(QWidget* widget, const QString& text) {
    for (QLabel* label : widget->findChildren<QLabel*>())
        if (label->isVisibleTo(widget) && label->text().startsWith(text)) return true;
    return false;
}

// The vault's folder of this installation for the server.
QString vaultFolder(const QString& dataDir, const QString& serverId) {
    const QByteArray digest = QCryptographicHash::hash(serverId.toUtf8(), QCryptographicHash::Sha256).toHex();
    return dataDir + "/archive/vault/" + QString::fromLatin1(digest);
}

// The files under `folder` whose names end in one of `endings` (every file when none is given).
qint64 bytesUnder(const QString& folder, const QStringList& endings = {}) {
    qint64 total = 0;
    for (QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        it.next();
        const bool counted =
            endings.isEmpty() || std::any_of(endings.begin(), endings.end(),
                                             [&](const auto& e) { return it.fileName().endsWith(e); });
        if (counted) total += it.fileInfo().size();
    }
    return total;
}

QByteArray contentsOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Whether this installation counts the peer as a member of the server (false while it does not
// know the server yet).
bool memberOf(const QString& serverId, const QString& peerId) {
    try {
        const auto members = awaitTask(api::getServerMembers(serverId.toStdString()));
        return std::any_of(members.items().begin(), members.items().end(),
                           [&](const auto& m) { return QString::fromStdString(m.peerId) == peerId; });
    } catch (const std::exception&) {
        return false;
    }
}

TEST(ArchiveTwoInstallations, ExportImportProofAndVault) {
    if (qEnvironmentVariableIsSet(kRootVariable)) GTEST_SKIP() << "the other installation runs the peer case";
    QTemporaryDir root;
    const quint16 port = testing::freeUdpPort();
    const QString aId = testing::prepareLoopbackInstallation(root.filePath("a"), port, QString());
    RunningShell shell;
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 30000));
    // A's server, whose vault B uses.
    awaitTask(shell.app->binding()->createServer("Vaulted"));
    ASSERT_TRUE(waitUntil([&] { return shell.sidebar().server && !shell.sidebar().channels.isEmpty(); }));
    const QString serverId = shell.sidebar().server->serverId;
    const QString channelId = shell.sidebar().channels[0].channelId;
    writeNote(root.filePath("a.txt"), {aId, QString::number(port), serverId, channelId});
    QProcess peer;
    testing::startOtherInstallation(peer, kRootVariable, root.path(),
                                    "ArchiveTwoInstallations.ThePeerInstallation");
    ASSERT_TRUE(peer.waitForStarted());
    ASSERT_TRUE(waitUntil(
        [&] { return QFile::exists(root.filePath("b.txt")) || peer.state() == QProcess::NotRunning; },
        90000));
    ASSERT_EQ(peer.state(), QProcess::Running);
    const QString bId = readNote(root.filePath("b.txt")).value(0);
    // B's vault upload is kept here only once A counts B as a member.
    ASSERT_TRUE(waitUntil([&] { return memberOf(serverId, bId); }, 60000));
    writeNote(root.filePath("a-member.txt"), {bId});

    // Two messages to B, stored and signed by A's core.
    awaitTask(api::sendMessage(bId.toStdString(), std::string(kFirst), std::string(32, 'a'), std::nullopt,
                               std::nullopt));
    awaitTask(api::sendMessage(bId.toStdString(), std::string(kSecond), std::string(32, 'b'), std::nullopt,
                               std::nullopt));

    // B's answer is stored here too.
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto stored = awaitTask(api::loadAllDmMessages(bId.toStdString()));
            return std::any_of(stored.items().begin(), stored.items().end(),
                               [](const auto& m) { return m.text.str() == kFromB; });
        },
        60000));

    // "My Data" lists the conversation; its viewer shows the three messages and the proof verifies.
    shell.state.setShellTab(ShellTab::archive);
    QListWidget* dms = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] { return (dms = shown<QListWidget>(shell, "archiveDmList")) && dms->count() == 1; }, 30000));
    clickItem(dms, 0);
    ArchiveMessageList* list = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (list = shown<ArchiveMessageList>(shell)) && list->rowCount() == 3; }, 30000));
    EXPECT_EQ(proofVerdict(shell, list, rowOf(list, kFirst)), "VERIFIED");

    // Export & Sign writes the archive where the save dialog points.
    const QString archivePath = root.filePath("a.tarvex-archive");
    ArchiveFileDialogs::save() = [&](QWidget*, const QString&, const QString&, const QString&) {
        return archivePath;
    };
    QTest::mouseClick(buttonNamed(shell.app->shell()->mainPane()->content(), "archiveExport"),
                      Qt::LeftButton);
    TarvexButton* exportButton = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (exportButton = buttonNamed(&shell.window, "exportAndSign")) != nullptr; }));
    QTest::mouseClick(exportButton, Qt::LeftButton);
    ASSERT_TRUE(waitUntil(
        [&] { return QFile::exists(archivePath) && !buttonNamed(&shell.window, "exportAndSign"); }, 30000));
    QFile original(archivePath);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    QByteArray bytes = original.readAll();
    ASSERT_TRUE(bytes.contains(kFirst));
    bytes.replace(kFirst, "first message from Z");
    QFile tampered(root.filePath("tampered.tarvex-archive"));
    ASSERT_TRUE(tampered.open(QIODevice::WriteOnly));
    tampered.write(bytes);
    tampered.close();

    writeNote(root.filePath("a-archive.txt"), {archivePath, tampered.fileName()});

    // The exporter opening its own file: its messages are its own, B's are B's.
    ArchiveMessageList* imported = importAndOpen(shell, archivePath, 3);
    ASSERT_TRUE(imported);
    expectSenders(imported, {{kFirst, {aId, true}}, {kSecond, {aId, true}}, {kFromB, {bId, false}}});
    shell.state.archiveArea().selectedImportedArchiveProvider().set(std::nullopt);

    // B's vault file: A holds its copy, and "Export Shards" writes that copy into a bundle.
    ASSERT_TRUE(waitUntil(
        [&] { return QFile::exists(root.filePath("b-vault.txt")) || peer.state() == QProcess::NotRunning; },
        120000));
    ASSERT_EQ(peer.state(), QProcess::Running);
    const QString vaultedId = readNote(root.filePath("b-vault.txt")).value(0);
    const QString heldCopy = vaultFolder(root.filePath("a"), serverId) + "/held/" + vaultedId + "/";
    ASSERT_TRUE(waitUntil([&] { return !QDir(heldCopy).entryList(QDir::Files).isEmpty(); }, 60000));
    const QString heldShard = heldCopy + QDir(heldCopy).entryList(QDir::Files).value(0);
    awaitTask(shell.state.serverListProvider().loadFromDb());
    QWidget* exportAction = vaultAction(shell, "vaultExportShards");
    ASSERT_TRUE(exportAction);
    QTest::mouseClick(exportAction, Qt::LeftButton, {}, exportAction->rect().center());
    TarvexDialog* exportDialog = dialogTitled(&shell.window, "Export Shards");
    ASSERT_TRUE(exportDialog);
    EXPECT_TRUE(showsStart(exportDialog, "Export 1 vault shards as a .tarvex-shards bundle."));
    const QString bundlePath = root.filePath("vaulted.tarvex-shards");
    ArchiveFileDialogs::save() = [&](QWidget*, const QString&, const QString&, const QString&) {
        return bundlePath;
    };
    QTest::mouseClick(buttonNamed(exportDialog, "exportShards"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(bundlePath); }, 30000));
    // The bundle carries the held copy itself, byte for byte.
    const QJsonObject bundle = QJsonDocument::fromJson(contentsOf(bundlePath)).object();
    const QJsonArray bundled = bundle["files"].toArray();
    ASSERT_EQ(bundled.size(), 1);
    EXPECT_EQ(bundled[0]["content"].toString(), vaultedId);
    EXPECT_EQ(QByteArray::fromBase64(bundled[0]["shards"][0]["data"].toString().toLatin1()),
              contentsOf(heldShard));
    EXPECT_GE(contentsOf(heldShard).size(), 200 * 1024);
    writeNote(root.filePath("a-bundle.txt"), {bundlePath});

    ASSERT_TRUE(waitUntil([&] { return peer.state() == QProcess::NotRunning; }, 180000));
    EXPECT_TRUE(QFile::exists(root.filePath("b-done.txt"))) << "B failed a step";
    EXPECT_EQ(peer.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(peer.exitCode(), 0) << "B failed a check";

    // B's vault file, saved from A's vault view while B is gone: A opens its own copy.
    const QStringList vaulted = readNote(root.filePath("b-done.txt"));
    ASSERT_EQ(vaulted.size(), 2);
    const QString uploadPath = vaulted[1];
    awaitTask(shell.state.serverListProvider().loadFromDb());
    shell.state.archiveArea().myDataInnerTabProvider().set(MyDataInnerTab::vaultFiles);
    TarvexButton* download = nullptr;
    // A click lands once the new view has been laid out.
    ASSERT_TRUE(waitUntil(
        [&] {
            download = shown<TarvexButton>(shell, "vaultDownload");
            return download && !download->size().isEmpty();
        },
        30000));
    const QString saved = root.filePath("saved.mp4");
    ArchiveFileDialogs::save() = [&](QWidget*, const QString&, const QString&, const QString&) {
        return saved;
    };
    QTest::mouseClick(download, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(saved); }, 30000));
    EXPECT_EQ(contentsOf(saved), contentsOf(uploadPath));

    // The storage dashboard of the server: "Server Storage" is the core's total, and this
    // device's part of it is the vault on disk.
    shell.app->router()->open(
        ScreenRoute::of(RouteKind::storageDashboard, ConversationKey::server(serverId)));
    QLabel* used = nullptr;
    const auto stats = awaitTask(api::getStorageStats(serverId.toStdString()));
    EXPECT_GT(stats.myUsedBytes, 0u);
    EXPECT_EQ(static_cast<qint64>(stats.myUsedBytes),
              bytesUnder(root.filePath("a/archive/vault"), {".sealed", ".shard"}));
    ASSERT_TRUE(waitUntil(
        [&] {
            used = shell.window.findChild<QLabel*>("serverUsed");
            return used && used->text() == formatStorageBytes(stats.totalUsedBytes);
        },
        30000))
        << (used ? used->text() : QString("no figure")).toStdString();

    // "This Device": the vault cache holds the file just opened.
    const QString cache = root.filePath("a/vault_cache");
    const qint64 cached = bytesUnder(cache);
    EXPECT_EQ(cached, contentsOf(uploadPath).size());
    // The views are built again as their figures load; the one shown under `in` counts.
    const auto figure = [&](QWidget* in, const char* name) {
        for (auto* label : in->findChildren<QLabel*>(name))
            if (label->isVisible()) return label->text();
        return QString();
    };
    QWidget* dashboard = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dashboard = shell.window.findChild<StorageDashboardContent*>()); }));
    EXPECT_TRUE(
        waitUntil([&] { return figure(dashboard, "storage:vaultCache") == formatBytes(cached); }, 30000))
        << figure(dashboard, "storage:vaultCache").toStdString();
    EXPECT_EQ(figure(dashboard, "storage:heldShards"),
              formatBytes(bytesUnder(root.filePath("a/archive/vault"), {".shard"})));

    // The settings window's storage section reads the same figures, and clearing the vault cache
    // through its clean-up menu empties the folder and the dashboard's figure with it.
    shell.app->router()->open(ScreenRoute::of(RouteKind::settings, {}, "storage"));
    QWidget* section = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        UserSettingsWindow* window = openUserSettingsWindow();
        section = window ? window->findChild<QWidget*>("settingsSection:storage") : nullptr;
        return section && section->isVisible();
    }));
    EXPECT_TRUE(
        waitUntil([&] { return figure(section, "storage:vaultCache") == formatBytes(cached); }, 30000));
    QWidget* cleanup = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (auto* w : section->findChildren<QWidget*>("storage:cleanup"))
            if (w->isVisible() && !w->size().isEmpty()) cleanup = w;
        return cleanup != nullptr;
    }));
    QTest::mouseClick(cleanup, Qt::LeftButton, {}, cleanup->rect().center());
    TarvexMenu* menu = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (menu = section->window()->findChild<TarvexMenu*>()) != nullptr; }));
    QWidget* clearCache = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget* row : menu->rows())
            if (row->accessibleName() == "Clear vault cache" && row->height() > 0) clearCache = row;
        return clearCache != nullptr;
    }));
    QTest::mouseClick(clearCache, Qt::LeftButton);
    TarvexButton* confirm = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        confirm = buttonNamed(section->window(), "Clear");
        return confirm && confirm->isVisible() && !confirm->size().isEmpty();
    }));
    QTest::mouseClick(confirm, Qt::LeftButton);
    EXPECT_TRUE(waitUntil(
        [&] {
            return bytesUnder(cache) == 0 && figure(section, "storage:vaultCache") == "0 B" &&
                   figure(dashboard, "storage:vaultCache") == "0 B";
        },
        30000))
        << figure(section, "storage:vaultCache").toStdString() << " / "
        << figure(dashboard, "storage:vaultCache").toStdString();
}

// Installation B, run by the case above in a child process.
TEST(ArchiveTwoInstallations, ThePeerInstallation) {
    const QString rootPath = qEnvironmentVariable(kRootVariable);
    if (rootPath.isEmpty()) GTEST_SKIP() << "run by ExportImportProofAndVault";
    const QDir root(rootPath);
    const QStringList a = readNote(root.filePath("a.txt"));
    ASSERT_EQ(a.size(), 4);
    const QString serverId = a[2], channelId = a[3];
    const QString bId =
        testing::prepareLoopbackInstallation(root.filePath("b"), testing::freeUdpPort(), "127.0.0.1:" + a[1]);
    RunningShell shell;
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 30000));
    awaitTask(api::joinServer(serverId.toStdString(), std::nullopt, false));
    ASSERT_TRUE(waitUntil([&] { return memberOf(serverId, a[0]); }, 60000));
    writeNote(root.filePath("b.txt"), {bId});
    awaitTask(api::sendMessage(a[0].toStdString(), std::string(kFromB), std::string(32, 'c'), std::nullopt,
                               std::nullopt));
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(root.filePath("a-archive.txt")); }, 120000));
    const QStringList archive = readNote(root.filePath("a-archive.txt"));
    const QString archivePath = archive.value(0);
    const QString tamperedPath = archive.value(1);

    // B, the conversation's other person, opens A's file: A's messages are A's, B's own are B's,
    // and the title names A.
    ArchiveMessageList* list = importAndOpen(shell, archivePath, 3);
    ASSERT_TRUE(list);
    expectSenders(list, {{kFirst, {a[0], false}}, {kSecond, {a[0], false}}, {kFromB, {bId, true}}});
    EXPECT_EQ(list->contentFor(rowOf(list, kFirst)).senderName,
              shell.state.peerDirectory().displayNameFor(a[0]));
    EXPECT_EQ(proofVerdict(shell, list, rowOf(list, kFirst)), "VERIFIED");
    EXPECT_EQ(proofVerdict(shell, list, rowOf(list, kFromB)), "VERIFIED");
    QListWidget* files = nullptr;
    QLabel* banner = nullptr;

    // The tampered copy is listed as such and opens read-only under the warning.
    ArchiveFileDialogs::open() = [&](QWidget*, const QString&, const QString&, const QString&) {
        return tamperedPath;
    };
    QTest::mouseClick(shown<TarvexButton>(shell, "loadArchive"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil(
        [&] {
            files = shown<QListWidget>(shell, "importedArchives");
            if (!files || files->count() != 2) return false;
            auto* status = files->itemWidget(files->item(1))->findChild<QWidget*>("archiveEntryStatus");
            // Its rewritten message fails its own check too, which the card's mark says first.
            return status && status->accessibleName() == "Some messages failed verification";
        },
        30000));
    clickItem(files, 1);
    ASSERT_TRUE(waitUntil(
        [&] {
            banner = shown<QLabel>(shell, "bannerSignature");
            return banner &&
                   banner->text().contains("Archive signature invalid: may have been tampered with");
        },
        30000));
    EXPECT_TRUE(shownOnScreen(banner)) << shownOnScreen(banner).message();
    list = shown<ArchiveMessageList>(shell);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->rowCount(), 3);
    EXPECT_EQ(proofVerdict(shell, list, rowOf(list, "first message from Z")), "INVALID");
    EXPECT_EQ(buttonNamed(shell.app->shell()->mainPane()->content(), "archiveExport"), nullptr);  // read-only

    // Put in the imported file's place, the same archive reads as tampered with.
    ASSERT_TRUE(QFile::remove(archivePath));
    ASSERT_TRUE(QFile::copy(tamperedPath, archivePath));
    shell.state.archiveArea().selectedImportedArchiveProvider().set(std::nullopt);
    // The list is built again for the new selection and shows once the event loop ran.
    ASSERT_TRUE(
        waitUntil([&] { return (files = shown<QListWidget>(shell, "importedArchives")) != nullptr; }));
    clickItem(files, 0);
    ASSERT_TRUE(waitUntil(
        [&] {
            banner = shown<QLabel>(shell, "bannerSignature");
            return banner && banner->text().contains("Archive signature invalid");
        },
        30000));
    list = shown<ArchiveMessageList>(shell);
    ASSERT_TRUE(list);
    EXPECT_EQ(proofVerdict(shell, list, rowOf(list, "first message from Z")), "INVALID");

    // A file in the vault of A's server, in its channel; A answers for its copy.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(root.filePath("a-member.txt")); }, 60000));
    const QString uploadPath = root.filePath("b/upload.mp4");
    QFile upload(uploadPath);
    ASSERT_TRUE(upload.open(QIODevice::WriteOnly));
    QByteArray contents(200 * 1024 + 7, 'v');
    for (int i = 0; i < contents.size(); i += 97) contents[i] = static_cast<char>(i);
    upload.write(contents);
    upload.close();
    const QString contentId = testing::uploadToVault(shell, serverId, channelId, uploadPath);
    ASSERT_FALSE(contentId.isEmpty());
    writeNote(root.filePath("b-vault.txt"), {contentId});

    // A's bundle, imported through B's own vault view: A's copy is now in B's vault.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(root.filePath("a-bundle.txt")); }, 120000));
    const QString bundlePath = readNote(root.filePath("a-bundle.txt")).value(0);
    awaitTask(shell.state.serverListProvider().loadFromDb());
    QWidget* importAction = vaultAction(shell, "vaultImportShards");
    ASSERT_TRUE(importAction);
    ArchiveFileDialogs::open() = [&](QWidget*, const QString&, const QString&, const QString&) {
        return bundlePath;
    };
    QTest::mouseClick(importAction, Qt::LeftButton, {}, importAction->rect().center());
    TarvexDialog* picker = dialogTitled(&shell.window, "Import Shards");
    ASSERT_TRUE(picker);
    QTest::mouseClick(buttonNamed(picker, "importShards"), Qt::LeftButton);
    TarvexDialog* result = dialogTitled(&shell.window, "Import Complete");
    ASSERT_TRUE(result);
    const auto row = [&](const char* name) {
        for (auto* label : result->findChildren<QLabel*>())
            if (label->accessibleName() == name) return label->text();
        return QString();
    };
    EXPECT_EQ(row("Server").remove(kWrapChance), serverId);
    EXPECT_EQ(row("Manifests imported"), "0");  // B's own upload: B knows it
    EXPECT_EQ(row("Shards imported"), "1");
    EXPECT_EQ(row("Shards skipped"), "0 (already had)");
    // A had confirmed its copy to B, so the file was recoverable before.
    auto* rebuilt = result->findChild<QLabel*>("shardsReconstructable");
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(rebuilt->text(), "0 files now reconstructable");
    EXPECT_TRUE(shownOnScreen(rebuilt)) << shownOnScreen(rebuilt).message();
    QTest::mouseClick(result->findChild<TarvexButton*>("importDone"), Qt::LeftButton);
    const QString keptCopy = vaultFolder(root.filePath("b"), serverId) + "/held/" + contentId + "/";
    ASSERT_EQ(QDir(keptCopy).entryList(QDir::Files).size(), 1);

    // B's own copy is lost: the vault opens the file from the bundle's shard alone.
    ASSERT_TRUE(QFile::remove(vaultFolder(root.filePath("b"), serverId) + "/" + contentId + ".sealed"));
    QDir(root.filePath("b/vault_cache")).removeRecursively();
    const auto opened = awaitTask(api::vaultDownloadFile(serverId.toStdString(), contentId.toStdString()));
    EXPECT_EQ(contentsOf(QString::fromStdString(opened)), contents);

    writeNote(root.filePath("b-done.txt"), {contentId, uploadPath});
}

}  // namespace archive_end_to_end_test
}  // namespace tarvex
