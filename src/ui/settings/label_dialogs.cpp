/*
 * Builds the two label dialogs and reports their outcome through callbacks. The edit dialog keeps
 * its changes in a draft inside the form and hands it over only when it is closed with Save. The
 * assign dialog works the other way round: each tap sends a request at once, and closing it merely
 * tells the caller that the user is done. In both, buttons close the route with a boolean, and the
 * closing callback decides from that answer whether to call back.
 */
#include "label_dialogs.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QSet>
#include <QVBoxLayout>

#include "admin_parts.h"
#include "bridge/api/crdt.h"
#include "app/providers/app_state.h"
#include "app/detached_task.h"
#include "theme/tarvex_theme.h"
#include "ui/components/label_type_chip.h"
#include "ui/components/member_search_picker.h"
#include "ui/components/palette_swatch.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_dialog.h"
#include "ui/components/tarvex_dialog_route.h"
#include "ui/components/tarvex_text_field.h"
#include "ui/components/tarvex_toast.h"
#include "app/models/qt_text.h"

namespace tarvex {

namespace {

// The first entry is also the default colour of LabelDraft, so a new label opens with the first
// swatch selected.
constexpr const char* kPalette[] = {"#EF4444", "#F97316", "#EAB308", "#22C55E", "#06B6D4",
                                    "#3B82F6", "#8B5CF6", "#EC4899", "#78909C"};

// The label dialog's body: name, swatches and type; the draft lives in `draft`.
class LabelForm : public QWidget {
  public:
    explicit LabelForm(LabelDraft initial) : _draft(std::move(initial)) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        TarvexTextField::Options options;
        options.placeholder = QStringLiteral("Label name");
        options.autofocus = true;
        // Keeps the draft's name in step with typing. draft() still reads the field itself, so the
        // text on screen is what gets saved.
        options.onChanged = [this](const QString& text) { _draft.name = text; };
        _name = new TarvexTextField(options);
        _name->setObjectName(QStringLiteral("label-name"));
        _name->setText(_draft.name);
        column->addWidget(_name);
        const TarvexTheme& theme = TarvexTheme::applicationTheme();
        column->addWidget(adminText(QStringLiteral("Color"), 12, theme.textSecondary));
        _swatches = new QHBoxLayout();
        column->addLayout(_swatches);
        column->addWidget(adminText(QStringLiteral("Type"), 12, theme.textSecondary));
        _types = new QHBoxLayout();
        column->addLayout(_types);
        // Must exist before refresh(), which sets its text to match the chosen type.
        _hint = adminText(QString(), 12, theme.textSecondary);
        column->addWidget(_hint);
        refresh();
    }
    // Returns a copy, so the result stays valid after the dialog and its form are gone.
    LabelDraft draft() const {
        LabelDraft d = _draft;
        d.name = _name->text();
        return d;
    }

  private:
    // Recreates swatches and type chips from the draft after each choice, so the selected marks
    // cannot differ from what will be saved. The name field is left alone and keeps its text and
    // cursor.
    void refresh() {
        clearLayout(_swatches);
        for (const char* hex : kPalette) {
            const QColor colour(QString::fromLatin1(hex));
            // A label whose colour is not in the palette shows no selected swatch, and it keeps
            // that colour unless the user taps one.
            auto* swatch = new PaletteSwatch(colour, colour == _draft.colour, [this, colour] {
                _draft.colour = colour;
                refresh();
            });
            // Drops the "#" and lowers the case: "#EF4444" gives "swatch-ef4444".
            swatch->setObjectName(QStringLiteral("swatch-") + QString::fromLatin1(hex).mid(1).toLower());
            _swatches->addWidget(swatch);
        }
        _swatches->addStretch(1);
        clearLayout(_types);
        // The two chips show one flag from both sides, so exactly one of them is selected.
        auto* cosmetic =
            new LabelTypeChip(KitIcon::emptyCircle, QStringLiteral("Cosmetic"), !_draft.access, [this] {
                _draft.access = false;
                refresh();
            });
        cosmetic->setObjectName(QStringLiteral("label-type-cosmetic"));
        auto* access = new LabelTypeChip(KitIcon::shield, QStringLiteral("Access"), _draft.access, [this] {
            _draft.access = true;
            refresh();
        });
        access->setObjectName(QStringLiteral("label-type-access"));
        _types->addWidget(cosmetic);
        _types->addWidget(access);
        _types->addStretch(1);
        _hint->setText(_draft.access ? QStringLiteral("Can gate channels; only staff can assign it.")
                                     : QStringLiteral("Anyone can add it to their own profile."));
    }

