#include "root/tarvex_app.h"

#include <array>

#include <QDebug>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <QTimer>
#include <stdexcept>
#include "ui/common/frame/app_theme.h"
#include "shell/calls/call_binding.h"
#include "shell/sidebar/channel_sidebar.h"
#include "shell/people/member_panel.h"
#include "shell/strip/server_strip.h"
#include "shell/calls/recording_binding.h"
#include "bridge/api/crdt.h"
#include "bridge/api/identity.h"
#include "bridge/api/network.h"
#include "bridge/api/storage.h"
#include "shell/chrome_routes.h"
#include "app/providers/app_state.h"
#include "app/detached_task.h"
#include "app/app_lifecycle.h"
#include "app/services/desktop_notification_service.h"
#include "app/services/gif_thumb_cache.h"
#include "app/reduce_motion_controller.h"
#include "ui/components/file_dialog_fit.h"
#include "ui/components/picture_binding.h"
#include "ui/user_settings/user_settings_dialog.h"
#include "shell/startup/core_unlock_backend.h"
#include "shell/startup/device_link_dialog.h"
#include "shell/frame/frameless_resizer.h"
#include "shell/global_key_handler.h"
#include "shell/notification_routing.h"
#include "shell/frame/pointer_focus_dismisser.h"
#include "shell/chrome_routes.h"
#include "shell/startup/identity_actions.h"
#include "shell/shell_binding.h"
#include "ui/components/notification_overlay.h"
#include "ui/phone/mobile_new_conversation.h"
#include "ui/phone/mobile_shell.h"
#include "shell/servers/join_dialogs.h"
#include "shell/shell_router.h"
#include "root/shell_screens.h"
#include "shell/frame/split_view_binding.h"
#include "ui/common/startup/shell_dialogs.h"
#include "ui/common/frame/shell_motion.h"
#include "shell/shell_router.h"
#include "root/shell_screens.h"
#include "ui/common/dashboards/status_views.h"
#include "shell/tarvex_shell.h"
#include "ui/chat/pickers/chat_media_images.h"
#include "ui/chat/panes/pane_headers.h"
#include "ui/components/active_call_bar.h"
#include "ui/components/overlay_anchor.h"
#include "ui/components/panel_resize_handle.h"
#include "ui/components/tarvex_toast.h"
#include "ui/components/tarvex_ui_scale.h"
#include "shell/startup/welcome_dialog.h"
#include "shell/frame/window_title_bar.h"
#include "ui/screen_share/annotation_overlay.h"
#include "app/providers/base/setting_writes.h"
#include "tarvex/log_area.h"

