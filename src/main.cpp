// Start-up: brings the process up in a fixed order — data directory, single-instance lock, core,
// state container, main window, crash log, motion control, shared clock — then shows the root view.

#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QDBusConnection>
#include <QFontMetrics>
#include <QPointer>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "binding/web_rtc.h"
#include "bridge/api/identity.h"
#include "bridge/api/network.h"
#include "bridge/api/storage.h"
#include "bridge/core_bridge.h"
#include "app/app_lifecycle.h"
#include "app/command_line.h"
#include "app/core_licenses.h"
#include "app/crash_log.h"
#include "app/data_directory.h"
#include "app/message_log.h"
#include "app/providers/app_state.h"
#include "app/reduce_motion_controller.h"
#include "app/shared_tickers.h"
#include "app/services/deep_link_service.h"
#include "app/services/desktop_appearance.h"
#include "app/services/frame_schedule_probe.h"
#include "app/services/link_forwarder.h"
#include "app/services/link_scheme_registration.h"
#include "app/services/perf_sentinel.h"
#include "app/services/secure_store.h"
#include "app/services/tray_service.h"
#include "app/single_instance_lock.h"
#include "app/start_marks.h"
#include "app/window_placement.h"
#include "root/deep_link_binding.h"
#include "root/tarvex_app.h"
#include "shell/tray_binding.h"
#include "theme/tarvex_typography.h"
#include "ui/screen_share/annotation_overlay.h"
#include "tarvex/media/engine_module.h"
#include "tarvex/log_area.h"

namespace {

using namespace tarvex;

constexpr QColor kWindowBackground(0x0D, 0x0F, 0x14);

// A termination signal asks for the same orderly quit as the tray's quit entry.
int gSignalPipe[2] = {-1, -1};
void onTerminationSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(gSignalPipe[1], &byte, 1);
}

void quitOnTerminationSignals(QObject* parent) {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, gSignalPipe) != 0) return;
    auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, parent);
    QObject::connect(notifier, &QSocketNotifier::activated, parent, [] {
        char byte;
        [[maybe_unused]] const auto read = ::read(gSignalPipe[0], &byte, 1);
        AppLifecycle::instance().quitApp();
    });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

// Runs `then` once, on the event loop's turn after `within` or a widget inside it first painted (a
// frame of it is on the screen), or after `latestMs` when nothing paints (a start into the tray).
class AfterFirstFrame : public QObject {
  public:
    AfterFirstFrame(QWidget* within, const char* mark, std::function<void()> then, int latestMs)
        : _within(within), _mark(mark), _then(std::move(then)) {
        qApp->installEventFilter(this);
        QTimer::singleShot(latestMs, this, [this] { fire(); });
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !_painted && watched->isWidgetType() && _within &&
            (watched == _within || _within->isAncestorOf(static_cast<QWidget*>(watched)))) {
            _painted = true;
            QTimer::singleShot(0, this, [this] { fire(); });
        }
        return false;
    }

  private:
    void fire() {
        if (!_then) return;
        startMark(_painted ? _mark : "no frame painted in time");
        qApp->removeEventFilter(this);
        std::exchange(_then, nullptr)();
    }
    QPointer<QWidget> _within;
    const char* _mark;
    std::function<void()> _then;
    bool _painted = false;
};

QWidget* createMainWindow() {
    auto* window = new QWidget();
    window->setWindowTitle("Tarvex");
    // The application draws its own title bar.
    window->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    // Screen annotation turns this window clear over the desktop, which only a window made
    // translucent can do; the opaque palette below fills it until then.
    if (windowsCanBeSeeThrough()) window->setAttribute(Qt::WA_TranslucentBackground);
    // Narrow enough to reach the phone layout below 600 logical pixels.
    window->setMinimumSize(360, 500);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, kWindowBackground);
    window->setPalette(palette);
    window->setAutoFillBackground(true);
    // The size and place the window had when it was last hidden or quit, else 1280 x 800 centred.
    (new WindowPlacement(window, tarvexLogDir() + "/window_placement"))->restore();
    return window;
}

// Brings a hidden or minimised window back to the front.
QCoro::Task<void> restoreWindow(QPointer<QWidget> window, AppState* container) {
    bringWindowToFront(window, container);
    co_return;
}

// Closing hides to the tray unless "minimize_to_tray" holds "false"; only without a tray icon to
// come back through does closing quit (a tray that appeared after the start gets the icon now).
QCoro::Task<bool> closeHidesToTray() {
    if (!TrayService::instance().ensureIcon()) co_return false;
    try {
        auto reading = api::loadSetting(std::string("minimize_to_tray"));
        const auto value = co_await reading;
        co_return !(value && *value == "false");
    } catch (const std::exception&) {
        co_return true;  // a failed read hides, as an unset value does
    }
}

