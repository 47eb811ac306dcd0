// A video kept in a server's vault between two installations on loopback: this process runs the
// owner, a child process the member. The owner sends a video into a channel as a server of six
// or more members does (the vault keeps the video, the message carries its still and names it);
// the member's channel shows a video card with the video's name, plays it with a tap once its
// core has fetched it from the vault, and the bytes it plays are the owner's; its Download saves
// the video under its own name.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMediaPlayer>
#include <QProcess>
#include <QTemporaryDir>

#include "app/providers/chat/chat_notifier.h"
#include "app/services/video_thumbnail_service.h"
#include "free_udp_port.h"
#include "note_file.h"
#include "qstring_printer.h"
#include "running_shell.h"
#include "shell/frame/main_pane.h"
#include "ui/chat/attachment_view.h"
#include "ui/chat/panes/attachment_actions.h"
#include "ui/chat/panes/conversation_pane.h"
#include "ui/chat/panes/history_list_model.h"
#include "ui/chat/panes/video_message_bubble.h"
#include "test_clip.h"

namespace tarvex {
namespace vault_video_end_to_end_test {

using testing::awaitTask;
using testing::readNote;
using testing::RunningShell;
using testing::waitUntil;
using testing::writeNote;

constexpr char kRootVariable[] = "TARVEX_VAULT_VIDEO_E2E_ROOT";

TEST(VaultVideoEndToEnd, AVideoKeptInTheVaultPlaysOnTheOtherMembersCard) {
    if (qEnvironmentVariableIsSet(kRootVariable)) GTEST_SKIP() << "the member runs its own case";
    const auto ffmpeg = VideoThumbnailService::findFfmpegBinary();
    if (!ffmpeg) GTEST_SKIP() << "ffmpeg is not installed";
    QTemporaryDir root;
    // The still the send keeps stays inside the test's folder.
    VideoThumbnailService::setCacheFolder(root.filePath("stills"));
    const QString clip = root.filePath("clip.mp4");
    ASSERT_TRUE(testing::makeTestClip(*ffmpeg, clip, "320x240", 3));

    const quint16 port = testing::freeUdpPort();
    testing::prepareLoopbackInstallation(root.filePath("owner"), port, QString());
    RunningShell shell(testing::loopbackHost());
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 30000));
    const QString serverId = QString::fromStdString(awaitTask(api::createServer(std::string("Film Club"))));
    const QString channelId = testing::firstTextChannel(serverId);
    ASSERT_FALSE(channelId.isEmpty());
    writeNote(root.filePath("owner.txt"),
              {QString::number(port), serverId, channelId, testing::sha256OfFile(clip)});
    QProcess member;
    testing::startOtherInstallation(member, kRootVariable, root.path(), "VaultVideoEndToEnd.TheMember");
    ASSERT_TRUE(member.waitForStarted());
    ASSERT_TRUE(testing::waitForMemberCount(serverId, 2));

    // The send a server of six or more members makes: the vault first, then the still.
    const QString messageId = generateMessageId();
    FileTransferNotifier::SendRequest send{clip, false, messageId, QString()};
    send.serverId = serverId;
    send.channelId = channelId;
    send.memberCount = kVaultMinMembers;
    awaitTask(shell.state.fileTransferProvider().sendFile(send));
    const FileTransferState& entry = shell.state.fileTransferProvider().state().at(messageId);
    ASSERT_FALSE(entry.error) << entry.error->toStdString();
    ASSERT_TRUE(entry.contentId && entry.videoThumb);
    EXPECT_EQ(entry.videoThumb->name, "clip.mp4");
    EXPECT_EQ(entry.videoThumb->sizeBytes, std::uint64_t(QFileInfo(clip).size()));
    EXPECT_GE(entry.videoThumb->durationMs, 2900u);

    ASSERT_TRUE(waitUntil([&] { return member.state() == QProcess::NotRunning; }, 240000));
    EXPECT_EQ(member.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(member.exitCode(), 0) << "the member failed a step";
    VideoThumbnailService::setCacheFolder({});
}

TEST(VaultVideoEndToEnd, TheMember) {
    const QString rootPath = qEnvironmentVariable(kRootVariable);
    if (rootPath.isEmpty()) GTEST_SKIP() << "run by AVideoKeptInTheVaultPlaysOnTheOtherMembersCard";
    const QDir root(rootPath);
    const QStringList owner = readNote(root.filePath("owner.txt"));
    ASSERT_EQ(owner.size(), 4);
    const QString serverId = owner[1], channelId = owner[2];
    VideoThumbnailService::setCacheFolder(root.filePath("member-stills"));
    testing::prepareLoopbackInstallation(root.filePath("member"), testing::freeUdpPort(),
                                         "127.0.0.1:" + owner[0]);
    RunningShell shell(testing::loopbackHost());
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 30000));
    awaitTask(api::joinServer(serverId.toStdString(), std::nullopt, false));
    ASSERT_TRUE(testing::waitForMemberCount(serverId, 2));

    shell.state.selectedServerProvider().set(serverId);
    shell.state.selectedChannelProvider().set(channelId);
    MainPane* main = shell.app->shell()->mainPane();
    ConversationPane* pane = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] { return main->content() && (pane = main->content()->findChild<ConversationPane*>()); }));
    const auto videoRow = [&]() {
        const HistoryListModel& model = pane->model();
        for (int row = 0; row < model.rowCount(); ++row) {
            const auto& a = model.messageAt(row).attachment;
            if (a && a->videoThumb) return row;
        }
        return -1;
    };
    ASSERT_TRUE(waitUntil([&] { return videoRow() >= 0; }, 120000)) << "no video message arrived";
    const FileAttachment file = *pane->model().messageAt(videoRow()).attachment;
    const AttachmentView view = attachmentViewOf(file, nullptr);
    EXPECT_EQ(view.kind, AttachmentKind::video);
    EXPECT_EQ(view.fileName, "clip.mp4");
    EXPECT_TRUE(view.playsVideo());
    EXPECT_FALSE(view.offersDownload());

    // A tap fetches the video from the vault (the member holds a copy or asks the owner) and plays it.
    pane->onAttachmentClicked(videoRow());
    VideoMessageBubbles* cards = pane->videoCards();
    ASSERT_NE(cards->state(), VideoPlaybackState::thumbnail);
    ASSERT_TRUE(waitUntil([&] { return cards->state() == VideoPlaybackState::playing; }, 90000));
    const QString cid = QString::fromStdString(file.videoThumb->contentId);
    const FileTransferState* fetched = shell.state.fileTransferProvider().vaultEntryFor(cid);
    ASSERT_TRUE(fetched && fetched->diskPath);
    EXPECT_TRUE(fetched->diskPath->contains("vault_cache"));
    EXPECT_EQ(testing::sha256OfFile(*fetched->diskPath), owner[3]);
    EXPECT_EQ(cards->player()->source().toLocalFile(), *fetched->diskPath);

    // The row's Download saves the video itself under its name, not the still.
    QString suggested;
    const QString target = root.filePath("member-saved.mp4");
    pane->attachmentActions()->setSaveDialog([&](const QString& name, const QStringList&) {
        suggested = name;
        return target;
    });
    pane->runAction(videoRow(), MessageAction::download);
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(target); }));
    EXPECT_EQ(suggested, "clip.mp4");
    EXPECT_EQ(testing::sha256OfFile(target), owner[3]);
}

}  // namespace vault_video_end_to_end_test
}  // namespace tarvex