    LabelDraft _draft;
    TarvexTextField* _name;
    QHBoxLayout* _swatches;
    QHBoxLayout* _types;
    QLabel* _hint;
};

}  // namespace

QString labelColourText(const QColor& colour) {
    // HexRgb leaves out the alpha channel: a half-transparent pure red gives "#ff0000", the same
    // as an opaque one.
    return colour.name(QColor::HexRgb).toLower();
}

void showLabelDialog(QWidget* context, std::optional<LabelDraft> existing,
                     std::function<void(LabelDraft)> onSave) {
    const bool isNew = !existing;
    // One lambda creates the form and another reads it on closing, so both share this holder. The
    // inner QPointer turns null if the form is destroyed first.
    auto form = std::make_shared<QPointer<LabelForm>>();
    showTarvexDialog(
        [existing, isNew, form](TarvexDialogRoute* route) {
            QPointer<TarvexDialogRoute> guard(route);
            // Without an existing label the form starts from the defaults of LabelDraft: empty
            // name, first palette colour, cosmetic.
            auto* body = new LabelForm(existing.value_or(LabelDraft{}));
            *form = body;
            auto* cancel = new TarvexButton(QStringLiteral("Cancel"), TarvexButtonVariant::ghost, [guard] {
                if (guard) guard->close(QVariant(false));
            });
            auto* save = new TarvexButton(isNew ? QStringLiteral("Create") : QStringLiteral("Save"),
                                          TarvexButtonVariant::filled, [guard] {
                                              if (guard) guard->close(QVariant(true));
                                          });
            save->setObjectName(QStringLiteral("confirm"));
            return new TarvexDialog(isNew ? QStringLiteral("Create label") : QStringLiteral("Edit label"),
                                    body, {cancel, save});
        },
        context,
        [form, onSave = std::move(onSave)](std::optional<QVariant> answer) {
            // Only Save answers true. Cancel answers false and a missing answer means that no
            // button was used; in both cases the draft is dropped. `onSave` is called without a
            // check, so callers must pass a function.
            if (!answer || !answer->toBool() || !*form) return;
            onSave((*form)->draft());
        });
}

namespace {

// Shows the members with a mark for the label and toggles it on a tap. The marks come from a local
// set, seeded once from the member list and then changed only by successful toggles.
class AssignBody : public QWidget {
  public:
    AssignBody(AppState& state, wire::LabelFfi label, QString serverId)
        : _state(state), _label(std::move(label)), _serverId(std::move(serverId)) {
        _column = new QVBoxLayout(this);
        _column->setContentsMargins(0, 0, 0, 0);
        _members = state.serverMembersProvider().watch(_serverId);
        connect(_members.get(), &StateHolder::changed, this, [this] { rebuild(); });
        rebuild();
    }