// The painting warm-up of the start-up order, before the core loads and the first frame. The
// widgets paint through Qt's raster engine, which has no shader pipelines to prepare; what the
// first text waits for is the font database (the system's font configuration and the fonts
// themselves, read when text is first measured), which a thread reads while the core loads.
std::jthread warmUpPainting() {
    return std::jthread([] {
        QFontMetrics(TarvexTypography::body().font()).horizontalAdvance(QStringLiteral("Tarvex"));
        QFontMetrics(TarvexTypography::label().withWeight(700).font()).height();
    });
}

// Runs once the window's first frame is up: loads the core and builds the root view into `window`,
// then hands the root view to `rootMade`.
QCoro::Task<void> start(QStringList arguments, SingleInstanceLock* lock, QWidget* window,
                        TarvexWindowListener* windowListener, std::function<void(QWidget*)> rootMade) {
    startMark("start: core loading");
    std::jthread warming = warmUpPainting();
    // Loading the core; without it nothing else can run, so a failure ends the start with a message.
    try {
        auto initialising = CoreBridge::instance().init();
        co_await initialising;
        if (portableModeActive() || profilePinActive()) {
            auto handing = api::setDataDir(tarvexDataDir().toStdString());
            co_await handing;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[%s] Could not start the core: %s\n", logs::app.tag(), e.what());
        CrashLog::init(tarvexLogDir());
        CrashLog::platformError(QString("Could not start the core: ") + e.what(), QString());
        QCoreApplication::exit(1);
        co_return;
    }
    warming.join();
    startMark("core loaded");
    MessageLog::flush();
    QString line = logs::portable() + dataDirectoryChoice().portableDetectionNote;
    if (portableModeActive()) line += " (ACTIVE, data root: " + tarvexDataDir() + ")";
    api::logFromApp(line.toStdString());  // best effort, not awaited
    PerfSentinel::instance().init();
    media::WebRTC::setSlowCallObserver(PerfSentinel::instance().slowCallHook());
    FrameScheduleProbe::ensureInitialized().startBurst();

    startMark("before AppState");
    auto* container = new AppState(QCoreApplication::instance());
    startMark("AppState made");
    // Until the user chooses a theme, the desktop's light or dark preference is followed.
    (new DesktopAppearance(QDBusConnection::sessionBus(), container))
        ->start([container](DesktopScheme scheme) {
            container->themeModeProvider().setDesktopPreference(
                scheme == DesktopScheme::dark    ? std::optional(ThemeMode::dark)
                : scheme == DesktopScheme::light ? std::optional(ThemeMode::light)
                                                 : std::nullopt);
        });
    // The proxy credential belongs to this data directory and is kept sealed in it.
    container->proxyConfigProvider().setCredentialVault(credentialVaultIn(runningProfileRoot()));

    QPointer<QWidget> windowRef(window);
    auto* root = new TarvexApp(*container, window);
    startMark("TarvexApp made");
    window->layout()->addWidget(root);
    root->show();
    rootMade(root);
    const auto bringToFront = [windowRef, container] { return restoreWindow(windowRef, container); };

    // Reads a few small desktop files; writes only what is missing.
    LinkSchemeRegistration(QCoreApplication::applicationFilePath()).registerScheme();
    // Links (given at start or forwarded by a second start) wait until the start-up sequence ends.
    bindDeepLinks(DeepLinkService::instance(), *root, *container, bringToFront,
                  LinkForwarder::linksFromArguments(arguments.mid(1)));

    windowListener->follow(container);
    AppLifecycle::instance().attach(window, lock, container);

    TrayHooks tray;
    bindTrayVoice(tray, *container);
    tray.restoreWindow = bringToFront;
    tray.openSettings = [rootRef = QPointer<TarvexApp>(root)] {
        if (rootRef) rootRef->openSettings(false);
    };
    tray.quitApp = [] { return AppLifecycle::instance().quitApp(); };
    TrayService::instance().init(tray);
    new TrayBinding(*container, TrayService::instance(), container);
    AppLifecycle::instance().setTrayHooks([] { TrayService::instance().ensureIcon(); },
                                          [] { TrayService::instance().destroyIcon(); });
    AppLifecycle::instance().setHideToTrayDecider(&closeHidesToTray);

    CrashLog::init(tarvexLogDir());
    CrashLog::installToolkitHook();
    CrashLog::installFatalSignalHandler();
    ReduceMotionController::instance().initFromOs();
    SharedTickers::instance().start();
    root->startBootstrap();
    startMark("start done");
}

}  // namespace

