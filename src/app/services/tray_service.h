#pragma once
// The tray icon: the way back into a running application whose window was closed to the tray, and
// a small remote control for an ongoing voice channel or call. The icon switches to its "unread"
// variant while anything is unread; the tooltip shows the connection state. The state it reads and
// the actions it drives belong to other areas and arrive as hooks, which `main` wires.

#include <QMap>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "tray_menu.h"

class QIcon;
class QMenu;
class QSystemTrayIcon;

namespace tarvex {

struct TrayHooks {
    std::function<TrayVoiceState()> voiceState;
    std::function<QCoro::Task<void>()> restoreWindow;
    std::function<void()> toggleMute;
    std::function<void()> toggleDeafen;
    std::function<QCoro::Task<void>()> leaveVoice;
    std::function<void()> openSettings;  // after the window is back: the settings window, opened not toggled
    std::function<QCoro::Task<void>()> quitApp;
};

class TrayService : public QObject {
  public:
    // The icon theme's name of the application's icon, there once it is installed.
    static constexpr const char* kThemedIconName = "chat.tarvex.Tarvex";
    // The themed icon for the normal variant when the theme has it, else the picture at `path`.
    static QIcon iconFor(const QString& path, bool unread);
    static TrayService& instance();
    TrayService();
    ~TrayService() override;

    void init(TrayHooks hooks);
    // Shows the icon when an icon file can be found and the desktop has a tray; true when shown.
    bool ensureIcon();
    void destroyIcon();
    bool isIconShown() const { return _iconShown; }

    void updateIcon(bool unread);
    void updateTooltip(const QString& connectionLabel) { updateTooltip(TrayStatus{connectionLabel}); }
    void updateTooltip(const TrayStatus& status);
    QString tooltip() const { return _tooltip; }
    void onTrayMenuItemClick(const QString& key);

    // The icon file of a variant: the packaged asset beside the executable, then (normal variant
    // only) the executable's folder and the source tree's assets, else the copy built into the
    // program, written to the user's private folder.
    std::optional<QString> resolveIconPath(bool unread);
    void setExecutableDir(const QString& dir) { _executableDir = dir; }
    void setExtractFolder(const QString& dir) { _extractFolder = dir; }

  private:
    void rebuildMenu();

    TrayHooks _hooks;
    std::unique_ptr<QSystemTrayIcon> _icon;
    std::unique_ptr<QMenu> _menu;
    bool _iconShown = false;
    bool _unread = false;
    QString _tooltip = trayTooltip("Loading…");
    QMap<bool, QString> _iconPaths;
    QString _executableDir;
    QString _extractFolder;  // empty: the private runtime folder
};

}  // namespace tarvex