  private:
    void rebuild() {
        const auto& members = _members->state();
        // Seeding happens once, with the first loaded list. If A and B carry the label, the set
        // starts as {A, B}; after A is removed it is {B}, and a list that arrives later and still
        // shows the label on A does not bring the mark back.
        if (!_seeded && members.value) {
            _seeded = true;
            for (const auto& m : *members.value)
                for (const auto& l : m.labels)
                    if (l.labelId == _label.labelId) _assigned.insert(q(m.peerId));
        }
        clearLayout(_column);
        const TarvexTheme& theme = TarvexTheme::applicationTheme();
        _column->addWidget(
            adminText(QStringLiteral("Tap a member to add or remove the label. Changes apply immediately."),
                      12, theme.textSecondary));
        // Having a value decides, not the absence of an error: a list that is already loaded stays
        // usable, while the error text appears only when there is nothing to show.
        if (!members.value) {
            _column->addWidget(adminText(
                members.hasError() ? QStringLiteral("Error: ") + members.error : QStringLiteral("Loading…"),
                12, members.hasError() ? theme.danger : theme.textSecondary));
            return;
        }
        MemberSearchPicker::Options options;
        options.members.assign(members.value->begin(), members.value->end());
        options.nameOf = [](const wire::MemberFfi& m) {
            return m.nickname.empty() ? q(m.displayName) : q(m.nickname);
        };
        // Reads the local set rather than the member's own labels, so a mark can change before a
        // fresh member list arrives.
        options.trailing = [this](const wire::MemberFfi& m) -> QWidget* {
            const bool on = _assigned.contains(q(m.peerId));
            QLabel* mark = adminText(
                on ? QStringLiteral("✔") : QStringLiteral("○"), 13,
                on ? QColor(q(_label.color)) : TarvexTheme::applicationTheme().textSecondary, 400, false);
            mark->setAccessibleName(on ? QStringLiteral("Assigned") : QStringLiteral("Not assigned"));
            return mark;
        };
        options.onPick = [this](const wire::MemberFfi& m) { startDetached(toggle(q(m.peerId))); };
        options.maxHeight = 280;
        auto* picker = new MemberSearchPicker(options);
        picker->setObjectName(QStringLiteral("assign-picker"));
        _column->addWidget(picker);
    }

    // Sends one change and updates the mark only after it succeeded. A failure shows a message and
    // leaves the set as it was, so the mark keeps telling the last known state.
    QCoro::Task<void> toggle(QString peerId) {
        QPointer<AssignBody> self(this);
        AppState* s = &_state;
        const QString serverId = _serverId;
        // Decided before the request, so that the update of the set afterwards matches the request
        // that was sent, whatever happens during the wait.
        const bool had = _assigned.contains(peerId);
        try {
            if (had) {
                auto running =
                    api::unassignLabel(serverId.toStdString(), _label.labelId, peerId.toStdString());
                co_await running;
            } else {
                auto running = api::assignLabel(serverId.toStdString(), _label.labelId, peerId.toStdString());
                co_await running;
            }
        } catch (const std::exception& e) {
            adminToast(self, QStringLiteral("Failed: ") + QString::fromUtf8(e.what()),
                       TarvexToastType::error);
            co_return;
        }
        // Runs before the guard on purpose: the label has changed by now, so the member list is
        // stale for other views even if this dialog is already closed.
        s->serverMembersProvider().invalidate(serverId);
        // Members may be used again only after this check, as the dialog can be closed while the
        // request is running.
        if (!self) co_return;
        if (had)
            _assigned.remove(peerId);
        else
            _assigned.insert(peerId);
        rebuild();
    }

    AppState& _state;
    wire::LabelFfi _label;
    QString _serverId;
    QVBoxLayout* _column;
    std::shared_ptr<FutureNotifier<MemberList>> _members;
    QSet<QString> _assigned;
    // Separate from the set being empty, because a label that nobody has also leaves the set empty
    // after seeding.
    bool _seeded = false;
};

}  // namespace

void showLabelAssignDialog(QWidget* context, AppState& state, const wire::LabelFfi& label,
                           const QString& serverId, std::function<void()> onDone) {
    // A plain pointer for the lambda below; the application state must outlive the dialog. The
    // label and the server id are copied instead, so the caller's objects may go away.
    AppState* s = &state;
    showTarvexDialog(
        [s, label, serverId](TarvexDialogRoute* route) {
            QPointer<TarvexDialogRoute> guard(route);
            auto* done = new TarvexButton(QStringLiteral("Done"), TarvexButtonVariant::filled, [guard] {
                if (guard) guard->close(QVariant(true));
            });
            done->setObjectName(QStringLiteral("confirm"));
            return new TarvexDialog(QStringLiteral("Assign \"") + q(label.name) + '"',
                                    new AssignBody(*s, label, serverId), {done});
        },
        context,
        [onDone = std::move(onDone)](std::optional<QVariant> answer) {
            // Closing the dialog without "Done" skips `onDone`, although the toggles made so far
            // have already been applied. An empty `onDone` is allowed.
            if (answer && answer->toBool() && onDone) onDone();
        });
}

}  // namespace tarvex
