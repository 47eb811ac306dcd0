// The Danger tab: the owner deletes the server, everyone else leaves it. Both take the user out of
// the server's views afterwards.

#include <QPointer>
#include <QVBoxLayout>

#include "admin_parts.h"
#include "admin_tabs.h"
#include "bridge/api/crdt.h"
#include "core/providers/app_state.h"
#include "core/providers/detached_task.h"
#include "theme/tarvex_theme.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_toast.h"

namespace tarvex {

namespace {

class DangerZoneTab : public QWidget {
  public:
    DangerZoneTab(AppState& state, const QString& serverId) : _state(state), _serverId(serverId) {
        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->addWidget(adminPage(&_column));
        _role = state.myRoleProvider().watch(serverId);
        connect(_role.get(), &StateHolder::changed, this, [this] { rebuild(); });
        rebuild();
    }

  private:
    QString serverName() const {
        const ServerInfo* info = _state.serverListProvider().state().find(_serverId);
        return info ? info->name : _name;
    }

    void rebuild() {
        if (_name.isEmpty()) _name = serverName();
        clearLayout(_column);
        const TarvexTheme& theme = TarvexTheme::applicationTheme();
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
        auto* action =
            new TarvexButton(owner ? QStringLiteral("Delete server") : QStringLiteral("Leave server"),
                             TarvexButtonVariant::danger, [this, owner] { ask(owner); });
        action->setObjectName(owner ? QStringLiteral("delete-server") : QStringLiteral("leave-server"));
        auto* row = adminRow({texts, action});
        static_cast<QHBoxLayout*>(row->layout())->setStretch(0, 1);
        body->addWidget(row);
        _column->addWidget(card);
    }

    void ask(bool owner) {
        const QString name = serverName();
        const QString quoted = '"' + name + '"';
        QPointer<DangerZoneTab> self(this);
        adminConfirm(
            this, owner ? QStringLiteral("Delete server") : QStringLiteral("Leave server"),
            (owner ? QStringLiteral("Are you sure you want to delete ")
                   : QStringLiteral("Are you sure you want to leave ")) +
                quoted + QStringLiteral("?\n") +
                (owner ? QStringLiteral("This action cannot be undone. All channels and messages will be "
                                        "permanently deleted.")
                       : QStringLiteral("You will need a new invite to rejoin this server.")),
            owner ? QStringLiteral("Delete server") : QStringLiteral("Leave server"), true,
            [self, owner, quoted] {
                if (self) startDetached(self->run(owner, quoted));
            });
    }

    QCoro::Task<void> run(bool owner, QString quoted) {
        QPointer<QWidget> self(this);
        AppState* s = &_state;
        const std::string id = _serverId.toStdString();
        try {
            if (owner) {
                auto deleting = api::deleteServer(id);
                co_await deleting;
            } else {
                auto leaving = api::leaveServer(id);
                co_await leaving;
            }
        } catch (const std::exception& e) {
            adminToast(self,
                       (owner ? QStringLiteral("Failed to delete server: ")
                              : QStringLiteral("Failed to leave server: ")) +
                           QString::fromUtf8(e.what()),
                       TarvexToastType::error);
            co_return;
        }
        if (!self) co_return;
        QPointer<QWidget> window(self->window());
        s->serverSettingsOpenProvider().set(false);
        s->selectedServerProvider().set(std::nullopt);
        s->selectedChannelProvider().set(std::nullopt);
        s->channelListProvider().clear();
        const QString text = owner ? QStringLiteral("Server ") + quoted + QStringLiteral(" deleted")
                                   : QStringLiteral("Left ") + quoted;
        // The panel goes with the reset; the window carries the message.
        adminToast(window, text, TarvexToastType::info);
    }

    AppState& _state;
    QString _serverId;
    QString _name;
    QVBoxLayout* _column = nullptr;
    std::shared_ptr<FutureNotifier<QString>> _role;
};

}  // namespace

QWidget* makeDangerZoneTab(AppState& state, const QString& serverId) {
    return new DangerZoneTab(state, serverId);
}

}  // namespace tarvex
