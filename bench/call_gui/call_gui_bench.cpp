// What the user-interface thread spends on a running one-to-one audio call: the direct pane with
// its call panel, both sides' speaking going on and off at the pace of a conversation, and the
// call's hotkeys watched (system-wide through the X server where DISPLAY names one, as in the
// application), against a bare Qt window of the same size in the same run. The media is a fake:
// what is measured is the window's own cost. A second window holds a server's channel sidebar with
// five people in a voice channel whose speaking goes on and off at the same pace (their outlines
// fade and glow). Figures are the thread's CPU time as a percentage of one core and the process's
// context switches a second.
//
//   call_gui_bench [--seconds N]    (QT_QPA_PLATFORM=offscreen unless set; xcb with DISPLAY)

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

#include "await_task.h"
#include "fake_call_media.h"
#include "fake_core_api.h"
#include "messaging_core_fake.h"
#include "event_loop_usage.h"
#include "app/providers/app_state.h"
#include "shell/hotkey_controller.h"
#include "shell/sidebar/channel_sidebar.h"
#include "theme/tarvex_theme.h"
#include "ui/chat/panes/chat_pane.h"

namespace {

using namespace tarvex;

const QString kPeer = QStringLiteral("12D3KooWPeerOfThisBench");
const QString kCall = QStringLiteral("0123456789abcdef0123456789abcdef");

int argument(const QStringList& arguments, const QString& name, int fallback) {
    const int at = int(arguments.indexOf(name));
    return at >= 0 && at + 1 < arguments.size() ? arguments[at + 1].toInt() : fallback;
}

// Turns of speech: after 250 to 1,150 ms, from a fixed sequence, `flip` changes who speaks (it is
// given the sequence's next value).
class SpokenTurns : public QObject {
  public:
    explicit SpokenTurns(std::function<void(unsigned)> flip) : _flip(std::move(flip)) {
        _timer.setSingleShot(true);
        connect(&_timer, &QTimer::timeout, this, [this] { step(); });
        step();
    }
    int changes = 0;

