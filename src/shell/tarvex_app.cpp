/*
 * Connects the start-up sequence and the window's main view to the core, the shell and the state
 * holders. The host answers each step of the sequence with a coroutine that awaits a core call, a
 * dialog or a holder's load; it holds the shell weakly, so a closed window turns dialogs and
 * overlay changes into no-ops. The root view runs a one-way loop: title bar, seams and shell only
 * request a value, a holder takes it, and the holder's change signal makes the view push the
 * result back into the shell. Start-up runs once per view.
 */
#include "tarvex_app.h"

#include <QDebug>
#include <QFileInfo>
#include <QVBoxLayout>
#include "bridge/api/identity.h"
#include "bridge/api/network.h"
#include "bridge/api/storage.h"
#include "core/data_directory.h"
#include "core/providers/app_state.h"
#include "core_unlock_backend.h"
#include "frameless_resizer.h"
#include "panel_seam.h"
#include "shell_dialogs.h"
#include "tarvex_shell.h"
#include "theme/kit_scale.h"
#include "ui/components/overlay_anchor.h"
#include "welcome_dialog.h"
#include "window_title_bar.h"

namespace tarvex {

AppShellBootstrapHost::AppShellBootstrapHost(TarvexShell* shell, AppState& state)
    : _shell(shell), _state(state), _backend(std::make_unique<CoreUnlockBackend>()) {
    // The prompts are given a reference to the backend, so the backend has to exist first. It is
    // also declared before them in the class, which means they are destroyed before it.
    _prompts = std::make_unique<DialogUnlockPrompts>(shell, *_backend, [this](bool on) { setUnlocking(on); });
}

// Defined here because the header only forward-declares the backend and the prompts, and a
// unique_ptr needs the complete type to delete what it owns.
AppShellBootstrapHost::~AppShellBootstrapHost() = default;

bool AppShellBootstrapHost::mounted() const { return !_shell.isNull(); }
bool AppShellBootstrapHost::unlocking() const { return _shell && _shell->isUnlocking(); }
void AppShellBootstrapHost::setUnlocking(bool on) {
    if (_shell) _shell->setUnlocking(on);
}
void AppShellBootstrapHost::log(const QString& line) { qDebug().noquote() << line; }

// With the shell gone nobody can be asked, so the answer is to go on. A dialog that closes without
// a value, or with a value other than retry, counts as going on too; canGoOn only reaches the
// dialog and is not checked here.
QCoro::Task<BootstrapFailureChoice> AppShellBootstrapHost::stepFailed(QString step, QString error, bool canGoOn) {
    if (!_shell) co_return BootstrapFailureChoice::goOn;
    auto waiting = awaitDialog(showStepFailedDialog(_shell, step, error, canGoOn));
    const auto value = co_await waiting;
    if (value && value->toInt() == static_cast<int>(BootstrapFailureChoice::retry)) co_return BootstrapFailureChoice::retry;
    co_return BootstrapFailureChoice::goOn;
}

QCoro::Task<bool> AppShellBootstrapHost::hasPendingWipe() {
    auto asking = api::hasPendingWipe();
    co_return co_await asking;
}
QCoro::Task<void> AppShellBootstrapHost::performPendingWipe() {
    auto wiping = api::performPendingWipe();
    co_await wiping;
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
    std::string unsupported;
    try {
        auto asking = api::hasIdentity();
        co_return co_await asking;
    } catch (const std::exception& e) {
        unsupported = e.what();
        // Only this wording from the core leads to the file check below. Other errors are
        // rethrown, so a failed query is not mistaken for a missing identity, which would look
        // like a first start.
        if (unsupported.find("not supported by this core") == std::string::npos) throw;
    }
    // A core that does not answer the question directly: the identity file in the data folder.
    co_return QFileInfo::exists(tarvexDataDir() + "/identity.key");
}

QCoro::Task<std::optional<WelcomeResult>> AppShellBootstrapHost::showWelcome() {
    WelcomeHooks hooks;
    // The lambda captures nothing and takes its strings by value: they are kept in the coroutine's
    // frame, so the import does not depend on the caller's strings while it is suspended.
    hooks.importBackup = [](QString path, QString passphrase) -> QCoro::Task<void> {
        auto importing = api::importBackup(path.toStdString(), passphrase.toStdString());
        co_await importing;
    };
    auto running = runWelcomeDialog(_shell, hooks);
    co_return co_await running;
}

QCoro::Task<bool> AppShellBootstrapHost::unlockExistingIdentity() {
    // The flow lives in this coroutine's frame and is destroyed only after the awaited unlock has
    // finished.
    IdentityUnlockFlow flow(*_backend, *_prompts);
    auto unlocking = flow.unlockIdentity();
    co_return co_await unlocking;
}

QCoro::Task<void> AppShellBootstrapHost::unlockWithoutPassword() {
    auto unlocking = _backend->unlock(std::nullopt);
    co_await unlocking;
}

// A standard exception is returned in the error field instead of thrown. The stored peer id
// changes only on success, so a failed retry leaves the earlier one in place.
QCoro::Task<LoadedIdentity> AppShellBootstrapHost::loadIdentity() {
    LoadedIdentity loaded;
    try {
        auto loading = api::loadOrCreateIdentity();
        const auto info = co_await loading;
        loaded.peerId = QString::fromStdString(info.peerId);
        if (info.mnemonic) loaded.mnemonic = QString::fromStdString(*info.mnemonic);
        _peerId = loaded.peerId;
    } catch (const std::exception& e) {
        loaded.error = QString::fromUtf8(e.what());
    }
    co_return loaded;
}

QCoro::Task<void> AppShellBootstrapHost::applyMotionAndAudioPreferences() { co_return; }

QCoro::Task<void> AppShellBootstrapHost::saveMnemonic(QString phrase) {
    auto saving = api::saveMnemonic(phrase.toStdString());
    co_await saving;
}

void AppShellBootstrapHost::showMnemonic(const QString& phrase) {
    if (_shell) showMnemonicDialog(_shell, phrase);
}

QCoro::Task<void> AppShellBootstrapHost::applyRelay(std::optional<QString> welcomeDomain) {
    // The relay domain holder is bound by the messaging state; until then the welcome choice or
    // the built-in domain goes to the core.
    const QString domain = welcomeDomain.value_or(kDefaultRelayDomain);
    auto handing = api::setRelayUrl(domain.toStdString());
    co_await handing;
}

// The loads run strictly one after another, and one that throws skips those after it. New layout
// and scale values reach the shell through the change signals connected in the view's constructor.
QCoro::Task<void> AppShellBootstrapHost::loadPerUserState() {
    auto theme = _state.themeModeProvider().load();
    co_await theme;
    auto layout = _state.layoutModeProvider().load();
    co_await layout;
    auto scale = _state.uiScaleProvider().load();
    co_await scale;
}

TarvexApp::TarvexApp(AppState& state, QWidget* parent) : QWidget(parent), _state(state) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _titleBar = new WindowTitleBar(this);
    column->addWidget(_titleBar);
    _shell = new TarvexShell(this);
    markAsOverlay(_shell);
    column->addWidget(_shell, 1);
    if (parent) new FramelessResizer(parent->window());

