// A voice message between two installations on loopback, through the application's own screens.
// A (this process) presses the composer's record button with the test tone for a microphone,
// lets the bar record for a moment and sends; B (a child process) sees an audio card, fetches
// the file with its button, and plays it: the card shows the clip's duration and waveform, the
// player reaches the end, and what reached the output was well above silence.

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "app/media/voice_messages/audio_clip_player.h"
#include "app/media/voice_messages/microphone_capture.h"
#include "app/services/video_thumbnail_service.h"
#include "free_udp_port.h"
#include "note_file.h"
#include "qstring_printer.h"
#include "running_shell.h"
#include "shell/people/friends_bar.h"
#include "shell/frame/main_pane.h"
#include "ui/chat/attachment_view.h"
#include "ui/chat/audio_message_bubble.h"
#include "ui/chat/composer/chat_composer.h"
#include "ui/chat/composer/voice_recorder_bar.h"
#include "ui/chat/panes/conversation_pane.h"
#include "ui/chat/panes/history_list_model.h"
#include "ui/chat/panes/history_list_view.h"
#include "ui/components/tarvex_pressable.h"

namespace tarvex {
namespace voice_message_end_to_end_test {

using testing::readNote;
using testing::RunningShell;
using testing::waitUntil;
using testing::writeNote;

// Two cases play one scenario: the recording case starts the same executable again, filtered to
// the listening case, and passes it a shared temporary folder in this variable. Whether the
// variable is set decides which case runs and which one skips. The processes introduce themselves
// through notes in that folder, a.txt with the recorder's id and port and b.txt with the
// listener's id, each written once its shell has settled. From then on they meet only through the
// application, until the child's exit code reports its result to the parent.
constexpr char kRootVariable[] = "TARVEX_VOICEMSG_E2E_ROOT";

// Null while the main pane is empty or shows something other than a conversation, so callers poll
// it.
ConversationPane* conversationIn(RunningShell& shell) {
    MainPane* pane = shell.app->shell()->mainPane();
    return pane->content() ? pane->content()->findChild<ConversationPane*>() : nullptr;
}

// Polls for a composer and for the pane's key together: a composer alone could still belong to the
// conversation that was open before. Returns null if the wait runs out.
ChatComposer* openConversationWith(RunningShell& shell, const QString& peerId) {
    emit shell.app->shell()->friendsBar()->friendClicked(peerId);
    ChatComposer* composer = nullptr;
    const bool open = waitUntil([&] {
        auto* pane = conversationIn(shell);
        composer = pane ? pane->window()->findChild<ChatComposer*>() : nullptr;
        return composer && shell.app->shell()->mainPane()->key() == peerId;
    });
    return open ? composer : nullptr;
}

// First match in the model's order, or -1 when no row has an audio attachment.
int audioRow(const HistoryListModel& model) {
    for (int row = 0; row < model.rowCount(); ++row) {
        const auto& m = model.messageAt(row);
        if (m.attachment && m.attachment->isAudio()) return row;
    }
    return -1;
}

// The audio card's view of the first audio message in the open conversation.
std::optional<AttachmentView> audioCardIn(RunningShell& shell) {
    ConversationPane* pane = conversationIn(shell);
    // An empty result means "not yet", which lets a caller poll this until the conversation and
    // its audio row have loaded.
    if (!pane || audioRow(pane->model()) < 0) return std::nullopt;
    const auto& file = *pane->model().messageAt(audioRow(pane->model())).attachment;
    const auto& transfers = shell.state.fileTransferProvider().state();
    const auto t = transfers.find(file.fileId);
    // A file with no transfer entry is passed as null, and the view is then built from the
    // attachment alone.
    return attachmentViewOf(file, t == transfers.end() ? nullptr : &t->second);
}

TEST(VoiceMessageEndToEnd, ARecordedVoiceMessagePlaysOnTheOtherInstallation) {
    if (qEnvironmentVariableIsSet(kRootVariable)) GTEST_SKIP() << "the other installation runs its own case";
    if (!VideoThumbnailService::findFfmpegBinary()) GTEST_SKIP() << "ffmpeg is not installed";
    MicrophoneCapture::setSource(MicrophoneSource::testTone);
    QTemporaryDir root;
    const quint16 port = testing::freeUdpPort();
    const QString aId = testing::prepareLoopbackInstallation(root.filePath("a"), port, QString());
    // Held by pointer so that this shell can be destroyed midway, before a second one opens the
    // same folder.
    auto running = std::make_unique<RunningShell>(testing::loopbackHost());
    RunningShell& shell = *running;
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 30000));
    writeNote(root.filePath("a.txt"), {aId, QString::number(port)});

