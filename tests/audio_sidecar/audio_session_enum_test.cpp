/*
 * Checks how a window's process id is matched to the processes that own audio sessions. Most tests
 * run on a made-up process table and session list, so the results don't depend on what the machine
 * is running; the last one reads the real /proc. A session can match as the window's own process,
 * by image name or through a shared ancestor below the desktop shell. The log is captured because
 * it states the reason for each match.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "fake_audio_backend.h"

namespace audio_sidecar {
namespace audio_session_enum_test {

using test::FakeSessionEnum;

// A small desktop: systemd (1) starts the shell (10); the shell starts a browser (100) with an audio
// helper of the same program (101), and a launcher (200) whose children are a game window (201) and
// the game's sound process (202); an unrelated player (300) was also started from the shell.
FakeSessionEnum Desktop() {
    FakeSessionEnum e;
    auto add = [&](uint32_t pid, uint32_t parent, const char* image) {
        e.table.parent[pid] = parent;
        e.table.image[pid] = image;
    };
    add(1, 0, "systemd");
    add(10, 1, "gnome-shell");
    add(100, 10, "browser");
    add(101, 10, "browser");
    add(200, 10, "launcher");
    add(201, 200, "game");
    add(202, 200, "game-audio");
    add(300, 10, "player");
    // The browser's session belongs to its helper, not to the window process 100, and the player's
    // is inactive; both must still be found.
    e.sessions = {{101, "browser", true}, {202, "game-audio", true}, {300, "player", false}};
    return e;
}

// Puts the pids in a fixed order, so the tests don't depend on the order in which sessions are
// found.
std::vector<uint32_t> Sorted(std::vector<uint32_t> v) {
    std::sort(v.begin(), v.end());
    return v;
}

TEST(AudioSessionEnum, MatchesByImageAndByCommonAncestorButNotThroughTheShell) {
    test::LogCapture log;
    FakeSessionEnum e = Desktop();
    EXPECT_EQ(Sorted(e.FindAudioPids(100)), std::vector<uint32_t>{101});
    EXPECT_TRUE(log.Contains("INCLUDE pid 101 image='browser' active=1 (image)"));
    // 201 climbs to the launcher, 200, and 202 is found below it. If the climb went on to the
    // shell, the browser and player would match as well.
    EXPECT_EQ(Sorted(e.FindAudioPids(201)), std::vector<uint32_t>{202});
    EXPECT_TRUE(log.Contains("INCLUDE pid 202 image='game-audio' active=1 (descendant-of-root)"));
    EXPECT_EQ(Sorted(e.FindAudioPids(300)), std::vector<uint32_t>{300});
    EXPECT_TRUE(log.Contains("active=0 (self)"));
    // The parent is the shell, so the climb ends at the player itself.
    EXPECT_EQ(AudioSessionEnum::TopAncestor(e.table, 300), 300u);
}

TEST(AudioSessionEnum, SilentProgramsAndMissingWindowsGiveNothing) {
    test::LogCapture log;
    FakeSessionEnum e = Desktop();
    e.table.parent[400] = 10;
    e.table.image[400] = "editor";
    EXPECT_TRUE(e.FindAudioPids(400).empty());
    EXPECT_TRUE(log.Contains("no audio sessions match window pid 400 -> capturing silence"));
    const std::string before = log.text();
    EXPECT_TRUE(e.FindAudioPids(0).empty());
    EXPECT_EQ(log.text(), before) << "window pid 0 enumerates nothing";
}

TEST(AudioSessionEnum, ClimbingSurvivesCyclesAndDeepChains) {
    ProcessTable table;
    // Each process is the other's parent; without a bound on the climb these calls would never
    // return.
    table.parent = {{5, 6}, {6, 5}};
    table.image = {{5, "a"}, {6, "b"}};
    EXPECT_FALSE(AudioSessionEnum::IsDescendant(table, 5, 7));
    const uint32_t top = AudioSessionEnum::TopAncestor(table, 5);
    EXPECT_TRUE(top == 5 || top == 6);
    ProcessTable chain;
    // Each parent is pid + 1, so distance equals the difference in pids. IsDescendant reaches 23
    // steps but not 25, TopAncestor stops after 12, and IsInProcessTree still succeeds at 39.
    for (uint32_t p = 1000; p < 1040; ++p) {
        chain.parent[p] = p + 1;
        chain.image[p] = "x";
    }
    EXPECT_TRUE(AudioSessionEnum::IsDescendant(chain, 1000, 1023));
    EXPECT_FALSE(AudioSessionEnum::IsDescendant(chain, 1000, 1025));
    EXPECT_EQ(AudioSessionEnum::TopAncestor(chain, 1000), 1012u);
    EXPECT_TRUE(IsInProcessTree(chain, 1000, 1039));
}

TEST(ProcFs, SeesThisProcessAndItsParent) {
    const ProcessTable table = SnapshotProcFs();
    const auto self = static_cast<uint32_t>(::getpid());
    ASSERT_TRUE(table.parent.count(self));
    EXPECT_EQ(table.parent.at(self), static_cast<uint32_t>(::getppid()));
    // This is the name of the test program itself, so renaming the binary breaks the check.
    EXPECT_EQ(ProcFsImageName(self), "audio_sidecar_tests");
    EXPECT_TRUE(IsInProcessTree(table, self, static_cast<uint32_t>(::getppid())));
    EXPECT_EQ(ProcFsImageName(0), "");
}

}  // namespace audio_session_enum_test
}  // namespace audio_sidecar
