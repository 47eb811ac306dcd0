/*
 * Builds the start-up dialogs and the one for joining or creating a server, and lets a coroutine
 * wait for their answers. Each dialog is made by a factory that receives its route; the buttons
 * close that route with a value, and awaitDialog() hands the value to the waiting code. The two
 * recovery dialogs share one builder and do their work while still open, closing after the phrase
 * was accepted. The server dialog reports through callbacks instead of its closing value. Button
 * handlers hold the route through a QPointer, because a press or a finished recovery may come
 * after the dialog has gone.
 */
#include "ui/common/startup/shell_dialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>
#include "ui/common/frame/dialog_parts.h"
#include "ui/common/shell_rules.h"
#include "theme/theme_ink.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_dialog.h"
#include "ui/components/tarvex_dialog_route.h"
#include "ui/components/tarvex_text_field.h"
#include "ui/components/tarvex_toast.h"
#include "ui/chat/text/tarvex_link.h"
#include "ui/user_settings/security_section.h"

namespace tarvex {

namespace {

QLabel* line(const QString& text, double size, const QColor& color, QWidget* parent) {
    return dialogLine(text, size, color, parent);
}
QWidget* column(std::initializer_list<QWidget*> widgets) {
    return dialogColumn(widgets);
}

// Started from a button and not awaited there, so every argument is taken by value: the
// coroutine's frame must own the phrase and the callable while the recovery is running. Failures
// are handled in here, since no caller waits to receive them.
QCoro::Task<void> runRecovery(QPointer<TarvexDialogRoute> route, QPointer<QWidget> context,
                              std::function<QCoro::Task<void>(QString)> recover, QString phrase) {
    // A wrong word count is refused before the core is asked; 23 words, for example, give the
    // toast and leave the dialog open for a correction.
    if (!isTwentyFourWords(phrase)) {
        if (route)
            TarvexToast::show(route, QStringLiteral("Must be exactly 24 words"), TarvexToastType::error);
        co_return;
    }
    QString failure;
    try {
        auto recovering = recover(phrase.trimmed());
        co_await recovering;
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    // The dialog can disappear while the recovery runs. The recovery itself is not undone by that;
    // there is just nothing left to report to.
    if (!route) co_return;
    if (!failure.isEmpty()) {
        // The route stays open after a failure, so the phrase can be corrected and sent again.
        TarvexToast::show(route, QStringLiteral("Recovery failed: ") + failure, TarvexToastType::error);
        co_return;
    }
    route->close(true);
}

// Both recovery dialogs come from here and differ in title, message, button label and whether
// there is a Cancel button. Cancel closes with false, a finished recovery with true.
TarvexDialogRoute* phraseDialog(QWidget* context, const QString& title, QLabel* message, bool cancellable,
                                const QString& recoverLabel,
                                std::function<QCoro::Task<void>(QString)> recover) {
    return showTarvexDialog(
        [=](TarvexDialogRoute* route) {
            auto* field = new TarvexTextField(
                {.placeholder = QStringLiteral("Enter 24-word recovery phrase"), .autofocus = true});
            QPointer<TarvexDialogRoute> guard(route);
            QPointer<QWidget> ctx(context);
            QList<QWidget*> actions;
            if (cancellable) {
                actions << new TarvexButton(QStringLiteral("Cancel"), TarvexButtonVariant::ghost, [guard] {
                    if (guard) guard->close(false);
                });
            }
            // The text is read when the button is pressed, not when the dialog is built. The press
            // returns at the first suspension and the recovery carries on by itself.
            actions << new TarvexButton(
                recoverLabel, TarvexButtonVariant::filled,
                [guard, ctx, recover, field] { runRecovery(guard, ctx, recover, field->text()); });
            return new TarvexDialog(title, column({message, field}), actions);
        },
        context, {}, false);
}

}  // namespace

// A null route gives none at once. Otherwise the wait begins with this call, so it has to be made
// before the dialog closes: a signal emitted earlier is not seen.
QCoro::Task<std::optional<QVariant>> awaitDialog(TarvexDialogRoute* route) {
    QPointer<TarvexDialogRoute> guard(route);
    if (!guard) co_return std::nullopt;
    const auto result = co_await qCoro(route, &TarvexDialogRoute::closed);
    co_return result;
}

// Closes with a string: either the typed secret or one of the two sentinels. The prompt is copied
// into the factory, so the dialog does not depend on the caller's object. An empty field leaves
// the dialog open, both on Enter and on the Unlock button.
TarvexDialogRoute* showUnlockDialog(QWidget* context, const UnlockPrompt& prompt) {
    return showTarvexDialog(
        [prompt](TarvexDialogRoute* route) {
            QPointer<TarvexDialogRoute> guard(route);
            const TarvexTheme& theme = TarvexTheme::applicationTheme();
            auto* field = new TarvexTextField(
                {.placeholder = prompt.word == "PIN" ? QStringLiteral("PIN") : QStringLiteral("Password"),
                 .onSubmitted =
                     [guard](const QString& text) {
                         if (guard && !text.isEmpty()) guard->close(text);
                     },
                 .autofocus = true,
                 .obscure = true});
            // The hint asks the input method for a digit keyboard; it is not a validator and does
            // not reject letters from a hardware keyboard. The cast is tested because the hint is
            // set only where the editor is a QLineEdit.
            if (prompt.word == "PIN") {
                if (auto* edit = qobject_cast<QLineEdit*>(field->editor()))
                    edit->setInputMethodHints(Qt::ImhDigitsOnly);
            }
            // On the first attempt, with a count of 0, this stays null and is passed to the column
            // as a null entry. With a count of 2 and the word "PIN" the line reads "Wrong PIN. Try
            // again."; the number itself is not shown.
            QLabel* warning = nullptr;
            if (prompt.failedAttempts > 0) {
                warning =
                    line(QStringLiteral("Wrong ") + prompt.word + ". Try again.", 12, theme.danger, nullptr);
                warning->setObjectName("warning");
            }
            QList<QWidget*> actions;
            actions << new TarvexButton(QStringLiteral("Recover with phrase"), TarvexButtonVariant::ghost,
                                        [guard] {
                                            // The sentinel travels the same way as a typed secret,
                                            // so the waiting code has to compare the string with
                                            // both sentinels before using it as a password.
                                            if (guard) guard->close(kRecoverSentinel);
                                        });
            if (prompt.biometric) {
                actions << new TarvexButton(QStringLiteral("Unlock with biometrics"),
                                            TarvexButtonVariant::ghost, [guard] {
                                                if (guard) guard->close(kBiometricSentinel);
                                            });
            }
            actions << new TarvexButton(QStringLiteral("Unlock"), TarvexButtonVariant::filled,
                                        [guard, field] {
                                            const QString text = field->text().trimmed();
                                            if (guard && !text.isEmpty()) guard->close(text);
                                        });
            auto* content =
                column({line(QStringLiteral("Enter your app ") + prompt.word + " to unlock your identity.",
                             12, theme.textSecondary, nullptr),
                        warning, field});
            return new TarvexDialog(QStringLiteral("Unlock Tarvex"), content, actions);
        },
        context, {}, false);
}

// The result tells the two ways out apart: false from Cancel, true once `recover` has gone through
// inside the dialog. The callable does the whole recovery, so the waiting code must not run it
// again on true.
TarvexDialogRoute* showRecoverDialog(QWidget* context, std::function<QCoro::Task<void>(QString)> recover) {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    return phraseDialog(
        context, QStringLiteral("Recover Identity"),
        line(QStringLiteral("Enter your 24-word recovery phrase to reset your identity. This will remove "
                            "the existing password."),
             12, theme.textSecondary, nullptr),
        true, QStringLiteral("Recover"), std::move(recover));
}

// Has no Cancel button, unlike the other recovery dialog. The default text stands in when no
// message is given; a message that is present but empty is shown as it is.
TarvexDialogRoute* showDeviceBoundRecoveryDialog(QWidget* context, std::optional<QString> message,
                                                 std::function<QCoro::Task<void>(QString)> recover) {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    const QString text =
        message.value_or(QStringLiteral("This identity was bound to another device and cannot be used here. "
                                        "Enter your 24-word recovery phrase to "
                                        "unlock your identity on this device."));
    return phraseDialog(context, QStringLiteral("Identity Locked"),
                        line(text, 13, theme.textSecondary, nullptr), false,
                        QStringLiteral("Recover Identity"), std::move(recover));
}

// Shows the phrase for writing down, with a button to copy it. The phrase is copied into the
// factory and again into the copy handler, because both may run after the caller's string has
// gone.
TarvexDialogRoute* showMnemonicDialog(QWidget* context, const QString& phrase) {
    return showTarvexDialog(
        [phrase](TarvexDialogRoute* route) {
            QPointer<TarvexDialogRoute> guard(route);
            const TarvexTheme& theme = TarvexTheme::applicationTheme();
            auto* note = line(
                QStringLiteral("This is your 24-word recovery phrase. Write it down and keep it safe. You "
                               "will need it to restore your identity if you lose access to this device."),
                13, theme.textSecondary, nullptr);
            auto* words = line(phrase, 14, theme.textPrimary, nullptr);
            // The style sheet below selects the label by this name; if one is changed without the
            // other, the box loses its background and border.
            words->setObjectName(QStringLiteral("phrase"));
            words->setFont(TarvexTypography::mono().withLineHeight(1.6).font());
            words->setTextInteractionFlags(Qt::TextSelectableByMouse);
            words->setContentsMargins(12, 12, 12, 12);
            // The colours are written as HexArgb because the plain form of name() drops the alpha:
            // an opacity of 0.4 is 102 of 255, or 66 in hex, as the leading byte. The first arg()
            // call fills %1 and %2 together, and the second fills the %3 that is left.
            setThemeStyleSheet(words, [](const TarvexTheme& t) {
                return QStringLiteral(
                           "QLabel#phrase { background: %1; border: 1px solid %2; border-radius: %3px; }")
                    .arg(t.opaqueBackground().name(QColor::HexArgb),
                         withAlpha(t.warning, 0.4).name(QColor::HexArgb))
                    .arg(t.radiusMd);
            });
            auto* copy = new TarvexButton(QStringLiteral("Copy"), TarvexButtonVariant::ghost);
            copy->setIcon(KitIcon::copy);
            copy->setOnPress([phrase, guard] {
                // The phrase is a secret: it leaves the clipboard again after a while.
                copySecretToClipboard(phrase);
                if (guard)
                    TarvexToast::show(guard, QStringLiteral("Copied to clipboard"), TarvexToastType::success);
            });
            auto* row = new QWidget();
            auto* rowLayout = new QHBoxLayout(row);
            rowLayout->setContentsMargins(0, 0, 0, 0);
            rowLayout->addWidget(copy);
            rowLayout->addStretch(1);
            QList<QWidget*> actions;
            actions << new TarvexButton(QStringLiteral("I've saved it"), TarvexButtonVariant::filled,
                                        [guard] {
                                            if (guard) guard->close(true);
                                        });
            return new TarvexDialog(QStringLiteral("Your Recovery Phrase"), column({note, words, row}),
                                    actions);
        },
        context, {}, false);
}

// Closes with the chosen enum value as an int, retry being 0 and goOn 1, so the waiting code has
// to convert it back.
TarvexDialogRoute* showStepFailedDialog(QWidget* context, const QString& step, const QString& error,
                                        bool canGoOn) {
    return showTarvexDialog(
        [=](TarvexDialogRoute* route) {
            QPointer<TarvexDialogRoute> guard(route);
            const TarvexTheme& theme = TarvexTheme::applicationTheme();
            // The step name becomes the start of a sentence: "Connecting to the relay" is shown as
            // "Connecting to the relay failed." with the error beneath it.
            auto* content = column({line(step + " failed.", 13, theme.textPrimary, nullptr),
                                    line(error, 12, theme.textSecondary, nullptr)});
            QList<QWidget*> actions;
            // Only the label depends on canGoOn; "Close" also answers goOn. The start-up sequence
            // gives that answer its meaning: guarded() returns canGoOn for it, and the identity
            // loop stops on it.
            actions << new TarvexButton(canGoOn ? QStringLiteral("Continue") : QStringLiteral("Close"),
                                        TarvexButtonVariant::ghost, [guard] {
                                            if (guard)
                                                guard->close(static_cast<int>(BootstrapFailureChoice::goOn));
                                        });
            actions << new TarvexButton(QStringLiteral("Retry"), TarvexButtonVariant::filled, [guard] {
                if (guard) guard->close(static_cast<int>(BootstrapFailureChoice::retry));
            });
            return new TarvexDialog(QStringLiteral("Start-up problem"), content, actions);
        },
        context, {}, false);
}

// Shared by Enter and the Join button. A refused input puts its reason under the field and keeps
// the dialog open, and an input without an ID does nothing. Field and route are used without a
// test, so both must be alive on entry.
void submitServerJoin(TarvexTextField* field, TarvexDialogRoute* route,
                      const std::function<void(QString)>& onJoin) {
    // The parsed result is held by value, so the ID is still there after the dialog has closed and
    // its field may be gone.
    const ServerJoinInput input = serverIdFromJoinInput(field->text());
    if (!input.error.isEmpty()) {
        field->setErrorText(input.error);
        return;
    }
    if (input.id.isEmpty()) return;
    // The dialog closes before the callback runs, so whatever the callback opens does not compete
    // with it. The empty value carries no answer; the callback does.
    route->close(QVariant());
    if (onJoin) onJoin(input.id);
}

// Offers joining and creating side by side or stacked, and each half closes the dialog before
// calling its own callback.
TarvexDialogRoute* showCreateServerDialog(QWidget* context, std::function<void(QString)> onCreate,
                                          std::function<void(QString)> onJoin) {
    // Decided once, on opening: a window 600 pixels wide gets two columns, one of 599 or a missing
    // context gets the stacked form. Resizing later does not rearrange the dialog.
    const bool wide = context && context->window()->width() >= 600;
    return showTarvexDialog(
        [=](TarvexDialogRoute* route) {
            QPointer<TarvexDialogRoute> guard(route);
            const TarvexTheme& theme = TarvexTheme::applicationTheme();
            // The fields need their submit handlers when they are constructed, while the handlers
            // need the finished fields. The shared function objects break that circle: the fields
            // capture the still empty holder, and the body is assigned further down, before the
            // factory returns the dialog.
            auto join = std::make_shared<std::function<void()>>();
            auto create = std::make_shared<std::function<void()>>();
            // Serves the same purpose for the change handler, which refers to the field it belongs
            // to. Until the pointer is filled in, a change is ignored.
            auto joinFieldRef = std::make_shared<QPointer<TarvexTextField>>();
            auto* joinField = new TarvexTextField({.placeholder = QStringLiteral("Invite link or server ID"),
                                                   .onSubmitted = [join](const QString&) { (*join)(); },
                                                   .onChanged =
                                                       [joinFieldRef](const QString&) {
                                                           // A refused link's reason goes as the text
                                                           // changes.
                                                           if (*joinFieldRef)
                                                               (*joinFieldRef)->setErrorText({});
                                                       },
                                                   .textStyle = TarvexTypography::mono().withSize(12),
                                                   .autofocus = wide});
            *joinFieldRef = joinField;
            auto* createField =
                new TarvexTextField({.placeholder = QStringLiteral("My Awesome Server"),
                                     .onSubmitted = [create](const QString&) { (*create)(); }});
            *join = [guard, joinField, onJoin] {
                if (guard) submitServerJoin(joinField, guard, onJoin);
            };
            *create = [guard, createField, onCreate] {
                // The name is copied out of the field before the route closes, since the field
                // belongs to the dialog. A name of nothing but spaces is empty after trimming and
                // leaves the dialog open.
                const QString name = createField->text().trimmed();
                if (name.isEmpty() || !guard) return;
                guard->close(QVariant());
                onCreate(name);
            };
            auto* joinButton =
                new TarvexButton(QStringLiteral("Join"), TarvexButtonVariant::filled, [join] { (*join)(); });
            joinButton->setExpand(true);
            auto* createButton = new TarvexButton(QStringLiteral("Create"), TarvexButtonVariant::outline,
                                                  [create] { (*create)(); });
            createButton->setExpand(true);
            auto heading = [&](const QString& text) {
                auto* label = line(text, 15, theme.textPrimary, nullptr);
                label->setFont(TarvexTypography::subheading().withWeight(600).font());
                return label;
            };
            QWidget* joinSection = column(
                {heading(QStringLiteral("Join a Server")),
                 line(QStringLiteral("Paste an invite link or server ID."), 12, theme.textSecondary, nullptr),
                 joinField, joinButton});
            QWidget* createSection =
                column({heading(QStringLiteral("Create a Server")),
                        line(QStringLiteral("Start your own server. You can invite others later."), 12,
                             theme.textSecondary, nullptr),
                        createField, createButton});
            auto* body = new QWidget();
            // The two layouts are different pointer types with no common type for the conditional
            // operator, so one of them is cast to their shared base.
            QBoxLayout* layout =
                wide ? static_cast<QBoxLayout*>(new QHBoxLayout(body)) : new QVBoxLayout(body);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->setSpacing(16);
            // Both sections get a stretch of 1 and the divider none, so the two halves compete
            // equally for spare room while the line keeps its size.
            layout->addWidget(joinSection, 1);
            auto* divider = new QWidget(body);
            // A plain QWidget does not fill itself with its palette colour unless this is on;
            // without it the divider would take up room but stay invisible.
            divider->setAutoFillBackground(true);
            QPalette palette = divider->palette();
            palette.setColor(QPalette::Window, theme.border);
            divider->setPalette(palette);
            // Side by side the divider is a vertical line of 1 by 180 pixels; stacked, only its
            // height is fixed, so it can spread over the width.
            if (wide)
                divider->setFixedSize(1, 180);
            else
                divider->setFixedHeight(1);
            layout->addWidget(divider);
            layout->addWidget(createSection, 1);
            // The dialog's own close control, top right.
            auto* card = new QWidget();
            auto* rows = new QVBoxLayout(card);
            rows->setContentsMargins(0, 0, 0, 0);
            rows->setSpacing(4);
            // Ends with the same empty value as joining and creating do, so the closing value
            // cannot tell these apart; here simply no callback runs.
            auto* close = new TarvexButton(QString(), TarvexButtonVariant::ghost, [guard] {
                if (guard) guard->close(QVariant());
            });
            close->setIcon(KitIcon::close);
            // The button has an icon and no text, so screen readers need this name to announce it.
            close->setAccessibleName(QStringLiteral("Close"));
            close->setObjectName(QStringLiteral("closeCreateServer"));
            rows->addWidget(close, 0, Qt::AlignRight);
            rows->addWidget(body, 1);
            return new TarvexDialog(QString(), card, {});
        },
        context, {}, true);
}

}  // namespace tarvex