    QProcess b;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kRootVariable, root.path());
    b.setProcessEnvironment(env);
    b.setProcessChannelMode(QProcess::ForwardedChannels);
    b.start(QCoreApplication::applicationFilePath(),
            {QStringLiteral("--gtest_filter=VoiceMessageEndToEnd.TheListeningInstallation")});
    ASSERT_TRUE(b.waitForStarted());
    // An early exit of the child also ends the wait, so a failed start is reported at once by the
    // next check instead of after 90 seconds.
    ASSERT_TRUE(waitUntil(
        [&] { return QFile::exists(root.filePath("b.txt")) || b.state() == QProcess::NotRunning; }, 90000));
    ASSERT_EQ(b.state(), QProcess::Running);
    const QString bId = readNote(root.filePath("b.txt")).value(0);

    ChatComposer* composer = openConversationWith(shell, bId);
    ASSERT_TRUE(composer);
    QTest::mouseClick(composer->recordButton(), Qt::LeftButton);
    auto* bar = qobject_cast<VoiceRecorderBar*>(composer->recorderBar());
    ASSERT_TRUE(bar);
    // Sending at "00:02" is what the listener's expected 2000 ms rests on; change the two
    // together.
    ASSERT_TRUE(waitUntil([&] { return bar->isStarted() && bar->elapsedText() == "00:02"; }, 15000));
    EXPECT_FALSE(bar->amplitudes().empty());
    QTest::mouseClick(bar->sendButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !composer->isRecording(); }, 15000));
    // Searches by file name and looks the entry up afresh on each call, so no pointer into the
    // provider's state is kept across a wait.
    const auto sentVoice = [&]() -> const FileTransferState* {
        for (const auto& [id, entry] : shell.state.fileTransferProvider().state()) {
            if (entry.fileName == "Voice message.ogg") return &entry;
        }
        return nullptr;
    };
    ASSERT_TRUE(waitUntil([&] { return sentVoice() != nullptr; }, 15000));
    // The streamed text is evaluated only when the check fails, so an empty error is not
    // dereferenced.
    EXPECT_FALSE(sentVoice()->error) << sentVoice()->error->toStdString();

    // The sender's shell has to stay up through this wait, because the child fetches the file from
    // it.
    ASSERT_TRUE(waitUntil([&] { return b.state() == QProcess::NotRunning; }, 200000));
    // An exit code means something only after a normal exit, so a crash is checked for separately.
    EXPECT_EQ(b.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(b.exitCode(), 0) << "the listening installation failed";
    MicrophoneCapture::setSource(MicrophoneSource::device);

    // Started again, the sender's conversation shows the card under the same name.
    running.reset();
    // The order matters: the shell goes first, then the process's node, and only then is the
    // folder opened again.
    testing::stopNodeQuietly();
    testing::useDataDir(root.filePath("a"));
    RunningShell again(testing::loopbackHost());
    ASSERT_TRUE(waitUntil([&] { return again.settled(); }, 30000));
    ASSERT_TRUE(openConversationWith(again, bId));
    ASSERT_TRUE(waitUntil([&] { return audioCardIn(again).has_value(); }));
    EXPECT_EQ(audioCardIn(again)->fileName, "Voice message.ogg");
}

