/*
 * Builds the dialogs for acting on one person (nickname, verification, report, block, remove) and
 * for sharing an invite link, and runs the work behind them. Buttons close their route with a
 * `QVariant`, and the callback given to `showTarvexDialog` turns that answer into a detached
 * coroutine; the nickname and verify dialogs start theirs while still open. Widgets can be
 * destroyed while a coroutine waits, so they are held by `QPointer` and checked again afterwards.
 * The app state is held by plain pointer or reference and must outlive both dialogs and
 * coroutines.
 */
#include "ui/common/people/people_dialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "bridge/api/network.h"
#include "bridge/api/verification.h"
#include "app/providers/app_state.h"
#include "app/detached_task.h"
#include "app/providers/people/people_holders.h"
#include "ui/common/frame/dialog_parts.h"
#include "ui/common/startup/shell_dialogs.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/components/wrap_anywhere.h"
#include "ui/chat/text/tarvex_link.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_dialog.h"
#include "ui/components/tarvex_dialog_route.h"
#include "ui/components/tarvex_text_field.h"
#include "ui/components/tarvex_toast.h"
#include "tarvex/log_area.h"

namespace tarvex {

namespace {

// Drops the message when the widget it would appear over is gone, so coroutines can call this
// after a wait without a check of their own.
void toast(const QPointer<QWidget>& context, const QString& text, TarvexToastType type) {
    if (context) TarvexToast::show(context, text, type);
}

QString nameOf(AppState& state, const QString& peerId) {
    return state.peerDirectory().displayNameFor(peerId);
}

// A yes-or-no question with a danger button; dismissing it answers no.
TarvexDialogRoute* confirm(QWidget* context, const QString& title, const QString& body, const QString& yes,
                           std::function<void()> onYes) {
    // The buttons only close the route with true or false; the action itself runs from the result
    // callback, once the answer has come back.
    return showTarvexDialog(
        [title, body, yes](TarvexDialogRoute* route) {
            // The button handlers hold the route weakly, so a press that arrives after the route
            // is destroyed does nothing.
            QPointer<TarvexDialogRoute> guard(route);
            const TarvexTheme& theme = TarvexTheme::applicationTheme();
            auto* cancel = new TarvexButton(QStringLiteral("Cancel"), TarvexButtonVariant::ghost, [guard] {
                if (guard) guard->close(QVariant(false));
            });
            auto* ok = new TarvexButton(yes, TarvexButtonVariant::danger, [guard] {
                if (guard) guard->close(QVariant(true));
            });
            ok->setObjectName(QStringLiteral("confirm"));
            return new TarvexDialog(title, dialogColumn({dialogLine(body, 13, theme.textSecondary)}),
                                    {cancel, ok});
        },
        context,
        [onYes = std::move(onYes)](std::optional<QVariant> answer) {
            // A dismissed dialog gives no answer at all and Cancel gives false; both leave `onYes`
            // uncalled.
            if (answer && answer->toBool()) onYes();
        });
}

// The field is both the source of the text and the place where the toasts appear. The pointer and
// the id are taken by value, so they live in the coroutine's frame after the caller has returned.
QCoro::Task<void> saveNickname(AppState& state, QPointer<TarvexTextField> field, QString peerId) {
    if (!field) co_return;
    const QString text = field->text().trimmed();
    try {
        auto saving = state.localNicknameProvider().setNickname(peerId, text);
        co_await saving;
    } catch (const std::exception&) {
        // On failure the dialog stays open with the typed text, so the user can try again.
        toast(QPointer<QWidget>(field.data()), QStringLiteral("Could not save nickname"),
              TarvexToastType::error);
        co_return;
    }
    // The dialog may have been closed during the save. The nickname is stored by then, and only
    // the toast and the closing are skipped.
    if (!field) co_return;
    toast(QPointer<QWidget>(field.data()),
          text.isEmpty() ? QStringLiteral("Nickname cleared") : QStringLiteral("Nickname set"),
          TarvexToastType::success);
    // Comes after the toast, which needs the field as its context, while closing ends the dialog
    // that holds it.
    if (auto* route = TarvexDialogRoute::of(field)) route->close(QVariant(text));
}

// The body of "Verify contact": loads the safety number once, compares what the user pastes and
// follows the verified mark and the alerts of the person's identity.
class VerifyContactBody : public QWidget {
  public:
    // `refresh` writes to the lead line, the alerts, the verified text and the mark button, so all
    // of them must exist before the connections and the first call. `peerId` may be a device id;
    // `identity` resolves it where the person is meant.
    VerifyContactBody(AppState& state, QString peerId) : _state(state), _peerId(std::move(peerId)) {
        setObjectName(QStringLiteral("verifyContact"));
        _column = new QVBoxLayout(this);
        _column->setContentsMargins(0, 0, 0, 0);
        _column->setSpacing(10);
        const TarvexTheme& theme = TarvexTheme::applicationTheme();
        _lead = dialogLine({}, 13, theme.textSecondary, this);
        _column->addWidget(_lead);
        _status = dialogLine(QStringLiteral("Loading the safety number..."), 12, theme.textMuted, this);
        _column->addWidget(_status);
        // Everything that makes sense only with a number sits in this container, alerts and the
        // verify button included. It stays hidden until `load` succeeds, so a contact whose number
        // can't be built can't be marked from here.
        _loaded = new QWidget(this);
        auto* loaded = new QVBoxLayout(_loaded);
        loaded->setContentsMargins(0, 0, 0, 0);
        loaded->setSpacing(8);
        _blocks = new QGridLayout();
        _blocks->setHorizontalSpacing(14);
        _blocks->setVerticalSpacing(6);
        loaded->addLayout(_blocks);
        auto* copy =
            new TarvexButton(QStringLiteral("Copy"), TarvexButtonVariant::outline, [this] { copyNumber(); });
        copy->setIcon(KitIcon::copy);
        copy->setObjectName(QStringLiteral("copySafetyNumber"));
        loaded->addWidget(copy, 0, Qt::AlignLeft);
        loaded->addWidget(dialogLine(QStringLiteral("Or paste what they read you"), 12, theme.textSecondary));
        TarvexTextField::Options options;
        options.placeholder = QStringLiteral("Their number");
        options.maxLines = 2;
        options.showCounter = false;
        // Runs on each edit, so the verdict follows the text without a button.
        options.onChanged = [this](const QString& text) { compare(text); };
        _field = new TarvexTextField(options);
        _field->setObjectName(QStringLiteral("compareSafetyNumber"));
        loaded->addWidget(_field);
        _result = dialogLine({}, 12, theme.textPrimary);
        _result->setObjectName(QStringLiteral("compareResult"));
        _result->hide();
        loaded->addWidget(_result);
        _alerts = new QVBoxLayout();
        loaded->addLayout(_alerts);
        auto* verifiedRow = new QWidget();
        auto* row = new QHBoxLayout(verifiedRow);
        row->setContentsMargins(10, 8, 10, 8);
        _verifiedText = dialogLine({}, 13, theme.textPrimary, verifiedRow);
        _verifiedText->setObjectName(QStringLiteral("verifiedText"));
        row->addWidget(_verifiedText, 1);
        _mark = new TarvexButton(QString(), TarvexButtonVariant::filled);
        _mark->setObjectName(QStringLiteral("verifyMark"));
        row->addWidget(_mark);
        loaded->addWidget(verifiedRow);
        _column->addWidget(_loaded);
        _loaded->hide();
        // Besides the verified state, profiles and local nicknames are followed because the
        // person's name appears in several of the texts. With `this` as the context object, the
        // connections end with the widget.
        connect(&state.verifiedPeersProvider(), &StateHolder::changed, this, [this] { refresh(); });
        connect(&state.profileProvider(), &StateHolder::changed, this, [this] { refresh(); });
        connect(&state.localNicknameProvider(), &StateHolder::changed, this, [this] { refresh(); });
        refresh();
        // A QCoro task starts running at once, up to its first suspension, so this comes last,
        // when the widgets it fills are in place.
        startDetached(load(), logs::app(u"Safety number failed: "));
    }

