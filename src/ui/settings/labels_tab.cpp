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
#include "server_labels_editor.h"
#include "server_settings_panel.h"
#include "theme/tarvex_theme.h"
#include "ui/components/flow_layout.h"
#include "ui/components/label_chip.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_toast.h"
#include "app/models/qt_text.h"

namespace tarvex {

namespace {

// Draws the page from the editor's label list and the user's permission mask. Button presses go to
// the editor or to a dialog, never straight into the layout; the page changes when the editor
// calls back into rebuild() or the mask changes.
class LabelsTab : public QWidget {
  public:
    LabelsTab(AppState& state, const QString& serverId) : _state(state), _serverId(serverId) {
        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->addWidget(adminPage(&_column));
        // The editor holds the labels and gets rebuild() as its callback, so a list it has loaded
        // or changed can be drawn without this tab polling for it.
        _editor = new ServerLabelsEditor(state, serverId, this, [this] { rebuild(); });
        _mask = state.myPermissionsProvider().watch(serverId);
        _members = state.serverMembersProvider().watch(serverId);
        connect(_mask.get(), &StateHolder::changed, this, [this] { rebuild(); });
        // Member records carry their labels, so a changed member list asks the editor to load
        // again instead of only redrawing what it already has.
        connect(_members.get(), &StateHolder::changed, this, [this] { reload(); });
        // Drawing first puts the "Loading…" text on the page, then reload() asks for the labels
        // that replace it.
        rebuild();
        reload();
    }

  private:
    void reload() { _editor->reload(); }

    // Draws one of several pages. No list yet: "Loading…". Empty list without Manage Roles: a
    // single notice. Empty list with it: the "New" button and a hint. Otherwise the chips for the
    // user's own labels, followed by the management rows if the user may manage.
    void rebuild() {
        clearLayout(_column);
        const TarvexTheme& theme = TarvexTheme::applicationTheme();
        const std::optional<LabelList>& labels = _editor->labels();
        // A missing list and an empty one are different: missing means not loaded yet, empty means
        // the server has no labels.
        if (!labels) {
            _column->addWidget(adminText(QStringLiteral("Loading…"), 13, theme.textSecondary));
            return;
        }
        // A mask that has not loaded counts as 0, so the management part stays hidden until the
        // permission is known.
        const bool manage = _mask->state().valueOr(0) & perm::manageRoles;
        if (labels->empty() && !manage) {
            _column->addWidget(adminText(QStringLiteral("No labels available yet"), 13, theme.textSecondary));
            return;
        }
        if (!labels->empty()) {
            _column->addWidget(adminText(QStringLiteral("Pick your labels"), 14, theme.textPrimary, 600));
            _column->addWidget(adminText(QStringLiteral("Tap to add or remove labels from your profile"), 12,
                                         theme.textSecondary));
            QWidget* chips = ownLabelChips(*_editor, *labels, QStringLiteral("own-label-"));
            _column->addWidget(chips);
        }
        // Everything above is for every member; everything below needs Manage Roles.
        if (!manage) return;
        _column->addSpacing(12);
        auto* add = new TarvexButton(QStringLiteral("New"), TarvexButtonVariant::filled, [this] {
            // No id is passed to save(), which marks the draft as a new label. The edit button
            // below passes the id of its label instead.
            showLabelDialog(this, std::nullopt,
                            [this](LabelDraft draft) { _editor->save(std::nullopt, draft); });
        });
        add->setObjectName(QStringLiteral("label-new"));
        _column->addWidget(
            adminRow({adminText(QStringLiteral("Manage Labels"), 14, theme.textPrimary, 600), nullptr, add}));
        if (labels->empty()) {
            _column->addWidget(adminText(QStringLiteral("No labels yet. Create one to get started."), 13,
                                         theme.textSecondary));
            return;
        }
        for (const auto& l : *labels) {
            // The callbacks below run long after this loop, when the editor may have replaced its
            // list, so they capture copies and not the reference `l`.
            const wire::LabelFfi label = l;
            const QString id = q(l.labelId);
            const QColor colour(q(l.color));
            QLabel* name = adminText((l.isAccess ? QStringLiteral("🔒 ") : QStringLiteral("● ")) + q(l.name),
                                     13, colour, 600, false);
            auto* assign =
                new TarvexButton(QStringLiteral("Assign"), TarvexButtonVariant::ghost, [this, label] {
                    // Assignments take effect inside the dialog, so there is nothing to save on
                    // closing; "Done" only loads the labels again.
                    showLabelAssignDialog(this, _state, label, _serverId, [this] { reload(); });
                });
            assign->setToolTip(QStringLiteral("Assign to members"));
            assign->setAccessibleName(QStringLiteral("Assign to members"));
            assign->setObjectName(QStringLiteral("label-assign-") + q(l.name));
            auto* edit =
                new TarvexButton(QStringLiteral("Edit"), TarvexButtonVariant::ghost, [this, label, id] {
                    // The dialog is filled with the values from the time this row was built.
                    // Saving identifies the label by its id, so changing the name still edits the
                    // same label.
                    showLabelDialog(this, LabelDraft{q(label.name), QColor(q(label.color)), label.isAccess},
                                    [this, id](LabelDraft draft) { _editor->save(id, draft); });
                });
            edit->setToolTip(QStringLiteral("Edit label"));
            edit->setAccessibleName(QStringLiteral("Edit label"));
            edit->setObjectName(QStringLiteral("label-edit-") + q(l.name));
            auto* remove = new TarvexButton(QStringLiteral("Delete"), TarvexButtonVariant::ghost,
                                            [this, id] { _editor->remove(id); });
            remove->setDestructive(true);
            remove->setToolTip(QStringLiteral("Delete label"));
            remove->setAccessibleName(QStringLiteral("Delete label"));
            remove->setObjectName(QStringLiteral("label-delete-") + q(l.name));
            auto* row = adminRow({name, assign, edit, remove});
            // The name takes the spare width, which lines up the three buttons at the right edge.
            // The cast relies on adminRow() using a horizontal layout.
            static_cast<QHBoxLayout*>(row->layout())->setStretch(0, 1);
            _column->addWidget(row);
        }
    }

    AppState& _state;
    QString _serverId;
    QVBoxLayout* _column = nullptr;
    std::shared_ptr<FutureNotifier<std::uint32_t>> _mask;
    std::shared_ptr<FutureNotifier<MemberList>> _members;
    // Has this tab as its parent object, so no explicit delete is needed.
    ServerLabelsEditor* _editor = nullptr;
};

}  // namespace

QWidget* makeLabelsTab(AppState& state, const QString& serverId) {
    return new LabelsTab(state, serverId);
}

}  // namespace tarvex
