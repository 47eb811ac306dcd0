// What an installation left alone costs: the application's whole window (its own start-up, a real
// core whose node listens on loopback only) once started and settled, then left without input,
// against a bare Qt window of the same size in the same run. The figure is the user-interface
// thread's CPU time over the stretch, as a percentage of one core and as a ratio to the bare
// window's (whose own cost is near nothing, so the percentages say more than the ratio). The
// stretch starts once the ambient drift's idle time has passed, as it would for a person who
// walked away; `--seconds` sets its length (default 60), `--settle` the wait before it (default:
// the drift's idle time plus 2 s). The window is measured twice: on Home, then in a server's text
// channel (its tile selected in the sidebar, the member panel shown), each stretch after its own
// settling time. Run with QT_QPA_PLATFORM=offscreen or on an X server.

#include <QApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include "app/shared_tickers.h"
#include "shell/shell_binding.h"
#include "free_udp_port.h"
#include "event_loop_usage.h"
#include "running_shell.h"

namespace {

using namespace tarvex;

using bench::EventLoopUsage;
using bench::measureEventLoop;

int argument(const QStringList& arguments, const QString& name, int fallback) {
    const int at = int(arguments.indexOf(name));
    return at >= 0 && at + 1 < arguments.size() ? arguments[at + 1].toInt() : fallback;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const int seconds = argument(app.arguments(), QStringLiteral("--seconds"), 60);
    const int settle =
        argument(app.arguments(), QStringLiteral("--settle"), SharedTickers::kAmbientIdleMs / 1000 + 2);

    EventLoopUsage bare{};
    {
        QWidget window;
        window.resize(1280, 800);
        window.show();
        bench::runEventLoopFor(1000);
        bare = measureEventLoop(seconds);
    }

    SharedTickers::instance().start();  // as the program's start does
    QTemporaryDir home;
    testing::prepareLoopbackInstallation(home.path(), testing::freeUdpPort(), QString());
    testing::RunningShell shell(testing::loopbackHost());
    if (!testing::waitUntil([&] { return shell.settled(); }, 60000)) {
        std::fprintf(stderr, "the application did not settle\n");
        return 1;
    }
    shell.window.activateWindow();
    bench::runEventLoopFor(settle * 1000);
    const EventLoopUsage idle = measureEventLoop(seconds);
    const bool homeDriftStopped = SharedTickers::instance().ambientIdle();
    const bool homeFastClock = SharedTickers::instance().fastClockRunning();

    const QString serverId = testing::createListedServer(shell, QStringLiteral("Quiet Harbour"));
    const QString channelId = testing::firstTextChannel(serverId);
    if (channelId.isEmpty()) {
        std::fprintf(stderr, "the server has no text channel\n");
        return 1;
    }
    shell.state.memberPanelProvider().set(true);
    testing::awaitTask(shell.app->binding()->openChannel(serverId, channelId));
    bench::runEventLoopFor(settle * 1000);
    const EventLoopUsage server = measureEventLoop(seconds);

    const double floor = std::max(bare.threadPercent, 0.001);
    std::printf("idle window over %d s (user-interface thread, %% of one core)\n", seconds);
    std::printf("  bare Qt window        %6.3f %%  (process %6.3f %%)\n", bare.threadPercent,
                bare.processPercent);
    std::printf("  application on Home  %6.3f %%  (process %6.3f %%)  ratio to bare %.1f\n",
                idle.threadPercent, idle.processPercent, idle.threadPercent / floor);
    std::printf("  in a server's channel %6.3f %%  (process %6.3f %%)  ratio to bare %.1f, to Home %.2f\n",
                server.threadPercent, server.processPercent, server.threadPercent / floor,
                server.threadPercent / std::max(idle.threadPercent, 0.001));
    std::printf("  ambient drift stopped: %s on Home, %s in the server\n", homeDriftStopped ? "yes" : "no",
                SharedTickers::instance().ambientIdle() ? "yes" : "no");
    std::printf(
        "  33 ms animation clock running: %s on Home, %s in the server (%d shimmer, %d typing-dot "
        "listeners)\n",
        homeFastClock ? "yes" : "no", SharedTickers::instance().fastClockRunning() ? "yes" : "no",
        int(SharedTickers::instance().shimmer().listenerCount()),
        int(SharedTickers::instance().typingDots().listenerCount()));
    return 0;
}
