/*
 * Builds the room form, the join dialog, the access-code prompt and the delete confirmation for
 * showTarvexDialog. Each builder gets the dialog's route, and handlers reach it through a QPointer
 * because it may be gone when they run. The room form closes once the save is done, while joining
 * closes first and sends its request afterwards. The prompt and the confirmation close with a
 * value that a result callback acts on. Calls on the conference holder run as detached tasks.
 */
#include "conference_dialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <memory>

#include "conference_parts.h"
#include "conference_rules.h"
#include "app/providers/app_state.h"
#include "app/detached_task.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_dialog.h"
#include "ui/components/tarvex_dialog_route.h"
#include "ui/components/tarvex_text_field.h"
#include "ui/components/tarvex_toggle.h"
#include "tarvex/log_area.h"

namespace tarvex {

namespace {

constexpr int kFieldMax = 64;

QLabel* fieldLabel(const QString& text) {
    return conferenceText(text, TarvexTypography::caption(), TarvexTheme::applicationTheme().textSecondary);
}

// A switch row: the title over an optional smaller line, the toggle at its end.
QWidget* switchRow(const QString& title, const QString& detail, TarvexToggle* toggle) {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(conferenceText(title, TarvexTypography::body(), theme.textPrimary));
    if (!detail.isEmpty())
        texts->addWidget(conferenceText(detail, TarvexTypography::caption(), theme.textSecondary));
    line->addLayout(texts, 1);
    // The visible title is a separate label, so the toggle gets the same words as its accessible
    // name for screen readers.
    toggle->setAccessibleName(title);
    line->addWidget(toggle, 0, Qt::AlignVCenter);
    return row;
}

// Edits the given room, or creates one when there is none. Enter in a field and the button both
// lead to submit(), which starts run() to send the values and close the dialog. sync() derives the
// code field's hint and the button's state, so it has to run after a change to anything it reads.
class RoomForm : public QWidget {
  public:
    RoomForm(AppState& state, std::optional<ConferenceRoom> room, TarvexDialogRoute* route)
        : _state(state), _room(std::move(room)), _route(route) {
        setObjectName(QStringLiteral("conferenceRoomForm"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        column->addWidget(fieldLabel(QStringLiteral("Room name")));
        _name = new TarvexTextField({.placeholder = QStringLiteral("e.g. Weekly sync"),
                                     .onSubmitted = [this](const QString&) { submit(); },
                                     .onChanged = [this](const QString&) { sync(); },
                                     .autofocus = true,
                                     .maxLength = kMaxMeetingTitleLength,
                                     .showCounter = false});
        _name->setObjectName(QStringLiteral("roomName"));
        column->addWidget(_name);
        // A new room starts with the waiting room on; an existing one keeps its setting.
        _waiting = new TarvexToggle(_room ? _room->waitingRoom : true);
        _waiting->setOnChanged([this](bool on) { _waiting->setValue(on); });
        _waiting->setObjectName(QStringLiteral("waitingRoomToggle"));
        column->addWidget(switchRow(QStringLiteral("Waiting room"),
                                    QStringLiteral("Approve each joiner before they enter"), _waiting));
        column->addWidget(fieldLabel(QStringLiteral("Access code (optional)")));
        _code = new TarvexTextField({.onSubmitted = [this](const QString&) { submit(); },
                                     .maxLength = kFieldMax,
                                     .showCounter = false});
        _code->setObjectName(QStringLiteral("accessCode"));
        column->addWidget(_code);
        // The switch exists only when there is a code to remove. Otherwise _remove stays null, so
        // its readers check it first.
        if (_room && _room->hasAccessCode) {
            _remove = new TarvexToggle(false);
            _remove->setOnChanged([this](bool on) {
                _remove->setValue(on);
                sync();
            });
            _remove->setObjectName(QStringLiteral("removeCodeToggle"));
            column->addWidget(switchRow(QStringLiteral("Remove access code"), QString(), _remove));
        }
        // Filled in once every field exists: the change runs `sync`, which reads them all.
        if (_room) _name->setText(_room->name);
        sync();
    }

    // The button is made outside the form and arrives after the constructor's sync(). Another run
    // brings it in line with a name that may be filled in already.
    void setSubmitButton(TarvexButton* button) {
        _submit = button;
        sync();
    }

    // Enter gets here without going through the button, so the name and the busy flag are checked
    // again. A name of only spaces trims to nothing and is not sent.
    void submit() {
        const QString name = _name->text().trimmed();
        if (name.isEmpty() || _busy) return;
        // Set before the task starts, so that a second Enter during the save returns at the check
        // above and sync() takes the handler off the button.
        _busy = true;
        sync();
        startDetached(run(name), logs::conf(u"room form failed: "));
    }

  private:
    QCoro::Task<void> run(QString name) {
        // The user can cancel during the save, and the form may then be gone with its dialog. The
        // route is therefore guarded in a local before the await, and no member is touched after
        // it.
        QPointer<TarvexDialogRoute> route(_route);
        ConferenceNotifier& conf = _state.conferenceProvider();
        const QString typed = _code->text().trimmed();
        if (_room) {
            // An edit has to tell keep, replace and remove apart, hence editedAccessCode();
            // passThroughFlag goes back just as the room had it.
            auto saving = conf.updateRoom(editedAccessCode(typed, _remove && _remove->value()),
                                          _room->passThroughFlag, _room->confId, name, _waiting->value());
            co_await saving;
        } else {
            auto creating = conf.createRoom(typed, name, _waiting->value());
            co_await creating;
        }
        // A route that is already closing, after a cancel for example, is left alone so that it is
        // not closed twice.
        if (route && !route->isClosing()) route->close(QVariant());
    }

    void sync() {
        // True only when editing a room with a code while the remove switch is off. Turning the
        // switch on changes the hint from "Unchanged. Type to replace" to "Leave empty for none".
        const bool codeKept = _room && _room->hasAccessCode && !(_remove && _remove->value());
        // The field's hint is fixed at creation; it is rebuilt by replacing its placeholder text.
        if (auto* editor = _code->editor())
            editor->setProperty("placeholderText", codeKept ? QStringLiteral("Unchanged. Type to replace")
                                                            : QStringLiteral("Leave empty for none"));
        // The constructor gets here before the button is handed over; the hint above is set all
        // the same.
        if (!_submit) return;
        const bool enabled = !_name->text().trimmed().isEmpty() && !_busy;
        // Typing runs this on each change, so the handler is touched only when the state flips:
        // "a" to "ab" changes nothing, "a" to "" removes it.
        if (enabled == _submit->isInteractive()) return;
        if (enabled)
            _submit->setOnPress([this] { submit(); });
        else
            _submit->setOnPress({});
    }

    AppState& _state;
    std::optional<ConferenceRoom> _room;
    TarvexDialogRoute* _route;
    TarvexTextField* _name = nullptr;
    TarvexTextField* _code = nullptr;
    TarvexToggle* _waiting = nullptr;
    TarvexToggle* _remove = nullptr;
    TarvexButton* _submit = nullptr;
    bool _busy = false;
};

}  // namespace

std::optional<QString> editedAccessCode(const QString& typed, bool removeCode) {
    // The switch wins over typed text: "1234" with the switch on still gives the empty string.
    // With it off, " 1234 " gives "1234" and a field of spaces gives none.
    if (removeCode) return QString();
    const QString code = typed.trimmed();
    if (code.isEmpty()) return std::nullopt;
    return code;
}

TarvexDialogRoute* showConferenceRoomFormDialog(QWidget* context, AppState& state,
                                                std::optional<ConferenceRoom> room) {
    return showTarvexDialog(
        [&state, room](TarvexDialogRoute* route) {
            QPointer<TarvexDialogRoute> guard(route);
            auto* form = new RoomForm(state, room, route);
            // Made without a press handler; the form installs one while the name is filled in and
            // no save is running.
            auto* submit = new TarvexButton(room ? QStringLiteral("Save") : QStringLiteral("Create"),
                                            TarvexButtonVariant::filled);
            submit->setObjectName(QStringLiteral("roomFormSubmit"));
            form->setSubmitButton(submit);
            auto* cancel = new TarvexButton(QStringLiteral("Cancel"), TarvexButtonVariant::ghost, [guard] {
                if (guard) guard->dismiss();
            });
            return new TarvexDialog(room ? QStringLiteral("Edit Room") : QStringLiteral("Create Room"), form,
                                    {cancel, submit});
        },
        context);
}

TarvexDialogRoute* showJoinConferenceDialog(QWidget* context, AppState& state) {
    return showTarvexDialog(
        [&state](TarvexDialogRoute* route) {
            QPointer<TarvexDialogRoute> guard(route);
            const TarvexTheme& theme = TarvexTheme::applicationTheme();
            auto* content = new QWidget;
            content->setObjectName(QStringLiteral("joinConferenceForm"));
            auto* column = new QVBoxLayout(content);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(10);
            auto* intro = conferenceText(QStringLiteral("Paste a meeting invite link or its id."),
                                         TarvexTypography::body(), theme.textSecondary);
            intro->setWordWrap(true);
            column->addWidget(intro);
            // The field's constructor needs the join handler, and the handler needs the field. The
            // shared holder breaks that circle: handlers copy the shared pointer now and see the
            // field once it is stored below. The inner QPointer turns null when the field is
            // deleted.
            auto field = std::make_shared<QPointer<TarvexTextField>>();
            const auto join = [&state, guard, field] {
                if (!*field || !guard) return;
                const JoinInput input = parseJoinInput((*field)->text());
                if (input.error) {
                    (*field)->setErrorText(*input.error);
                    return;
                }
                // Neither an id nor an error means an empty field, where Join does nothing.
                if (!input.meetingId) return;
                // The dialog goes before the request is made, so the outcome can no longer be
                // shown here.
                guard->close(QVariant());
                startDetached(state.conferenceProvider().requestJoin(*input.meetingId),
                              logs::conf(u"join failed: "));
            };
            auto* input =
                new TarvexTextField({.placeholder = QStringLiteral("tarvex://conference/") + QChar(0x2026) +
                                                    QStringLiteral(" or meeting id"),
                                     .onSubmitted = [join](const QString&) { join(); },
                                     .onChanged =
                                         [field](const QString&) {
                                             if (*field && (*field)->errorText())
                                                 (*field)->setErrorText(std::nullopt);
                                         },
                                     .autofocus = true});
            input->setObjectName(QStringLiteral("joinInput"));
            *field = input;
            column->addWidget(input);
            auto* cancel = new TarvexButton(QStringLiteral("Cancel"), TarvexButtonVariant::ghost, [guard] {
                if (guard) guard->dismiss();
            });
            auto* submit = new TarvexButton(QStringLiteral("Join"), TarvexButtonVariant::filled, join);
            submit->setObjectName(QStringLiteral("joinSubmit"));
            return new TarvexDialog(QStringLiteral("Join a Meeting"), content, {cancel, submit});
        },
        context);
}

// The code travels as the route's result: submitting closes the route with a string, and the
// callback at the end turns that result into the call to onDone.
TarvexDialogRoute* promptConferenceAccessCode(QWidget* context,
                                              std::function<void(std::optional<QString>)> onDone) {
    return showTarvexDialog(
        [](TarvexDialogRoute* route) {
            QPointer<TarvexDialogRoute> guard(route);
            auto* content = new QWidget;
            auto* column = new QVBoxLayout(content);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(10);
            column->addWidget(conferenceText(QStringLiteral("This meeting requires an access code."),
                                             TarvexTypography::body(),
                                             TarvexTheme::applicationTheme().textSecondary));
            auto field = std::make_shared<QPointer<TarvexTextField>>();
            const auto submit = [guard, field] {
                if (!*field || !guard) return;
                const QString code = (*field)->text().trimmed();
                // A blank code leaves the prompt open instead of closing it with an empty answer.
                if (!code.isEmpty()) guard->close(code);
            };
            auto* input = new TarvexTextField({.placeholder = QStringLiteral("Access code"),
                                               .onSubmitted = [submit](const QString&) { submit(); },
                                               .autofocus = true});
            input->setObjectName(QStringLiteral("accessCodeInput"));
            *field = input;
            column->addWidget(input);
            auto* cancel = new TarvexButton(QStringLiteral("Cancel"), TarvexButtonVariant::ghost, [guard] {
                if (guard) guard->dismiss();
            });
            auto* join = new TarvexButton(QStringLiteral("Join"), TarvexButtonVariant::filled, submit);
            join->setObjectName(QStringLiteral("accessCodeSubmit"));
            return new TarvexDialog(QStringLiteral("Access Code"), content, {cancel, join});
        },
        context,
        [onDone = std::move(onDone)](std::optional<QVariant> result) {
            if (!onDone) return;
            // Only a string with content counts as a code; no result, another type or an empty
            // string is reported as a cancel.
            if (result && result->typeId() == QMetaType::QString && !result->toString().isEmpty())
                onDone(result->toString());
            else
                onDone(std::nullopt);
        });
}

void confirmDeleteConferenceRoom(QWidget* context, AppState& appState, const ConferenceRoom& room) {
    // The result callback runs after this function has returned, so it takes a pointer to the app
    // state and its own copy of the id, not the caller's room.
    AppState* state = &appState;
    const QString confId = room.confId;
    showTarvexDialog(
        [room](TarvexDialogRoute* route) {
            QPointer<TarvexDialogRoute> guard(route);
            auto* body =
                conferenceText(QStringLiteral("Delete \"") + room.name +
                                   QStringLiteral("\"? Its invite link stops working forever."),
                               TarvexTypography::body(), TarvexTheme::applicationTheme().textSecondary);
            body->setWordWrap(true);
            auto* cancel = new TarvexButton(QStringLiteral("Cancel"), TarvexButtonVariant::ghost, [guard] {
                if (guard) guard->close(false);
            });
            auto* remove = new TarvexButton(QStringLiteral("Delete"), TarvexButtonVariant::danger, [guard] {
                if (guard) guard->close(true);
            });
            remove->setObjectName(QStringLiteral("confirmDelete"));
            return new TarvexDialog(QStringLiteral("Delete Room?"), body, {cancel, remove});
        },
        context,
        [state, confId](std::optional<QVariant> result) {
            // Only the true from Delete starts the deletion; Cancel's false and a dialog closed
            // without a result leave the room as it is.
            if (result && result->toBool())
                startDetached(state->conferenceProvider().deleteRoom(confId), logs::conf(u"delete failed: "));
        });
}

}  // namespace tarvex
