// The sound effects and the ringback: the switch, the repeat guard, one player per sound, and a
// real GStreamer player playing the packaged files to a silent sink.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "app/services/sound_player.h"
#include "app/services/sound_service.h"
#include "wait_for.h"

namespace tarvex {
namespace sound_service_test {

using testing::waitUntil;

// Writes what it is told to do into a shared journal instead of playing, its own end included, so
// a test reads creation, plays, stops and disposal as one ordered list. The journal is borrowed
// and must outlive the player.
struct FakePlayer : SoundPlayer {
    explicit FakePlayer(QStringList* journal, QString id) : journal(journal), id(std::move(id)) {}
    ~FakePlayer() override { *journal << id + " disposed"; }
    // The folder is cut from the path, so a looping play at volume 0.3 reads "tarvex-ringback play
    // default_ringtone.wav 0.3 loop" whatever the asset root is.
    void play(const QString& path, double volume, bool loop) override {
        *journal << QStringLiteral("%1 play %2 %3%4")
                        .arg(id, QFileInfo(path).fileName())
                        .arg(volume)
                        .arg(loop ? " loop" : "");
    }
    void stop() override { *journal << id + " stop"; }
    QStringList* journal;
    QString id;
};

class SoundEffects : public ::testing::Test {
  protected:
    SoundEffects()
        : service(
              [this](const QString& id) {
                  journal << id + " created";
                  return std::make_unique<FakePlayer>(&journal, id);
              },
              QStringLiteral("/assets")) {
        // The repeat guard reads this clock, which counts microseconds, so a test moves time by
        // changing now and does not have to wait.
        service.clockUs = [this] { return now; };
    }
    QStringList plays() const { return journal.filter(" play "); }

    // Declared before service and so destroyed after it: players still held at that point write
    // "disposed" into it from their destructors.
    QStringList journal;
    std::int64_t now = 10000000;
    SoundService service;
};

TEST_F(SoundEffects, SwitchedOffNothingPlaysAndNoPlayerIsMade) {
    service.effectsEnabled = false;
    service.play(TarvexSound::joinVoice);
    EXPECT_TRUE(journal.isEmpty());
    EXPECT_EQ(service.effectPlayerCount(), 0u);
}

TEST_F(SoundEffects, TheSameSoundWithin150MsPlaysOnceAndOthersAreNotBlocked) {
    service.play(TarvexSound::toggle);
    now += 100000;
    service.play(TarvexSound::toggle);
    service.play(TarvexSound::joinVoice);
    EXPECT_EQ(plays(), (QStringList{"tarvex-sfx-toggle play mute_un_cam.wav 0.5",
                                    "tarvex-sfx-joinVoice play join_voice.wav 0.5"}));
    // The swallowed toggle at 100 ms must not start the guard anew: the time counts from the one
    // that played, otherwise just 50 ms would have passed here. Exactly 150 ms is already enough.
    now += 50000;  // 150 ms after the first
    service.effectsVolume = 0.8;
    service.play(TarvexSound::toggle);
    EXPECT_EQ(plays().last(), "tarvex-sfx-toggle play mute_un_cam.wav 0.8");
    // One player per sound, stopped before each play so a running sound is cut off.
    EXPECT_EQ(journal.filter(" created").size(), 2);
    // The two plays that went through give two stops, the first of them on a fresh player; the
    // swallowed one gave none.
    EXPECT_EQ(journal.filter("tarvex-sfx-toggle stop").size(), 2);
}

TEST_F(SoundEffects, RingbackLoopsOnOnePlayerUntilStopped) {
    // Stopping while nothing rings must not make a player just to stop it.
    service.stopRingback();
    EXPECT_TRUE(journal.isEmpty());
    service.ringtoneVolume = 0.3;
    service.startRingback();
    // The second start finds the ringback running and adds nothing to the journal, so the ring
    // does not begin again from its start.
    service.startRingback();
    EXPECT_EQ(journal,
              (QStringList{"tarvex-ringback created", "tarvex-ringback play default_ringtone.wav 0.3 loop"}));
    EXPECT_TRUE(service.ringbackActive());
    service.stopRingback();
    EXPECT_FALSE(service.ringbackActive());
    EXPECT_EQ(journal.mid(2), (QStringList{"tarvex-ringback stop", "tarvex-ringback disposed"}));
    service.startRingback();
    EXPECT_EQ(journal.filter(" created").size(), 2);  // a fresh player each time
}

// The packaged sounds beside the test programs, played for real into a sink that plays nothing.
TEST(SoundFiles, EveryPackagedSoundPlaysToItsEnd) {
    const QString assets = QDir(QCoreApplication::applicationDirPath()).filePath("assets");
    const TarvexSound kSounds[] = {TarvexSound::joinVoice,  TarvexSound::leaveVoice,
                                   TarvexSound::joinStream, TarvexSound::leaveStream,
                                   TarvexSound::toggle,     TarvexSound::notification};
    for (const TarvexSound sound : kSounds) {
        GstSoundPlayer player(QStringLiteral("tarvex-sfx-") + SoundService::name(sound),
                              QStringLiteral("fakesink"));
        QString error;
        player.onError = [&](const QString& e) { error = e; };
        player.play(QDir(assets).filePath(SoundService::assetOf(sound)), 0.5, false);
        // An error ends the wait as well, so a file that cannot be played fails early with its
        // message below rather than at the time limit.
        ASSERT_TRUE(waitUntil([&] { return player.completions() == 1 || !error.isEmpty(); }))
            << SoundService::name(sound).toStdString();
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        EXPECT_FALSE(player.playing());
    }
}

TEST(SoundFiles, AMissingFileIsReportedAndTheRingbackLoops) {
    const QString assets = QDir(QCoreApplication::applicationDirPath()).filePath("assets");
    GstSoundPlayer missing(QStringLiteral("tarvex-sfx-missing"), QStringLiteral("fakesink"));
    QString error;
    // Set before play because the missing file is reported from inside that call: the expectation
    // below follows without a wait.
    missing.onError = [&](const QString& e) { error = e; };
    missing.play(QDir(assets).filePath("sounds/none.wav"), 0.5, false);
    EXPECT_TRUE(error.startsWith("no sound file at ")) << error.toStdString();

    GstSoundPlayer ringback(QStringLiteral("tarvex-ringback"), QStringLiteral("fakesink"));
    ringback.play(QDir(assets).filePath(SoundService::kRingbackAsset), 0.5, true);
    // The count goes up at the end of each pass, so two completions prove that the player started
    // the file again by itself.
    ASSERT_TRUE(waitUntil([&] { return ringback.completions() >= 2; }, 15000));
    EXPECT_TRUE(ringback.playing());
    ringback.stop();
    EXPECT_FALSE(ringback.playing());
}

}  // namespace sound_service_test
}  // namespace tarvex
