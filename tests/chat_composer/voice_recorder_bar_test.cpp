// The voice recorder bar: its time text and waveform rules, and the bar in the composer with the
// test tone for a microphone and the real media tool: send once, discard, a missing encoder, a
// pane closed while recording, and a recording staged and sent as a voice file.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>

#include "await_task.h"
#include "composer_core_fake.h"
#include "app/data_directory.h"
#include "app/providers/app_state.h"
#include "app/detached_task.h"
#include "app/media/voice_messages/microphone_capture.h"
#include "app/services/video_thumbnail_service.h"
#include "qstring_printer.h"
#include "ui/chat/composer/chat_composer.h"
#include "ui/chat/composer/voice_recorder_bar.h"
#include "ui/components/tarvex_pressable.h"
#include "ui/components/tarvex_toast.h"
#include "wait_for.h"

namespace tarvex::testing {
namespace voice_recorder_bar_test {

// Checks the recorder's pure helpers first, then runs real bars that record a test tone through
// ffmpeg into .ogg files. A bar ends by calling one of its two callbacks, with the recording or
// with a plain close, and the tests count those calls while watching the recorder's temporary
// folder. The bar works asynchronously, so the tests poll until it has started before they send,
// discard or delete it. The last test goes through the composer, from its record button to the
// voice message in the chat state.
TEST(VoiceRecorderRules, ElapsedTextAndStartFailures) {
    using std::chrono::seconds;
    struct Case {
        std::chrono::milliseconds elapsed;
        const char* text;
    };
    // Hours appear from one hour on and are not padded: 3605 s is 1 h, 0 min and 5 s, so 1:00:05.
    // They do not roll over into days: 122400 s is 34 times 3600.
    const Case kCases[] = {{seconds(0), "00:00"},
                           {seconds(65), "01:05"},
                           {seconds(3599), "59:59"},
                           {seconds(3605), "1:00:05"},
                           {seconds(122400), "34:00:00"}};
    for (const Case& c : kCases) EXPECT_EQ(formatRecordingElapsed(c.elapsed), c.text);
    EXPECT_EQ(recorderStartFailureText(RecorderPermissionException()), "Microphone permission denied");
    EXPECT_EQ(recorderStartFailureText(RecorderFfmpegMissingException()), "Voice encoder unavailable");
    // An exception without a text of its own falls through to the general message, which ends in
    // its what().
    EXPECT_EQ(recorderStartFailureText(std::runtime_error("no device")),
              "Failed to start recording: no device");
}

TEST(VoiceRecorderRules, LevelsFillTheRightmostSlotsWithAFloorOfFivePercent) {
    const QSizeF area(480, 20);
    const auto lines = recorderWaveformLines({0.0, 0.5, 1.0, 2.0, -1.0}, area);
    ASSERT_EQ(lines.size(), 5u);
    const double w = 480.0 / 48;
    // The width is split into 48 slots of 10. Five levels take slots 43 to 47, so their lines
    // stand at x = 435, 445, 455, 465 and 475, in the middle of each slot.
    for (int i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(lines[std::size_t(i)].x1(), (i + 43) * w + w / 2);
    const auto halfOf = [](const QLineF& l) { return (l.y2() - l.y1()) / 2; };
    // A full level reaches 20 * 0.9 / 2 = 9 to either side of the middle. Levels are clamped to
    // 0.05 to 1: 0.0 and -1.0 both give 0.45, 0.5 gives 4.5, and 2.0 gives 9.
    EXPECT_NEAR(halfOf(lines[0]), 0.05 * 20 * 0.9 / 2, 1e-9);
    EXPECT_NEAR(halfOf(lines[1]), 0.5 * 20 * 0.9 / 2, 1e-9);
    EXPECT_NEAR(halfOf(lines[3]), 1.0 * 20 * 0.9 / 2, 1e-9);
    EXPECT_NEAR(halfOf(lines[4]), 0.05 * 20 * 0.9 / 2, 1e-9);
    // The two ends add up to the height of 20, so the line is centred on y = 10.
    EXPECT_NEAR(lines[2].y1() + lines[2].y2(), 20.0, 1e-9);
    EXPECT_TRUE(recorderWaveformLines({}, area).empty());
}

class RecorderBarTest : public ::testing::Test {
  protected:
    void SetUp() override {
        FakeCoreApi::install<ComposerCoreFake>();
        ASSERT_TRUE(data.isValid());
        setenv("TARVEX_DATA_DIR", data.path().toUtf8().constData(), 1);
        initTarvexDataDir();
        // The tone takes the place of a microphone, so the tests need no audio device.
        MicrophoneCapture::setSource(MicrophoneSource::testTone);
        window.resize(600, 200);
        window.show();
    }
    void TearDown() override {
        delete TarvexToast::current();
        // Encoder override and source are static and would carry over into the next test. nullopt
        // lifts the override, unlike the QString() that the missing-encoder test sets.
        VoiceMessageRecorder::setEncoderOverride(std::nullopt);
        MicrophoneCapture::setSource(MicrophoneSource::device);
    }
    static bool haveTool() { return VideoThumbnailService::findFfmpegBinary().has_value(); }
    // Lists every .ogg file in the folder, not just the one of the current bar.
    QStringList recordings() const {
        return QDir(VoiceMessageRecorder::temporaryFolder()).entryList({"*.ogg"}, QDir::Files);
    }

    // Declared first, so the directory is removed last, after window and app are gone.
    QTemporaryDir data;
    AppState app;
    QWidget window;
};

TEST_F(RecorderBarTest, SendTwiceStopsOnceAndHandsOverOneRecording) {
    if (!haveTool()) GTEST_SKIP() << "ffmpeg is not installed";
    int recorded = 0, closed = 0;
    QString path;
    auto* bar = new VoiceRecorderBar(
        app,
        [&](VoiceRecordingResult r) {
            ++recorded;
            path = r.path;
        },
        [&] { ++closed; }, &window);
    // The window is already visible from SetUp, and Qt does not show a child added later by
    // itself.
    bar->show();
    EXPECT_EQ(bar->elapsedText(), "00:00");
    ASSERT_TRUE(waitUntil([&] { return bar->isStarted() && bar->elapsedText() == "00:01"; }, 10000));
    EXPECT_GE(bar->amplitudes().size(), 8u);
    // 48 is also the number of slots in the waveform, so the bar holds no more levels than it can
    // draw.
    EXPECT_LE(bar->amplitudes().size(), 48u);
    QTest::mouseClick(bar->sendButton(), Qt::LeftButton);
    QTest::mouseClick(bar->sendButton(), Qt::LeftButton);
    // Two clicks and a discard compete here; the first click wins and the other two must have no
    // effect.
    startDetached(bar->discard());
    ASSERT_TRUE(waitUntil([&] { return recorded + closed > 0; }, 15000));
    // Gives a wrongly repeated callback time to arrive before the counts are checked.
    QTest::qWait(50);
    EXPECT_EQ(recorded, 1);
    EXPECT_EQ(closed, 0);
    EXPECT_TRUE(QFileInfo(path).size() > 0);
    delete bar;
}

TEST_F(RecorderBarTest, DiscardClosesAndDeletesThePartialFile) {
    if (!haveTool()) GTEST_SKIP() << "ffmpeg is not installed";
    int recorded = 0, closed = 0;
    auto* bar = new VoiceRecorderBar(
        app, [&](VoiceRecordingResult) { ++recorded; }, [&] { ++closed; }, &window);
    bar->show();
    // Waits for the file as well as the start; otherwise the empty folder below would prove
    // nothing.
    ASSERT_TRUE(waitUntil([&] { return bar->isStarted() && !recordings().isEmpty(); }, 10000));
    QTest::mouseClick(bar->discardButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return closed == 1; }, 10000));
    EXPECT_EQ(recorded, 0);
    // Checked without polling, so the file must be gone by the time the close callback runs.
    EXPECT_TRUE(recordings().isEmpty());
    delete bar;
}

TEST_F(RecorderBarTest, AMissingEncoderShowsItsToastAndCloses) {
    VoiceMessageRecorder::setEncoderOverride(QString());
    int closed = 0;
    auto* bar = new VoiceRecorderBar(
        app, [](VoiceRecordingResult) {}, [&] { ++closed; }, &window);
    bar->show();
    ASSERT_TRUE(waitUntil([&] { return closed == 1; }));
    ASSERT_TRUE(TarvexToast::current());
    EXPECT_EQ(TarvexToast::current()->accessibleName(), "Voice encoder unavailable");
    delete bar;
}

TEST_F(RecorderBarTest, ABarRemovedWhileRecordingDeletesItsFile) {
    if (!haveTool()) GTEST_SKIP() << "ffmpeg is not installed";
    // Deleting the bar counts as neither sending nor closing, so both callbacks fail the test if
    // they are called.
    auto* bar = new VoiceRecorderBar(
        app, [](VoiceRecordingResult) { FAIL(); }, [] { FAIL(); }, &window);
    bar->show();
    ASSERT_TRUE(waitUntil([&] { return bar->isStarted() && !recordings().isEmpty(); }, 10000));
    delete bar;
    // Polled, since the file may disappear some time after the destructor has returned.
    EXPECT_TRUE(waitUntil([&] { return recordings().isEmpty(); }, 10000));
}

TEST_F(RecorderBarTest, TheRecordButtonRecordsAndTheComposerSendsAVoiceFile) {
    if (!haveTool()) GTEST_SKIP() << "ffmpeg is not installed";
    auto* composer = new ChatComposer(app, ComposerTarget::direct("peer-a"), &window);
    std::vector<FileSendRequest> sent;
    // Replaces the real file transfer, so the request can be inspected and nothing leaves the
    // test.
    composer->setFileSender([&](FileSendRequest r) -> QCoro::Task<void> {
        sent.push_back(r);
        co_return;
    });
    composer->resize(600, 120);
    composer->show();
    QTest::mouseClick(composer->recordButton(), Qt::LeftButton);
    ASSERT_TRUE(composer->isRecording());
    auto* bar = qobject_cast<VoiceRecorderBar*>(composer->recorderBar());
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->isVisibleTo(composer));
    EXPECT_FALSE(composer->sendButton()->isVisibleTo(composer));
    // Waits until at least a second has been recorded before sending.
    ASSERT_TRUE(waitUntil([&] { return bar->isStarted() && bar->elapsedText() != "00:00"; }, 10000));
    QTest::mouseClick(bar->sendButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return sent.size() == 1; }, 15000));
    EXPECT_FALSE(composer->isRecording());
    EXPECT_TRUE(composer->sendButton()->isVisibleTo(composer));
    EXPECT_TRUE(sent[0].isVoice);
    EXPECT_TRUE(VoiceMessageRecorder::isTemporaryRecording(sent[0].path));
    EXPECT_TRUE(QFileInfo(sent[0].path).size() > 0);
    const auto& messages = app.chatProvider().state().messages("peer-a");
    ASSERT_EQ(messages.size(), 1u);
    ASSERT_TRUE(messages[0].fileAttachment);
    // The chat shows this fixed name, while the request's path still points to the temporary
    // recording.
    EXPECT_EQ(messages[0].fileAttachment->fileName, "Voice message.ogg");
    delete composer;
}

}  // namespace voice_recorder_bar_test
}  // namespace tarvex::testing