  private:
    // Looked up on each call and not stored, so a device linked to a person while the dialog is
    // open is resolved correctly at the next refresh.
    QString identity() const { return _state.peerDirectory().identityOf(_peerId); }

    // Runs once per dialog and ends in one of two states: the status line turned into an error
    // with the rest hidden, or the status line hidden and the number shown.
    QCoro::Task<void> load() {
        // The dialog can be closed while the number is being built. Members may be touched after
        // the wait only once this pointer has been checked, in the failure path as well.
        QPointer<VerifyContactBody> self(this);
        const std::string peer = _peerId.toStdString();
        QString number;
        try {
            // The number is asked for with the id the dialog was opened with, while the verified
            // mark and the alerts go by the resolved identity.
            auto loading = api::safetyNumberWith(peer);
            number = QString::fromStdString(co_await loading);
        } catch (const std::exception& e) {
            if (!self) co_return;
            const TarvexTheme& theme = TarvexTheme::applicationTheme();
            _status->setText(QStringLiteral("Couldn't build a safety number for this contact.\n") +
                             QString::fromUtf8(e.what()));
            QPalette palette = _status->palette();
            palette.setColor(QPalette::WindowText, theme.danger);
            _status->setPalette(palette);
            _status->setObjectName(QStringLiteral("safetyNumberError"));
            co_return;
        }
        if (!self) co_return;
        _number = number;
        // Both forms are kept: `_number` as the core gave it, for comparing, and `_formatted` with
        // its spaces, for showing and copying.
        _formatted = QString::fromStdString(api::formatSafetyNumber(number.toStdString()));
        const QStringList groups = _formatted.split(' ', Qt::SkipEmptyParts);
        const TarvexTheme& theme = TarvexTheme::applicationTheme();
        for (int i = 0; i < groups.size(); ++i) {
            auto* group = new QLabel(groups[i]);
            QFont font = TarvexTypography::mono().withSize(17).font();
            font.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
            group->setFont(font);
            QPalette palette = group->palette();
            palette.setColor(QPalette::WindowText, theme.textPrimary);
            group->setPalette(palette);
            group->setTextInteractionFlags(Qt::TextSelectableByMouse);
            // Four groups to a row, filled from left to right: the group at index 5 lands in row
            // 1, column 1.
            _blocks->addWidget(group, i / 4, i % 4);
        }
        _status->hide();
        _loaded->show();
        // `compare` gives no verdict while `_number` is empty, so whatever the field holds is
        // judged now that the number is known.
        compare(_field->text());
        // The content has just grown from one status line to the full view, so the route is told
        // to lay itself out again.
        if (auto* route = TarvexDialogRoute::of(this)) route->updateGeometry();
    }