int main(int argc, char** argv) {
    startMark("main");
    if (const int answered = answerCommandLineWithoutWindow(argc, argv); answered >= 0) return answered;
    // Warnings go to the core's log (those before it loads wait for it), errors also to the crash
    // log; none reaches the terminal, the toolkit's start-up ones included.
    MessageLog::install();
    QApplication app(argc, argv);
    startMark("QApplication made");
    FrameScheduleProbe::ensureInitialized();
    // The name is the window's class (the launcher's StartupWMClass); the desktop file name is
    // the launcher's id, which Wayland compositors and notification servers match windows to.
    QApplication::setApplicationName("Tarvex");
    QGuiApplication::setDesktopFileName("chat.tarvex.Tarvex");
    QApplication::setQuitOnLastWindowClosed(false);
    quitOnTerminationSignals(&app);

    registerCoreLicenses();
    const QStringList arguments = QCoreApplication::arguments();
    initTarvexDataDir(arguments.mid(1).contains("--portable"));

    const QString lockFolder = lockFolderFor(dataDirectoryChoice(), dataDirectoryInputs());
    // Older versions kept the lock and the link socket in the data folder itself.
    const QString oldLockFolder = lockOwnerFolderFor(dataDirectoryChoice(), dataDirectoryInputs());
    auto lock = std::make_unique<SingleInstanceLock>();
    const bool acquired = lock->acquire(lockFolder);
    const bool olderRuns =
        acquired && oldLockFolder != lockFolder && SingleInstanceLock::isHeldIn(oldLockFolder);
    if (!acquired || olderRuns) {
        // Another instance runs: it shows its window and takes over the links this start was given.
        const QStringList links = LinkForwarder::linksFromArguments(arguments.mid(1));
        QString token = qEnvironmentVariable("XDG_ACTIVATION_TOKEN");
        if (token.isEmpty()) token = qEnvironmentVariable("DESKTOP_STARTUP_ID");
        LinkForwarder::forwardToRunningInstance(olderRuns ? oldLockFolder : lockFolder, links, token);
        return 0;
    }
    // Logs an older version wrote into the data folder move to the log folder, before the core
    // appends to its log there.
    moveOldLogs(tarvexDataDir(), tarvexLogDir());
    // The window shows at once, with the window's own background (the root view's start-up reveal
    // begins from that), and its first frame starts the rest of the start: the core and the root
    // view are made inside it.
    QWidget* window = createMainWindow();
    auto* rootLayout = new QVBoxLayout(window);
    rootLayout->setContentsMargins(0, 0, 0, 0);
    // Closing the window before the root view is there ends the start.
    auto* windowListener = new TarvexWindowListener(window);
    window->show();
    window->activateWindow();
    window->raise();
    startMark("window shown");

    // The media engine serves the process's engine channels for as long as the application runs;
    // its video, devices, frame encryption and audio controls are installed before it starts.
    // Loading it (GStreamer's call libraries) and starting GStreamer (its plugin registry) take a
    // good part of a second: that waits for the root view's first frame (the dynamic loader's lock
    // would hold back the core's loading before it) and then runs on a thread of its own, and calls
    // made before the engine is there (a call that arrives at once) wait for it.
    auto& engineChannels = tarvex::media::EngineChannels::instance();
    engineChannels.awaitHandler();
    tarvex::media::EngineModule engineModule;
    tarvex::media::EngineModule::Host mediaEngine;
    std::jthread mediaStart;
    const auto startMedia = [&] {
        mediaStart = std::jthread([&] {
            if (!engineModule.open()) {
                std::fprintf(stderr, "[%s] The media engine could not be loaded: %s\n", logs::app.tag(),
                             qPrintable(engineModule.error()));
                QMetaObject::invokeMethod(
                    &engineChannels, [&] { engineChannels.handlerWillNotCome(); }, Qt::QueuedConnection);
                return;
            }
            startMark("media engine module open");
            engineModule.installExtension();
            QMetaObject::invokeMethod(
                &engineChannels, [&] { mediaEngine = engineModule.makeHost(engineChannels); },
                Qt::QueuedConnection);
            engineModule.preloadCallMedia();  // the first call then waits for none of it
            startMark("call media preloaded");
        });
    };
    std::unique_ptr<AfterFirstFrame> mediaAfterRoot;
    const auto rootMade = [&](QWidget* root) {
        mediaAfterRoot = std::make_unique<AfterFirstFrame>(root, "root view painted", startMedia, 3000);
    };
    AfterFirstFrame startAfterFrame(
        window, "first frame painted",
        [&] { start(arguments, lock.get(), window, windowListener, rootMade); }, 3000);
    auto* forwarder = new LinkForwarder(&app);
    forwarder->listen(lockFolder);
    QObject::connect(forwarder, &LinkForwarder::linkReceived, &app,
                     [](const QString& link) { DeepLinkService::instance().onUri(link); });
    QObject::connect(forwarder, &LinkForwarder::activationRequested, &app,
                     [window = QPointer<QWidget>(window)](const QString& token) {
                         // A Wayland compositor lets a window come forward with the token of the
                         // start that asked; the toolkit takes it from the environment.
                         if (!token.isEmpty() && QGuiApplication::platformName() == QStringLiteral("wayland"))
                             qputenv("XDG_ACTIVATION_TOKEN", token.toLatin1());
                         bringWindowToFront(window, AppLifecycle::instance().container());
                     });

    startMark("before event loop");
    return app.exec();
}
