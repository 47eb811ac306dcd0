// The hotkey controller: nothing is watched outside a call; in a voice channel the mute and
// deafen bindings reach the channel through the system-wide poller (here over a scripted key
// state), and leaving stops every backend. Without an X server (Wayland) push-to-talk works
// through the window's keys, its release waits the release delay and leaving ends it at once.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>

#include <map>
#include <set>

#include "await_task.h"
#include "app/providers/app_state.h"
#include "app/services/hotkeys/in_app_key_backend.h"
#include "app/services/hotkeys/x11_key_poller.h"
#include "fake_core_api.h"
#include "shell/hotkey_controller.h"
#include "wait_for.h"

namespace tarvex {
namespace hotkey_controller_test {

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

// Keeps the settings the test stores, so the controller's reload at the first call reads them.
class SettingsCore : public testing::FakeCoreApi {
  public:
    ApiResult<wire::ops::LoadSetting> coreApiStorageLoadSetting(wire::ops::LoadSetting::Args a) override {
        const auto it = settings.find(a.key);
        co_return it == settings.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    ApiResult<wire::ops::SaveSetting> coreApiStorageSaveSetting(wire::ops::SaveSetting::Args a) override {
        settings[a.key] = a.value;
        co_return wire::Unit{};
    }
    std::map<std::string, std::string> settings;
};

TEST(HotkeyController, WithoutAnXServerPushToTalkWorksInTheWindowAndItsReleaseWaitsTheDelay) {
    testing::FakeCoreApi::install<SettingsCore>();
    AppState app;
    VoiceChannelNotifier& vc = app.voiceChannelProvider();
    vc.makeSession = nullptr;
    awaitTask(app.voiceInputModeProvider().setMode("ptt"));
    awaitTask(app.pttReleaseDelayProvider().setDelay(150));
    HotkeyController hotkeys(app, nullptr);
    QList<bool> transmitting;
    hotkeys.pttStateProvider().observe(
        &hotkeys, [&](const PushToTalkState& s) { transmitting.append(s.transmitting); });
    awaitTask(vc.onLocalJoined(QStringLiteral("srv"), QStringLiteral("room")));
    ASSERT_TRUE(waitUntil([&] { return hotkeys.running() && hotkeys.pttStateProvider().state().enabled; }));
    EXPECT_EQ(hotkeys.liveBindings().size(), 3u) << "push-to-talk, mute and deafen, each once";
    EXPECT_TRUE(hotkeys.inAppBackend().isInstalled()) << "every binding works in the window";

    const auto key = [&](QEvent::Type type) {
        QKeyEvent event(type, Qt::Key_Space, Qt::ControlModifier);
        hotkeys.inAppBackend().handleKey(event);
    };
    transmitting.clear();
    key(QEvent::KeyPress);
    EXPECT_EQ(transmitting, QList<bool>{true});
    key(QEvent::KeyRelease);
    key(QEvent::KeyPress);  // pressed again within the release delay
    key(QEvent::KeyRelease);
    EXPECT_EQ(transmitting, QList<bool>{true}) << "a quick press again leaves no gap";
    ASSERT_TRUE(waitUntil([&] { return !hotkeys.pttStateProvider().state().transmitting; }, 2000));
    EXPECT_EQ(transmitting, (QList<bool>{true, false}));

    key(QEvent::KeyPress);
    ASSERT_TRUE(hotkeys.pttStateProvider().state().transmitting);
    vc.onLocalLeft();
    ASSERT_TRUE(waitUntil([&] { return !hotkeys.running(); }));
    EXPECT_FALSE(hotkeys.pttStateProvider().state().transmitting) << "leaving turns transmission off at once";
}

}  // namespace hotkey_controller_test
}  // namespace tarvex
