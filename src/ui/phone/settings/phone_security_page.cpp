/*
 * Builds the phone's Security page and runs the changes its buttons ask for. The constructor shows
 * a spinner and starts loadStatus, which copies the core's answers into the member fields and
 * calls rebuild. The two status cards are drawn from those fields, so a change reaches the screen
 * through a fresh read and another rebuild. The work behind the buttons runs in coroutines that
 * can outlast the page, so each holds a QPointer to it and tests that after waiting, before
 * touching the page again. `_busy` marks a lock change from the moment its secret is entered until
 * the result has been handled.
 */
#include "ui/phone/settings/phone_security_page.h"

#include <QLineEdit>
#include <QPointer>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "app/detached_task.h"
#include "app/providers/app_state.h"
#include "app/services/app_lock_service.h"
#include "bridge/api/identity.h"
#include "bridge/api/storage.h"
#include "ui/common/startup/shell_dialogs.h"
#include "tarvex/log_area.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_dialog.h"
#include "ui/components/tarvex_dialog_route.h"
#include "ui/components/tarvex_spinner.h"
#include "ui/components/tarvex_text_field.h"
#include "ui/components/tarvex_toast.h"
#include "ui/phone/settings/phone_settings_parts.h"
#include "ui/user_settings/network_section.h"
#include "ui/user_settings/security_section.h"
#include "ui/user_settings/settings_controls.h"
#include "ui/user_settings/settings_dialogs.h"
#include "ui/user_settings/verify_proof_section.h"

namespace tarvex {

namespace {

// Makes one obscured input. For a PIN the length is capped at 8 and the counter hidden; a password
// gets neither limit nor validator.
TarvexTextField* phoneSecretField(const QString& placeholder, bool pin, bool focus) {
    TarvexTextField::Options options{.placeholder = placeholder, .autofocus = focus, .obscure = true};
    if (pin) {
        options.maxLength = 8;
        options.showCounter = false;
    }
    auto* field = new TarvexTextField(options);
    // The digit rule needs a QLineEdit. If the field's editor is another kind of widget the cast
    // gives null, and just the length limit above applies.
    if (auto* line = qobject_cast<QLineEdit*>(field->editor()); line && pin) {
        // The pattern must match the whole text, so "12a" is refused while "" and "1234" pass.
        // Empty has to be allowed here, or the field could not be cleared; the dialog's OK handler
        // is what turns an empty secret away. The line edit owns the validator.
        line->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,8}")), line));
        // The hint asks an on-screen keyboard for digits and filters nothing itself, so it adds to
        // the validator and can't replace it.
        line->setInputMethodHints(Qt::ImhDigitsOnly);
    }
    return field;
}

// A card row: the icon, the title over its status line, and `trailing` at the right end.
QWidget* phoneStatusRow(KitIcon icon, const QString& title, const QString& status, bool on, QWidget* trailing,
                        const QString& name) {
    SettingsText* statusText = nullptr;
    QWidget* row = settingsHeaderRow(icon, title, status, trailing, &statusText);
    // settingsHeaderRow hands the status line back through the pointer. Its object name derives
    // from the card's, for example "appLock:status" for the card "appLock".
    if (statusText) {
        statusText->setInk(on ? SettingsInk::success : SettingsInk::secondary);
        statusText->setObjectName(name + QStringLiteral(":status"));
    }
    auto* card = new PhoneSettingsCard;
    card->setObjectName(name);
    card->column()->addWidget(row);
    return card;
}

}  // namespace