TEST(VoiceMessageEndToEnd, TheListeningInstallation) {
    if (!qEnvironmentVariableIsSet(kRootVariable)) GTEST_SKIP() << "run by the recording case";
    // What plays is measured, not heard.
    AudioClipPlayer::setSinkOverride(QStringLiteral("fakesink"));
    const QDir root(qEnvironmentVariable(kRootVariable));
    const QStringList a = readNote(root.filePath("a.txt"));
    // Fatal, because both entries are indexed below.
    ASSERT_EQ(a.size(), 2);
    const QString aId = a[0];
    const QString bId =
        testing::prepareLoopbackInstallation(root.filePath("b"), testing::freeUdpPort(), "127.0.0.1:" + a[1]);
    RunningShell shell(testing::loopbackHost());
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 30000));
    // This note releases the recorder, which starts recording only after reading the id from it.
    writeNote(root.filePath("b.txt"), {bId});

    ASSERT_TRUE(waitUntil(
        [&] {
            for (const auto& m : shell.state.chatProvider().state().messages(aId)) {
                if (m.fileAttachment) return true;
            }
            return false;
        },
        120000));
    ASSERT_TRUE(openConversationWith(shell, aId));
    ConversationPane* pane = conversationIn(shell);
    const HistoryListModel& model = pane->model();
    // Later lines pass the row straight to messageAt, so it must not be -1 from here on.
    ASSERT_TRUE(waitUntil([&] { return audioRow(model) >= 0; }));
    // The id is the stable key for the card; the row is worked out again at each use.
    const QString fileId = model.messageAt(audioRow(model)).attachment->fileId;
    // Rebuilt on every call, so a poll sees the transfer's current state.
    const auto view = [&] {
        const auto& file = *model.messageAt(audioRow(model)).attachment;
        const auto& transfers = shell.state.fileTransferProvider().state();
        const auto t = transfers.find(file.fileId);
        return attachmentViewOf(file, t == transfers.end() ? nullptr : &t->second);
    };
    EXPECT_EQ(view().kind, AttachmentKind::audio);
    EXPECT_EQ(view().fileName, "Voice message.ogg");

    // The card's button fetches the file unless it came by itself.
    if (view().offersDownload()) pane->onAttachmentClicked(audioRow(model));
    ASSERT_TRUE(waitUntil([&] { return view().complete; }, 60000));
    AudioMessageBubbles* cards = pane->audioCards();
    // repaint() draws at once, where update() would wait for the event loop.
    pane->listView()->viewport()->repaint();
    ASSERT_TRUE(waitUntil(
        [&] {
            // The card, its duration and its peaks are all awaited, since the checks below
            // dereference the first two and take the maximum of the third.
            const auto* card = cards->card(fileId);
            return card && card->probedDurationMs && !card->peaks.empty();
        },
        30000));
    // Accepts 1300 to 2700 ms, leaving room for the delay between the bar's text and the actual
    // stop.
    EXPECT_NEAR(double(*cards->card(fileId)->probedDurationMs), 2000.0, 700.0);
    EXPECT_GT(*std::max_element(cards->card(fileId)->peaks.begin(), cards->card(fileId)->peaks.end()), 0.5);

    // The button plays it to its end, through the one playing slot.
    pane->onAttachmentClicked(audioRow(model));
    // Playing must be seen before idle is awaited: idle could otherwise be the state from before
    // the click, and the next wait would pass at once.
    ASSERT_TRUE(waitUntil([&] { return cards->card(fileId)->state == AudioPlaybackState::playing; }, 20000));
    EXPECT_EQ(shell.state.currentlyPlayingAudioProvider().state(), std::optional(fileId.toStdString()));
    ASSERT_TRUE(waitUntil([&] { return cards->card(fileId)->state == AudioPlaybackState::idle; }, 20000));
    // The player is still needed after playback ends, as the measurements are read from it.
    ASSERT_TRUE(cards->card(fileId)->player);
    // The same lower bound as the probed duration, 2000 - 700, now taken from the player.
    EXPECT_GT(cards->card(fileId)->player->durationMs(), 1300);
    // Levels in decibels are negative below the reference; -30 dB is an amplitude ratio of about
    // 0.03.
    EXPECT_GT(cards->card(fileId)->player->loudestLevelDb(), -30.0);
}

}  // namespace voice_message_end_to_end_test
}  // namespace tarvex
