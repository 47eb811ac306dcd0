/*
 * Each prompt opens a route with showTarvexDialog, whose builder lambda makes the widgets, and
 * then suspends in awaitRouteClosed until the route closes with a QVariant. Buttons, and Enter in
 * the passphrase field when asked once, answer through closeWith. The code after the co_await
 * turns that QVariant into a bool or an optional string. In the two text prompts an invalid
 * QVariant means cancel, so it must stay distinct from a valid but empty string.
 */
#include "settings_dialogs.h"

#include <qcoro/qcorosignal.h>
#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

#include "settings_controls.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_dialog.h"
#include "ui/components/tarvex_dialog_route.h"
#include "ui/components/tarvex_text_field.h"
#include "ui/components/tarvex_toast.h"

namespace tarvex {

// A signal emitted before the co_await is not replayed, so call this right after the route is
// shown, while it is still open. A null route completes at once with none, since there is no
// sender to wait on.
QCoro::Task<std::optional<QVariant>> awaitRouteClosed(TarvexDialogRoute* route) {
    QPointer<TarvexDialogRoute> guard(route);
    if (!guard) co_return std::nullopt;
    const auto result = co_await qCoro(route, &TarvexDialogRoute::closed);
    co_return result;
}

namespace {

// The QPointer turns null when the route is deleted, so a button callback that outlives it does
// nothing.
void closeWith(const QPointer<TarvexDialogRoute>& route, const QVariant& value) {
    if (route) route->close(value);
}

}  // namespace

// The builder copies every parameter it uses through [=], so it doesn't depend on references into
// the coroutine's frame.
QCoro::Task<bool> askConfirm(QWidget* context, QString title, QString text, QString confirmLabel, bool danger,
                             QString objectName) {
    TarvexDialogRoute* route = showTarvexDialog(
        [=](TarvexDialogRoute* r) {
            QPointer<TarvexDialogRoute> guard(r);
            auto* cancel = new TarvexButton(QStringLiteral("Cancel"), TarvexButtonVariant::ghost,
                                            [guard] { closeWith(guard, QVariant(false)); });
            auto* confirm = new TarvexButton(
                confirmLabel, danger ? TarvexButtonVariant::danger : TarvexButtonVariant::filled,
                [guard] { closeWith(guard, QVariant(true)); });
            // The object name follows the button's text, so changing the label also changes the
            // name that findChild lookups must use.
            confirm->setObjectName(confirmLabel);
            auto* dialog =
                new TarvexDialog(title, settingsBody(text, SettingsInk::secondary), {cancel, confirm});
            if (!objectName.isEmpty()) dialog->setObjectName(objectName);
            return dialog;
        },
        context);
    const auto result = co_await awaitRouteClosed(route);
    // A dismissal (none) and Cancel (false) both come out as false.
    co_return result && result->toBool();
}

QCoro::Task<std::optional<QString>> askPassphraseDialog(QWidget* context, QString title, bool askTwice,
                                                        QString buttonLabel) {
    TarvexDialogRoute* route = showTarvexDialog(
        [=](TarvexDialogRoute* r) {
            QPointer<TarvexDialogRoute> guard(r);
            auto* box = new QWidget();
            auto* column = new QVBoxLayout(box);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(12);
            TarvexTextField::Options firstOptions{
                .placeholder = QStringLiteral("Enter passphrase"), .autofocus = true, .obscure = true};
            // Asked once, Enter hands over the text as typed; asked twice, Enter does nothing.
            if (!askTwice) {
                firstOptions.onSubmitted = [guard](const QString& text) {
                    if (!text.isEmpty()) closeWith(guard, QVariant(text));
                };
            }
            auto* first = new TarvexTextField(firstOptions);
            column->addWidget(first);
            TarvexTextField* second = nullptr;
            if (askTwice) {
                second = new TarvexTextField(
                    {.placeholder = QStringLiteral("Confirm passphrase"), .obscure = true});
                column->addWidget(second);
            }
            // When asked once, second is null and so is secondRef; submit must test askTwice
            // before it looks at secondRef.
            QPointer<TarvexTextField> firstRef(first), secondRef(second);
            auto submit = [guard, firstRef, secondRef, askTwice, box] {
                if (!firstRef) return;
                const QString pass = firstRef->text().trimmed();
                if (pass.isEmpty()) return;
                // Both sides are compared trimmed, so "abc " and " abc" match and the prompt
                // closes with "abc". On a mismatch the early return leaves the route open for
                // another try.
                if (askTwice && (!secondRef || secondRef->text().trimmed() != pass)) {
                    TarvexToast::show(box, QStringLiteral("Passphrases don't match"), TarvexToastType::error);
                    return;
                }
                closeWith(guard, QVariant(pass));
            };
            auto* cancel = new TarvexButton(QStringLiteral("Cancel"), TarvexButtonVariant::ghost,
                                            [guard] { closeWith(guard, QVariant()); });
            auto* confirm = new TarvexButton(buttonLabel, TarvexButtonVariant::filled, submit);
            confirm->setObjectName(QStringLiteral("passphrase:confirm"));
            auto* dialog = new TarvexDialog(title, box, {cancel, confirm});
            dialog->setObjectName(QStringLiteral("passphraseDialog"));
            dialog->setCardSize(QSize(360, askTwice ? 300 : 240));
            return dialog;
        },
        context);
    const auto result = co_await awaitRouteClosed(route);
    // Cancel gives an invalid QVariant and a dismissal gives none; an empty string is folded into
    // the same result, so callers never receive an empty passphrase.
    if (!result || !result->isValid() || result->toString().isEmpty()) co_return std::nullopt;
    co_return result->toString();
}

QCoro::Task<std::optional<QString>> askTextDialog(QWidget* context, QString title, QString initial,
                                                  QString placeholder, QString saveLabel) {
    TarvexDialogRoute* route = showTarvexDialog(
        [=](TarvexDialogRoute* r) {
            QPointer<TarvexDialogRoute> guard(r);
            auto* field = new TarvexTextField({.placeholder = placeholder, .autofocus = true});
            field->setText(initial);
            QPointer<TarvexTextField> fieldRef(field);
            auto* cancel = new TarvexButton(QStringLiteral("Cancel"), TarvexButtonVariant::ghost,
                                            [guard] { closeWith(guard, QVariant()); });
            auto* save = new TarvexButton(saveLabel, TarvexButtonVariant::filled, [guard, fieldRef] {
                // The text goes out untrimmed and may be empty, so callers that need a non-blank
                // value must check it themselves.
                if (fieldRef) closeWith(guard, QVariant(fieldRef->text()));
            });
            save->setObjectName(saveLabel);
            return new TarvexDialog(title, field, {cancel, save});
        },
        context);
    const auto result = co_await awaitRouteClosed(route);
    // Only validity is tested here: clearing the field and saving returns an empty string, not
    // none.
    if (!result || !result->isValid()) co_return std::nullopt;
    co_return result->toString();
}

}  // namespace tarvex
