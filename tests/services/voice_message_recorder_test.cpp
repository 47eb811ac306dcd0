// The voice-message recorder with the test tone for a microphone and the real media tool: the
// meter's scale, a recording that becomes an Ogg Opus file with a duration and a waveform above
// silence, a failing encoder, cancel and dispose; and the playable copy and player of a clip.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "await_task.h"
#include "app/data_directory.h"
#include "app/media/voice_messages/audio_clip_player.h"
#include "app/media/voice_messages/audio_peaks_service.h"
#include "app/media/voice_messages/audio_probe_service.h"
#include "app/media/voice_messages/audio_transcode_service.h"
#include "app/media/voice_messages/microphone_capture.h"
#include "app/services/video_thumbnail_service.h"
#include "app/media/voice_messages/voice_message_recorder.h"
#include "private_sound_server.h"
#include "qstring_printer.h"
#include "wait_for.h"

namespace tarvex {
namespace voice_message_recorder_test {

using testing::awaitTask;
using testing::waitUntil;

class VoiceRecorderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(data.isValid());
        setenv("TARVEX_DATA_DIR", data.path().toUtf8().constData(), 1);
        initTarvexDataDir();
        MicrophoneCapture::setSource(MicrophoneSource::testTone);
        AudioClipPlayer::setSinkOverride(QStringLiteral("fakesink"));
    }
    void TearDown() override {
        VoiceMessageRecorder::setEncoderOverride(std::nullopt);
        MicrophoneCapture::setSource(MicrophoneSource::device);
        AudioClipPlayer::setSinkOverride(std::nullopt);
    }
    static bool haveTool() { return VideoThumbnailService::findFfmpegBinary().has_value(); }
    // A script standing in for the encoder.
    QString fakeEncoder(const QString& body) {
        const QString path = data.filePath("fake-encoder.sh");
        QFile script(path);
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(("#!/bin/sh\n" + body + "\n").toUtf8());
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    }
    // Records the tone for about `ms` and stops.
    std::optional<VoiceRecordingResult> record(VoiceMessageRecorder& recorder, int ms,
                                               QList<double>* levels = nullptr) {
        QObject receiver;
        if (levels)
            QObject::connect(&recorder, &VoiceMessageRecorder::amplitude, &receiver,
                             [levels](double l) { levels->append(l); });
        std::chrono::milliseconds last{0};
        QObject::connect(&recorder, &VoiceMessageRecorder::elapsed, &receiver,
                         [&last](std::chrono::milliseconds e) { last = e; });
        awaitTask(recorder.start(std::nullopt));
        EXPECT_TRUE(waitUntil([&] { return last.count() >= ms; }, 10000));
        return awaitTask(recorder.stop());
    }

    QTemporaryDir data;
};

TEST_F(VoiceRecorderTest, TheMeterMapsDecibelsOntoZeroToOne) {
    struct Case {
        double db;
        double meter;
    };
    const Case kCases[] = {{0, 1},   {3, 1},   {-30, 0.5},
                           {-60, 0}, {-90, 0}, {MicrophoneCapture::kSilenceDb, 0}};
    for (const Case& c : kCases) EXPECT_DOUBLE_EQ(VoiceMessageRecorder::meterValue(c.db), c.meter) << c.db;
}

TEST_F(VoiceRecorderTest, StopWithoutStartGivesNothing) {
    const auto recorder = VoiceMessageRecorder::create();
    EXPECT_EQ(awaitTask(recorder->stop()), std::nullopt);
}

