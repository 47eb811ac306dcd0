// The hotkey controller: nothing is watched outside a call; in a voice channel the mute and
// deafen bindings reach the channel through the system-wide poller (here over a scripted key
// state), and leaving stops every backend.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <set>

#include "await_task.h"
#include "core/providers/app_state.h"
#include "core/services/hotkeys/x11_key_poller.h"
#include "fake_core_api.h"
#include "shell/hotkey_controller.h"
#include "wait_for.h"

namespace tarvex {
namespace {

using testing::awaitTask;
using testing::waitUntil;

constexpr int kVkM = 0x4D;
constexpr int kVkD = 0x44;

TEST(HotkeyController, MuteAndDeafenKeysReachTheJoinedVoiceChannelAndALeaveStopsThem) {
    testing::FakeCoreApi::install();
    AppState app;
    VoiceChannelNotifier& vc = app.voiceChannelProvider();
    vc.makeSession = nullptr;  // membership only: no media in this test
    auto down = std::make_shared<std::set<int>>();
    auto poller = std::make_unique<X11KeyPoller>([down](int vk) { return down->count(vk) > 0; });
    X11KeyPoller* keys = poller.get();
    HotkeyController hotkeys(app, std::move(poller));
    QCoreApplication::processEvents();
    EXPECT_FALSE(hotkeys.running());

    awaitTask(vc.onLocalJoined(QStringLiteral("srv"), QStringLiteral("room")));
    ASSERT_TRUE(waitUntil([&] { return hotkeys.running(); }));
    ASSERT_EQ(hotkeys.liveBindings().size(), 2u);  // voice activity: mute and deafen only
    const auto press = [&](std::set<int> combo) {
        *down = combo;
        keys->tick();
        down->clear();
        keys->tick();
    };
    press({X11KeyPoller::kVkControl, X11KeyPoller::kVkShift, kVkM});
    EXPECT_TRUE(vc.state().isMuted);
    press({X11KeyPoller::kVkControl, X11KeyPoller::kVkShift, kVkD});
    EXPECT_TRUE(vc.state().isDeafened);
    press({X11KeyPoller::kVkControl, kVkD});  // not the binding
    EXPECT_TRUE(vc.state().isDeafened);

    vc.onLocalLeft();
    ASSERT_TRUE(waitUntil([&] { return !hotkeys.running(); }));
    EXPECT_FALSE(keys->isRunning());
}

}  // namespace
}  // namespace tarvex
