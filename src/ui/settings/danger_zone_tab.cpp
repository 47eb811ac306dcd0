// The Danger tab: the owner hands the server to another member or deletes it, everyone else
// leaves it. Deleting and leaving take the user out of the server's views afterwards.

#include <QPointer>
#include <QVBoxLayout>

#include "admin_parts.h"
#include "admin_tabs.h"
#include "server_admin_flows.h"
#include "bridge/api/crdt.h"
#include "app/providers/app_state.h"
#include "app/detached_task.h"
#include "theme/tarvex_theme.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/overlay_anchor.h"
#include "ui/components/tarvex_menu.h"
#include "ui/components/tarvex_toast.h"

namespace tarvex {

namespace {

// Rebuilds its whole card whenever the watched role changes: the owner gets deletion and the
// transfer row, everyone else gets leaving. A transfer runs from transferRow() through
// pickNewOwner() and confirmTransfer() to transfer(), which marks the role stale so that the card
// can follow the new one.
class DangerZoneTab : public QWidget {
  public:
    DangerZoneTab(AppState& state, const QString& serverId) : _state(state), _serverId(serverId) {
        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->addWidget(adminPage(&_column));
        // The role has to be held before rebuild() runs, because rebuild() dereferences it without
        // a check.
        _role = state.myRoleProvider().watch(serverId);
        connect(_role.get(), &StateHolder::changed, this, [this] { rebuild(); });
        // Watched without a connection: the list is read only when the menu entries are built, so
        // a change in it needs no rebuild.
        _members = state.serverMembersProvider().watch(serverId);
        rebuild();
    }

  private:
    // The live list wins over the cached name, so a renamed server shows its new name. Once the
    // server is no longer in the list, the cached name still fills the texts; it is empty if the
    // server was never found there.
    QString serverName() const {
        const ServerInfo* info = _state.serverListProvider().state().find(_serverId);
        return info ? info->name : _name;
    }

    void rebuild() {
        if (_name.isEmpty()) _name = serverName();
        clearLayout(_column);
        const TarvexTheme& theme = TarvexTheme::applicationTheme();
        // A role that has not loaded counts as "not owner", so the card offers leaving until the
        // holder reports "owner" and triggers a rebuild.
        const bool owner = _role->state().value && *_role->state().value == QLatin1String("owner");
        QVBoxLayout* body = nullptr;
        QWidget* card = adminCard(QStringLiteral("Danger Zone"), &body);
        auto* texts = new QWidget();
        auto* lines = new QVBoxLayout(texts);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->addWidget(
            adminText(owner ? QStringLiteral("Delete this server") : QStringLiteral("Leave this server"), 13,
                      theme.textPrimary, 600));
        lines->addWidget(adminText(owner ? QStringLiteral("Once deleted, all data is permanently removed.")
                                         : QStringLiteral("You will need a new invite to rejoin."),
                                   12, theme.textSecondary));
        // `owner` is captured by value, so a press always asks for the action that this button's
        // caption names, even if the role changes meanwhile.
        auto* action =
            new TarvexButton(owner ? QStringLiteral("Delete server") : QStringLiteral("Leave server"),
                             TarvexButtonVariant::danger, [this, owner] { ask(owner); });
        action->setObjectName(owner ? QStringLiteral("delete-server") : QStringLiteral("leave-server"));
        auto* row = adminRow({texts, action});
        // The cast relies on adminRow() laying out horizontally. Stretching item 0, the texts,
        // pushes the button to the right edge.
        static_cast<QHBoxLayout*>(row->layout())->setStretch(0, 1);
        body->addWidget(row);
        if (owner) body->addWidget(transferRow());
        _column->addWidget(card);
    }

    QWidget* transferRow() {
        const TarvexTheme& theme = TarvexTheme::applicationTheme();
        auto* texts = new QWidget();
        auto* lines = new QVBoxLayout(texts);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->addWidget(adminText(QStringLiteral("Transfer ownership"), 13, theme.textPrimary, 600));
        lines->addWidget(
            adminText(QStringLiteral("Hand this server to another member. You stay on as an admin."), 12,
                      theme.textSecondary));
        auto* action = new TarvexButton(QStringLiteral("Transfer ownership"), TarvexButtonVariant::danger);
        // The handler needs the button itself as the menu's anchor, so it is attached after
        // construction. The guarded pointer is needed because each rebuild() replaces the row.
        QPointer<TarvexButton> button(action);
        action->setOnPress([this, button] {
            if (button) pickNewOwner(button);
        });
        action->setObjectName(QStringLiteral("transfer-ownership"));
        auto* row = adminRow({texts, action});
        static_cast<QHBoxLayout*>(row->layout())->setStretch(0, 1);
        return row;
    }