TEST_F(VoiceRecorderTest, TheToneBecomesAnOggOpusFileWithItsLengthAndWaveform) {
    if (!haveTool()) GTEST_SKIP() << "ffmpeg is not installed";
    const auto recorder = VoiceMessageRecorder::create();
    QList<double> levels;
    const auto result = record(*recorder, 1200, &levels);
    ASSERT_TRUE(result.has_value());
    const QFileInfo file(result->path);
    EXPECT_TRUE(file.size() > 0);
    EXPECT_TRUE(VoiceMessageRecorder::isTemporaryRecording(result->path)) << result->path.toStdString();
    EXPECT_TRUE(file.fileName().startsWith("voice_")) << file.fileName().toStdString();
    QFile head(result->path);
    ASSERT_TRUE(head.open(QIODevice::ReadOnly));
    const QByteArray start = head.read(64);
    EXPECT_TRUE(start.startsWith("OggS"));
    EXPECT_TRUE(start.contains("OpusHead"));
    // The tone at 0.3 of full scale: about -10 dBFS on the meter.
    ASSERT_GE(levels.size(), 5);
    EXPECT_NEAR(levels.back(), VoiceMessageRecorder::meterValue(20 * std::log10(0.3)), 0.05);

    const auto ms = awaitTask(AudioProbeService::probeDurationMs(result->path));
    ASSERT_TRUE(ms.has_value());
    EXPECT_NEAR(double(*ms), 1200.0, 400.0);
    const auto peaks = awaitTask(AudioPeaksService::peaksOf(result->path, 40));
    ASSERT_TRUE(peaks.has_value());
    ASSERT_EQ(peaks->size(), 40u);
    EXPECT_GT(*std::min_element(peaks->begin() + 2, peaks->end() - 2), 0.5);
}

// The root mean square of the 16-bit samples of a WAV file from `fromS` to `toS` seconds, as a
// fraction of full scale.
double rmsOfWav(const QString& path, int rate, double fromS, double toS) {
    QFile wav(path);
    if (!wav.open(QIODevice::ReadOnly)) return -1;
    const QByteArray data = wav.readAll().mid(44);
    const qsizetype first = qsizetype(fromS * rate), last = std::min(qsizetype(toS * rate), data.size() / 2);
    double sum = 0;
    for (qsizetype i = first; i < last; ++i) {
        qint16 v;
        std::memcpy(&v, data.constData() + i * 2, 2);
        sum += double(v) * double(v);
    }
    return last > first ? std::sqrt(sum / double(last - first)) / 32768.0 : -1;
}

// Ten seconds of a tone at half of full scale recorded from a sound server through the real
// capture path give a file of ten seconds at the tone's level, and the meter shows that level
// while the sound comes. The sine source delivers in blocks of two seconds (and ahead of time); the
// null sink's monitor, fed by a player, begins late.
TEST_F(VoiceRecorderTest, ARecordingFromTheSoundServerKeepsTheInputsLengthAndLevel) {
    if (!haveTool()) GTEST_SKIP() << "ffmpeg is not installed";
    struct Case {
        const char* module;
        const char* source;
        bool feed;  // whether a player plays the tone into the module's sink
    };
    const Case kCases[] = {
        {"module-sine-source source_name=tone rate=16000 frequency=440", "tone", false},
        {"module-null-sink sink_name=micfeed rate=48000 channels=1", "micfeed.monitor", true},
    };
    MicrophoneCapture::setSource(MicrophoneSource::device);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.module);
        testing::PrivateSoundServer server({QString::fromLatin1(c.module)});
        ASSERT_TRUE(server.ready()) << "private pulseaudio did not start";
        if (c.feed) {
            ASSERT_TRUE(server.playTone(QStringLiteral("micfeed"), 440, 0.5, 16));
        }
        const auto recorder = VoiceMessageRecorder::create();
        QList<double> levels;
        std::chrono::milliseconds last{0};
        QObject receiver;
        // The meter's readings once a tenth of a second of sound was captured.
        QObject::connect(recorder.get(), &VoiceMessageRecorder::amplitude, &receiver, [&](double level) {
            if (last.count() >= 100) levels.append(level);
        });
        QObject::connect(recorder.get(), &VoiceMessageRecorder::elapsed, &receiver,
                         [&last](std::chrono::milliseconds e) { last = e; });
        awaitTask(recorder->start(QString::fromLatin1(c.source)));
        ASSERT_TRUE(waitUntil([&] { return last.count() >= 10000; }, 16000));
        const auto result = awaitTask(recorder->stop());
        ASSERT_TRUE(result.has_value());

        const auto ms = awaitTask(AudioProbeService::probeDurationMs(result->path));
        ASSERT_TRUE(ms.has_value());
        EXPECT_NEAR(double(*ms), 10000.0, 200.0);
        const auto playable = awaitTask(AudioTranscodeService::ensurePlayable(result->path));
        ASSERT_TRUE(playable.has_value());
        // A sine at 0.5 of full scale has a root mean square of 0.5 / sqrt(2).
        const double rms = rmsOfWav(*playable, 16000, 1.0, 9.0);
        EXPECT_NEAR(20 * std::log10(rms), 20 * std::log10(0.5 / std::sqrt(2.0)), 1.5) << rms;
        // The meter at the tone's peak, -6 dBFS.
        ASSERT_GE(levels.size(), 50);
        const double tone = VoiceMessageRecorder::meterValue(20 * std::log10(0.5));
        for (qsizetype i = 0; i < levels.size(); ++i) ASSERT_NEAR(levels[i], tone, 0.05) << "reading " << i;
    }
}

