/*
 * Checks the press and release edges that X11KeyPoller and InAppKeyBackend report to a callback.
 * The poller reads held keys by virtual-key code, either when a test calls tick() by hand or when
 * a wake source announces a change, first a pipe and then a private X server. The in-app backend
 * is handed ready-made Qt key events, and its bool answer, true for a consumed event, is checked
 * beside the edges. Both fixtures collect edges in order and share a `suppressed` flag with the
 * backend, so a test can switch it in the middle of a press.
 */
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QProcess>
#include <QStandardPaths>
#include <fcntl.h>
#include <poll.h>
#include <set>
#include <unistd.h>

#include "app/services/hotkeys/in_app_key_backend.h"
#include "app/services/hotkeys/x11_key_poller.h"
#include "wait_for.h"

namespace tarvex {
namespace hotkey_backends_test {

using Edge = std::pair<HotkeyAction, bool>;

// A keyboard whose held keys the test sets, by virtual-key code.
struct FakeKeyboard {
    std::set<int> held;
    bool isDown(int vk) const { return held.count(vk) > 0; }
};

struct PollerFixture : ::testing::Test {
    FakeKeyboard keyboard;
    // The reader looks at `keyboard` on each call, so a change to `held` is seen by the next tick
    // without rebuilding the poller.
    X11KeyPoller poller{[this](int vk) { return keyboard.isDown(vk); }};
    std::vector<Edge> edges;
    bool suppressed = false;

