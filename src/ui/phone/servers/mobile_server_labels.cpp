/*
 * Shows the labels held by `ServerLabelsEditor`, which does the loading and saving; the page keeps
 * no list of its own. The editor calls back into `rebuild`, which clears the column and fills it
 * again from the editor's labels and the viewer's permission mask. Taps and dialogs go the other
 * way, as calls to the editor's `save`, `remove` and `reload`. `rebuild` has three outcomes: a
 * spinner while there are no labels to read, a centred empty state for a viewer who may not
 * manage, and otherwise the chips, the management list or both.
 */
#include "ui/phone/servers/mobile_server_labels.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/models/qt_text.h"
#include "app/providers/app_state.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/components/flow_layout.h"
#include "ui/components/kit_icon_view.h"
#include "ui/components/label_chip.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_pressable.h"
#include "ui/components/tarvex_spinner.h"
#include "ui/phone/phone_parts.h"
#include "ui/phone/servers/server_page_parts.h"
#include "ui/phone/settings/phone_settings_parts.h"
#include "ui/settings/server_labels_editor.h"
#include "ui/settings/server_permissions.h"

namespace tarvex {

namespace {

// The object names are the same in each label's row, so a lookup has to start from the
// `manageLabel:` row that holds the button.
TarvexPressable* labelAction(KitIcon icon, const QColor& colour, const QString& spoken, const QString& name,
                             std::function<void()> onTap) {
    auto* button = new TarvexPressable(new KitIconView(icon, colour, 16), {.onTap = std::move(onTap),
                                                                           .cornerRadius = 6,
                                                                           .padding = QMargins(6, 6, 6, 6),
                                                                           .semanticLabel = spoken});
    button->setObjectName(name);
    return button;
}

}  // namespace

MobileServerLabels::MobileServerLabels(AppState& state, const QString& serverId, QWidget* parent)
    : QWidget(parent), _state(state), _serverId(serverId) {
    _column = serverPageColumn(this, 8);
    // `_column` is made before the editor because the editor's callback, `rebuild`, writes to it.
    _editor = new ServerLabelsEditor(state, serverId, this, [this] { rebuild(); });
    _mask = state.myPermissionsProvider().watch(serverId);
    connect(_mask.get(), &StateHolder::changed, this, [this] { rebuild(); });
    connect(state.serverMembersProvider().watch(serverId).get(), &StateHolder::changed, this,
            [this] { _editor->reload(); });
    rebuild();
    _editor->reload();
}

void MobileServerLabels::rebuild() {
    clearPhoneLayout(_column);
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    // No value means the labels are not loaded, an empty list that the server has none; the two
    // lead to the spinner and to the empty state.
    const std::optional<LabelList>& labels = _editor->labels();
    if (!labels) {
        _column->addWidget(new TarvexSpinner(24, 3), 0, Qt::AlignHCenter);
        _column->addStretch(1);
        return;
    }
    // A mask that has not arrived counts as 0, which hides the management part; the change signal
    // of `_mask` rebuilds the page when it comes.
    const bool manage = _mask->state().valueOr(0) & perm::manageRoles;
    // Built ahead because its place depends on `manage`: between two stretches without it, under
    // the "Manage labels" head with it. Both paths put it in `_column`, which gives it a parent; a
    // new path has to do so too, or the widget is neither shown nor freed.
    QWidget* empty = nullptr;
    if (labels->empty()) {
        // The page's empty state, for everyone: a dimmed label mark over "No labels yet"; a user
        // who manages labels has the add control under it.
        empty = new QWidget();
        empty->setObjectName(QStringLiteral("labelsEmpty"));
        auto* lines = new QVBoxLayout(empty);
        lines->setContentsMargins(0, 24, 0, 24);
        lines->setSpacing(8);
        QColor dim = theme.textSecondary;
        // Scales the theme colour's own alpha rather than replacing it: an opaque colour ends at
        // 0.4, one at 0.5 would end at 0.2.
        dim.setAlphaF(dim.alphaF() * 0.4);
        lines->addWidget(new KitIconView(KitIcon::tag, dim, 48), 0, Qt::AlignHCenter);
        QLabel* none = phoneLabel(QStringLiteral("No labels yet"), TarvexTypography::body(),
                                  &TarvexTheme::textSecondary, nullptr);
        none->setObjectName(QStringLiteral("labelsEmptyText"));
        none->setAlignment(Qt::AlignCenter);
        lines->addWidget(none);
        if (!manage) {
            _column->addStretch(1);
            _column->addWidget(empty);
            _column->addStretch(1);
            return;
        }
    }
    if (!labels->empty()) {
        _column->addWidget(phoneLabel(QStringLiteral("Your labels"),
                                      TarvexTypography::label().withWeight(600), &TarvexTheme::textPrimary,
                                      nullptr));
        QLabel* hint = phoneLabel(QStringLiteral("Tap to add or remove labels from your profile"),
                                  TarvexTypography::caption(), &TarvexTheme::textSecondary, nullptr);
        hint->setWordWrap(true);
        _column->addWidget(hint);
        QWidget* chips = ownLabelChips(*_editor, *labels, QStringLiteral("ownLabel:"));
        _column->addWidget(chips);
    }
    if (manage) {
        _column->addSpacing(12);
        auto* add = new TarvexButton(QStringLiteral("New label"), TarvexButtonVariant::filled, [this] {
            // No id and no starting draft make this a new label; the edit button below passes both
            // to the same dialog and the same `save`.
            showLabelDialog(this, std::nullopt,
                            [this](LabelDraft draft) { _editor->save(std::nullopt, draft); });
        });
        add->setIcon(KitIcon::plus);
        add->setObjectName(QStringLiteral("labelNew"));
        auto* head = new QWidget();
        auto* headRow = new QHBoxLayout(head);
        headRow->setContentsMargins(0, 0, 0, 0);
        headRow->addWidget(
            phoneLabel(QStringLiteral("Manage labels"), TarvexTypography::label().withWeight(600),
                       &TarvexTheme::textPrimary, nullptr),
            1);
        headRow->addWidget(add);
        _column->addWidget(head);
        if (empty) _column->addWidget(empty);
        for (const auto& l : *labels) {
            // The tap handlers take copies, as `l` refers into the editor's own list, which a
            // later load may replace while the row or its dialog is still open.
            const wire::LabelFfi label = l;
            const QString id = q(l.labelId), name = q(l.name);
            auto* row = new QWidget();
            row->setObjectName(QStringLiteral("manageLabel:") + name);
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 4, 0, 4);
            line->setSpacing(8);
            line->addWidget(
                new KitIconView(l.isAccess ? KitIcon::lock : KitIcon::tag, QColor(q(l.color)), 16));
            line->addWidget(phoneElidedLabel(name, TarvexTypography::body().withWeight(600),
                                             ThemeInk::readable(QColor(q(l.color)), &TarvexTheme::surface)),
                            1);
            line->addWidget(labelAction(
                KitIcon::people, theme.textSecondary, QStringLiteral("Assign to members"),
                QStringLiteral("labelAssign"), [this, label] {
                    showLabelAssignDialog(this, _state, label, _serverId, [this] { _editor->reload(); });
                }));
            line->addWidget(labelAction(
                KitIcon::pencil, theme.textSecondary, QStringLiteral("Edit label"),
                QStringLiteral("labelEdit"), [this, label, id] {
                    // The dialog starts from the label as it was when this row was built, and the
                    // id decides which label `save` changes, so a new name does not lose it.
                    showLabelDialog(this, LabelDraft{q(label.name), QColor(q(label.color)), label.isAccess},
                                    [this, id](LabelDraft draft) { _editor->save(id, draft); });
                }));
            line->addWidget(labelAction(KitIcon::trash, theme.danger, QStringLiteral("Delete label"),
                                        QStringLiteral("labelDelete"), [this, id] { _editor->remove(id); }));
            _column->addWidget(row);
        }
    }
    _column->addStretch(1);
}

}  // namespace tarvex

#include "moc_mobile_server_labels.cpp"