TEST_F(VoiceRecorderTest, AFailingEncoderGivesNothingAndLeavesNoFile) {
    VoiceMessageRecorder::setEncoderOverride(fakeEncoder("cat > /dev/null; echo broken >&2; exit 3"));
    const auto recorder = VoiceMessageRecorder::create();
    awaitTask(recorder->start(std::nullopt));
    const QString path = *recorder->outputPath();
    QFile(path).open(QIODevice::WriteOnly);  // as if the encoder had begun the file
    EXPECT_EQ(awaitTask(recorder->stop()), std::nullopt);
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(VoiceRecorderTest, AMissingEncoderFailsTheStartBeforeAnythingRuns) {
    VoiceMessageRecorder::setEncoderOverride(QString());
    const auto recorder = VoiceMessageRecorder::create();
    EXPECT_THROW(awaitTask(recorder->start(std::nullopt)), RecorderFfmpegMissingException);
    EXPECT_EQ(awaitTask(recorder->stop()), std::nullopt);
}

TEST_F(VoiceRecorderTest, CancelRemovesTheFileEvenOnceTheEncoderFinishedIt) {
    VoiceMessageRecorder::setEncoderOverride(
        fakeEncoder("for last; do :; done; echo x > \"$last\"; cat > /dev/null"));
    const auto recorder = VoiceMessageRecorder::create();
    awaitTask(recorder->start(std::nullopt));
    const QString path = *recorder->outputPath();
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(path); }));
    awaitTask(recorder->cancel());
    EXPECT_FALSE(QFile::exists(path));
    recorder->dispose();
    recorder->dispose();
    EXPECT_TRUE(recorder->isDisposed());
}

TEST_F(VoiceRecorderTest, AVoiceMessageGetsAPlayableCopyThatPlaysAboveSilence) {
    if (!haveTool()) GTEST_SKIP() << "ffmpeg is not installed";
    const auto recorder = VoiceMessageRecorder::create();
    const auto result = record(*recorder, 800);
    ASSERT_TRUE(result.has_value());
    const auto playable = awaitTask(AudioTranscodeService::ensurePlayable(result->path));
    ASSERT_TRUE(playable.has_value());
    EXPECT_TRUE(playable->endsWith(".wav"));
    EXPECT_TRUE(QFileInfo(*playable).size() > 44);
    // Made once: the second ask finds the copy.
    EXPECT_EQ(awaitTask(AudioTranscodeService::ensurePlayable(result->path)), playable);

    AudioClipPlayer player;
    QSignalSpy completed(&player, &AudioClipPlayer::completed);
    awaitTask(player.play(*playable));
    EXPECT_TRUE(player.isPlaying());
    ASSERT_TRUE(completed.wait(10000));
    EXPECT_GT(player.durationMs(), 500);
    EXPECT_GT(player.loudestLevelDb(), -30.0);
}

