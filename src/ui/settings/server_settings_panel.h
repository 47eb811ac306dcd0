#pragma once
// The frame of server administration: a header with the server's name and a close control, one
// tab button per tab the user's permission bits allow, and the selected tab's view under them.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "server_permissions.h"

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace tarvex {

class AppState;
class ScreenRegistry;
template <typename T>
class FutureNotifier;

struct SettingsTab {
    QString label;
    QString key;  // "overview", "channels", ...
    bool isDanger = false;
    bool operator==(const SettingsTab&) const = default;
};

// The tabs a permission mask shows, in order.
std::vector<SettingsTab> visibleSettingsTabs(std::uint32_t mask);

class ServerSettingsPanel : public QWidget {
    Q_OBJECT
  public:
    ServerSettingsPanel(AppState& state, const QString& serverId, const QString& name,
                        std::function<void()> onClose = {}, QWidget* parent = nullptr);
    ~ServerSettingsPanel() override;

    const QString& serverId() const { return _serverId; }
    int selected() const { return _selected; }
    QStringList tabLabels() const;
    void selectTab(int position);
    QWidget* content() const { return _content; }

  private:
    static constexpr int kFadeMs = 250;

    void rebuild();
    QWidget* buildTab(const SettingsTab& tab);
    void fadeIn(QWidget* view);

    AppState& _state;
    QString _serverId;
    QString _name;
    std::function<void()> _onClose;
    int _selected = 0;
    std::vector<SettingsTab> _tabs;
    bool _ready = false;
    QString _shownKey;
    std::shared_ptr<FutureNotifier<std::uint32_t>> _mask;
    std::shared_ptr<FutureNotifier<QString>> _role;
    QLabel* _title = nullptr;
    QWidget* _tabRow = nullptr;
    QHBoxLayout* _tabLayout = nullptr;
    QVBoxLayout* _body = nullptr;
    QPointer<QWidget> _content;
};

// Registers the panel as the screen of the server settings route.
void registerServerAdminScreens(ScreenRegistry& registry);

}  // namespace tarvex