  private:
    void step() {
        _seed = _seed * 1103515245u + 12345u;
        _flip(_seed);
        ++changes;
        _timer.start(250 + int((_seed >> 8) % 900));
    }
    std::function<void(unsigned)> _flip;
    QTimer _timer;
    unsigned _seed = 7;
};

// A call: each side's speaking flips in turn.
std::function<void(unsigned)> callTurns(CallSpeakingNotifier& speaking) {
    auto sides = std::make_shared<std::pair<bool, bool>>(false, false);
    return [&speaking, sides](unsigned seed) {
        if ((seed >> 16) & 1)
            sides->first = !sides->first;
        else
            sides->second = !sides->second;
        speaking.set(sides->first, sides->second);
    };
}

// A voice channel: one participant's speaking flips.
std::function<void(unsigned)> channelTurns(ChannelSidebar& sidebar, ChannelSidebarState state) {
    auto shown = std::make_shared<ChannelSidebarState>(std::move(state));
    return [&sidebar, shown](unsigned seed) {
        QList<VoiceParticipant>& sitting = shown->participants["v1"];
        VoiceParticipant& who = sitting[int((seed >> 16) % unsigned(sitting.size()))];
        who.speaking = !who.speaking;
        sidebar.setState(*shown);
    };
}

ChannelSidebarState voiceChannelOfFive() {
    ChannelSidebarState s;
    s.server = ServerInfo{};
    s.server->serverId = QStringLiteral("s1");
    s.server->name = QStringLiteral("Hangout");
    ChannelInfo general{QStringLiteral("c1"), QStringLiteral("general")};
    ChannelInfo lounge{QStringLiteral("v1"), QStringLiteral("Lounge")};
    lounge.type = ChannelType::voice;
    s.channels = {general, lounge};
    s.selectedChannelId = QStringLiteral("c1");
    s.joinedVoiceChannelId = QStringLiteral("v1");
    for (const char* name : {"Ada", "Bo", "Cy", "Di", "Ed"})
        s.participants["v1"] << VoiceParticipant{QStringLiteral("12D3KooW") + name,
                                                 QString::fromLatin1(name)};
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const int seconds = argument(app.arguments(), QStringLiteral("--seconds"), 30);
    TarvexTheme::setApplicationTheme(TarvexTheme::dark());

    bench::EventLoopUsage bare{};
    {
        QWidget window;
        window.resize(900, 700);
        window.show();
        bench::runEventLoopFor(1000);
        bare = bench::measureEventLoop(seconds);
    }

    bench::EventLoopUsage channel{};
    int channelChanges = 0;
    {
        QWidget window;
        window.resize(240, 700);
        auto* sidebar = new ChannelSidebar(&window);
        sidebar->resize(window.size());
        window.show();
        const ChannelSidebarState state = voiceChannelOfFive();
        sidebar->setState(state);
        bench::runEventLoopFor(1000);  // the rows fade in and settle
        SpokenTurns talk(channelTurns(*sidebar, state));
        const int changes0 = talk.changes;
        channel = bench::measureEventLoop(seconds);
        channelChanges = talk.changes - changes0;
    }

    testing::FakeCoreApi::install<testing::MessagingCoreFake>();
    AppState state;
    testing::FakeMedia* media = nullptr;
    state.callProvider().makeMedia = [&media] {
        auto m = std::make_unique<testing::FakeMedia>();
        media = m.get();
        return std::unique_ptr<CallMedia>(std::move(m));
    };
    state.callProvider().coreLog = [](const QString&) {};
    QWidget window;
    window.resize(900, 700);
    auto* pane = new ChatPane(state, kPeer, 0, &window);
    pane->resize(window.size());
    window.show();
    const auto hotkeys = HotkeyController::create(state);
    const auto signal = [&](const QString& type, const QString& payload) {
        testing::awaitTask(state.callProvider().handleCallSignal(kPeer, type, payload));
    };
    signal(QStringLiteral("invite"), kCall);
    testing::awaitTask(state.callProvider().acceptCall());
    signal(QStringLiteral("sdp_offer"), QStringLiteral("{\"call_id\":\"%1\",\"sdp\":\"o\"}").arg(kCall));
    media->onConnected(kPeer);
    if (state.callProvider().state().status != CallStatus::active) {
        std::fprintf(stderr, "the call did not become active\n");
        return 1;
    }
    bench::runEventLoopFor(2000);  // the panel slides in and settles
    SpokenTurns talk(callTurns(state.callProvider().speakingProvider()));
    const int changes0 = talk.changes;
    const bench::EventLoopUsage call = bench::measureEventLoop(seconds);

    std::printf("audio call window over %d s (user-interface thread, %% of one core; %d speaking changes)\n",
                seconds, talk.changes - changes0);
    std::printf("  bare Qt window  %6.3f %%  (process %6.3f %%, %6.0f context switches/s)\n",
                bare.threadPercent, bare.processPercent, bare.switchesPerSecond);
    std::printf("  call window     %6.3f %%  (process %6.3f %%, %6.0f context switches/s)\n",
                call.threadPercent, call.processPercent, call.switchesPerSecond);
    std::printf("  ratio call / bare  %.1f\n", call.threadPercent / std::max(bare.threadPercent, 0.001));
    std::printf("voice channel of five in the sidebar over %d s (%d speaking changes)\n", seconds,
                channelChanges);
    std::printf("  sidebar window  %6.3f %%  (process %6.3f %%, %6.0f context switches/s)\n",
                channel.threadPercent, channel.processPercent, channel.switchesPerSecond);
    std::printf("  ratio sidebar / bare  %.1f\n",
                channel.threadPercent / std::max(bare.threadPercent, 0.001));
    return 0;
}
