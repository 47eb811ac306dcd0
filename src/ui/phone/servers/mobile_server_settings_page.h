#pragma once
// The phone's settings page of one server, top to bottom: the icon, then for a member with Manage
// Server the banner, name, description, access and catch-up; the channel layout for Manage
// Channels; the management rows (members, roles for Manage Roles, labels, emotes, Twitch
// verification for Manage Server, invite, storage); this device's notifications; the server id;
// the user's nickname; the template for Manage Server; and leaving, or deleting for the owner.
// Sections follow the permission mask and role as they load and change (nothing gated while they
// load or failed); the loads and saves are the ones the desktop panel runs.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <qcoro/qcorotask.h>

#include "ui/settings/server_admin_rules.h"

class QHBoxLayout;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace tarvex {

class AppState;
class MobileLayoutEditor;
class ServerPictureEditor;
class TarvexButton;
class TarvexTextField;
class TarvexToggle;
template <typename T>
class FutureNotifier;

class MobileServerSettingsPage : public QWidget {
    Q_OBJECT
  public:
    // `open` pushes a page of the server (by key: "members", "roles", "labels", "emotes",
    // "storage", "twitch"); `close` takes this page away.
    MobileServerSettingsPage(AppState& state, const QString& serverId, std::function<void(QString)> open,
                             std::function<void()> close, QWidget* parent = nullptr);

    QScrollArea* scrollArea() const { return _scroll; }
    MobileLayoutEditor* layoutEditor() const { return _layoutEditor; }
    // A section by its title ("Server Banner", "Access", ...), or the icon ("Icon").
    QWidget* section(const QString& title) const;
    ServerAdminGates gates() const { return _gates; }
    int catchUpDays() const { return _days; }

  private:
    QWidget* addSection(const QString& title, bool danger = false);
    void buildIcon();
    void buildBanner();
    void buildIdentity();
    void buildAccess();
    void buildCatchUp();
    void buildManagement();
    void buildServerId();
    void buildNickname();
    void buildTemplate();
    void buildDanger();
    void applyGates();
    void showPictures();
    void showDays();
    QString serverName() const;
    QCoro::Task<void> load();
    QCoro::Task<void> saveName();
    QCoro::Task<void> saveDescription();
    QCoro::Task<void> saveNickname();
    QCoro::Task<void> saveAccess();
    QCoro::Task<void> setCatchUp(int days);
    void setDetailsBusy(bool busy);

    AppState& _state;
    QString _serverId;
    std::function<void(QString)> _open;
    std::function<void()> _close;
    QScrollArea* _scroll = nullptr;
    QVBoxLayout* _column = nullptr;
    QVBoxLayout* _body = nullptr;  // the section being built
    std::map<QString, QWidget*> _sections;
    std::shared_ptr<FutureNotifier<std::uint32_t>> _mask;
    std::shared_ptr<FutureNotifier<QString>> _role;
    ServerAdminGates _gates;
    ServerPictureEditor* _pictures = nullptr;
    QWidget* _iconFrame = nullptr;
    QLabel* _iconCaption = nullptr;
    QWidget* _bannerFrame = nullptr;
    TarvexTextField* _name = nullptr;
    TarvexTextField* _description = nullptr;
    TarvexTextField* _nickname = nullptr;
    TarvexTextField* _maxMembers = nullptr;
    TarvexButton* _nameSave = nullptr;
    TarvexButton* _descriptionSave = nullptr;
    TarvexButton* _nicknameSave = nullptr;
    TarvexButton* _accessSave = nullptr;
    TarvexToggle* _private = nullptr;
    TarvexToggle* _nsfw = nullptr;
    TarvexToggle* _catchUp = nullptr;
    QWidget* _catchUpChoices = nullptr;
    QHBoxLayout* _dayRow = nullptr;
    QWidget* _rolesRow = nullptr;
    QWidget* _twitchRow = nullptr;
    QWidget* _channelsSection = nullptr;
    QPointer<MobileLayoutEditor> _layoutEditor;
    TarvexButton* _leave = nullptr;
    TarvexButton* _delete = nullptr;
    int _days = 0;
    bool _detailsBusy = false;
};

}  // namespace tarvex