    // The members other than the user, as a menu; the chosen one is confirmed, then made owner.
    void pickNewOwner(QWidget* button) {
        QPointer<DangerZoneTab> self(this);
        const QString own = _state.identityProvider().state().ownId();
        // The entries are made by a callable that may run after this function has returned, hence
        // the guarded tab and the copied own id.
        auto entries = [self, own]() -> QList<TarvexMenuEntry> {
            QList<TarvexMenuEntry> list;
            if (!self) return list;
            const auto& members = self->_members->state();
            // A list that has not loaded is treated as empty and ends in the "No other members"
            // entry below.
            for (const auto& m : members.value ? *members.value : MemberList{}) {
                const QString peerId = QString::fromStdString(m.peerId);
                if (peerId == own) continue;
                // Nickname first, then display name, then the first 12 characters of the peer id,
                // so an entry has a label even for a member without any name.
                const QString name = !m.nickname.empty()      ? QString::fromStdString(m.nickname)
                                     : !m.displayName.empty() ? QString::fromStdString(m.displayName)
                                                              : peerId.left(12);
                TarvexMenuItem item;
                item.label = name;
                item.action = [self, peerId, name] {
                    if (self) self->confirmTransfer(peerId, name);
                };
                list << item;
            }
            if (list.isEmpty()) list << TarvexMenuItem{.label = QStringLiteral("No other members")};
            return list;
        };
        // The offset (0, height) is the button's lower left corner: for a button 32 px high the
        // menu is anchored 32 px below its top.
        const QPoint at = overlayAnchorOf(button, QPoint(0, button->height()));
        showTarvexMenu(QPointF(at), entries, this);
    }

    void confirmTransfer(const QString& peerId, const QString& name) {
        // Built once and handed on to transfer(), so the success message names the server exactly
        // as the question did.
        const QString quoted = '"' + serverName() + '"';
        QPointer<DangerZoneTab> self(this);
        adminConfirm(this, QStringLiteral("Transfer ownership"),
                     QStringLiteral("Make ") + name + QStringLiteral(" the owner of ") + quoted +
                         QStringLiteral("?\nYou will become an admin and can no longer delete the server."),
                     QStringLiteral("Transfer ownership"), true, [self, peerId, name, quoted] {
                         if (self) startDetached(self->transfer(peerId, name, quoted));
                     });
    }

    // Parameters are taken by value because the coroutine outlives the call: references to the
    // caller's strings could dangle after the first suspension.
    QCoro::Task<void> transfer(QString peerId, QString name, QString quoted) {
        QPointer<QWidget> self(this);
        // Everything needed after the co_await is copied into locals first, since the tab may be
        // closed while the request runs. Past that point no member is touched.
        AppState* s = &_state;
        const QString serverId = _serverId;
        try {
            // The core checks on every copy that only the owner hands the server on.
            auto handing = api::changeMemberRole(serverId.toStdString(), peerId.toStdString(), "owner");
            co_await handing;
        } catch (const std::exception& e) {
            // A failed request ends here with nothing invalidated, as no role has changed.
            adminToast(self, QStringLiteral("Failed to transfer ownership: ") + QString::fromUtf8(e.what()),
                       TarvexToastType::error);
            co_return;
        }
        // The transfer changes two members' roles, one of them the user's own, so the member list,
        // the user's role and the user's permissions are all stale now.
        s->serverMembersProvider().invalidate(serverId);
        s->myRoleProvider().invalidate(serverId);
        s->myPermissionsProvider().invalidate(serverId);
        adminToast(self, name + QStringLiteral(" now owns ") + quoted, TarvexToastType::success);
    }

    void ask(bool owner) { confirmLeaveOrDeleteServer(this, _state, _serverId, owner); }

    AppState& _state;
    QString _serverId;
    // Last resort for serverName(); filled by the first rebuild() that finds the server and not
    // updated afterwards.
    QString _name;
    QVBoxLayout* _column = nullptr;
    std::shared_ptr<FutureNotifier<QString>> _role;
    std::shared_ptr<FutureNotifier<MemberList>> _members;
};

}  // namespace

QWidget* makeDangerZoneTab(AppState& state, const QString& serverId) {
    // Created without a parent, so the caller has to place the widget in a layout or delete it.
    return new DangerZoneTab(state, serverId);
}

}  // namespace tarvex