    void copyNumber() {
        // Without a loaded number the clipboard is left as it was.
        if (_formatted.isEmpty()) return;
        QApplication::clipboard()->setText(_formatted);
        TarvexToast::show(this, QStringLiteral("Safety number copied"), TarvexToastType::success);
    }

    void compare(const QString& text) {
        // Blank input is no mismatch: the verdict is hidden, so clearing the field also removes an
        // earlier warning.
        if (_number.isEmpty() || text.trimmed().isEmpty()) {
            _result->hide();
            return;
        }
        const TarvexTheme& theme = TarvexTheme::applicationTheme();
        // The pasted text goes to the core as typed, and the core alone decides what counts as
        // equal. Don't replace this with a string comparison, since the user may paste the spaced
        // form that `copyNumber` produces.
        const bool match = api::safetyNumbersMatch(_number.toStdString(), text.toStdString());
        _result->setText(match
                             ? QStringLiteral("✓ Numbers match.")
                             : QStringLiteral("⚠ Numbers don't match. Do not treat this contact as verified. "
                                              "Check you both read the whole number, then try again."));
        QPalette palette = _result->palette();
        palette.setColor(QPalette::WindowText, match ? theme.success : theme.danger);
        _result->setPalette(palette);
        // Kept equal to the visible text, so assistive tools read out the current verdict and not
        // an earlier one.
        _result->setAccessibleName(_result->text());
        _result->show();
    }