    void start(std::initializer_list<std::pair<HotkeyAction, const char*>> bindings) {
        HotkeyBindings list;
        // parse() returns an optional that is dereferenced unchecked, so every text given here
        // must be a valid binding.
        for (const auto& [action, text] : bindings) list.emplace_back(action, *HotkeyBinding::parse(text));
        poller.start(
            list, [this](HotkeyAction a, bool down) { edges.emplace_back(a, down); },
            [this] { return suppressed; });
    }
    // Adds all the keys before one tick, so the poller sees the finished chord and never a
    // half-pressed one. With a tick per key, the order of the list would matter.
    void press(std::initializer_list<int> vks) {
        keyboard.held.insert(vks);
        poller.tick();
    }
    void release(std::initializer_list<int> vks) {
        for (int vk : vks) keyboard.held.erase(vk);
        poller.tick();
    }
};

// Virtual-key codes, not Qt keys; for letters and space they equal the ASCII value, so M is 77 and
// space 32.
constexpr int kCtrl = 17, kAlt = 18, kSpace = 32, kM = 77;

TEST_F(PollerFixture, HeldPushToTalkEndsOnlyWhenTheMainKeyIsReleased) {
    start({{HotkeyAction::pushToTalk, "ctrl+space"}});
    press({kCtrl, kSpace});
    // Space is still down, so letting go of Ctrl must not end the press. Only the press edge is
    // there until the main key goes up.
    release({kCtrl});
    EXPECT_EQ(edges, (std::vector<Edge>{{HotkeyAction::pushToTalk, true}}));
    release({kSpace});
    EXPECT_EQ(edges,
              (std::vector<Edge>{{HotkeyAction::pushToTalk, true}, {HotkeyAction::pushToTalk, false}}));
}

TEST_F(PollerFixture, CtrlAltNeedsBothAndRefusesCtrlOnlyBinding) {
    start({{HotkeyAction::toggleMute, "ctrl+m"}, {HotkeyAction::toggleDeafen, "ctrl+alt+m"}});
    // Both bindings have M as their main key. Alt is an extra modifier for ctrl+m, so that binding
    // stays silent and only the ctrl+alt+m one gives an edge.
    press({kCtrl, kAlt, kM});
    EXPECT_EQ(edges, (std::vector<Edge>{{HotkeyAction::toggleDeafen, true}}));
}

TEST_F(PollerFixture, PlainBindingWaitsWhileTypingButAStartedPressStillEnds) {
    start({{HotkeyAction::toggleMute, "m"}});
    suppressed = true;
    press({kM});
    EXPECT_TRUE(edges.empty());
    // Let go before suppression is lifted, so that the next press is a new one and not a key
    // already held.
    release({kM});
    suppressed = false;
    press({kM});
    // Suppression now begins while M is down. It blocks new presses only; if it also swallowed the
    // release, the started action would never end.
    suppressed = true;
    release({kM});
    EXPECT_EQ(edges,
              (std::vector<Edge>{{HotkeyAction::toggleMute, true}, {HotkeyAction::toggleMute, false}}));
}

TEST_F(PollerFixture, StopForgetsPressesWithoutReleaseEdges) {
    start({{HotkeyAction::pushToTalk, "space"}});
    press({kSpace});
    // Stopped while space is down. The manual tick after the key goes up would show a remembered
    // press as a release edge, so whoever stops the poller mid-press cannot wait for one.
    poller.stop();
    keyboard.held.clear();
    poller.tick();
    EXPECT_EQ(edges, (std::vector<Edge>{{HotkeyAction::pushToTalk, true}}));
    EXPECT_FALSE(poller.isRunning());
}

TEST(X11KeyPoller, WithoutADisplayNoPollerIsCreated) {
    qputenv("DISPLAY", "");
    // An empty display name and a name without a server both give null, which callers can test
    // for.
    EXPECT_EQ(X11KeyPoller::tryCreate(), nullptr);
    qputenv("DISPLAY", ":93517");  // no server there
    EXPECT_EQ(X11KeyPoller::tryCreate(), nullptr);
}

// Key changes announced as events: the keyboard is read when its source wakes (a pipe stands in for
// the X server's connection) and only then, with no timer running in between.
TEST(X11KeyPoller, AnEventSourcedPollerReadsTheKeysOnlyWhenTheSourceWakes) {
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    // Without this, a drain of the empty pipe would block the test; now read() returns -1 at once
    // and drain answers false.
    fcntl(pipeEnds[0], F_SETFL, O_NONBLOCK);
    FakeKeyboard keyboard;
    int reads = 0;
    // Takes the waiting bytes and tells whether there were any. A pipe stays readable until it is
    // emptied, so bytes left behind would keep signalling.
    const auto drain = [&] {
        char buffer[16];
        return read(pipeEnds[0], buffer, sizeof buffer) > 0;
    };
    X11KeyPoller poller(
        [&](int vk) {
            ++reads;
            return keyboard.isDown(vk);
        },
        nullptr, KeyWakeSource{pipeEnds[0], drain});
    std::vector<Edge> edges;
    poller.start(
        {{HotkeyAction::pushToTalk, *HotkeyBinding::parse("space")}},
        [&](HotkeyAction a, bool down) { edges.emplace_back(a, down); }, nullptr);
    EXPECT_TRUE(poller.isEventDriven());
    EXPECT_TRUE(poller.isRunning());

    keyboard.held.insert(kSpace);
    // Counted after start(), so reads made while starting do not disturb the comparison.
    const int readsBefore = reads;
    // The condition is never true, so the full 100 ms pass; a running timer would raise `reads` in
    // that time.
    testing::waitUntil([] { return false; }, 100);  // nothing announced: nothing read
    EXPECT_EQ(reads, readsBefore);
    EXPECT_TRUE(edges.empty());

    // The byte only wakes the poller; which key changed is learned from `keyboard`, so `held` must
    // be updated before the write.
    ASSERT_EQ(write(pipeEnds[1], "k", 1), 1);
    ASSERT_TRUE(testing::waitUntil([&] { return edges.size() == 1; }, 2000));
    keyboard.held.erase(kSpace);
    ASSERT_EQ(write(pipeEnds[1], "k", 1), 1);
    ASSERT_TRUE(testing::waitUntil([&] { return edges.size() == 2; }, 2000));
    EXPECT_EQ(edges,
              (std::vector<Edge>{{HotkeyAction::pushToTalk, true}, {HotkeyAction::pushToTalk, false}}));

    // Stopped before the pipe is closed, so the poller is not left watching a closed descriptor.
    poller.stop();
    EXPECT_FALSE(poller.isRunning());
    close(pipeEnds[0]);
    close(pipeEnds[1]);
}

// The X server's own events: on a private Xvfb, keys pressed and released through its test
// extension (xdotool) reach the poller as raw key events and give their edges.
TEST(X11KeyPoller, KeysTypedOnAnXServerArriveAsEvents) {
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "Xvfb or xdotool is not installed (scripts/install-deps)";
    int displayPipe[2];
    ASSERT_EQ(pipe(displayPipe), 0);
    QProcess server;
    server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QString::number(displayPipe[1]),
                                          QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    // Only the server keeps a write end now. If it exits without writing, read() returns 0 and
    // `started` is false, with no wait for the full timeout.
    close(displayPipe[1]);
    char number[16] = {};
    pollfd ready{displayPipe[0], POLLIN, 0};
    // Reads one byte less than the zero-filled buffer holds, so `number` stays terminated for the
    // QByteArray below.
    const bool started = poll(&ready, 1, 10000) > 0 && read(displayPipe[0], number, sizeof number - 1) > 0;
    close(displayPipe[0]);
    ASSERT_TRUE(started) << "Xvfb did not start";
    const QByteArray display = ":" + QByteArray(number).trimmed();
    const QByteArray previous = qgetenv("DISPLAY");
    qputenv("DISPLAY", display);
    {
        // Lives in an inner scope so that it is destroyed before the server is terminated; by
        // default Xlib ends the whole process when its connection is lost.
        const auto poller = X11KeyPoller::tryCreate();
        ASSERT_NE(poller, nullptr);
        EXPECT_TRUE(poller->isEventDriven());
        std::vector<Edge> edges;
        poller->start(
            {{HotkeyAction::toggleMute, *HotkeyBinding::parse("m")}},
            [&](HotkeyAction a, bool down) { edges.emplace_back(a, down); }, nullptr);
        // Waits until xdotool has exited. The tool inherits DISPLAY from this process, which is
        // how it reaches the private server.
        const auto type = [&](const char* action) {
            QProcess::execute(QStringLiteral("xdotool"), {QString::fromLatin1(action), QStringLiteral("m")});
        };
        type("keydown");
        EXPECT_TRUE(testing::waitUntil([&] { return edges.size() == 1; }, 5000));
        type("keyup");
        EXPECT_TRUE(testing::waitUntil([&] { return edges.size() == 2; }, 5000));
        EXPECT_EQ(edges,
                  (std::vector<Edge>{{HotkeyAction::toggleMute, true}, {HotkeyAction::toggleMute, false}}));
    }
    qputenv("DISPLAY", previous);
    server.terminate();
    server.waitForFinished(5000);
}

struct InAppFixture : ::testing::Test {
    InAppKeyBackend backend;
    std::vector<Edge> edges;
    bool suppressed = false;

