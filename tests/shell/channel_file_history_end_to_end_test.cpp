// A file posted in a channel before a member joined, between two installations on loopback: this
// process runs the owner, who drops a file on the channel and sends it; a child process joins the
// server afterwards and opens the channel from the server strip. The channel's history comes from
// the owner with the file's header beside its message, so the row shows the file's card (its name
// and size, on screen) rather than an empty message, and the file's bytes then come too.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "app/providers/app_state.h"
#include "free_udp_port.h"
#include "note_file.h"
#include "on_screen.h"
#include "qstring_printer.h"
#include "running_shell.h"
#include "shell/frame/main_pane.h"
#include "shell/shell_binding.h"
#include "shell/sidebar/channel_sidebar.h"
#include "shell/sidebar/channel_tile.h"
#include "shell/strip/server_strip.h"
#include "shell/tarvex_shell.h"
#include "ui/chat/attachment_view.h"
#include "ui/chat/composer/chat_composer.h"
#include "ui/chat/composer/chat_drop_zone.h"
#include "ui/chat/message_bubble_delegate.h"
#include "ui/chat/panes/channel_chat_pane.h"
#include "ui/chat/panes/history_list_model.h"
#include "ui/chat/panes/history_list_view.h"
#include "ui/chat/panes/history_row_delegate.h"

namespace tarvex {
namespace channel_file_history_end_to_end_test {

using testing::awaitTask;
using testing::readNote;
using testing::RunningShell;
using testing::waitUntil;
using testing::writeNote;
using testing_support::shownOnScreen;

constexpr char kRootVariable[] = "TARVEX_CHANNEL_FILE_HISTORY_E2E_ROOT";
constexpr char kName[] = "minutes.pdf";
constexpr qint64 kSize = 96 * 1024 + 5;

// The open channel's pane, once it shows that channel.
ChannelChatPane* channelPane(RunningShell& shell, const QString& channelId) {
    QWidget* content = shell.app->shell()->mainPane()->content();
    auto* pane = content ? content->findChild<ChannelChatPane*>() : nullptr;
    if (!pane && content) pane = qobject_cast<ChannelChatPane*>(content);
    return pane && pane->channelId() == channelId ? pane : nullptr;
}

int rowOfFile(const HistoryListModel& model, const QString& name) {
    for (int row = 0; row < model.rowCount(); ++row) {
        const auto& m = model.messageAt(row);
        if (m.attachment && m.attachment->fileName == name) return row;
    }
    return -1;
}

TEST(ChannelFileHistoryEndToEnd, AMemberWhoJoinsLaterSeesAnEarlierFileAsItsCard) {
    if (qEnvironmentVariableIsSet(kRootVariable)) GTEST_SKIP() << "the member runs its own case";
    QTemporaryDir root;
    const QString path = root.filePath(kName);
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        QByteArray bytes(kSize, Qt::Uninitialized);
        for (auto& b : bytes) b = static_cast<char>(QRandomGenerator::global()->bounded(256));
        file.write(bytes);
    }
    const quint16 port = testing::freeUdpPort();
    const QString ownerId = testing::prepareLoopbackInstallation(root.filePath("owner"), port, QString());
    RunningShell shell(testing::loopbackHost());
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 30000));
    awaitTask(shell.app->binding()->createServer("Harbour"));
    ASSERT_TRUE(waitUntil([&] { return shell.sidebar().server && !shell.sidebar().channels.isEmpty(); }));
    const QString serverId = shell.sidebar().server->serverId;
    const QString channelId = shell.sidebar().channels[0].channelId;

    // The owner drops the file on the channel and sends it, alone in the server.
    ChannelChatPane* pane = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (pane = channelPane(shell, channelId)) != nullptr; }))
        << (shell.app->shell()->mainPane()->content()
                ? shell.app->shell()->mainPane()->content()->metaObject()->className()
                : "no content");
    QWidget* content = shell.app->shell()->mainPane()->content();
    auto* composer = content->findChild<ChatComposer*>();
    auto* zone = content->findChild<ChatDropZone*>();
    if (!zone) zone = qobject_cast<ChatDropZone*>(content);
    ASSERT_TRUE(composer && zone);
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(path)});
    const QPointF at(zone->width() / 2.0, zone->height() / 2.0);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(zone, &enter);
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(zone, &drop);
    ASSERT_TRUE(waitUntil([&] { return composer->stagedFile() && composer->stagedFile()->name == kName; }));
    QTest::mouseClick(composer->sendButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return rowOfFile(pane->model(), kName) >= 0 && !composer->isSending(); }));

    writeNote(root.filePath("owner.txt"),
              {QString::number(port), serverId, channelId, ownerId, testing::sha256OfFile(path)});
    QProcess member;
    testing::startOtherInstallation(member, kRootVariable, root.path(),
                                    "ChannelFileHistoryEndToEnd.TheMemberWhoJoinsLater");
    ASSERT_TRUE(member.waitForStarted());
    ASSERT_TRUE(waitUntil([&] { return member.state() == QProcess::NotRunning; }, 180000));
    EXPECT_EQ(member.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(member.exitCode(), 0) << "the member failed a step";
}