    // Redraws whatever depends on the holders and on `_busy`. It leaves the number and the compare
    // field alone, so pasted text survives a change that arrives while the user is comparing.
    void refresh() {
        const QString id = identity();
        const QString name = nameOf(_state, id);
        _lead->setText(
            QStringLiteral("Compare this number with ") + name +
            QStringLiteral(" over a channel you already trust: in person, on a video call, or "
                           "through another app. If it matches on both screens, your messages reach "
                           "only each other."));
        // `takeAt` hands over the layout item but not its widget, so each is disposed of
        // separately. It returns null once the layout is empty, which ends the loop.
        while (QLayoutItem* item = _alerts->takeAt(0)) {
            if (QWidget* w = item->widget()) w->deleteLater();
            delete item;
        }
        const TarvexTheme& theme = TarvexTheme::applicationTheme();
        for (const SecurityAlert& alert : _state.verifiedPeersProvider().state().alertsFor(id)) {
            // Only `new_device` gets the warning colour and the wording about an added device;
            // each other kind is shown as a reinstall or new key.
            const bool newDevice = alert.kind == QStringLiteral("new_device");
            _alerts->addWidget(dialogLine(newDevice
                                              ? QStringLiteral("A new device was added to ") + name +
                                                    QStringLiteral(" since you last talked.")
                                              : name + QStringLiteral(" reinstalled or re-keyed a device."),
                                          12, newDevice ? theme.warning : theme.textSecondary));
        }
        const bool verified = _state.verifiedPeersProvider().state().isVerified(id);
        _verifiedText->setText(verified ? QStringLiteral("You verified ") + name + '.'
                                        : QStringLiteral("Not verified yet."));
        // While a save runs the button has an empty handler, so a second press can't start another
        // one, not even if a holder change triggers a refresh in between.
        if (_busy) {
            _mark->setLabel(QStringLiteral("..."));
            _mark->setOnPress({});
        } else {
            _mark->setLabel(verified ? QStringLiteral("Remove") : QStringLiteral("Mark verified"));
            // The handler keeps the state it was drawn with and asks for the opposite. A verified
            // contact shows "Remove", and pressing it calls `setVerified(false)`; each refresh
            // installs a new handler with the current state.
            _mark->setOnPress([this, verified] { startDetached(setVerified(!verified)); });
        }
    }

    // Sets `_busy` and redraws before the wait, then clears it and redraws after. Both redraws are
    // needed: the first disarms the button and the second arms it again.
    QCoro::Task<void> setVerified(bool verified) {
        QPointer<VerifyContactBody> self(this);
        _busy = true;
        refresh();
        QString outcome =
            verified ? QStringLiteral("Contact verified") : QStringLiteral("Verification removed");
        TarvexToastType type = TarvexToastType::success;
        try {
            auto saving = _state.verifiedPeersProvider().setVerified(identity(), verified);
            co_await saving;
        } catch (const std::exception&) {
            // There is no early return here, because a failed save must also reach the code below
            // that clears `_busy`; otherwise the button would stay at "...".
            outcome = verified ? QStringLiteral("Couldn't save verification")
                               : QStringLiteral("Couldn't remove verification");
            type = TarvexToastType::error;
        }
        if (!self) co_return;
        _busy = false;
        // The label comes from the holder and not from the requested value, so after a failure the
        // button shows what is actually recorded.
        refresh();
        TarvexToast::show(this, outcome, type);
    }