TEST(AudioTranscode, OnlyOggAndOpusAreConvertedAndCopiesAreNamedByPathAndTime) {
    struct Case {
        const char* path;
        bool converts;
    };
    const Case kCases[] = {{"/a/Voice.OGG", true},
                           {"/a/b.opus", true},
                           {"/a/song.mp3", false},
                           {"/a/nodot", false},
                           {"/a.ogg/x", false}};
    for (const Case& c : kCases)
        EXPECT_EQ(AudioTranscodeService::needsConversion(c.path), c.converts) << c.path;
    const QString name = AudioTranscodeService::copyNameFor("/a/Voice.ogg", 1700000000123);
    EXPECT_TRUE(name.endsWith("_18bcfe5687b.wav")) << name.toStdString();
    EXPECT_EQ(name.indexOf(u'_'), 8);
    EXPECT_NE(AudioTranscodeService::copyNameFor("/a/Voice.ogg", 1700000000124), name);
}

TEST(LevelAccumulator, FoldsAnyLengthIntoBoundedWindowsAndScalesTheBars) {
    LevelAccumulator peaks;
    // One second of silence, then one second at half scale, fed in odd-sized chunks.
    QByteArray samples;
    for (int i = 0; i < 16000; ++i) {
        const qint16 v = i < 8000 ? 0 : (i % 2 ? 16384 : -16384);
        samples.append(reinterpret_cast<const char*>(&v), 2);
    }
    for (qsizetype at = 0; at < samples.size(); at += 333) peaks.add(samples.mid(at, 333));
    const auto bars = peaks.bars(4);
    ASSERT_EQ(bars.size(), 4u);
    EXPECT_EQ(bars[0], 0.0);
    EXPECT_EQ(bars[1], 0.0);
    EXPECT_EQ(bars[3], 1.0);
    EXPECT_NEAR(peaks.loudest(), 0.5, 0.01);
    // Hours of input stay within the window bound.
    LevelAccumulator longer;
    const QByteArray minute(8000 * 60 * 2, '\x10');
    for (int i = 0; i < 30; ++i) longer.add(minute);
    EXPECT_EQ(longer.bars(40).size(), 40u);
    EXPECT_TRUE(LevelAccumulator().bars(10).empty());
}

// Speech is loud in one place and quiet in another, with short sharp sounds even where it is
// quiet: a loud half and a quiet half with a click every 50 ms draw clearly different bars.
TEST(LevelAccumulator, ALoudAndAQuietHalfDrawDifferentBars) {
    LevelAccumulator levels;
    QByteArray samples;
    for (int i = 0; i < 16000; ++i) {
        const double t = i / 8000.0;
        const double tone = std::sin(2 * M_PI * 220 * t);
        const double v = i < 8000 ? 0.5 * tone : (i % 400 == 0 ? 0.6 : 0.02 * tone);
        const auto sample = qint16(std::lround(v * 32767));
        samples.append(reinterpret_cast<const char*>(&sample), 2);
    }
    levels.add(samples);
    const auto bars = levels.bars(20);
    ASSERT_EQ(bars.size(), 20u);
    const double loudLow = *std::min_element(bars.begin(), bars.begin() + 10);
    const double quietHigh = *std::max_element(bars.begin() + 10, bars.end());
    EXPECT_NEAR(loudLow, 1.0, 0.02);
    // About -30 dBFS against -9: roughly 0.6 of the loud bars' height, each quiet bar alike.
    EXPECT_LT(quietHigh, 0.75);
    EXPECT_GT(*std::min_element(bars.begin() + 10, bars.end()), 0.45);
}

}  // namespace voice_message_recorder_test
}  // namespace tarvex