TEST(ChannelFileHistoryEndToEnd, TheMemberWhoJoinsLater) {
    const QString rootPath = qEnvironmentVariable(kRootVariable);
    if (rootPath.isEmpty()) GTEST_SKIP() << "run by AMemberWhoJoinsLaterSeesAnEarlierFileAsItsCard";
    const QDir root(rootPath);
    const QStringList owner = readNote(root.filePath("owner.txt"));
    ASSERT_EQ(owner.size(), 5);
    const QString serverId = owner[1], channelId = owner[2], ownerId = owner[3];
    testing::prepareLoopbackInstallation(root.filePath("member"), testing::freeUdpPort(),
                                         "127.0.0.1:" + owner[0]);
    RunningShell shell(testing::loopbackHost());
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 30000));
    awaitTask(api::joinServer(serverId.toStdString(), std::nullopt, false));
    ASSERT_TRUE(testing::waitForMemberCount(serverId, 2));
    awaitTask(shell.state.serverListProvider().loadFromDb());

    // The server from its strip icon (the classic layout shows it), the channel from its tile.
    awaitTask(shell.state.layoutModeProvider().setMode(LayoutMode::classic));
    QWidget* icon = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        icon = shell.app->shell()->serverStrip()->entryForServer(serverId);
        return icon && shownOnScreen(icon);
    }));
    QTest::mouseClick(icon, Qt::LeftButton, {}, icon->rect().center());
    ChannelTile* tile = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            tile = shell.app->shell()->channelSidebar()->tileFor(channelId);
            return tile && shownOnScreen(tile);
        },
        30000));
    QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(40, tile->height() / 2));
    ChannelChatPane* pane = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (pane = channelPane(shell, channelId)) != nullptr; }, 30000));

    // The owner's earlier message comes with its file: a card, not an empty message.
    ASSERT_TRUE(waitUntil([&] { return rowOfFile(pane->model(), kName) >= 0; }, 90000))
        << "the file message shows no file";
    const int row = rowOfFile(pane->model(), kName);
    const FileAttachment file = *pane->model().messageAt(row).attachment;
    EXPECT_EQ(file.size, quint64(kSize));
    EXPECT_EQ(pane->rowContent(row).senderId, ownerId);
    const AttachmentView view = attachmentViewOf(file, nullptr);
    EXPECT_EQ(view.fileName, kName);

    // The card lies inside the list's viewport, which shows whole in the window.
    HistoryListView* list = pane->listView();
    list->scrollTo(pane->model().index(row));
    const auto* rows = static_cast<HistoryRowDelegate*>(list->itemDelegate());
    QRect card;
    ASSERT_TRUE(waitUntil([&] {
        card = rows->bubbles()->attachmentBoxAt(pane->model().index(row)).toAlignedRect();
        return card.width() > 100 && card.height() > 30 && list->viewport()->rect().contains(card);
    })) << card.x()
        << "," << card.y() << " " << card.width() << "x" << card.height();
    EXPECT_TRUE(shownOnScreen(list->viewport())) << shownOnScreen(list->viewport()).message();

    // The file can be had: its bytes come from the owner, the same ones.
    const auto doneAt = [&]() -> QString {
        const int r = rowOfFile(pane->model(), kName);
        if (r < 0) return {};
        const auto& shown = *pane->model().messageAt(r).attachment;
        const auto& transfers = shell.state.fileTransferProvider().state();
        const auto t = transfers.find(shown.fileId);
        const AttachmentView now = attachmentViewOf(shown, t == transfers.end() ? nullptr : &t->second);
        return now.complete ? now.path : QString();
    };
    if (doneAt().isEmpty() && !shell.state.fileTransferProvider().state().contains(file.fileId))
        pane->onAttachmentClicked(row);
    ASSERT_TRUE(waitUntil([&] { return !doneAt().isEmpty(); }, 60000));
    EXPECT_EQ(testing::sha256OfFile(doneAt()), owner[4]);
}

}  // namespace channel_file_history_end_to_end_test
}  // namespace tarvex
