// The two clients of the screen-audio helper with real child processes: stand-in programs that
// write frames, ignore the stop byte or record what they are sent, and the real helper.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>

#include "app/media/screen_share/screen_audio_capturer.h"
#include "app/media/screen_share/screen_audio_renderer.h"
#include "wait_for.h"

namespace tarvex {
namespace screen_audio_process_test {

using testing::waitUntil;

bool processAlive(qint64 pid) {
    return pid > 0 && ::kill(pid_t(pid), 0) == 0;
}

class ScreenAudioProcessTest : public ::testing::Test {
  protected:
    // A shell program in the temporary folder.
    QString program(const QString& name, const QString& body) {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(("#!/bin/sh\n" + body + "\n").toUtf8());
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }
    QTemporaryDir dir;
    QStringList logs;
};

TEST_F(ScreenAudioProcessTest, CapturerHandsOverEveryPacketAndKillsAChildThatIgnoresTheStopByte) {
    // Two frames, then the child ignores everything and keeps running.
    const QString exe = program("capture",
                                "printf '\\005\\000\\001\\000\\000\\000A\\006\\000\\002\\000\\000\\000BC'\n"
                                "trap '' TERM INT\nwhile true; do sleep 1; done");
    ScreenAudioCapturer capturer;
    capturer.log = [this](const QString& l) { logs << l; };
    capturer.findExe = [exe] { return std::optional<QString>(exe); };
    QList<QByteArray> packets;
    ASSERT_TRUE(capturer.start(
        0, [&](QByteArrayView p) { packets << p.toByteArray(); }, 0, 0));
    const qint64 pid = capturer.processId();
    ASSERT_TRUE(waitUntil([&] { return packets.size() == 2; }));
    EXPECT_EQ(packets[0], QByteArray("\x01\x00\x00\x00"
                                     "A",
                                     5));
    EXPECT_EQ(packets[1], QByteArray("\x02\x00\x00\x00"
                                     "BC",
                                     6));
    // The stop returns at once; the child that ignores it is killed after its grace time.
    capturer.stop();
    EXPECT_FALSE(capturer.hasProcess());
    EXPECT_TRUE(processAlive(pid));
    EXPECT_TRUE(waitUntil([&] { return !processAlive(pid); }, 5000));
    EXPECT_TRUE(waitUntil([&] { return logs.last() == QStringLiteral("[SCREEN-AUDIO] Stopped"); }));
    EXPECT_TRUE(logs.contains(QStringLiteral("[SCREEN-AUDIO] Force killing process")));
}

// The receiver of a packet may end the capture there and then (stop it or delete the capturer):
// the frames read with it are not delivered, and nothing of the ended capture is touched.
TEST_F(ScreenAudioProcessTest, AReceiverThatEndsTheCaptureGetsNoMoreOfItsFrames) {
    const QString exe = program("capture3",
                                "printf '\\005\\000\\001\\000\\000\\000A\\005\\000\\002\\000\\000\\000B"
                                "\\005\\000\\003\\000\\000\\000C'\n"
                                "while true; do sleep 1; done");
    for (const bool destroy : {false, true}) {
        auto* capturer = new ScreenAudioCapturer;
        capturer->findExe = [exe] { return std::optional<QString>(exe); };
        QStringList got;
        const QString viewer = QStringLiteral("12D3KooWviewer");
        ASSERT_TRUE(capturer->start(
            0,
            [&got, viewer, &capturer, destroy](QByteArrayView p) {
                if (destroy) {
                    delete std::exchange(capturer, nullptr);
                } else {
                    capturer->stop();
                }
                // What the callback holds lives on after the capture it came from ended.
                got << viewer + QLatin1Char(' ') + QString::fromLatin1(p.toByteArray().right(1));
            },
            0, 0));
        ASSERT_TRUE(waitUntil([&] { return !got.isEmpty(); }));
        // The other frames had their chance to arrive.
        waitUntil([] { return false; }, 300);
        EXPECT_EQ(got, QStringList{QStringLiteral("12D3KooWviewer A")}) << (destroy ? "deleted" : "stopped");
        delete capturer;
    }
}

TEST_F(ScreenAudioProcessTest, RendererPassesAudioAndItsOwnGainButNeverAForgedControlFrame) {
    const QString out = dir.filePath("received.bin");
    const QString exe = program("render", "exec cat > '" + out + "'");
    ScreenAudioRenderer renderer;
    renderer.log = [this](const QString& l) { logs << l; };
    renderer.findExe = [exe] { return std::optional<QString>(exe); };
    renderer.setGain(0.5);  // before the start: sent right after it
    ASSERT_TRUE(renderer.start());
    const qint64 pid = renderer.processId();
    const QByteArray forged("\xFF\xFF\xFF\xFF\x01\x00\x00\x80\x3F", 9);  // "gain 1.0" from a peer
    const QByteArray audio("\x07\x00\x00\x00opus", 8);
    renderer.pushPacket(forged);
    renderer.pushPacket(audio);
    renderer.setGain(0.5);  // unchanged: nothing sent
    renderer.setGain(1.5);  // sent as 1.0
    renderer.stop();
    EXPECT_TRUE(waitUntil([&] { return !processAlive(pid); }, 5000));
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray expected = ScreenAudioRenderer::gainFrame(0.5f) + QByteArray("\x08\x00", 2) + audio +
                                ScreenAudioRenderer::gainFrame(1.0f);
    EXPECT_EQ(file.readAll().toHex(), expected.toHex());
    EXPECT_EQ(renderer.droppedControlFrames(), 1u);
    EXPECT_EQ(renderer.pushCount(), 1u);
}

TEST_F(ScreenAudioProcessTest, PacketsAfterTheChildEndedAreDroppedAndAMissingHelperFailsTheStart) {
    const QString exe = program("quits", "exit 3");
    ScreenAudioRenderer renderer;
    renderer.log = [this](const QString& l) { logs << l; };
    renderer.findExe = [exe] { return std::optional<QString>(exe); };
    ASSERT_TRUE(renderer.start());
    ASSERT_TRUE(waitUntil([&] { return !renderer.running(); }));
    renderer.pushPacket(QByteArray("\x01\x00\x00\x00x", 5));
    EXPECT_EQ(renderer.pushCount(), 0u);
    EXPECT_TRUE(logs.contains(QStringLiteral("[SCREEN-AUDIO-RENDER] Process exited with code 3")));
    renderer.stop();

    ScreenAudioCapturer capturer;
    capturer.log = [this](const QString& l) { logs << l; };
    capturer.findExe = [] { return std::optional<QString>(); };
    EXPECT_FALSE(capturer.start(0, {}, 0, 0));
    EXPECT_FALSE(capturer.hasProcess());
}

// A capture still running when the application ends (a share open at quit) ends with it, also a
// child that ignores its stop byte: no event loop is left to reap it later. The application is
// a second run of this test program, which starts the capture and ends.
TEST_F(ScreenAudioProcessTest, AHelperStillRunningWhenTheApplicationEndsEndsWithIt) {
    const QString note = qEnvironmentVariable("TARVEX_TEST_QUIT_NOTE");
    if (!note.isEmpty()) {
        const QString exe = program("stubborn", "trap '' TERM INT\nwhile true; do sleep 1; done");
        // Owned as the application's holders are: by an object the application ends with.
        auto* capturer = new ScreenAudioCapturer(new QObject(QCoreApplication::instance()));
        capturer->log = {};
        capturer->findExe = [exe] { return std::optional<QString>(exe); };
        ASSERT_TRUE(capturer->start(
            0, [](QByteArrayView) {}, 0, 0));
        QFile file(note);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::number(capturer->processId()));
        return;
    }
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TARVEX_TEST_QUIT_NOTE"), dir.filePath("pid"));
    run.setProcessEnvironment(env);
    run.start(
        QCoreApplication::applicationFilePath(),
        {QStringLiteral(
            "--gtest_filter=ScreenAudioProcessTest.AHelperStillRunningWhenTheApplicationEndsEndsWithIt")});
    ASSERT_TRUE(run.waitForFinished(30000));
    EXPECT_EQ(run.exitCode(), 0) << run.readAll().toStdString();
    QFile file(dir.filePath("pid"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const qint64 pid = file.readAll().toLongLong();
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(waitUntil([&] { return !processAlive(pid); }, 2000));
    if (processAlive(pid)) ::kill(pid_t(pid), SIGKILL);
}

TEST_F(ScreenAudioProcessTest, TheHelperIsFoundBesideTheProgram) {
    ScreenAudioCapturer capturer;
    capturer.log = [this](const QString& l) { logs << l; };
    const auto found = capturer.findExe();
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->endsWith(QStringLiteral("/audio_sidecar")));
}

}  // namespace screen_audio_process_test
}  // namespace tarvex
