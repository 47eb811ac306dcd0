/*
 * Keeps one tray icon and its menu in step with the application and sends clicks to the hooks.
 * init() stores the hooks and shows the icon; updates that arrive while no icon is shown are
 * remembered, and ensureIcon() applies them later. The menu is filled from buildTrayMenu(), and a
 * chosen entry travels by its key to onTrayMenuItemClick(). Asynchronous hooks run detached, so no
 * click waits for them.
 */
#include "tray_service.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>
#include <exception>

#include "private_folder.h"
#include "tarvex/log_area.h"
#include "tarvex/program_files.h"

namespace tarvex {

namespace {

// Starts a coroutine nobody awaits, so exceptions must end here. With an empty `failure` they are
// dropped silently, otherwise logged behind that text.
void runDetached(std::function<QCoro::Task<void>()> make, QString failure) {
    if (!make) return;
    // The lambda captures nothing and takes both values as parameters, because parameters live in
    // the coroutine frame while the lambda itself is gone after this statement. It also keeps the
    // captures of `make` alive until its task ends.
    [](std::function<QCoro::Task<void>()> make, QString failure) -> QCoro::Task<void> {
        try {
            co_await make();
        } catch (const std::exception& e) {
            if (!failure.isEmpty()) qWarning().noquote() << failure + QString::fromUtf8(e.what());
        }
    }(std::move(make), std::move(failure));
}

}  // namespace

TrayService& TrayService::instance() {
    static TrayService service;
    return service;
}

TrayService::TrayService() : _executableDir(QCoreApplication::applicationDirPath()) {}

TrayService::~TrayService() = default;

void TrayService::init(TrayHooks hooks) {
    _hooks = std::move(hooks);
    ensureIcon();
}

std::optional<QString> TrayService::resolveIconPath(bool unread) {
    // A remembered path counts only while its file still exists; otherwise the search runs again
    // and replaces it.
    if (const auto it = _iconPaths.constFind(unread);
        it != _iconPaths.constEnd() && QFileInfo(*it).isFile()) {
        return *it;
    }
    const QString name = unread ? "app_icon_unread.png" : "app_icon.png";
    QStringList candidates{program_files::assetsFolder(_executableDir) + "/" + name};
    if (!unread) candidates << _executableDir + "/" + name << QDir::current().filePath("assets/" + name);
    for (const QString& candidate : candidates) {
        if (QFileInfo(candidate).isFile()) {
            const QString path = QFileInfo(candidate).absoluteFilePath();
            _iconPaths.insert(unread, path);
            return path;
        }
    }
    // The copy built into the program, written where only this user can reach it.
    const QString folder = _extractFolder.isEmpty() ? privateRuntimeFolder() : _extractFolder;
    QFile packaged(":/tarvex/assets/" + name);
    const QString extracted = folder + "/tarvex_tray_" + name;
    QFile target(extracted);
    // The order matters: without a folder nothing is opened, and the target is not created unless
    // the packaged copy opens. The flush puts the bytes on disk while `target` is still open,
    // before a caller loads the path.
    if (folder.isEmpty() || !packaged.open(QIODevice::ReadOnly) || !target.open(QIODevice::WriteOnly) ||
        target.write(packaged.readAll()) < 0 || !target.flush()) {
        // An open `packaged` means the reading side worked, so the reason is then the target's.
        const QString error = folder.isEmpty()    ? QStringLiteral("no private folder")
                              : packaged.isOpen() ? target.errorString()
                                                  : packaged.errorString();
        logs::tray.warning() << "Failed to extract " + name + ": " + error;
        return std::nullopt;
    }
    _iconPaths.insert(unread, extracted);
    return extracted;
}

QIcon TrayService::iconFor(const QString& path, bool unread) {
    // Installed, the launcher's icon is in the icon theme under the application's name: tray hosts
    // then show the same picture as the launcher, at their own size.
    if (!unread && QIcon::hasThemeIcon(QString::fromLatin1(kThemedIconName)))
        return QIcon::fromTheme(QString::fromLatin1(kThemedIconName), QIcon(path));
    return QIcon(path);
}

// May be called repeatedly: the icon, the menu and their connections are made once, and later
// calls only refresh and show them.
bool TrayService::ensureIcon() {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return false;
    const auto path = resolveIconPath(_unread);
    if (!path) return false;
    if (!_icon) {
        _icon = std::make_unique<QSystemTrayIcon>();
        _menu = std::make_unique<QMenu>();
        // Rebuilt at every opening, so the check marks show the present state.
        connect(_menu.get(), &QMenu::aboutToShow, this, &TrayService::rebuildMenu);
        connect(_icon.get(), &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    if (reason == QSystemTrayIcon::Trigger) runDetached(_hooks.restoreWindow, {});
                });
    }
    _icon->setIcon(iconFor(*path, _unread));
    rebuildMenu();
    _icon->setContextMenu(_menu.get());
    _icon->setToolTip(_tooltip);
    _icon->show();
    _iconShown = true;
    return true;
}