namespace tarvex {

AppShellBootstrapHost::AppShellBootstrapHost(TarvexShell* shell, AppState& state)
    : _shell(shell), _state(state), _backend(std::make_unique<CoreUnlockBackend>()) {
    _prompts = std::make_unique<DialogUnlockPrompts>(shell, *_backend, [this](bool on) { setUnlocking(on); });
}

AppShellBootstrapHost::~AppShellBootstrapHost() = default;

bool AppShellBootstrapHost::mounted() const {
    return !_shell.isNull();
}
bool AppShellBootstrapHost::unlocking() const {
    return _shell && _shell->isUnlocking();
}
void AppShellBootstrapHost::setUnlocking(bool on) {
    if (_shell) _shell->setUnlocking(on);
}
void AppShellBootstrapHost::log(const QString& line) {
    qDebug().noquote() << line;
}

QCoro::Task<BootstrapFailureChoice> AppShellBootstrapHost::stepFailed(QString step, QString error,
                                                                      bool canGoOn) {
    if (!_shell) co_return BootstrapFailureChoice::goOn;
    auto waiting = awaitDialog(showStepFailedDialog(_shell, step, error, canGoOn));
    const auto value = co_await waiting;
    if (value && value->toInt() == static_cast<int>(BootstrapFailureChoice::retry))
        co_return BootstrapFailureChoice::retry;
    co_return BootstrapFailureChoice::goOn;
}

QCoro::Task<bool> AppShellBootstrapHost::hasPendingWipe() {
    auto asking = api::hasPendingWipe();
    co_return co_await asking;
}
QCoro::Task<void> AppShellBootstrapHost::performPendingWipe() {
    // Before a linked identity is installed, the wipe takes the temporary identity's data, but the
    // relay the welcome form named belongs to the installation: it is kept across the wipe.
    std::vector<std::pair<std::string, std::string>> kept;
    auto linking = api::hasPendingLink();
    if (co_await linking) {
        // A named range: a loop's temporary range is not kept across a suspension by every compiler.
        const std::array<const char*, 2> keys{"relay_domain", "relay_domain_list"};
        for (const char* key : keys) {
            auto reading = api::loadSetting(key);
            if (const std::optional<std::string> value = co_await reading; value && !value->empty())
                kept.emplace_back(key, *value);
        }
    }
    auto wiping = api::performPendingWipe();
    co_await wiping;
    for (const auto& [key, value] : kept) {
        auto saving = api::saveSetting(key, value);
        co_await saving;
    }
}
QCoro::Task<bool> AppShellBootstrapHost::hasPendingLink() {
    auto asking = api::hasPendingLink();
    co_return co_await asking;
}
QCoro::Task<void> AppShellBootstrapHost::importPendingLink() {
    auto importing = api::importPendingLink();
    co_await importing;
}

QCoro::Task<bool> AppShellBootstrapHost::hasIdentity() {
    auto asking = api::hasIdentity();
    co_return co_await asking;
}

QCoro::Task<std::optional<WelcomeResult>> AppShellBootstrapHost::showWelcome() {
    WelcomeHooks hooks;
    hooks.chooseBackupFile = &chooseBackupFileDialog;
    hooks.importBackup = [](QString path, QString passphrase) -> QCoro::Task<void> {
        auto importing = api::importBackup(path.toStdString(), passphrase.toStdString());
        co_await importing;
    };
    AppState* state = &_state;
    hooks.nameTurnServer = [state](QString uri, QString username, QString password) -> QCoro::Task<void> {
        std::optional<QString> given;
        if (!password.isEmpty()) given = password;
        auto naming = state->turnServerProvider().name(uri, username, given);
        co_await naming;
    };
    auto running = runWelcomeDialog(_shell, hooks);
    co_return co_await running;
}

QCoro::Task<bool> AppShellBootstrapHost::unlockExistingIdentity() {
    IdentityUnlockFlow flow(*_backend, *_prompts);
    auto unlocking = flow.unlockIdentity();
    co_return co_await unlocking;
}

QCoro::Task<void> AppShellBootstrapHost::unlockWithoutPassword() {
    auto unlocking = _backend->unlock(std::nullopt);
    co_await unlocking;
}

QCoro::Task<LoadedIdentity> AppShellBootstrapHost::loadIdentity() {
    auto loading = _state.identityProvider().load();
    co_await loading;
    if (!mounted()) co_return LoadedIdentity{{}, std::nullopt, QStringLiteral("The window was closed")};
    const IdentityState& identity = _state.identityProvider().state();
    LoadedIdentity loaded{identity.ownId(), identity.mnemonic, identity.error};
    _peerId = loaded.peerId;
    co_return loaded;
}

QCoro::Task<void> AppShellBootstrapHost::applyMotionAndAudioPreferences() {
    try {
        auto motion = _state.reduceMotionProvider().first();
        co_await motion;
        // With motion reduced the start-up reveal ends here.
        if (_shell && ReduceMotionController::instance().isReduced()) _shell->reveal()->finish();
    } catch (const std::exception&) {
    }
}

void AppShellBootstrapHost::showConnectingDialog() {
    if (_shell) tarvex::showConnectingDialog(_shell);
}

void AppShellBootstrapHost::dismissConnectingDialog() {
    tarvex::dismissConnectingDialog();
}

QCoro::Task<bool> AppShellBootstrapHost::runDeviceLink() {
    if (!_shell) co_return false;
    auto linking = runDeviceLinkDialog(_shell, _state, DeviceLinkMode::enterCode);
    co_return co_await linking != DeviceLinkOutcome::closed;
}

QCoro::Task<void> AppShellBootstrapHost::restartAfterLink() {
    // This run's identity only served to receive the link: the next start wipes it and then
    // installs the linked one (or, when the user backed out, welcomes again).
    auto stashing = api::stashPendingWipe();
    co_await stashing;
    auto restarting = restartProcess();
    co_await restarting;
}

QCoro::Task<void> AppShellBootstrapHost::restartProcess() {
    // Through the core's relaunch waiter, which starts the program once this process has gone and
    // let go of the single-instance lock; a copy started at once could find the lock still held.
    auto relaunching = AppLifecycle::instance().relaunchApp();
    co_await relaunching;
}

QCoro::Task<void> AppShellBootstrapHost::saveMnemonic(QString phrase) {
    auto saving = api::saveMnemonic(phrase.toStdString());
    co_await saving;
}

void AppShellBootstrapHost::showMnemonic(const QString& phrase) {
    if (_shell) showMnemonicDialog(_shell, phrase);
}

// The relay in use is the saved one ("relay_domain"); the built-in one only when none is saved.
// A relay the welcome flow chose, other than the built-in one, is saved first and joins the saved
// relays ("relay_domain_list", the built-in one always first).
QCoro::Task<void> AppShellBootstrapHost::applyRelay(std::optional<QString> welcomeDomain) {
    const std::string kDomainKey = "relay_domain", kListKey = "relay_domain_list";
    auto reading = api::loadSetting(kDomainKey);
    const std::optional<std::string> saved = co_await reading;
    QString domain = saved && !saved->empty() ? QString::fromStdString(*saved) : kDefaultRelayDomain;
    if (welcomeDomain && *welcomeDomain != kDefaultRelayDomain) {
        domain = *welcomeDomain;
        auto saving = saveSettingInOrder(kDomainKey, domain.toStdString());
        co_await saving;
        auto listing = api::loadSetting(kListKey);
        const std::optional<std::string> stored = co_await listing;
        QStringList relays =
            QString::fromStdString(stored.value_or(std::string())).split(',', Qt::SkipEmptyParts);
        if (!relays.contains(kDefaultRelayDomain)) relays.prepend(kDefaultRelayDomain);
        if (!relays.contains(domain)) relays << domain;
        auto savingList = saveSettingInOrder(kListKey, relays.join(',').toStdString());
        co_await savingList;
    }
    // The ICE configurations name the relay's own STUN service.
    _state.relayDomainProvider().set(domain);
    auto handing = api::setRelayUrl(domain.toStdString());
    co_await handing;
    // The network column names the relay for the next start and reads its figures.
    auto loadingRelay = _state.relayNetworkProvider().load(domain);
    co_await loadingRelay;
}

QCoro::Task<void> AppShellBootstrapHost::pushAutoDownloadConfig() {
    long long threshold = 169;
    AutoDownloadOverrides overrides;
    try {
        auto reading = _state.autoDownloadThresholdProvider().first();
        threshold = co_await reading;
    } catch (const std::exception&) {
    }
    if (!mounted()) co_return;
    try {
        auto reading = _state.autoDownloadOverridesProvider().first();
        overrides = co_await reading;
    } catch (const std::exception&) {
    }
    auto pushing = tarvex::pushAutoDownloadConfig(std::move(overrides), threshold);
    co_await pushing;
}

QCoro::Task<void> AppShellBootstrapHost::loadCachedMediaSettings() {
    AppState& s = _state;
    auto loading = inTurn({
        [&s] { return s.linkPreviewsEnabledProvider().loadCached(); },
        [&s] { return s.embedProxyUrlProvider().loadCached(); },
        [&s] { return s.gifSettings().loadCached(); },
        [&s] { return s.gifLibraryProvider().loadCached(); },
        [&s] { return s.stickerLibrary().loadCached(); },
    });
    co_await loading;
}

void AppShellBootstrapHost::scheduleTrendingPrefetch() {
    if (!_shell) return;
    AppState* state = &_state;
    // The shell is the timer's context: gone by then, nothing is fetched.
    QTimer::singleShot(kTrendingPrefetchDelayMs, _shell.data(), [state] {
        GifSettings& gifs = state->gifSettings();
        // Without a key of the user's own or a proxy there is no catalogue to ask.
        if (!gifs.hasSource()) return;
        gifs.gifCatalog().prefetchTrending(
            gifs.rating(), [](const QString& url) { startDetached(GifThumbCache::instance().load(url)); });
    });
}

QCoro::Task<void> AppShellBootstrapHost::loadProxySettings() {
    auto reading = _state.proxyConfigProvider().first();
    co_await reading;
}

QCoro::Task<void> AppShellBootstrapHost::loadServers() {
    auto loading = _state.serverListProvider().loadFromDb();
    co_await loading;
}

QCoro::Task<void> AppShellBootstrapHost::loadUnreadState() {
    QStringList serverIds;
    std::map<QString, QStringList> channels;
    // A copy: the list may be replaced while the channels are fetched.
    const auto servers = _state.serverListProvider().state().servers;
    for (const ServerInfo& server : servers) {
        serverIds << server.serverId;
        auto fetching = api::getServerChannels(server.serverId.toStdString());
        QStringList ids;
        // Named first: GCC 12 may end a temporary inside a co_await expression too early.
        const auto fetched = co_await fetching;
        for (const auto& channel : fetched) ids << QString::fromStdString(channel.channelId);
        channels[server.serverId] = ids;
    }
    auto listing = api::getDmPeerIds();
    QStringList peers;
    const auto listed = co_await listing;
    for (const auto& peer : listed) peers << QString::fromStdString(peer);
    if (!mounted()) co_return;
    auto levels = _state.notificationSettingsProvider().loadAll(serverIds, channels, peers);
    co_await levels;
    auto unread = _state.unreadProvider().loadAll(channels, peers);
    co_await unread;
}

QCoro::Task<void> AppShellBootstrapHost::inTurn(std::vector<std::function<QCoro::Task<void>()>> loads) {
    for (const auto& step : loads) {
        if (!mounted()) co_return;
        auto loading = step();
        co_await loading;
    }
}

QCoro::Task<void> AppShellBootstrapHost::loadPerUserState() {
    AppState& s = _state;
    auto loading = inTurn({
        [&s] { return s.profileProvider().loadAll(); },
        // Friends are read from the store before the window shows its lists, so that nothing says
        // "No friends yet" of a user who has friends while the node starts.
        [&s] { return s.friendsProvider().loadAll(); },
        [&s] { return s.favouriteFriendsProvider().load(); },
        [&s] { return s.themeModeProvider().load(); },
        [&s] { return s.accentHueProvider().load(); },
        [&s] { return s.accentPresetsProvider().load(); },
        [&s] { return s.layoutModeProvider().load(); },
        [&s] { return s.uiScaleProvider().load(); },
        [&s] { return s.chatTextScaleProvider().load(); },
        // The layout preferences, in this order.
        [&s] { return s.profileCardStyleProvider().load(); },
        [&s] { return s.channelSidebarWidthProvider().load(); },
        [&s] { return s.memberPanelWidthProvider().load(); },
        [&s] { return s.panelScaleProvider().load(); },
        [&s] { return s.collapsedMemberGroupsProvider().load(); },
        [&s] { return s.backgroundProvider().load(); },
        [&s]() -> QCoro::Task<void> {
            // The switch is read once the store is open; a failed read keeps it off.
            auto reading = s.reduceTransparencyProvider().reload();
            try {
                co_await reading;
            } catch (const std::exception&) {
            }
        },
        [&s] { return s.soundEffectsEnabledProvider().load(); },
        [&s] { return s.soundEffectsVolumeProvider().load(); },
    });
    co_await loading;
}

QCoro::Task<void> AppShellBootstrapHost::loadRingtoneVolume() {
    auto reading = _state.ringtoneVolumeProvider().first();
    co_await reading;
}

QCoro::Task<void> AppShellBootstrapHost::loadStripAndCallPreferences() {
    AppState& s = _state;
    auto loading = inTurn({
        [&s] { return s.serverStripLayoutProvider().loadLayout(); },
        [&s] { return s.alwaysRelayCallsProvider().load(); },
        [&s] { return s.peerForwardingProvider().load(); },
        [&s] { return s.turnServerProvider().load(); },
        [&s] { return s.downloadManagerStateProvider().load(); },
    });
    co_await loading;
}

void AppShellBootstrapHost::startConversationPreviews() {
    // The accepted friends' last messages; until the friends holder exists they come from the
    // core's friend records. Nothing is started without an accepted friend.
    startDetached(
        [](AppState& app) -> QCoro::Task<void> {
            auto listing = api::loadFriends(std::nullopt);
            const auto friends = co_await listing;
            QStringList accepted;
            for (const auto& f : friends) {
                if (f.status == "accepted") accepted << QString::fromStdString(f.peerId);
            }
            if (accepted.isEmpty()) co_return;
            auto loading = app.chatProvider().loadLastMessagePreviews(accepted);
            co_await loading;
        }(_state),
        logs::app(u"Conversation previews failed: "));
}

QCoro::Task<void> AppShellBootstrapHost::startNode() {
    // The node announces the user's presence as it starts: it is told first whether the user
    // appears invisible.
    auto invisible = _state.invisibleModeProvider().load();
    co_await invisible;
    if (!mounted()) co_return;
    auto starting = _state.nodeProvider().start();
    co_await starting;
    if (!mounted()) co_return;
    // The holder keeps its failure in its state; here it is the step's failure, so it can be retried.
    const NodeState& node = _state.nodeProvider().state();
    if (node.status == NodeStatus::error)
        throw std::runtime_error(node.error.value_or(QString()).toStdString());
    _peerId = _state.identityProvider().state().ownId();
}

QCoro::Task<void> AppShellBootstrapHost::saveDisplayName(QString name) {
    // The holder reads the own profile back into the map once it is published.
    auto saving = _state.profileProvider().updateMyProfile(name.toStdString(), {}, {}, {});
    co_await saving;
}

void AppShellBootstrapHost::startBackgroundLoads() {
    AppState& state = _state;
    startDetached(state.peerForwardingProvider().pushToNode());
    startDetached(StatusNotifier::instance().start(), logs::app(u"Status notice: "));
    // These go on after a wait for the core: the state may be gone by then (the window closed
    // while a read was on its way), so they hold it by a guarded pointer.
    startDetached([](QPointer<AppState> app) -> QCoro::Task<void> {
        auto retention = app->offlineInboxRetentionProvider().load();
        co_await retention;
        if (!app) co_return;
        auto inbox = app->offlineInboxProvider().load();
        co_await inbox;
    }(&state));
    startDetached(
        [](QPointer<AppState> app) -> QCoro::Task<void> {
            auto migrating = api::migrateProfileMediaOnce();
            if (co_await migrating && app) {
                auto reloading = app->profileProvider().loadAll();
                co_await reloading;
            }
        }(&state),
        logs::app(u"Profile media migration skipped: "));
    std::vector<std::string> serverIds;
    for (const ServerInfo& server : state.serverListProvider().state().servers)
        serverIds.push_back(server.serverId.toStdString());
    startDetached(state.serverAvatarProvider().loadAll(serverIds));
    startDetached(state.serverAvatarAnimProvider().loadAll(serverIds));
    startDetached(state.serverBannerProvider().loadAll(serverIds));
}

void AppShellBootstrapHost::registerNotificationHandlers() {
    if (_registerNotifications) _registerNotifications();
}

QCoro::Task<void> AppShellBootstrapHost::loadNicknames() {
    auto nicknames = _state.localNicknameProvider().loadAll();
    co_await nicknames;
}

QCoro::Task<void> AppShellBootstrapHost::loadRemainingLists() {
    AppState& s = _state;
    auto loading = inTurn({
        [&s] { return s.blockedUsersProvider().load(); },
        [&s] { return s.verifiedPeersProvider().load(); },
        [&s] { return s.archiveArea().hiddenArchiveDmsProvider().load(); },
    });
    co_await loading;
}

TarvexApp::TarvexApp(AppState& state, QWidget* parent, DesktopNotificationService* notifications)
    : QWidget(parent), _state(state) {
    // The theme first: every view below is built from it; and the pictures, so that every avatar
    // and server icon below binds itself to the media holders.
    _theme = new AppThemeBinding(_state, this);
    PictureBinding::of(_state);
    // Message bodies anywhere (a conversation, the archive's viewers) draw emotes, stickers and
    // GIFs from the byte cache, also where no conversation was opened since the start.
    ChatMediaImages::install(_state.emoteLibrary());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _titleBar = new WindowTitleBar(this);
    column->addWidget(_titleBar);
    auto* statusBanner = new SystemStatusBanner(_state, StatusBannerAnchor::top, this);
    column->addWidget(statusBanner);
    _shell = new TarvexShell(this);
    markAsOverlay(_shell);
    _binding = new ShellBinding(_state, _shell, this);
    connect(_binding, &ShellBinding::changed, this, &TarvexApp::syncShell);
    column->addWidget(_shell, 1);
    _notifications = new NotificationRouting(
        _state, *_binding, _shell, notifications ? *notifications : DesktopNotificationService::instance(),
        this);
    // Everything below the title bar is zoomed; the title bar never is.
    _uiScale = new UiScale(_state.uiScaleProvider(), _shell);
    // The side panels grow with the side-panel size; the strip keeps 560 scaled pixels in view.
    new PanelScale(_state.panelScaleProvider(), _shell->serverStrip(), 560);
    auto* sidebarScale = new PanelScale(_state.panelScaleProvider(), _shell->channelSidebar());
    connect(sidebarScale, &PanelScale::changed, _shell->channelSidebar(), &ChannelSidebar::rescale);
    new PanelScale(_state.panelScaleProvider(), _shell->memberPanel());
    if (parent) new FramelessResizer(parent->window());
    new PointerFocusDismisser(this);
    fitFileDialogsToTheirWindow();
    _globalKeys = new GlobalKeyHandler(
        _state,
        GlobalKeyHooks{[this] { openSettings(); },
                       [this] { return _state.splitViewProvider().state().isSplit(); },
                       [this] { toggleSplitView(); }, [this](int pane) { focusPane(pane); }},
        this);
    bindIdentityActions(_shell, _state);

    // The title bar is outside the shell but takes part in its start-up reveal.
    const auto revealTitleBar = [this] {
        const StartupReveal* reveal = _shell->reveal();
        _titleBar->setReveal(reveal->interval(0.0, 0.15), reveal->interval(0.08, 0.2));
    };
    connect(_shell->reveal(), &StartupReveal::changed, this, revealTitleBar);
    revealTitleBar();
    connect(_titleBar->zoomIndicator(), &ZoomIndicator::resetRequested, this,
            [this] { _state.uiScaleProvider().reset(); });
    connect(_shell, &TarvexShell::memberPanelFlagRequested, this,
            [this](bool on) { _state.memberPanelProvider().set(on); });
    ChannelSidebarWidthNotifier* sidebarWidth = &_state.channelSidebarWidthProvider();
    MemberPanelWidthNotifier* memberWidth = &_state.memberPanelWidthProvider();
    connect(_shell->sidebarSeam(), &PanelResizeHandle::widthProposed, this,
            [sidebarWidth](double w) { startDetached(sidebarWidth->setWidth(w)); });
    connect(_shell->sidebarSeam(), &PanelResizeHandle::resetRequested, this,
            [sidebarWidth] { startDetached(sidebarWidth->reset()); });
    connect(_shell->memberSeam(), &PanelResizeHandle::widthProposed, this,
            [memberWidth](double w) { startDetached(memberWidth->setWidth(w)); });
    connect(_shell->memberSeam(), &PanelResizeHandle::resetRequested, this,
            [memberWidth] { startDetached(memberWidth->reset()); });
    for (StateHolder* holder : std::initializer_list<StateHolder*>{
             &_state.uiScaleProvider(), &_state.memberPanelProvider(), &_state.layoutModeProvider(),
             &_state.backgroundProvider(), sidebarWidth, memberWidth}) {
        connect(holder, &StateHolder::changed, this, &TarvexApp::syncShell);
    }
    syncShell();
    // The event hub's toasts (a failed nickname lookup, this device's removal) and the data-channel
    // holder's (a share peer out of reach) show over the shell.
    const auto shellToast = [shell = QPointer<TarvexShell>(_shell)](const QString& text, bool isError) {
        if (shell) TarvexToast::show(shell, text, isError ? TarvexToastType::error : TarvexToastType::info);
    };
    _state.eventStreamProvider().toast = shellToast;
    _state.webRtcProvider().toast = shellToast;
    _state.conferenceProvider().toast = [shell = QPointer<TarvexShell>(_shell)](const QString& text,
                                                                                ConferenceToast kind) {
        if (shell)
            TarvexToast::show(shell, text,
                              kind == ConferenceToast::error     ? TarvexToastType::error
                              : kind == ConferenceToast::success ? TarvexToastType::success
                                                                 : TarvexToastType::info);
    };
    const auto takeBackground = [this] {
        const BackgroundState& background = _state.backgroundProvider().state();
        // Bytes that do not decode show no image (and the panels stay as the theme says).
        _backgroundImage = background.hasBackground() ? QImage::fromData(*background.imageBytes) : QImage();
    };
    takeBackground();
    connect(&_state.backgroundProvider(), &StateHolder::changed, this, takeBackground);
    connect(_theme, &AppThemeBinding::applied, this, [this] {
        syncShell();
        update();
    });

    // Every screen the main pane and the overlays show comes from the router's registry.
    _router = new ShellRouter(_state, *_binding, this, this);
    registerShellScreens(_router->registry());
    _shell->mainPane()->setScreens(&_router->registry(), &_router->context());
    connectChromeRoutes(_shell, _state, *_router);
    _notifications->openFriendRequests = [router = QPointer<ShellRouter>(_router)] {
        if (router)
            router->open(ScreenRoute::of(RouteKind::friendsManager, {}, QStringLiteral("incoming-or-add")));
    };
    // A refused join opens its dialog over the application.
    connectJoinDialogs(_state.eventStreamProvider(), this);

    // The running call's bar floats over the shell; with no call it stays hidden.
    auto* callBar = new ActiveCallBar(&_state.profileProvider(), _shell);
    callBar->setObjectName(QStringLiteral("activeCallBar"));
    callBar->setKeepBelowHeaderOf(_shell->mainPane(), ChannelPaneHeader::kHeight);
    _state.selectedPeerProvider().observe(
        callBar, [callBar](const std::optional<QString>& peer) { callBar->setSelectedPeer(peer); });
    callBar->setSuppressed(_shell->showsPhoneShell());
    _callBar = callBar;
    // Below 600 logical pixels the phone layout takes the window, on the same holders and screens;
    // it is built when the window first goes narrow.
    _shell->setPhoneShellFactory([this] { return makePhoneShell(); });
    // The router opens its dialogs over the application's window: the incoming-call card goes there.
    _calls = new CallBinding(_state, _shell, overlayOf(this), callBar, _notifications, this);
    _calls->openConversation = [this](const QString& peerId) { _binding->openDmConversation(peerId); };
    new RecordingBinding(_state, callBar, this);
    // Screen annotation turns the window into a sheet over the desktop: no title bar, no shell,
    // no background, only the annotation layer.
    AnnotationOverlay::setApplicationWindow(window());
    AnnotationOverlay::setModeFlagSetter([app = QPointer<TarvexApp>(this)](bool on) {
        if (!app) throw std::runtime_error("the application view is gone");
        app->_state.annotationModeProvider().set(on);
    });
    _state.annotationModeProvider().observe(this, [this, statusBanner](bool on) {
        _titleBar->setVisible(!on);
        // Back from the sheet the banner shows only when a notice is up, as before.
        statusBanner->setHeld(on);
        _shell->setVisible(!on);
        update();
    });
    _split = new SplitViewBinding(_state, _shell, *_router, this);
    connect(_split, &SplitViewBinding::changed, this, &TarvexApp::syncShell);
    syncShell();
}

MobileShell* TarvexApp::makePhoneShell() {
    _mobile = new MobileShell(_state, _router->registry(), _router->context(), [this] {
        showNewConversationDialog(
            _mobile, [this](QString id) { _binding->requestJoinServer(std::move(id)); },
            [this](QString name) { _binding->requestCreateServer(std::move(name), false); });
    });
    // The phone announces other conversations in its banner; the corner cards stand down meanwhile.
    _mobile->setCardOpener([this](const NotificationCard& card) {
        startDetached(_notifications->openCard(card), logs::notif(u"Opening a notification failed: "));
    });
    connect(_mobile, &MobileShell::shownChanged, _notifications->overlay(),
            &NotificationOverlay::setSuppressed);
    if (_callBar) connect(_mobile, &MobileShell::shownChanged, _callBar, &ActiveCallBar::setSuppressed);
    _mobile->setState(_shell->state().strip, _shell->state().sidebar);
    return _mobile;
}

void TarvexApp::toggleSplitView() {
    _split->toggle();
}

void TarvexApp::focusPane(int pane) {
    _split->focusPane(pane);
}

TarvexApp::~TarvexApp() = default;

void TarvexApp::paintEvent(QPaintEvent*) {
    if (_backgroundImage.isNull() || _state.annotationModeProvider().state()) return;
    QPainter p(this);
    paintBackgroundImage(p, rect(), _backgroundImage);
}

void TarvexApp::syncShell() {
    // The chip shows the zoom asked for; `UiScale` applies it to the shell.
    _titleBar->zoomIndicator()->setScale(_state.uiScaleProvider().state());
    ShellViewState view = _shell->state();
    _binding->fill(view);
    view.layoutMode = _state.layoutModeProvider().state();
    view.memberPanelOn = _state.memberPanelProvider().state();
    view.sidebar.width = _state.channelSidebarWidthProvider().state();
    view.memberPanelWidth = _state.memberPanelWidthProvider().state();
    view.customBackground = _state.backgroundProvider().state().hasBackground();
    if (_split) _split->fill(view);
    _shell->setState(view);
    if (_mobile) _mobile->setState(view.strip, view.sidebar);
}

void TarvexApp::openSettings(bool toggle) {
    bringWindowToFront(window(), &_state);
    if (!toggle && userSettingsDialogOpen()) return;
    _router->open(ScreenRoute::of(RouteKind::settings));
}

void TarvexApp::startBootstrap(std::unique_ptr<ShellBootstrapHost> host) {
    if (_bootstrap) return;
    _host = host ? std::shared_ptr<ShellBootstrapHost>(std::move(host))
                 : std::make_shared<AppShellBootstrapHost>(_shell, _state);
    if (auto* appHost = dynamic_cast<AppShellBootstrapHost*>(_host.get())) {
        QPointer<NotificationRouting> routing(_notifications);
        appHost->setNotificationRegistration([routing] {
            if (routing) routing->registerDesktopHandlers();
        });
    }
    _bootstrap = std::make_shared<ShellBootstrap>(*_host);
    startDetached([](QPointer<TarvexApp> self, std::shared_ptr<ShellBootstrapHost> keptHost,
                     std::shared_ptr<ShellBootstrap> bootstrap) -> QCoro::Task<void> {
        auto running = bootstrap->run();
        co_await running;
        if (self && bootstrap->completed()) emit self->startupFinished();
    }(QPointer<TarvexApp>(this), _host, _bootstrap));
}

}  // namespace tarvex

#include "moc_tarvex_app.cpp"