// Shows the dialog on a route and suspends until that route closes, reading the secret from the
// value it was closed with. A caller that receives a string can rely on it not being empty.
QCoro::Task<std::optional<QString>> askPhoneLockSecret(QWidget* context, bool pin, bool confirm) {
    const QString kind = pin ? QStringLiteral("PIN") : QStringLiteral("Password");
    TarvexDialogRoute* route = showTarvexDialog(
        [=](TarvexDialogRoute* r) {
            // The button handlers hold the route and the fields weakly and test them before use,
            // since a click may come when the route is already gone.
            QPointer<TarvexDialogRoute> guard(r);
            auto* box = new QWidget;
            auto* column = new QVBoxLayout(box);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(8);
            auto* first = phoneSecretField(kind, pin, true);
            column->addWidget(first);
            TarvexTextField* second = nullptr;
            if (confirm) {
                second = phoneSecretField(QStringLiteral("Confirm ") + kind, pin, false);
                column->addWidget(second);
            }
            QPointer<TarvexTextField> firstRef(first), secondRef(second);
            auto* cancel = new TarvexButton(QStringLiteral("Cancel"), TarvexButtonVariant::ghost, [guard] {
                // An invalid QVariant stands for "cancelled"; the check after the wait turns it
                // into nullopt.
                if (guard) guard->close(QVariant());
            });
            auto* ok = new TarvexButton(QStringLiteral("OK"), TarvexButtonVariant::filled, [=] {
                // OK on an empty first field does nothing and leaves the dialog open.
                if (!firstRef || firstRef->text().isEmpty()) return;
                // With `confirm`, "1234" and "1243" give the error toast and the dialog stays open
                // for another try. Without it `second` is null and must not be read, so `confirm`
                // is tested first.
                if (confirm && (!secondRef || secondRef->text() != firstRef->text())) {
                    TarvexToast::show(box, kind + QStringLiteral("s do not match"), TarvexToastType::error);
                    return;
                }
                if (guard) guard->close(QVariant(firstRef->text()));
            });
            ok->setObjectName(QStringLiteral("lockSecret:confirm"));
            auto* dialog = new TarvexDialog(
                (confirm ? QStringLiteral("Set ") : QStringLiteral("Enter ")) + kind, box, {cancel, ok});
            dialog->setObjectName(QStringLiteral("lockSecretDialog"));
            return dialog;
        },
        context);
    const auto result = co_await awaitRouteClosed(route);
    // Closing without a value, with an invalid one or with an empty string all count as no answer.
    if (!result || !result->isValid() || result->toString().isEmpty()) co_return std::nullopt;
    co_return result->toString();
}

PhoneSecurityPage::PhoneSecurityPage(AppState& state, QWidget* parent) : QWidget(parent), _state(state) {
    setObjectName(QStringLiteral("phoneSecurityPage"));
    // rebuild casts layout() to this column and empties it, so the column has to be in place
    // before the load is started.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(centredSpinner());
    startDetached(loadStatus(), logs::app(u"Protection status failed: "));
}

