/*
 * Lets the user name, change and forget the TURN server, keeping the fields, status line and
 * buttons in step with turnServerProvider(). The constructor builds the widgets, observes the
 * provider and starts a load if nothing has been read yet; sync() redraws whatever depends on the
 * provider's state or on a running task. Save and Remove start detached coroutines that share
 * _saving, so one runs at a time. Both set the flag, await the provider, stop if the card has
 * gone, then clear the flag and sync again.
 */
#include "turn_server_card.h"

#include <QPointer>

#include "app/providers/app_state.h"
#include "app/detached_task.h"
#include "network_section.h"
#include "tarvex/log_area.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_text_field.h"
#include "ui/components/tarvex_toast.h"

namespace tarvex {

TurnServerCard::TurnServerCard(AppState& state, QWidget* parent)
    : SettingsCard(QStringLiteral("TURN Server"), {}, parent), _state(state) {
    setObjectName(QStringLiteral("card:TURN Server"));
    add(settingsCaption(
        QStringLiteral("Calls, voice channels and screen shares go through this server where "
                       "no direct path exists, and always while \"Always relay calls\" is on. "
                       "A coturn server beside your relay serves as one."),
        11));
    addGap(6);
    _status = settingsCaption(QString(), 11);
    _status->setObjectName(QStringLiteral("turn:status"));
    add(_status);
    addGap(8);
    _address =
        new TarvexTextField({.placeholder = QStringLiteral("turn:turn.example.org:3478"), .dense = true});
    _address->setObjectName(QStringLiteral("turn:address"));
    add(_address);
    addGap(6);
    _username = new TarvexTextField({.placeholder = QStringLiteral("Username"), .dense = true});
    _username->setObjectName(QStringLiteral("turn:username"));
    _password =
        new TarvexTextField({.placeholder = QStringLiteral("Password"), .dense = true, .obscure = true});
    _password->setObjectName(QStringLiteral("turn:password"));
    add(settingsRow({_username, _password}));
    // Equal expanding policies let the two fields share the width of their row.
    _username->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    _password->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    addGap(8);
    // save() handles the provider's refusals itself; the prefix given here is for an exception
    // that escapes it.
    _save = new TarvexButton(QStringLiteral("Save"), TarvexButtonVariant::filled, [this] {
        startDetached(save(), logs::app(u"TURN server could not be saved: "));
    });
    _save->setObjectName(QStringLiteral("turn:save"));
    _remove = new TarvexButton(QStringLiteral("Remove"), TarvexButtonVariant::ghost, [this] {
        startDetached(remove(), logs::app(u"TURN server could not be removed: "));
    });
    _remove->setObjectName(QStringLiteral("turn:remove"));
    add(settingsRow({_save, _remove, settingsStretch()}));
    addGap(12);
    add(alwaysRelayCallsToggle(state));

    // Registered after all the widgets exist, because the callback and sync() use them. Address
    // and username are tested separately: with an address typed and the username still empty, a
    // loaded state fills in the username and leaves the address alone.
    state.turnServerProvider().observe(this, [this](const TurnServerState& turn) {
        // The fields follow what the core keeps, unless the user is typing a change.
        if (turn.loaded && _address->text().isEmpty()) _address->setText(turn.uri);
        if (turn.loaded && _username->text().isEmpty()) _username->setText(turn.username);
        sync();
    });
    // The observer is already in place, so a report made during the load is not missed. A provider
    // that has been read before is not read again.
    if (!state.turnServerProvider().state().loaded)
        startDetached(state.turnServerProvider().load(), logs::app(u"TURN server could not be read: "));
}

// Takes everything from the provider and _saving instead of from arguments, so the observer,
// save() and remove() can call it at any point. It leaves the text in the fields alone.
void TurnServerCard::sync() {
    const TurnServerState& turn = _state.turnServerProvider().state();
    _status->setText(turn.named() ? QStringLiteral("In use: %1 as %2").arg(turn.uri, turn.username)
                                  : QStringLiteral("No TURN server named"));
    _password->setPlaceholder(turn.named() ? QStringLiteral("Saved · leave blank to keep")
                                           : QStringLiteral("Password"));
    _remove->setVisible(turn.named());
    _save->setEnabled(!_saving);
    _remove->setEnabled(!_saving);
}

QCoro::Task<void> TurnServerCard::save() {
    // Disabling the buttons follows from this flag; the test here also stops a call that reaches
    // the coroutine some other way.
    if (_saving) co_return;
    QPointer<TurnServerCard> self(this);
    const QString address = _address->text().trimmed();
    if (address.isEmpty()) {
        // Checked before _saving is set, so this early return leaves the buttons usable.
        _address->setErrorText(QStringLiteral("Enter the TURN server's address"));
        co_return;
    }
    _address->setErrorText(std::nullopt);
    const QString password = _password->text();
    // Stays without a value when the field is blank, which tells the provider that no new password
    // was typed, as the "leave blank to keep" placeholder promises. The password is not trimmed,
    // since spaces may belong to it.
    std::optional<QString> given;
    if (!password.isEmpty()) given = password;
    _saving = true;
    sync();
    QString failure;
    try {
        auto naming = _state.turnServerProvider().name(address, _username->text(), given);
        co_await naming;
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    // The card can be destroyed during the await, so no member may be touched before this test.
    if (!self) co_return;
    _saving = false;
    if (failure.isEmpty()) {
        // The fields are rewritten from the provider's state, so they show what it holds now and
        // not what was typed. Clearing the password brings its placeholder back.
        const TurnServerState& turn = _state.turnServerProvider().state();
        _address->setText(turn.uri);
        _username->setText(turn.username);
        _password->setText(QString());
        TarvexToast::show(this, QStringLiteral("TURN server saved: calls started from now on can use it"),
                          TarvexToastType::info);
    } else {
        logs::app.warning() << "TURN server refused: " + failure;
        TarvexToast::show(this, QStringLiteral("TURN server not saved: ") + failure, TarvexToastType::error);
    }
    sync();
}

QCoro::Task<void> TurnServerCard::remove() {
    if (_saving) co_return;
    QPointer<TurnServerCard> self(this);
    _saving = true;
    sync();
    bool removed = false;
    try {
        auto forgetting = _state.turnServerProvider().forget();
        co_await forgetting;
        removed = true;
    } catch (const std::exception& e) {
        logs::app.warning() << "TURN server not removed: " + QString::fromUtf8(e.what());
    }
    if (!self) co_return;
    _saving = false;
    // The fields are emptied only after success; a failure leaves them as they were, ready for
    // another try. The reason goes to the log, while the toast keeps to a fixed text.
    if (removed) {
        _address->setText(QString());
        _username->setText(QString());
        _password->setText(QString());
    } else {
        TarvexToast::show(this, QStringLiteral("TURN server could not be removed"), TarvexToastType::error);
    }
    sync();
}

}  // namespace tarvex

#include "moc_turn_server_card.cpp"
