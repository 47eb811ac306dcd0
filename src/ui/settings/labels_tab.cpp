// The Labels tab: the user picks their own cosmetic labels; staff with Manage Roles create, edit,
// delete and assign labels.

#include <QHBoxLayout>
#include <QPointer>
#include <QSet>
#include <QVBoxLayout>

#include "admin_parts.h"
#include "admin_tabs.h"
#include "bridge/api/crdt.h"
#include "app/providers/app_state.h"
#include "app/detached_task.h"
#include "label_dialogs.h"
#include "server_settings_panel.h"
#include "theme/tarvex_theme.h"
#include "ui/components/flow_layout.h"
#include "ui/components/label_chip.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_toast.h"
#include "app/models/qt_text.h"

namespace tarvex {

namespace {

class LabelsTab : public QWidget {
  public:
    LabelsTab(AppState& state, const QString& serverId) : _state(state), _serverId(serverId) {
        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->addWidget(adminPage(&_column));
        _mask = state.myPermissionsProvider().watch(serverId);
        _members = state.serverMembersProvider().watch(serverId);
        connect(_mask.get(), &StateHolder::changed, this, [this] { rebuild(); });
        connect(_members.get(), &StateHolder::changed, this, [this] { reload(); });
        rebuild();
        reload();
    }

  private:
    void reload() { startDetached(load()); }

    QCoro::Task<void> load() {
        QPointer<LabelsTab> self(this);
        const std::string serverId = _serverId.toStdString();
        try {
            auto labelsReading = api::getServerLabels(serverId);
            const LabelList labels = co_await labelsReading;
            auto membersReading = api::getServerMembers(serverId);
            const auto members = co_await membersReading;
            if (!self) co_return;
            const QString own = _state.identityProvider().state().ownId();
            QSet<QString> mine;
            for (const auto& m : members) {
                if (q(m.peerId) != own) continue;
                for (const auto& l : m.labels) mine.insert(q(l.labelId));
                break;
            }
            _labels = labels;
            _mine = mine;
        } catch (const std::exception&) {
            if (!self) co_return;
            _labels = LabelList{};
        }
        rebuild();
    }

    void rebuild() {
        clearLayout(_column);
        const TarvexTheme& theme = TarvexTheme::applicationTheme();
        if (!_labels) {
            _column->addWidget(adminText(QStringLiteral("Loading…"), 13, theme.textSecondary));
            return;
        }
        const bool manage = _mask->state().valueOr(0) & perm::manageRoles;
        if (_labels->empty() && !manage) {
            _column->addWidget(adminText(QStringLiteral("No labels available yet"), 13, theme.textSecondary));
            return;
        }
        if (!_labels->empty()) {
            _column->addWidget(adminText(QStringLiteral("Pick your labels"), 14, theme.textPrimary, 600));
            _column->addWidget(adminText(QStringLiteral("Tap to add or remove labels from your profile"), 12,
                                         theme.textSecondary));
            auto* chips = new QWidget();
            auto* flow = new FlowLayout(chips, 8, 8);
            for (const auto& l : *_labels) {
                const QString id = q(l.labelId);
                auto* chip = new LabelChip(
                    {id, q(l.name), q(l.color), l.isAccess}, _mine.contains(id), l.isAccess,
                    [this, id, access = l.isAccess] {
                        if (access)
                            TarvexToast::show(this, QStringLiteral("Access labels are assigned by staff"),
                                              TarvexToastType::info);
                        else
                            startDetached(toggleOwn(id));
                    });
                chip->setObjectName(QStringLiteral("own-label-") + q(l.name));
                if (l.isAccess) chip->setToolTip(QStringLiteral("Access labels are assigned by staff"));
                flow->addWidget(chip);
            }
            _column->addWidget(chips);
        }
        if (!manage) return;
        _column->addSpacing(12);
        auto* add = new TarvexButton(QStringLiteral("New"), TarvexButtonVariant::filled, [this] {
            showLabelDialog(this, std::nullopt,
                            [this](LabelDraft draft) { startDetached(save(std::nullopt, draft)); });
        });
        add->setObjectName(QStringLiteral("label-new"));
        _column->addWidget(
            adminRow({adminText(QStringLiteral("Manage Labels"), 14, theme.textPrimary, 600), nullptr, add}));
        if (_labels->empty()) {
            _column->addWidget(adminText(QStringLiteral("No labels yet. Create one to get started."), 13,
                                         theme.textSecondary));
            return;
        }
        for (const auto& l : *_labels) {
            const wire::LabelFfi label = l;
            const QString id = q(l.labelId);
            const QColor colour(q(l.color));
            QLabel* name = adminText((l.isAccess ? QStringLiteral("🔒 ") : QStringLiteral("● ")) + q(l.name),
                                     13, colour, 600, false);
            auto* assign =
                new TarvexButton(QStringLiteral("Assign"), TarvexButtonVariant::ghost, [this, label] {
                    showLabelAssignDialog(this, _state, label, _serverId, [this] { reload(); });
                });
            assign->setToolTip(QStringLiteral("Assign to members"));
            assign->setAccessibleName(QStringLiteral("Assign to members"));
            assign->setObjectName(QStringLiteral("label-assign-") + q(l.name));
            auto* edit =
                new TarvexButton(QStringLiteral("Edit"), TarvexButtonVariant::ghost, [this, label, id] {
                    showLabelDialog(this, LabelDraft{q(label.name), QColor(q(label.color)), label.isAccess},
                                    [this, id](LabelDraft draft) { startDetached(save(id, draft)); });
                });
            edit->setToolTip(QStringLiteral("Edit label"));
            edit->setAccessibleName(QStringLiteral("Edit label"));
            edit->setObjectName(QStringLiteral("label-edit-") + q(l.name));
            auto* remove = new TarvexButton(QStringLiteral("Delete"), TarvexButtonVariant::ghost,
                                            [this, id] { startDetached(removeLabel(id)); });
            remove->setDestructive(true);
            remove->setToolTip(QStringLiteral("Delete label"));
            remove->setAccessibleName(QStringLiteral("Delete label"));
            remove->setObjectName(QStringLiteral("label-delete-") + q(l.name));
            auto* row = adminRow({name, assign, edit, remove});
            static_cast<QHBoxLayout*>(row->layout())->setStretch(0, 1);
            _column->addWidget(row);
        }
    }