    void start(const char* text) {
        backend.start(
            {{HotkeyAction::pushToTalk, *HotkeyBinding::parse(text)}},
            [this](HotkeyAction a, bool down) { edges.emplace_back(a, down); },
            [this] { return suppressed; });
    }
    bool key(QEvent::Type type, int key, Qt::KeyboardModifiers mods = {}, bool repeat = false) {
        return backend.handleKey(QKeyEvent(type, key, mods, QString(), repeat));
    }
};

TEST_F(InAppFixture, RepeatedPressIsConsumedWithoutANewEdgeAndReleaseIsNeverConsumed) {
    start("ctrl+space");
    EXPECT_TRUE(key(QEvent::KeyPress, Qt::Key_Space, Qt::ControlModifier));
    EXPECT_TRUE(key(QEvent::KeyPress, Qt::Key_Space, Qt::ControlModifier));
    // The key's repeats while held are the binding's too: none reaches the focused control.
    EXPECT_TRUE(key(QEvent::KeyPress, Qt::Key_Space, Qt::ControlModifier, true));
    EXPECT_FALSE(key(QEvent::KeyRelease, Qt::Key_Space, Qt::ControlModifier, true));
    // Ctrl is already up, as when a chord is let go one key at a time. Across both release events
    // exactly one release edge is expected.
    EXPECT_FALSE(key(QEvent::KeyRelease, Qt::Key_Space));
    EXPECT_EQ(edges,
              (std::vector<Edge>{{HotkeyAction::pushToTalk, true}, {HotkeyAction::pushToTalk, false}}));
    // A repeat of a binding that is not held (its press went elsewhere) is left alone.
    EXPECT_FALSE(key(QEvent::KeyPress, Qt::Key_Space, Qt::ControlModifier, true));
}

// The poller reads a binding system-wide; in the window its keys, held or repeated, are taken
// without an edge of their own, and a plain key still types while a text field is edited.
TEST_F(InAppFixture, APollerBindingIsTakenInTheWindowWithoutAnEdge) {
    backend.start(
        {}, [this](HotkeyAction a, bool down) { edges.emplace_back(a, down); }, [this] { return suppressed; },
        {{HotkeyAction::pushToTalk, *HotkeyBinding::parse("ctrl+space")},
         {HotkeyAction::toggleMute, *HotkeyBinding::parse("m")}});
    EXPECT_TRUE(key(QEvent::KeyPress, Qt::Key_Space, Qt::ControlModifier));
    EXPECT_TRUE(key(QEvent::KeyPress, Qt::Key_Space, Qt::ControlModifier, true));
    EXPECT_FALSE(key(QEvent::KeyRelease, Qt::Key_Space));
    // Without Ctrl this is not the bound chord, so the space goes on to the focused control.
    EXPECT_FALSE(key(QEvent::KeyPress, Qt::Key_Space));
    suppressed = true;
    EXPECT_FALSE(key(QEvent::KeyPress, Qt::Key_M));
    EXPECT_TRUE(edges.empty());
}

TEST_F(InAppFixture, PlainKeyTypesWhileEditingAndReleaseAllEndsOpenPresses) {
    start("m");
    suppressed = true;
    EXPECT_FALSE(key(QEvent::KeyPress, Qt::Key_M));
    suppressed = false;
    EXPECT_TRUE(key(QEvent::KeyPress, Qt::Key_M));
    backend.releaseAll();
    // The first call closed the open press, so the second finds nothing to end and adds no edge.
    backend.releaseAll();
    EXPECT_EQ(edges,
              (std::vector<Edge>{{HotkeyAction::pushToTalk, true}, {HotkeyAction::pushToTalk, false}}));
}

// A Shift+digit binding inside the window: the press arrives as the shifted symbol, the release
// as the digit once Shift is let go first.
TEST_F(InAppFixture, ShiftDigitBindingPressesAndReleases) {
    start("ctrl+shift+1");
    EXPECT_TRUE(key(QEvent::KeyPress, Qt::Key_Exclam, Qt::ControlModifier | Qt::ShiftModifier));
    // The press named Key_Exclam and this names Key_1 without Shift; unless both lead to the same
    // binding, the press would stay open.
    EXPECT_FALSE(key(QEvent::KeyRelease, Qt::Key_1, Qt::ControlModifier));
    EXPECT_EQ(edges,
              (std::vector<Edge>{{HotkeyAction::pushToTalk, true}, {HotkeyAction::pushToTalk, false}}));
}

}  // namespace hotkey_backends_test
}  // namespace tarvex