    connect(_titleBar->zoomIndicator(), &ZoomIndicator::resetRequested, this, [this] { _state.uiScaleProvider().reset(); });
    // The shell asks for a value but does not set its own flag. For example, narrowing the window
    // with the panel on requests false, and widening it again requests true; each returns through
    // the holder and syncShell.
    connect(_shell, &TarvexShell::memberPanelFlagRequested, this, [this](bool on) { _state.memberPanelProvider().set(on); });
    connect(_shell->sidebarSeam(), &PanelSeam::widthProposed, this, [this](double w) { _sidebarWidth.setWidth(w); });
    connect(_shell->sidebarSeam(), &PanelSeam::resetRequested, this, [this] { _sidebarWidth.reset(); });
    connect(_shell->memberSeam(), &PanelSeam::widthProposed, this, [this](double w) { _memberWidth.setWidth(w); });
    connect(_shell->memberSeam(), &PanelSeam::resetRequested, this, [this] { _memberWidth.reset(); });
    for (StateHolder* holder : std::initializer_list<StateHolder*>{&_state.uiScaleProvider(), &_state.memberPanelProvider(),
                                                                   &_state.layoutModeProvider(), &_sidebarWidth, &_memberWidth}) {
        connect(holder, &StateHolder::changed, this, &TarvexApp::syncShell);
    }
    // No change signal has fired yet, so the holders' current values are pushed once by hand.
    syncShell();
}

TarvexApp::~TarvexApp() = default;

void TarvexApp::syncShell() {
    const double zoom = _state.uiScaleProvider().state();
    _titleBar->zoomIndicator()->setScale(zoom);
    KitScale::instance().setFactor(zoom);
    // Starts from the shell's current state because setState replaces all of it; the selected
    // server, sidebar contents and other fields not held here would otherwise be reset.
    ShellViewState view = _shell->state();
    view.layoutMode = _state.layoutModeProvider().state();
    view.memberPanelOn = _state.memberPanelProvider().state();
    view.sidebar.width = _sidebarWidth.state();
    view.memberPanelWidth = _memberWidth.state();
    _shell->setState(view);
}

void TarvexApp::startBootstrap(std::unique_ptr<ShellBootstrapHost> host) {
    // A second call does nothing, and the host passed to it is destroyed on return.
    if (_bootstrap) return;
    _host = host ? std::move(host) : std::make_unique<AppShellBootstrapHost>(_shell, _state);
    _bootstrap = std::make_unique<ShellBootstrap>(*_host);
    // Neither width load is awaited, so the sequence does not wait for them; a width that changes
    // later arrives through syncShell.
    auto loading = _sidebarWidth.load();
    auto loadingMembers = _memberWidth.load();
    _bootstrap->run();
}

}  // namespace tarvex