    QCoro::Task<void> toggleOwn(QString labelId) {
        QPointer<LabelsTab> self(this);
        const QString own = _state.identityProvider().state().ownId();
        if (own.isEmpty()) co_return;
        const bool had = _mine.contains(labelId);
        try {
            const std::string server = _serverId.toStdString();
            if (had) {
                auto running = api::unassignLabel(server, labelId.toStdString(), own.toStdString());
                co_await running;
            } else {
                auto running = api::assignLabel(server, labelId.toStdString(), own.toStdString());
                co_await running;
            }
        } catch (const std::exception& e) {
            adminToast(self, QStringLiteral("Failed: ") + QString::fromUtf8(e.what()),
                       TarvexToastType::error);
            co_return;
        }
        if (!self) co_return;
        if (had)
            _mine.remove(labelId);
        else
            _mine.insert(labelId);
        rebuild();
    }

    QCoro::Task<void> save(std::optional<QString> labelId, LabelDraft draft) {
        QPointer<LabelsTab> self(this);
        const QString name = draft.name.trimmed();
        if (name.isEmpty()) co_return;
        const std::string colour = labelColourText(draft.colour).toStdString();
        try {
            const std::string server = _serverId.toStdString();
            if (labelId) {
                auto running = api::updateLabel(server, labelId->toStdString(), name.toStdString(), colour,
                                                draft.access);
                co_await running;
            } else {
                auto running = api::createLabel(server, name.toStdString(), colour, draft.access);
                co_await running;
            }
        } catch (const std::exception& e) {
            adminToast(self, QStringLiteral("Failed: ") + QString::fromUtf8(e.what()),
                       TarvexToastType::error);
            co_return;
        }
        co_await pauseMs(100);
        if (self) reload();
    }

    QCoro::Task<void> removeLabel(QString labelId) {
        QPointer<LabelsTab> self(this);
        try {
            auto running = api::deleteLabel(_serverId.toStdString(), labelId.toStdString());
            co_await running;
        } catch (const std::exception& e) {
            adminToast(self, QStringLiteral("Failed: ") + QString::fromUtf8(e.what()),
                       TarvexToastType::error);
            co_return;
        }
        co_await pauseMs(100);
        if (self) reload();
    }

    AppState& _state;
    QString _serverId;
    QVBoxLayout* _column = nullptr;
    std::shared_ptr<FutureNotifier<std::uint32_t>> _mask;
    std::shared_ptr<FutureNotifier<MemberList>> _members;
    std::optional<LabelList> _labels;
    QSet<QString> _mine;
};

}  // namespace

QWidget* makeLabelsTab(AppState& state, const QString& serverId) {
    return new LabelsTab(state, serverId);
}

}  // namespace tarvex
