#pragma once
// The permission bits of a server's configurable roles as the roles pages edit them: the rows and
// roles they show, who may change which role, and `RolePermissions`, which loads the masks and
// writes a changed bit or a role's defaults, shown at once and put back when the core refuses.
// The desktop's Roles tab and the phone's roles page both use it.

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <qcoro/qcorotask.h>

class QWidget;

namespace tarvex {

// `label` and `description` are the desktop tab's; `phoneLabel` is the phone page's row, which
// has no description under it to say that the kick bit also bans.
struct PermissionBit {
    std::uint32_t bit;
    const char* label;
    const char* description;
    const char* phoneLabel;
};
inline constexpr PermissionBit kPermissionBits[] = {
    {1, "Manage Server", "Server settings, profile, and deletion", "Manage Server"},
    {2, "Manage Channels", "Create, edit, and delete channels", "Manage Channels"},
    {4, "Manage Roles", "Change member roles and labels", "Manage Roles"},
    {16, "Kick Members", "Remove or ban members", "Kick / Ban Members"},
    {32, "Send Messages", "Send messages in channels", "Send Messages"},
    {64, "Read Messages", "View messages in channels", "Read Messages"},
    {128, "Manage Emotes", "Add and remove custom server emotes", "Manage Emotes"},
};

struct ConfigurableRole {
    const char* role;
    const char* colour;
};
inline constexpr ConfigurableRole kConfigurableRoles[] = {
    {"admin", "#AB47BC"}, {"moderator", "#FF9800"}, {"member", "#78909C"}};

// A role ranked below the viewer's own may be changed by them.
bool mayEditRole(const QString& viewerRole, const QString& role);

class RolePermissions : public QObject {
  public:
    // Lives as a child of `context`, over which its toasts show; `changed` runs on every change.
    RolePermissions(QString serverId, QWidget* context, std::function<void()> changed);

    bool loading() const { return _loading; }
    std::uint32_t mask(const QString& role) const;
    // Loads the masks (each role's defaults when the core cannot give them).
    void load();
    void setBit(const QString& role, std::uint32_t bit, bool on);
    void reset(const QString& role);

  private:
    QCoro::Task<void> runLoad();
    QCoro::Task<void> write(QString role, std::uint32_t next, std::uint32_t old, QString failure,
                            QString success);

    QString _serverId;
    QWidget* _context;
    std::function<void()> _changed;
    std::map<QString, std::uint32_t> _defaults;
    std::map<QString, std::uint32_t> _masks;
    bool _loading = true;
};

}  // namespace tarvex