    AppState& _state;
    // The id as the caller passed it, possibly that of a single device.
    QString _peerId;
    // Empty until `load` succeeds; `compare` uses that as its sign that there is nothing to
    // compare with.
    QString _number;
    QString _formatted;
    // True from the start of `setVerified` until its result is in.
    bool _busy = false;
    // These widgets and layouts belong to Qt's parent tree and go with this widget; nothing here
    // deletes them, apart from the alert lines that `refresh` replaces.
    QVBoxLayout* _column;
    QLabel* _lead;
    QLabel* _status;
    QWidget* _loaded;
    QGridLayout* _blocks;
    TarvexTextField* _field;
    QLabel* _result;
    QVBoxLayout* _alerts;
    QLabel* _verifiedText;
    TarvexButton* _mark;
};

// The report no longer depends on the opener once it has started: if that widget goes away, the
// sending continues and only the toast is lost.
QCoro::Task<void> sendReport(QPointer<QWidget> context, QString peerId, QString reason) {
    std::uint32_t servers = 0;
    try {
        auto sending = api::reportUser(peerId.toStdString(), reason.toStdString());
        servers = co_await sending;
    } catch (const std::exception& e) {
        logs::app.warning() << "Report failed: " + QString::fromUtf8(e.what());
        toast(context, QStringLiteral("Couldn't send report"), TarvexToastType::error);
        co_return;
    }
    // Zero servers is a normal outcome and not an error, so it gets its own informational text in
    // place of the success message.
    if (servers > 0)
        toast(context, QStringLiteral("Report submitted"), TarvexToastType::success);
    else
        toast(context, QString::fromUtf16(kReportKeptHere), TarvexToastType::info);
}

// One selectable reason of the report dialog.
class ReasonRow : public TarvexButton {
  public:
    // Sets no icon itself; the row has no selection mark until `setSelected` is called, which the
    // report dialog does while building it.
    ReasonRow(const QString& label, std::function<void()> onPress)
        : TarvexButton(label, TarvexButtonVariant::outline, std::move(onPress)) {
        setExpand(true);
        setAccessibleName(label);
    }
    // Changes the icon, the accessible description and the `selected` property together, so what
    // is seen, what is read aloud and what can be queried agree.
    void setSelected(bool selected) {
        setIcon(selected ? std::optional<KitIcon>(KitIcon::check)
                         : std::optional<KitIcon>(KitIcon::emptyCircle));
        setAccessibleDescription(selected ? QStringLiteral("selected") : QString());
        setProperty("selected", selected);
    }
};

}  // namespace

// The kind of invite is read from the link's text: one containing `server=` is worded for a
// server, anything else for a room.
QString inviteLeadLine(const QString& link) {
    return link.contains(QStringLiteral("server="))
               ? QStringLiteral("Share this link to invite someone to your server:")
               : QStringLiteral("Share this link to invite someone to your room:");
}

// Uses the same test as `inviteLeadLine`; the two must change together, or the dialog could speak
// of a server above a room code.
QString inviteIdLabel(const QString& link) {
    return link.contains(QStringLiteral("server=")) ? QStringLiteral("Server ID")
                                                    : QStringLiteral("Room code");
}

// Splits one link into the form for the app and the form for a browser, either of which can be
// empty. A recognised web link gives both, a recognised app link only the app form. A link that
// isn't recognised is kept unchanged in the one form its prefix suggests, so the dialog still has
// something to share.
InviteLinkForms inviteLinkForms(const QString& link) {
    const bool web = link.startsWith(QStringLiteral("https://"), Qt::CaseInsensitive);
    const std::optional<TarvexLink> classified = classifyTarvexLink(link);
    if (!classified) return {web ? QString() : link, web ? link : QString()};
    return {classified->url, web ? link : QString()};
}

namespace {

// One form of the link: its caption, then the link (wrapping anywhere in a narrow window) with a
// copy control.
QWidget* inviteLinkRow(QPointer<TarvexDialogRoute> guard, const QString& caption, const QString& link,
                       const QString& name, const QString& copyLabel) {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    auto* column = new QWidget();
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(dialogLine(caption, 11, theme.textSecondary));
    auto* box = new QWidget();
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(10, 6, 6, 6);
    // The label's text is prepared for wrapping and may differ from the link, so the accessible
    // name and the clipboard take the plain `link` and never the label's text.
    QLabel* shown = dialogLine(wrappableAnywhere(link), 13, theme.accentText, box);
    shown->setFont(TarvexTypography::mono().withSize(13).font());
    shown->setAccessibleName(link);
    shown->setObjectName(name);
    row->addWidget(shown, 1);
    auto* copy = new TarvexButton(QString(), TarvexButtonVariant::ghost, [guard, link] {
        // Copying needs no dialog, so it comes before the check; only the toast depends on the
        // route.
        QApplication::clipboard()->setText(link);
        if (guard)
            TarvexToast::show(guard, QStringLiteral("Invite link copied to clipboard"),
                              TarvexToastType::success);
    });
    copy->setIcon(KitIcon::copy);
    copy->setAccessibleName(copyLabel);
    // Derived from the label's name, so the two rows stay distinct: `inviteLink` has
    // `inviteLink:copy`.
    copy->setObjectName(name + QStringLiteral(":copy"));
    row->addWidget(copy, 0, Qt::AlignTop);
    layout->addWidget(box);
    return column;
}

}  // namespace

TarvexDialogRoute* showInviteDialog(QWidget* context, const QString& link, const QString& id) {
    return showTarvexDialog(
        [link, id](TarvexDialogRoute* route) {
            QPointer<TarvexDialogRoute> guard(route);
            const TarvexTheme& theme = TarvexTheme::applicationTheme();
            const InviteLinkForms forms = inviteLinkForms(link);
            // A form that is empty leaves a null pointer here and for the web row below, so
            // `dialogColumn` has to accept null entries.
            QWidget* app =
                forms.app.isEmpty()
                    ? nullptr
                    : inviteLinkRow(guard, QStringLiteral("Tarvex link: opens the app where it is installed"),
                                    forms.app, QStringLiteral("inviteAppLink"),
                                    QStringLiteral("Copy Tarvex link"));
            QWidget* web =
                forms.web.isEmpty()
                    ? nullptr
                    : inviteLinkRow(guard, QStringLiteral("Web link: the invite page, for a browser"),
                                    forms.web, QStringLiteral("inviteLink"), QStringLiteral("Copy web link"));
            auto* done = new TarvexButton(QStringLiteral("Done"), TarvexButtonVariant::filled, [guard] {
                if (guard) guard->close(QVariant());
            });
            // An id has no spaces either; at the phone's width it wraps as the links do.
            QLabel* idLine = dialogLine(inviteIdLabel(link) + QStringLiteral(": ") + wrappableAnywhere(id),
                                        12, theme.textSecondary);
            // Holds the id without the wrapping aid used in the visible line.
            idLine->setAccessibleName(inviteIdLabel(link) + QStringLiteral(": ") + id);
            idLine->setObjectName(QStringLiteral("inviteId"));
            return new TarvexDialog(
                QStringLiteral("Invite Link"),
                dialogColumn({dialogLine(inviteLeadLine(link), 13, theme.textPrimary), app, web, idLine}),
                {done});
        },
        context);
}

// An empty name gets its own sentence, as the other one would end in a gap before the question
// mark.
QString reportLeadLine(const QString& displayName) {
    return displayName.isEmpty() ? QStringLiteral("Why are you reporting this user?")
                                 : QStringLiteral("Why are you reporting ") + displayName + '?';
}

// Saving doesn't close the dialog directly: `saveNickname` does so once the save has succeeded. If
// the field opens with "Sam" and is emptied before saving, an empty nickname is stored and the
// toast says it was cleared.
TarvexDialogRoute* showLocalNicknameDialog(QWidget* context, AppState& state, const QString& peerId,
                                           const QString& current) {
    AppState* s = &state;
    return showTarvexDialog(
        [s, peerId, current](TarvexDialogRoute* route) {
            QPointer<TarvexDialogRoute> guard(route);
            const TarvexTheme& theme = TarvexTheme::applicationTheme();
            // The field's options need `save` before the field exists, and `save` needs the field.
            // This shared slot breaks the circle: the handler captures it while empty, and it is
            // filled once the field is built.
            auto fieldRef = std::make_shared<QPointer<TarvexTextField>>();
            const auto save = [s, peerId, fieldRef] {
                // Does nothing once the field is destroyed, so a late press starts no save.
                if (*fieldRef)
                    startDetached(saveNickname(*s, *fieldRef, peerId),
                                  logs::app(u"Saving a nickname failed: "));
            };
            TarvexTextField::Options options;
            options.placeholder = QStringLiteral("Nickname (leave empty to clear)");
            options.autofocus = true;
            options.maxLength = 32;
            // Submitting from the field and pressing the Save button go through the same handler.
            options.onSubmitted = [save](const QString&) { save(); };
            auto* field = new TarvexTextField(options);
            field->setObjectName(QStringLiteral("localNickname"));
            field->setText(current);
            *fieldRef = field;
            auto* cancel = new TarvexButton(QStringLiteral("Cancel"), TarvexButtonVariant::ghost, [guard] {
                if (guard) guard->close(QVariant());
            });
            auto* ok = new TarvexButton(QStringLiteral("Save"), TarvexButtonVariant::filled, save);
            ok->setObjectName(QStringLiteral("saveNickname"));
            return new TarvexDialog(
                QStringLiteral("Set Nickname"),
                dialogColumn(
                    {dialogLine(QStringLiteral("Only visible to you"), 11, theme.textSecondary), field}),
                {cancel, ok});
        },
        context);
}

// The body does its own loading and saving, so this dialog has no result callback, and closing it
// cancels nothing that was already sent.
TarvexDialogRoute* showVerifyContactDialog(QWidget* context, AppState& state, const QString& peerId) {
    AppState* s = &state;
    return showTarvexDialog(
        [s, peerId](TarvexDialogRoute* route) {
            QPointer<TarvexDialogRoute> guard(route);
            auto* done = new TarvexButton(QStringLiteral("Done"), TarvexButtonVariant::ghost, [guard] {
                if (guard) guard->close(QVariant());
            });
            auto* dialog =
                new TarvexDialog(QStringLiteral("Verify contact"), new VerifyContactBody(*s, peerId), {done});
            dialog->setCardSize(QSize(460, 520));
            return dialog;
        },
        context);
}

// The dialog only picks a reason; the report is sent from the result callback after it has closed.
// The toasts therefore use the opener as their context and not the dialog.
TarvexDialogRoute* showReportUserDialog(QWidget* context, const QString& displayName, const QString& peerId) {
    QPointer<QWidget> opener(context);
    return showTarvexDialog(
        [displayName](TarvexDialogRoute* route) {
            QPointer<TarvexDialogRoute> guard(route);
            const TarvexTheme& theme = TarvexTheme::applicationTheme();
            // Created without a handler, so pressing it does nothing until a reason has been
            // chosen.
            auto* report = new TarvexButton(QStringLiteral("Report"), TarvexButtonVariant::filled);
            report->setObjectName(QStringLiteral("sendReport"));
            QPointer<TarvexButton> reportRef(report);
            auto* box = new QWidget();
            auto* column = new QVBoxLayout(box);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(6);
            column->addWidget(dialogLine(reportLeadLine(displayName), 13, theme.textPrimary));
            // Shared by the row handlers, since each one must also reach rows created after it.
            // The entries are weak pointers, so the list doesn't keep rows alive and no ownership
            // cycle arises.
            auto rows = std::make_shared<std::vector<QPointer<ReasonRow>>>();
            for (const ReportReason& reason : kReportReasons) {
                const QString wire = QString::fromLatin1(reason.wire);
                // Must be taken before the row is added, while the size still equals the position
                // the row will have.
                const int index = static_cast<int>(rows->size());
                auto* row =
                    new ReasonRow(QString::fromLatin1(reason.label), [rows, index, reportRef, guard, wire] {
                        // Makes the rows behave as a single choice: pressing the one with index 2
                        // selects it and clears all the others.
                        for (std::size_t i = 0; i < rows->size(); ++i) {
                            if ((*rows)[i]) (*rows)[i]->setSelected(static_cast<int>(i) == index);
                        }
                        // Each choice replaces the Report button's handler, so the last reason
                        // pressed is the one sent. The answer is the reason's `wire` text and not
                        // its label, so labels can be reworded freely.
                        if (reportRef)
                            reportRef->setOnPress([guard, wire] {
                                if (guard) guard->close(QVariant(wire));
                            });
                    });
                row->setObjectName(QStringLiteral("reason:") + wire);
                row->setSelected(false);
                rows->push_back(row);
                column->addWidget(row);
            }
            column->addWidget(dialogLine(QString::fromUtf16(kReportWhereItGoes), 11, theme.textMuted));
            auto* cancel = new TarvexButton(QStringLiteral("Cancel"), TarvexButtonVariant::ghost, [guard] {
                if (guard) guard->close(QVariant());
            });
            return new TarvexDialog(QStringLiteral("Report user"), box, {cancel, report});
        },
        context,
        [opener, peerId](std::optional<QVariant> reason) {
            // Dismissing gives no value and Cancel an empty one, and neither sends a report.
            // Nothing is sent either when the opener is gone by now.
            if (!reason || !reason->canConvert<QString>() || reason->toString().isEmpty() || !opener) return;
            startDetached(sendReport(opener, peerId, reason->toString()), logs::app(u"Report failed: "));
        });
}

namespace {

// The failure path returns early, so exactly one outcome is announced. The exception's text goes
// to the log, while the user sees a general message.
QCoro::Task<void> block(AppState& state, QPointer<QWidget> context, QString peerId) {
    try {
        auto blocking = state.blockedUsersProvider().block(peerId);
        co_await blocking;
    } catch (const std::exception& e) {
        logs::app.warning() << "Blocking failed: " + QString::fromUtf8(e.what());
        toast(context, QStringLiteral("Failed to block"), TarvexToastType::error);
        co_return;
    }
    toast(context, QStringLiteral("User blocked"), TarvexToastType::success);
}

// Announces only a failure; a successful unblock passes without a toast.
QCoro::Task<void> unblock(AppState& state, QPointer<QWidget> context, QString peerId) {
    try {
        auto unblocking = state.blockedUsersProvider().unblock(peerId);
        co_await unblocking;
    } catch (const std::exception& e) {
        logs::app.warning() << "Unblocking failed: " + QString::fromUtf8(e.what());
        toast(context, QStringLiteral("Failed to unblock"), TarvexToastType::error);
    }
}

// Wraps `removeFriendEverywhere` with toasts. That function lets its failure through, so "Friend
// removed" appears only after the removal itself has succeeded.
QCoro::Task<void> removeFriend(AppState& state, QPointer<QWidget> context, QString peerId) {
    try {
        auto removing = removeFriendEverywhere(state, peerId);
        co_await removing;
    } catch (const std::exception&) {
        toast(context, QStringLiteral("Could not remove friend"), TarvexToastType::error);
        co_return;
    }
    toast(context, QStringLiteral("Friend removed"), TarvexToastType::success);
}

}  // namespace

// The order matters: the friend is removed first, and if that throws, the favourite and the open
// conversation are left as they were and the exception reaches the caller.
QCoro::Task<void> removeFriendEverywhere(AppState& state, QString peerId) {
    auto removing = state.friendsProvider().removeFriend(peerId);
    co_await removing;
    // Not waited for, so the conversation closes without delay, and a failure to drop the
    // favourite doesn't turn a completed removal into an error.
    startDetached(state.favouriteFriendsProvider().remove(peerId));
    closeConversationWith(state, peerId);
}

// Returns as soon as the dialog is open, so the caller can't take the return as a sign that the
// user is blocked; that happens only after a yes.
TarvexDialogRoute* confirmAndBlockUser(QWidget* context, AppState& state, const QString& displayName,
                                       const QString& peerId) {
    AppState* s = &state;
    QPointer<QWidget> opener(context);
    return confirm(
        context, QStringLiteral("Block ") + displayName + '?',
        QStringLiteral("They won't be able to send you friend requests, direct messages, or call you, "
                       "and their messages in shared channels are hidden. They are not notified."),
        QStringLiteral("Block"), [s, opener, peerId] {
            // If the widget that asked is gone by the time of the answer, nothing is blocked, even
            // after a yes.
            if (opener) startDetached(block(*s, opener, peerId));
        });
}

// Starts at once, without a question. Unlike the two confirmed actions, it goes ahead even if
// `context` disappears; only the failure toast would be missing.
void unblockUser(QWidget* context, AppState& state, const QString& peerId) {
    startDetached(unblock(state, QPointer<QWidget>(context), peerId));
}

// Follows the same path as blocking: a yes starts the detached removal, provided the opener still
// exists.
TarvexDialogRoute* confirmRemoveFriend(QWidget* context, AppState& state, const QString& displayName,
                                       const QString& peerId) {
    AppState* s = &state;
    QPointer<QWidget> opener(context);
    return confirm(
        context, QStringLiteral("Remove ") + displayName + '?',
        QStringLiteral("You will both drop off each other's friend list. Your conversation stays on "
                       "this device."),
        QStringLiteral("Remove"), [s, opener, peerId] {
            if (opener) startDetached(removeFriend(*s, opener, peerId));
        });
}

}  // namespace tarvex