// Only hides the icon; the objects stay for the next ensureIcon().
void TrayService::destroyIcon() {
    _iconShown = false;
    if (_icon) _icon->hide();
}

void TrayService::updateIcon(bool unread) {
    if (unread == _unread) return;
    // Stored before the check for a shown icon, so a change made while hidden picks the right
    // variant at the next ensureIcon().
    _unread = unread;
    if (!_iconShown || !_icon) return;
    if (const auto path = resolveIconPath(unread); path && _unread == unread)
        _icon->setIcon(iconFor(*path, unread));
}

void TrayService::updateTooltip(const TrayStatus& status) {
    _tooltip = trayTooltip(status);
    if (_iconShown && _icon) _icon->setToolTip(_tooltip);
}

void TrayService::rebuildMenu() {
    if (!_menu) return;
    _menu->clear();
    // Without the hook the default state has no identity, which leaves just the open, settings and
    // quit entries.
    const TrayVoiceState state = _hooks.voiceState ? _hooks.voiceState() : TrayVoiceState{};
    for (const TrayMenuEntry& entry : buildTrayMenu(state)) {
        if (entry.isSeparator()) {
            _menu->addSeparator();
            continue;
        }
        QAction* action = _menu->addAction(entry.label);
        action->setCheckable(entry.checkable);
        action->setChecked(entry.checked);
        // The entry belongs to a temporary list, so the handler needs its own copy of the key.
        const QString key = entry.key;
        connect(action, &QAction::triggered, this, [this, key] { onTrayMenuItemClick(key); });
    }
}

void TrayService::onTrayMenuItemClick(const QString& key) {
    // Catches what the two toggles throw, since they run directly; the detached hooks handle their
    // exceptions in runDetached().
    try {
        if (key == "show") {
            runDetached(_hooks.restoreWindow, {});
        } else if (key == "mute" && _hooks.toggleMute) {
            _hooks.toggleMute();
        } else if (key == "deafen" && _hooks.toggleDeafen) {
            _hooks.toggleDeafen();
        } else if (key == "leave") {
            runDetached(_hooks.leaveVoice, logs::tray(u"Leave voice failed: "));
        } else if (key == "settings") {
            auto restore = _hooks.restoreWindow;
            auto open = _hooks.openSettings;
            runDetached(
                [restore, open]() -> QCoro::Task<void> {
                    // Settings open only after the window is back; if restoring throws, they do
                    // not open.
                    if (restore) co_await restore();
                    if (open) open();
                },
                nullptr);
        } else if (key == "quit") {
            runDetached(_hooks.quitApp, nullptr);
        }
    } catch (const std::exception& e) {
        logs::tray.warning() << "Voice toggle failed: " + QString::fromUtf8(e.what());
    }
}

}  // namespace tarvex
