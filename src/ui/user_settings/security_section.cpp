// The Security category: call privacy, the password that seals the identity file, device
// protection where the system offers it, the recovery phrase, the proof checker, and verified and
// blocked people.

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>

#include "app/services/app_lock_service.h"
#include "bridge/api/identity.h"
#include "bridge/api/storage.h"
#include "app/data_directory.h"
#include "app/providers/app_state.h"
#include "network_section.h"
#include "people_section.h"
#include "section_support.h"
#include "security_section.h"
#include "settings_controls.h"
#include "settings_dialogs.h"
#include "settings_sections.h"
#include "verify_proof_section.h"
#include "theme/kit_scale.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_text_field.h"
#include "ui/components/tarvex_toast.h"
#include "tarvex/log_area.h"

namespace tarvex {

// Blank input gives an empty list rather than a list with one empty string, and tabs or line
// breaks count like spaces: " one\ttwo\n three " gives three words. The words themselves are not
// checked; savePhrase only compares their number with 24.
QStringList recoveryWords(const QString& text) {
    return text.trimmed().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

// In milliseconds, so 60000 is one minute. It is read at the moment of copying; a later change
// leaves timers that are already running as they are.
int clipboardClearMs = 60000;

// The timer hangs on the clipboard object and holds its own copy of the secret, so the clearing
// still happens after the view that asked for the copy has been closed.
void copySecretToClipboard(const QString& secret) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(secret);
    // Cleared after a short while, unless something else was copied since.
    QTimer::singleShot(clipboardClearMs, clipboard, [clipboard, secret] {
        // The comparison keeps the timer from wiping something the user copied in the meantime.
        if (clipboard->text() == secret) clipboard->clear();
    });
}

// The password is taken by value because the coroutine outlives the call: a reference could dangle
// after the first suspension. The steps run strictly in order, and a failure of the first one
// leaves the lock type and the biometric secret untouched.
QCoro::Task<void> setAppLockPassword(QString password) {
    auto enabling = api::enablePasswordProtection(password.toStdString());
    co_await enabling;
    // The unlock prompt words itself after the kind of secret; no biometric secret stays.
    auto storing = AppLockService::instance().setLockType(QStringLiteral("password"));
    co_await storing;
    auto disabling = AppLockService::instance().disableBiometric();
    co_await disabling;
}

// The core goes first. When it throws, for instance over the secret it was given, clearAll is not
// reached, so the application lock does not forget a password that still seals the identity.
QCoro::Task<void> removeAppLock(QString secret) {
    auto removing = api::removePasswordProtection(secret.toStdString());
    co_await removing;
    auto clearing = AppLockService::instance().clearAll();
    co_await clearing;
}

// Failures of either call pass through co_await to the caller; SecurityView::keychain turns them
// into a toast.
QCoro::Task<void> setDeviceProtection(bool on) {
    if (on) {
        auto enabling = api::enableOsKeychainProtection();
        co_await enabling;
    } else {
        auto disabling = api::disableOsKeychainProtection();
        co_await disabling;
    }
}

namespace {

// Draws two boxes, _lock and _recovery, purely from the fields below. Coroutines change the fields
// and then call rebuildLock or rebuildRecovery, which empty the box and fill it anew; no widget in
// them is updated in place. The view can be destroyed while a coroutine waits, so each of them
// keeps a QPointer to it and tests that pointer after waiting before it touches a field.
class SecurityView : public QWidget {
  public:
    explicit SecurityView(AppState& state) : _state(state) {
        setObjectName(QStringLiteral("securityTab"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);
        column->addWidget(settingsSectionLabel(QStringLiteral("CALL PRIVACY")));
        column->addWidget(alwaysRelayCallsToggle(state));
        column->addWidget(peerForwardingToggle(state));
        column->addWidget(settingsSectionLabel(QStringLiteral("APP LOCK")));
        _lock = new QWidget();
        new QVBoxLayout(_lock);
        _lock->layout()->setContentsMargins(0, 0, 0, 0);
        column->addWidget(_lock);
        column->addWidget(settingsSectionLabel(QStringLiteral("RECOVERY PHRASE")));
        _recovery = new QWidget();
        new QVBoxLayout(_recovery);
        _recovery->layout()->setContentsMargins(0, 0, 0, 0);
        column->addWidget(_recovery);
        column->addWidget(settingsSectionLabel(QStringLiteral("VERIFY A PROOF")));
        column->addWidget(new VerifyProofSection());
        column->addWidget(verifiedContactsCard(state));
        column->addWidget(blockedUsersCard(state));
        column->addStretch(1);
        // Both loading flags start out true, so these two calls put up the "Loading…" captions.
        // The loads come last because each ends by rebuilding its box, which must exist by then.
        rebuildLock();
        rebuildRecovery();
        startDetached(loadStatus(), logs::app(u"Protection status failed: "));
        startDetached(loadPhrase(), logs::app(u"Recovery phrase failed: "));
    }

  private:
    // Taking an item out of a layout does not delete its widget, so both are disposed of here. The
    // widgets go through deleteLater because a rebuild can be started by the press handler of a
    // button that lies in this very box.
    static void clear(QWidget* box) {
        while (QLayoutItem* item = box->layout()->takeAt(0)) {
            if (item->widget()) item->widget()->deleteLater();
            delete item;
        }
    }

    // Makes a button for one protection change. While a change runs, the button with its name
    // shows an ellipsis and none of the buttons gets a handler: with _running at "changePassword",
    // "Change password…" and "Remove password" both ignore presses. The name must not be empty,
    // since an empty _running means idle, and must differ between buttons. The object name stays
    // the plain label in both states.
    TarvexButton* action(const QString& label, TarvexButtonVariant variant, const QString& name,
                         std::function<QCoro::Task<void>()> work) {
        auto* button = new TarvexButton(_running == name ? label + QStringLiteral("…") : label, variant);
        button->setObjectName(label);
        if (_running.isEmpty()) {
            // The name and the work are captured by value and copied again into run, whose first
            // rebuild already schedules this button, and with it the handler, for deletion.
            button->setOnPress([this, name, work] {
                startDetached(run(name, work), logs::app(u"Protection change failed: "));
            });
        }
        return button;
    }

    // The box has three shapes: loading, password set, and no password. Device protection gets a
    // section of its own only without a password; with one, the keychain state appears as the
    // launch switch instead.
    void rebuildLock() {
        clear(_lock);
        QLayout* l = _lock->layout();
        if (_statusLoading) {
            l->addWidget(settingsCaption(QStringLiteral("Loading…")));
            return;
        }
        l->addWidget(settingsBody(
            _password ? QStringLiteral("Your identity is encrypted with a password.")
                      : QStringLiteral("Set a password to encrypt your identity file. Without it, anyone "
                                       "with access to your computer can copy your identity."),
            SettingsInk::secondary));
        if (_password) {
            l->addWidget(settingsRow({new SettingsIcon(KitIcon::lock, 14, SettingsInk::success),
                                      new SettingsText(QStringLiteral("Password protection active"), 13,
                                                       SettingsInk::success, 600, false),
                                      settingsStretch()}));
            // The switch shows the opposite of _keychain: when the device's credentials can open
            // the identity, the app starts silently and "Ask for password on launch" is off.
            // Turning it on calls toggleLaunch(true), which stores the choice and reads the status
            // again.
            if (_keychainAvailable) {
                AppState* s = &_state;
                QPointer<SecurityView> self(this);
                auto* launch = new SettingsToggleRow(
                    KitIcon::lock, QStringLiteral("Ask for password on launch"),
                    _keychain ? QStringLiteral("Off: the app opens silently on this device, but your "
                                               "identity file is still encrypted.")
                              : QStringLiteral("On: password is required every time you open Tarvex."),
                    !_keychain, [self](bool on) {
                        if (self)
                            startDetached(self->toggleLaunch(on), logs::app(u"Launch password failed: "));
                    });
                Q_UNUSED(s);
                l->addWidget(launch);
            }
            l->addWidget(
                settingsRow({action(QStringLiteral("Change password"), TarvexButtonVariant::ghost,
                                    QStringLiteral("changePassword"), [this] { return changePassword(); }),
                             action(QStringLiteral("Remove password"), TarvexButtonVariant::ghost,
                                    QStringLiteral("removePassword"), [this] { return removePassword(); }),
                             settingsStretch()}));
        } else {
            l->addWidget(
                settingsRow({action(QStringLiteral("Set password"), TarvexButtonVariant::filled,
                                    QStringLiteral("enablePassword"), [this] { return enablePassword(); }),
                             settingsStretch()}));
            if (_keychainAvailable) {
                l->addWidget(settingsSectionLabel(QStringLiteral("DEVICE PROTECTION")));
                l->addWidget(settingsBody(
                    _keychain
                        ? QStringLiteral(
                              "Your identity is encrypted with this device's credentials. If the system "
                              "loses "
                              "these credentials (OS reinstall, password reset), you'll need your 24-word "
                              "recovery phrase.")
                        : QStringLiteral(
                              "Encrypt your identity with this device's credentials. The app unlocks "
                              "silently "
                              "on this device, but the identity cannot be moved to another computer without "
                              "the recovery phrase."),
                    SettingsInk::secondary));
                // Shown whether device protection is on or off, so the warning is there both
                // before enabling it and while it is active.
                if (portableModeActive()) {
                    l->addWidget(
                        settingsCaption(QStringLiteral("Portable mode: device protection is tied to THIS "
                                                       "computer. If you move the app folder "
                                                       "to another machine, the identity will not unlock "
                                                       "there. Use password protection instead."),
                                        11, SettingsInk::warning));
                }
                if (_keychain) {
                    l->addWidget(new SettingsText(QStringLiteral("Device protection active"), 13,
                                                  SettingsInk::success, 600));
                    l->addWidget(action(QStringLiteral("Remove device protection"),
                                        TarvexButtonVariant::ghost, QStringLiteral("disableKeychain"),
                                        [this] { return keychain(false); }));
                } else {
                    l->addWidget(action(QStringLiteral("Enable device protection"),
                                        TarvexButtonVariant::outline, QStringLiteral("enableKeychain"),
                                        [this] { return keychain(true); }));
                }
            }
        }
        // Follows both the password and the no-password shape; only the loading shape returns
        // before it.
        l->addWidget(settingsCaption(
            QStringLiteral("Forgot your password? You can recover with your 24-word recovery phrase."), 11));
    }

    // The order of the checks matters. After a failed load _phrase is empty too, so the error has
    // to be tested first; otherwise the box would claim that no phrase is stored and offer the
    // entry field.
    void rebuildRecovery() {
        clear(_recovery);
        QLayout* l = _recovery->layout();
        if (_phraseLoading) {
            l->addWidget(settingsCaption(QStringLiteral("Loading…")));
            return;
        }
        if (_phraseError) {
            l->addWidget(settingsBody(QStringLiteral("Failed to load mnemonic: ") + *_phraseError,
                                      SettingsInk::danger));
            return;
        }
        if (!_phrase) {
            l->addWidget(settingsBody(
                QStringLiteral(
                    "No recovery phrase stored. If you have your 24 words, you can enter them below."),
                SettingsInk::secondary));
            // The handler holds a guarded pointer instead of this, and savePhrase receives the
            // text as its own copy, because a successful save rebuilds the box and removes the
            // field that delivered it.
            QPointer<SecurityView> self(this);
            auto* field =
                new TarvexTextField({.placeholder = QStringLiteral("Enter 24-word recovery phrase"),
                                     .onSubmitted =
                                         [self](const QString& text) {
                                             if (self)
                                                 startDetached(self->savePhrase(text),
                                                               logs::app(u"Recovery phrase save failed: "));
                                         },
                                     .dense = true});
            l->addWidget(field);
            return;
        }
        auto* grid = new SettingsCard(QString());
        grid->setObjectName(QStringLiteral("recoveryPhraseBox"));
        if (_revealed) {
            const QStringList words = _phrase->split(QLatin1Char(' '));
            // Four words to a row: 24 words give 6 rows, and the word at index 5 lands in row 1,
            // second cell, as " 6. " and the word.
            for (int row = 0; row * 4 < words.size(); ++row) {
                std::vector<QWidget*> cells;
                // A row gets four cells even when the words run out. The blank ones take their
                // share of the width, so the columns of a short last row still line up with those
                // above.
                for (int c = 0; c < 4; ++c) {
                    const int i = row * 4 + c;
                    // The number is padded to two places, which together with the fixed-width font
                    // keeps words 1 to 9 aligned with 10 to 24.
                    const QString text =
                        i < words.size() ? QStringLiteral("%1. ").arg(i + 1, 2) + words[i] : QString();
                    auto* cell = new SettingsText(text, 12, SettingsInk::primary, 400, false);
                    cell->setFont(QFont(QStringLiteral("DejaVu Sans Mono"), 10));
                    cell->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
                    cells.push_back(cell);
                }
                grid->add(settingsRow(cells));
            }
        } else {
            grid->add(
                new SettingsText(QStringLiteral("Hidden for security"), 13, SettingsInk::muted, 400, false));
        }
        l->addWidget(grid);
        QPointer<SecurityView> self(this);
        auto* reveal = new TarvexButton(_revealed ? QStringLiteral("Hide") : QStringLiteral("Reveal"),
                                        TarvexButtonVariant::ghost, [self] {
                                            if (!self) return;
                                            self->_revealed = !self->_revealed;
                                            // The rebuild replaces the button being pressed, so it
                                            // is queued until the press handler has returned. The
                                            // view is the context object of the call, so the call
                                            // is dropped if the view is gone by then.
                                            QMetaObject::invokeMethod(
                                                self,
                                                [self] {
                                                    if (self) self->rebuildRecovery();
                                                },
                                                Qt::QueuedConnection);
                                        });
        reveal->setObjectName(QStringLiteral("phrase:reveal"));
        std::vector<QWidget*> buttons{reveal};
        // Copying is offered only while the words are visible; hiding them removes this button
        // with the same rebuild.
        if (_revealed) {
            auto* copy = new TarvexButton(QStringLiteral("Copy"), TarvexButtonVariant::ghost, [self] {
                if (!self || !self->_phrase) return;
                copySecretToClipboard(*self->_phrase);
                TarvexToast::show(self, QStringLiteral("Copied to clipboard"), TarvexToastType::success);
            });
            copy->setObjectName(QStringLiteral("phrase:copy"));
            copy->setIcon(KitIcon::copy);
            buttons.push_back(copy);
        }
        buttons.push_back(settingsStretch());
        l->addWidget(settingsRow(buttons));
        l->addWidget(settingsCaption(
            QStringLiteral("Anyone with these words can access your identity. Never share them."), 11,
            SettingsInk::warning));
    }

    // Runs once at the start and again after a change, so the box shows what the core reports
    // instead of what the change was expected to do. On a repeat _statusLoading is already false,
    // and the old content stays up while the answer is awaited.
    QCoro::Task<void> loadStatus() {
        QPointer<SecurityView> self(this);
        try {
            auto reading = api::getIdentityProtectionStatus();
            const wire::ProtectionStatus st = co_await reading;
            // From here on members are reached through self only; this may point at a destroyed
            // view once the coroutine has been suspended.
            if (!self) co_return;
            self->_password = st.hasPassword;
            self->_keychain = st.hasKeychain;
            self->_keychainAvailable = st.keychainAvailable;
        } catch (const std::exception& e) {
            // The failure is logged and not passed on. The flags keep their previous values, and a
            // caller such as enablePassword still reports its own change as done.
            logs::app.warning() << QStringLiteral("Protection status failed: ") + QString::fromUtf8(e.what());
        }
        if (!self) co_return;
        self->_statusLoading = false;
        self->rebuildLock();
    }

    // An empty result is not an error: _phrase stays unset and rebuildRecovery offers the entry
    // field. Only an exception fills _phraseError, whose text is then shown in the box.
    QCoro::Task<void> loadPhrase() {
        QPointer<SecurityView> self(this);
        try {
            auto reading = api::getMnemonic();
            const std::optional<std::string> phrase = co_await reading;
            if (!self) co_return;
            if (phrase) self->_phrase = QString::fromStdString(*phrase);
        } catch (const std::exception& e) {
            if (!self) co_return;
            self->_phraseError = QString::fromUtf8(e.what());
        }
        self->_phraseLoading = false;
        self->rebuildRecovery();
    }

    // Wraps a protection change so that only one runs at a time. The name is set before the
    // rebuild, which is what makes the buttons inert and adds the ellipsis. If the work calls
    // loadStatus, that rebuild still happens in the busy state; the last one here, after clearing
    // the name, makes the buttons live again.
    QCoro::Task<void> run(QString name, std::function<QCoro::Task<void>()> work) {
        // A button built before the change began keeps its handler until it is deleted, so a
        // second press can still arrive here.
        if (!_running.isEmpty()) co_return;
        QPointer<SecurityView> self(this);
        _running = name;
        rebuildLock();
        try {
            co_await work();
        } catch (...) {
            // Handles what the work did not catch itself, such as a failure of its dialog. The
            // busy state has to be lifted first, or the buttons would stay dead; the rethrow then
            // lets startDetached's caller-supplied log record the failure.
            if (self) {
                self->_running.clear();
                self->rebuildLock();
            }
            throw;
        }
        if (!self) co_return;
        self->_running.clear();
        self->rebuildLock();
    }

    // A dialog that returns no value ends the change with nothing touched. The third dialog
    // argument is true where a new password is chosen, here and in changePassword, and false where
    // the current one is asked for.
    QCoro::Task<void> enablePassword() {
        QPointer<SecurityView> self(this);
        const auto pass = co_await askPassphraseDialog(this, QStringLiteral("Set app password"), true,
                                                       QStringLiteral("Set password"));
        if (!pass || !self) co_return;
        try {
            auto setting = setAppLockPassword(*pass);
            co_await setting;
            if (!self) co_return;
            // Awaited before the toast, so the box already shows the password shape when success
            // is announced.
            co_await self->loadStatus();
            TarvexToast::show(self, QStringLiteral("Password protection enabled"), TarvexToastType::success);
        } catch (const std::exception& e) {
            TarvexToast::show(self, QStringLiteral("Failed: ") + QString::fromUtf8(e.what()),
                              TarvexToastType::error);
        }
    }

    // Nothing is sent to the core until both dialogs have been answered, so leaving the second one
    // keeps the old password. The status is not read again because a password is set before and
    // after; the rebuild at the end of run is enough.
    QCoro::Task<void> changePassword() {
        QPointer<SecurityView> self(this);
        const auto current = co_await askPassphraseDialog(this, QStringLiteral("Current password"), false,
                                                          QStringLiteral("Next"));
        if (!current || !self) co_return;
        const auto next = co_await askPassphraseDialog(this, QStringLiteral("New password"), true,
                                                       QStringLiteral("Change password"));
        if (!next || !self) co_return;
        try {
            auto changing = api::changePassword(current->toStdString(), next->toStdString());
            co_await changing;
            TarvexToast::show(self, QStringLiteral("Password changed"), TarvexToastType::success);
        } catch (const std::exception& e) {
            TarvexToast::show(self, QStringLiteral("Failed: ") + QString::fromUtf8(e.what()),
                              TarvexToastType::error);
        }
    }

    // Goes through removeAppLock, so the core's seal and the application lock's memory are dropped
    // together, and then reads the status again to switch the box to its no-password shape.
    QCoro::Task<void> removePassword() {
        QPointer<SecurityView> self(this);
        const auto current = co_await askPassphraseDialog(this, QStringLiteral("Enter current password"),
                                                          false, QStringLiteral("Remove password"));
        if (!current || !self) co_return;
        try {
            auto removing = removeAppLock(*current);
            co_await removing;
            if (!self) co_return;
            co_await self->loadStatus();
            TarvexToast::show(self, QStringLiteral("App password removed"), TarvexToastType::success);
        } catch (const std::exception&) {
            TarvexToast::show(self, QStringLiteral("Wrong password"), TarvexToastType::error);
        }
    }

    // Serves both device protection buttons, which differ only in the flag. It is started through
    // run, so the box is already in its busy state here.
    QCoro::Task<void> keychain(bool enable) {
        QPointer<SecurityView> self(this);
        try {
            auto changing = setDeviceProtection(enable);
            co_await changing;
            if (!self) co_return;
            co_await self->loadStatus();
            TarvexToast::show(self,
                              enable ? QStringLiteral("Device protection enabled")
                                     : QStringLiteral("Device protection removed"),
                              TarvexToastType::success);
        } catch (const std::exception& e) {
            TarvexToast::show(self, QStringLiteral("Failed: ") + QString::fromUtf8(e.what()),
                              TarvexToastType::error);
        }
    }

    // Started by the switch directly and not through run, so no button shows an ellipsis
    // meanwhile. After a successful save loadStatus redraws the switch together with its
    // explanation, which depends on _keychain.
    QCoro::Task<void> toggleLaunch(bool require) {
        QPointer<SecurityView> self(this);
        try {
            auto setting = api::setRequirePasswordOnLaunch(require);
            co_await setting;
            if (self) co_await self->loadStatus();
        } catch (const std::exception& e) {
            TarvexToast::show(self, QStringLiteral("Failed: ") + QString::fromUtf8(e.what()),
                              TarvexToastType::error);
        }
    }

    // Only the number of words is checked here, so 23 or 25 are refused before the core is called.
    // Anything the core objects to arrives as an exception and leaves _phrase and the entry field
    // as they were.
    QCoro::Task<void> savePhrase(QString text) {
        QPointer<SecurityView> self(this);
        if (recoveryWords(text).size() != 24) {
            TarvexToast::show(this, QStringLiteral("Must be exactly 24 words"), TarvexToastType::error);
            co_return;
        }
        const QString trimmed = text.trimmed();
        try {
            auto saving = api::saveMnemonic(trimmed.toStdString());
            co_await saving;
            if (!self) co_return;
            // The field is set from the saved text, which spares a second read, and the phrase
            // starts hidden, so the words just typed do not remain on screen.
            self->_phrase = trimmed;
            self->_revealed = false;
            self->rebuildRecovery();
            TarvexToast::show(self, QStringLiteral("Recovery phrase saved"), TarvexToastType::success);
        } catch (const std::exception& e) {
            TarvexToast::show(self, QStringLiteral("Failed to save: ") + QString::fromUtf8(e.what()),
                              TarvexToastType::error);
        }
    }

    AppState& _state;
    // The two boxes and their layouts live as long as the view; only their contents are replaced.
    QWidget* _lock;
    QWidget* _recovery;
    // True until the first status read ends, whether it succeeded or not, and never set again.
    bool _statusLoading = true;
    // This and the next two fields mirror the last status that could be read.
    bool _password = false;
    bool _keychain = false;
    bool _keychainAvailable = false;
    // The name of the change in progress, empty when idle; action and run both test it.
    QString _running;
    bool _phraseLoading = true;
    // Unset together with _phraseError after loading means that no phrase is stored.
    std::optional<QString> _phrase;
    std::optional<QString> _phraseError;
    bool _revealed = false;
};

}  // namespace

// The view is passed as the only card to get the scroll area that settingsCardList provides. The
// result has no parent yet; whoever places it in a layout or window becomes its owner.
QWidget* buildSecuritySection(AppState& state) {
    auto* view = new SecurityView(state);
    return settingsCardList({view});
}

}  // namespace tarvex