// Works in two stages. The first call builds the whole page and keeps `_cards`, the holder inside
// the App Lock section; later calls skip that and refill the holder, so the relay toggle and the
// proof checker keep their state.
void PhoneSecurityPage::rebuild() {
    auto* column = static_cast<QVBoxLayout*>(layout());
    if (!_cards) {
        // The first answer replaces the spinner with the page; later ones redraw the two cards.
        while (QLayoutItem* item = column->takeAt(0)) {
            // takeAt gives up the layout item but leaves its widget alive, so both are disposed of
            // separately. deleteLater waits for the event loop, which keeps a widget from being
            // destroyed while one of its own handlers is still running.
            if (item->widget()) item->widget()->deleteLater();
            delete item;
        }
        _cards = new QWidget;
        new QVBoxLayout(_cards);
        _cards->layout()->setContentsMargins(0, 0, 0, 0);
        _cards->layout()->setSpacing(8);
        auto* relay = new PhoneSettingsCard;
        relay->column()->addWidget(alwaysRelayCallsToggle(_state));
        // The button can outlast a check made now, so the handler tests the page at the time of
        // the click.
        QPointer<PhoneSecurityPage> self(this);
        auto* phrase =
            new TarvexButton(QStringLiteral("Recovery phrase"), TarvexButtonVariant::outline, [self] {
                if (self) startDetached(self->showRecoveryPhrase(), logs::app(u"Recovery phrase failed: "));
            });
        phrase->setIcon(KitIcon::textLines);
        phrase->setObjectName(QStringLiteral("recoveryPhrase"));
        column->addWidget(phoneSettingsList(
            {phoneSettingsSection(QStringLiteral("Call Privacy"), relay),
             phoneSettingsSection(QStringLiteral("App Lock"), _cards),
             phoneSettingsSection(QStringLiteral("Recovery"), settingsRow({phrase, settingsStretch()})),
             phoneSettingsSection(QStringLiteral("Verify a Proof"), new VerifyProofSection())}));
    }
    // Both cards are thrown away and made anew, because their texts, inks and button actions are
    // fixed when they are built.
    while (QLayoutItem* item = _cards->layout()->takeAt(0)) {
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    _cards->layout()->addWidget(appLockCard());
    _cards->layout()->addWidget(deviceProtectionCard());
}

QWidget* PhoneSecurityPage::appLockCard() {
    // An unknown lock type compares unequal to "pin", so an enabled lock without a known type
    // reads "Password enabled".
    const bool pin = _lockType == QLatin1String("pin");
    const QString status = !_lockEnabled ? QStringLiteral("Not set")
                           : pin         ? QStringLiteral("PIN enabled")
                                         : QStringLiteral("Password enabled");
    QWidget* trailing = nullptr;
    // During a lock change the spinner takes the button's place, so this card offers no second
    // change.
    if (_busy) {
        trailing = new TarvexSpinner(18, 2);
        trailing->setObjectName(QStringLiteral("appLock:busy"));
    } else {
        QPointer<PhoneSecurityPage> self(this);
        // The handler keeps the value the card was drawn with, so a click does what the label
        // says: an enabled lock shows "Remove" and calls changeAppLock(false).
        const bool enabled = _lockEnabled;
        auto* button = new TarvexButton(enabled ? QStringLiteral("Remove") : QStringLiteral("Enable"),
                                        TarvexButtonVariant::outline, [self, enabled] {
                                            if (!self) return;
                                            startDetached(self->changeAppLock(!enabled),
                                                          logs::app(u"App lock change failed: "));
                                        });
        button->setObjectName(QStringLiteral("appLock:") + (enabled ? "Remove" : "Enable"));
        trailing = button;
    }
    return phoneStatusRow(KitIcon::lock, QStringLiteral("App lock"), status, _lockEnabled, trailing,
                          QStringLiteral("appLock"));
}

QWidget* PhoneSecurityPage::deviceProtectionCard() {
    QPointer<PhoneSecurityPage> self(this);
    // Captured by value like the lock's flag: a card that reads "Enabled" offers "Disable" and
    // asks for changeDeviceProtection(false).
    const bool on = _deviceProtected;
    auto* button = new TarvexButton(
        on ? QStringLiteral("Disable") : QStringLiteral("Enable"), TarvexButtonVariant::outline, [self, on] {
            if (self)
                startDetached(self->changeDeviceProtection(!on), logs::app(u"Device protection failed: "));
        });
    button->setObjectName(QStringLiteral("deviceProtection:") + (on ? "Disable" : "Enable"));
    return phoneStatusRow(KitIcon::shieldCheck, QStringLiteral("Device protection"),
                          on ? QStringLiteral("Enabled") : QStringLiteral("Not set"), on, button,
                          QStringLiteral("deviceProtection"));
}

// Reads both answers first and stores them afterwards. Errors derived from std::exception are
// logged and stay here, so a caller that awaits this can't tell a failed read from a good one.
QCoro::Task<void> PhoneSecurityPage::loadStatus() {
    QPointer<PhoneSecurityPage> self(this);
    try {
        auto reading = api::getIdentityProtectionStatus();
        const wire::ProtectionStatus status = co_await reading;
        auto typing = AppLockService::instance().getLockType();
        const std::optional<QString> type = co_await typing;
        // The page may have been closed during either wait. The fields are set together after
        // both, so a failure in the second read doesn't leave a new lock flag beside an old lock
        // type.
        if (!self) co_return;
        _lockEnabled = status.hasPassword;
        _deviceProtected = status.hasKeychain;
        _lockType = type;
    } catch (const std::exception& e) {
        logs::app.warning() << QStringLiteral("Protection status failed: ") + QString::fromUtf8(e.what());
    }
    if (!self) co_return;
    // Reached after a failure too: the spinner then gives way to cards showing the previous
    // values, which on the first load are the defaults, both "Not set".
    _loading = false;
    rebuild();
}

// Asks for the secret, marks the page busy, makes the change, reads the status again and reports
// the outcome in a toast.
QCoro::Task<void> PhoneSecurityPage::changeAppLock(bool enable) {
    QPointer<PhoneSecurityPage> self(this);
    // Set, the lock is always a password, asked twice; removed, it is asked for as its kind.
    const bool pin = !enable && _lockType == QLatin1String("pin");
    const auto secret = co_await askPhoneLockSecret(this, pin, enable);
    // `_busy` is tested after the dialog, not before it: if two dialogs were opened, the first
    // answer starts its change and one given while that runs is dropped.
    if (!secret || !self || _busy) co_return;
    _busy = true;
    // Redraws at once so that the spinner shows while the core works.
    rebuild();
    try {
        if (enable) {
            auto setting = setAppLockPassword(*secret);
            co_await setting;
        } else {
            auto removing = removeAppLock(*secret);
            co_await removing;
        }
        // This redraws the cards while `_busy` is still true, so the lock card keeps its spinner
        // until the last rebuild below.
        if (self) co_await self->loadStatus();
        if (self)
            TarvexToast::show(self,
                              enable ? QStringLiteral("Password set") : QStringLiteral("App lock removed"),
                              TarvexToastType::success);
    } catch (const std::exception& e) {
        logs::app.warning() << QStringLiteral("App lock change failed: ") + QString::fromUtf8(e.what());
        // Every failed removal is a wrong secret.
        const QString text = enable ? QStringLiteral("Failed")
                             : pin  ? QStringLiteral("Wrong PIN")
                                    : QStringLiteral("Wrong password");
        if (self) TarvexToast::show(self, text, TarvexToastType::error);
    }
    // Success and failure both end here. The flag must be cleared before rebuild, or the card
    // would be drawn with the spinner again and no button.
    if (!self) co_return;
    _busy = false;
    rebuild();
}

// Needs no secret from the user. When the change throws, nothing is read or redrawn, and the card
// goes on showing the state it had.
QCoro::Task<void> PhoneSecurityPage::changeDeviceProtection(bool on) {
    QPointer<PhoneSecurityPage> self(this);
    try {
        auto changing = setDeviceProtection(on);
        co_await changing;
        // A failed read is swallowed inside loadStatus, so the success toast depends on the change
        // alone.
        if (self) co_await self->loadStatus();
        if (self)
            TarvexToast::show(self,
                              on ? QStringLiteral("Device protection enabled")
                                 : QStringLiteral("Device protection disabled"),
                              TarvexToastType::success);
    } catch (const std::exception& e) {
        logs::app.warning() << QStringLiteral("Device protection failed: ") + QString::fromUtf8(e.what());
        if (self) TarvexToast::show(self, QStringLiteral("Failed"), TarvexToastType::error);
    }
}

// Prefers the phrase already held in the identity state and asks the core when that is absent or
// empty.
QCoro::Task<void> PhoneSecurityPage::showRecoveryPhrase() {
    QPointer<PhoneSecurityPage> self(this);
    // A copy, so the text stays valid whatever happens to the provider's state.
    const std::optional<QString> held = _state.identityProvider().state().mnemonic;
    if (held && !held->isEmpty()) {
        showMnemonicDialog(this, *held);
        co_return;
    }
    try {
        auto reading = api::getMnemonic();
        const std::optional<std::string> phrase = co_await reading;
        // The page is the dialog's context, so it must still exist once the core has answered.
        if (self && phrase && !phrase->empty()) showMnemonicDialog(self, QString::fromStdString(*phrase));
    } catch (const std::exception& e) {
        logs::app.warning() << QStringLiteral("Recovery phrase failed: ") + QString::fromUtf8(e.what());
        if (self) TarvexToast::show(self, QStringLiteral("No recovery phrase found"), TarvexToastType::error);
    }
}

}  // namespace tarvex

#include "moc_phone_security_page.cpp"
