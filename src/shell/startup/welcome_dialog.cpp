/*
 * Builds the dialog that asks how an identity is to be set up, and turns the answer into a
 * `WelcomeResult`. A menu and a display-name step share one card and take turns being shown. The
 * choices end in `closeWelcome`, which first hands a typed TURN server to a hook and closes the
 * route only if that succeeds; a restore imports its file before that. The route closes with a
 * list of three strings, which `runWelcomeDialog` awaits and unpacks. The coroutines may outlive
 * the widgets, so they hold them through `QPointer` and test them after waiting.
 */
#include "shell/startup/welcome_dialog.h"

#include "ui/common/shell_rules.h"

#include <qcoro/qcorosignal.h>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include "app/detached_task.h"
#include "app/providers/network/relay_network_notifier.h"
#include "ui/common/startup/shell_dialogs.h"
#include "ui/common/frame/shell_glyph.h"
#include "tarvex/log_area.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_dialog.h"
#include "ui/components/tarvex_dialog_route.h"
#include "ui/components/tarvex_text_field.h"
#include "ui/components/tarvex_toast.h"
#include "ui/components/file_dialogs.h"

namespace tarvex {

namespace {

// The card is at most 480 wide with 24 of padding on each side.
constexpr int kContentWidth = 432;

// One choice of the menu: icon, title, subtitle and chevron, acting as a button for mouse and
// keyboard. It paints its texts itself instead of holding labels, so the accessible name and
// description set in the constructor are what assistive tools have to read.
class OptionCard : public QWidget {
  public:
    OptionCard(ShellGlyph glyph, const QString& title, const QString& subtitle, std::function<void()> onTap)
        : _glyph(glyph), _title(title), _subtitle(subtitle), _onTap(std::move(onTap)) {
        setFixedHeight(64);
        setMinimumWidth(240);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleName(title);
        setAccessibleDescription(subtitle);
        // Taken from the first title and left alone by `setTexts`, so the restore card can still
        // be found as "Restore from Backup" while it shows "Restoring…".
        setObjectName(title);
    }
    QSize sizeHint() const override { return {kContentWidth, 64}; }
    void setTexts(const QString& title, const QString& subtitle) {
        _title = title;
        _subtitle = subtitle;
        setAccessibleDescription(subtitle);
        update();
    }
    QString title() const { return _title; }
    // Sets the action after construction, for a card whose action refers to the card itself. While
    // the function is empty, clicks and keys do nothing.
    void setOnTap(std::function<void()> onTap) { _onTap = std::move(onTap); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const TarvexTheme& theme = TarvexTheme::of(this);
        const bool lit = _hovered || hasFocus();
        p.setPen(QPen(lit ? withAlpha(theme.accent, 0.3) : theme.border, 1));
        p.setBrush(withAlpha(theme.surface, lit ? 0.8 : 0.4));
        // A pen 1 wide is centred on its path, so the inset of half a pixel keeps the whole border
        // inside the widget. At 432 by 64 the path runs from 0.5 to 431.5 across and from 0.5 to
        // 63.5 down.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), theme.radiusMd, theme.radiusMd);
        // 12 above, 40 of tile and 12 below make up the fixed height of 64. The glyph, inset by 10
        // on each side, is left with 20 by 20.
        const QRectF tile(12, 12, 40, 40);
        p.setPen(Qt::NoPen);
        p.setBrush(theme.accentMuted);
        p.drawRoundedRect(tile, theme.radiusMd, theme.radiusMd);
        paintShellGlyph(p, _glyph, tile.adjusted(10, 10, -10, -10), theme.accent);
        // The text starts at 64 and leaves 32 on the right for the chevron. At 432 wide it gets
        // 336 and ends at 400, while the chevron runs from 404 to 420. The lower bound of 0 keeps
        // the elision from being asked for a negative width.
        const double textWidth = std::max(0, width() - 96);
        const QFont titleFont = TarvexTypography::body().withSize(14).withWeight(600).font();
        p.setFont(titleFont);
        p.setPen(theme.textPrimary);
        p.drawText(QRectF(64, 12, textWidth, 20), Qt::AlignVCenter,
                   QFontMetrics(titleFont).elidedText(_title, Qt::ElideRight, int(textWidth)));
        const QFont subtitleFont = TarvexTypography::caption().withSize(11).font();
        p.setFont(subtitleFont);
        p.setPen(theme.textSecondary);
        p.drawText(QRectF(64, 32, textWidth, 18), Qt::AlignVCenter,
                   QFontMetrics(subtitleFont).elidedText(_subtitle, Qt::ElideRight, int(textWidth)));
        paintShellGlyph(p, ShellGlyph::chevronRight, QRectF(width() - 28, 24, 16, 16), theme.textSecondary);
    }
    void enterEvent(QEnterEvent*) override {
        _hovered = true;
        update();
    }
    void leaveEvent(QEvent*) override {
        _hovered = false;
        update();
    }
    // `paintEvent` lights the card for focus as it does for hover, so a change of focus needs a
    // repaint of its own.
    void focusInEvent(QFocusEvent*) override { update(); }
    void focusOutEvent(QFocusEvent*) override { update(); }
    // Acts on release and only inside the card, so a press can be called off by moving the pointer
    // away before letting go.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->pos()) && _onTap) _onTap();
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (isActivationKey(event->key()) && _onTap) {
            _onTap();
            return;
        }
        // Other keys go to the base class, which ignores them so that they can travel on to the
        // parent widgets.
        QWidget::keyPressEvent(event);
    }

  private:
    ShellGlyph _glyph;
    QString _title;
    QString _subtitle;
    std::function<void()> _onTap;
    bool _hovered = false;
};

// "Advanced" with a chevron pointing down while open and right while shut.
class ToggleRow : public QWidget {
  public:
    ToggleRow(const QString& text, std::function<void(bool)> onToggle)
        : _text(text), _onToggle(std::move(onToggle)) {
        setObjectName(text);
        setAccessibleName(text);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setFixedHeight(28);
    }
    bool isOpen() const { return _open; }
    // Flips the state before calling out, so the callback receives the new one: the first call
    // passes true. Nothing is reported for the initial shut state, so whoever owns the box below
    // must hide it to match.
    void toggle() {
        _open = !_open;
        update();
        if (_onToggle) _onToggle(_open);
    }
    QSize sizeHint() const override { return {120, 28}; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const TarvexTheme& theme = TarvexTheme::of(this);
        const QColor color = hasFocus() ? theme.textPrimary : theme.textSecondary;
        paintShellGlyph(p, _open ? ShellGlyph::chevronDown : ShellGlyph::chevronRight, QRectF(0, 7, 14, 14),
                        color);
        p.setFont(TarvexTypography::bodySmall().withWeight(600).font());
        p.setPen(color);
        p.drawText(QRectF(20, 0, width() - 20, height()), Qt::AlignVCenter, _text);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->pos())) toggle();
    }
    void keyPressEvent(QKeyEvent* event) override {
        const int key = event->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
            toggle();
            return;
        }
        QWidget::keyPressEvent(event);
    }
    void focusInEvent(QFocusEvent*) override { update(); }
    void focusOutEvent(QFocusEvent*) override { update(); }

  private:
    QString _text;
    std::function<void(bool)> _onToggle;
    bool _open = false;
};

// The dialog's content: asks for the card's full width, and grows as its parts are shown.
class WelcomeContent : public QWidget {
  public:
    // The box layout leaves hidden widgets out of its own hint, so the height is that of the page
    // on show and not of both pages together.
    QSize sizeHint() const override { return {kContentWidth, QWidget::sizeHint().height()}; }
};

QLabel* centred(QLabel* label) {
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

// The accent tile, a heading and the line under it, centred.
QWidget* header(ShellGlyph glyph, const QString& heading, const QString& subtitle, const TarvexTheme& theme) {
    // Built without a parent; the layout it is added to gives it one. The tile looks up the theme
    // at each paint, while the labels are handed their colours from `theme` once, when they are
    // built.
    auto* box = new QWidget();
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 8);
    column->setSpacing(6);
    struct Tile : QWidget {
        ShellGlyph glyph;
        explicit Tile(ShellGlyph g) : glyph(g) { setFixedSize(48, 48); }
        void paintEvent(QPaintEvent*) override {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            const TarvexTheme& t = TarvexTheme::of(this);
            p.setPen(Qt::NoPen);
            p.setBrush(t.accentMuted);
            p.drawRoundedRect(QRectF(rect()), t.radiusLg, t.radiusLg);
            paintShellGlyph(p, glyph, QRectF(rect()).adjusted(12, 12, -12, -12), t.accent);
        }
    };
    column->addWidget(new Tile(glyph), 0, Qt::AlignHCenter);
    column->addSpacing(6);
    QLabel* title = centred(dialogLine(heading, 18, theme.textPrimary));
    title->setFont(TarvexTypography::heading().font());
    column->addWidget(title);
    column->addWidget(centred(dialogLine(subtitle, 13, theme.textSecondary)));
    return box;
}

// The value the route closes with: always three strings, in the order in which `runWelcomeDialog`
// reads them by index. A choice without a name still carries an empty third string, because a list
// of another length is rejected there.
QVariant resultValue(const QString& action, const QString& domain, const QString& displayName = {}) {
    return QStringList{action, domain, displayName};
}

// Opens a second dialog over `context` and waits for its answer. Enter in the field and the
// Decrypt button both close it with the trimmed text and ignore blank input, so " abc " comes back
// as "abc" and three spaces leave the dialog open. Cancel dismisses it.
QCoro::Task<std::optional<QString>> askPassphrase(QWidget* context) {
    auto* route = showTarvexDialog(
        [](TarvexDialogRoute* r) {
            // The callbacks can be called only through this guard, which turns null once the route
            // is destroyed.
            QPointer<TarvexDialogRoute> guard(r);
            auto* field = new TarvexTextField({.placeholder = QStringLiteral("Passphrase"),
                                               .onSubmitted =
                                                   [guard](const QString& text) {
                                                       if (guard && !text.trimmed().isEmpty())
                                                           guard->close(text.trimmed());
                                                   },
                                               .autofocus = true,
                                               .obscure = true});
            QList<QWidget*> actions{
                new TarvexButton(QStringLiteral("Cancel"), TarvexButtonVariant::ghost,
                                 [guard] {
                                     if (guard) guard->dismiss();
                                 }),
                new TarvexButton(QStringLiteral("Decrypt"), TarvexButtonVariant::filled, [guard, field] {
                    if (guard && !field->text().trimmed().isEmpty()) guard->close(field->text().trimmed());
                })};
            return new TarvexDialog(QStringLiteral("Enter Backup Passphrase"), field, actions);
        },
        context);
    auto waiting = awaitDialog(route);
    const auto value = co_await waiting;
    // A dialog left without a value gives nullopt, which the caller takes as a change of mind and
    // not as an empty passphrase.
    if (!value || value->toString().isEmpty()) co_return std::nullopt;
    co_return value->toString();
}

// The TURN server fields under "Advanced".
struct TurnFields {
    // Weak pointers, because copies of this struct travel into coroutines that may resume after
    // the dialog and its fields have been destroyed.
    QPointer<TarvexTextField> address;
    QPointer<TarvexTextField> username;
    QPointer<TarvexTextField> password;
};

// Hands a TURN server typed under "Advanced" to the core; false, with the core's reason shown,
// when it is refused. Nothing typed: true.
QCoro::Task<bool> nameTurnServer(QPointer<TarvexDialogRoute> guard, WelcomeHooks hooks, TurnFields fields) {
    // Also true when the field has gone or no hook is set. The caller may then go on, since there
    // is nothing to be refused. User name and password alone do not count: without an address they
    // are ignored.
    if (!fields.address || fields.address->text().trimmed().isEmpty() || !hooks.nameTurnServer)
        co_return true;
    QString failure;
    // An exception from the hook's task comes out at the `co_await`, so both the call and the wait
    // have to stand inside the `try`. Only the message is kept, and it is shown after the handler
    // has ended.
    try {
        auto naming = hooks.nameTurnServer(fields.address->text(),
                                           fields.username ? fields.username->text() : QString(),
                                           fields.password ? fields.password->text() : QString());
        co_await naming;
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (failure.isEmpty()) co_return true;
    // Shown twice on purpose of reach: the field may be hidden under a shut "Advanced", where its
    // error text would not be seen, while the toast appears on the dialog.
    if (fields.address) fields.address->setErrorText(failure);
    if (guard)
        TarvexToast::show(guard, QStringLiteral("TURN server not saved: ") + failure, TarvexToastType::error);
    co_return false;
}

QCoro::Task<void> closeWelcome(QPointer<TarvexDialogRoute> guard, WelcomeHooks hooks, TurnFields turn,
                               QVariant value) {
    // The TURN server comes before closing, because a refusal must leave the dialog open for the
    // address to be corrected or cleared. `value` was put together by the caller before this wait,
    // so a relay edited in the meantime does not change the result.
    auto naming = nameTurnServer(guard, hooks, turn);
    if (!co_await naming) co_return;
    if (guard) guard->close(value);
}

// Parameters by value: the dialog may close while the import runs.
QCoro::Task<void> restoreFromBackup(QPointer<TarvexDialogRoute> guard, WelcomeHooks hooks,
                                    std::shared_ptr<bool> restoring, QPointer<OptionCard> card,
                                    QPointer<TarvexTextField> relay, TurnFields turn) {
    // `restoring` is shared by all taps on the card and is set before the first wait, so a second
    // tap returns here. It is a shared pointer so that it outlives the dialog for a coroutine that
    // is still waiting. Each early return with the dialog still open has to clear it, or the card
    // would stay dead.
    if (*restoring || !hooks.chooseBackupFile || !hooks.importBackup || !guard) co_return;
    // Taps while the file and pass phrase are asked for start nothing more.
    *restoring = true;
    auto choosing = hooks.chooseBackupFile(guard);
    const QString path = co_await choosing;
    // The dialog can close during any wait, so the guard is tested again after each one. The flag
    // may stay set on this path, as the card that depends on it goes with the dialog.
    if (!guard) co_return;
    if (path.isEmpty()) {
        *restoring = false;
        co_return;
    }
    auto asking = askPassphrase(guard);
    const auto passphrase = co_await asking;
    if (!guard) co_return;
    // Cancelling the passphrase drops the chosen file as well: the next tap starts again with the
    // file dialog.
    if (!passphrase) {
        *restoring = false;
        co_return;
    }
    // The texts change only now that both answers are in, so cancelling either question has no
    // label to put back.
    if (card)
        card->setTexts(QStringLiteral("Restoring…"), QStringLiteral("Decrypting and importing your backup"));
    QString failure;
    try {
        auto importing = hooks.importBackup(path, *passphrase);
        co_await importing;
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    // Another card may have closed the dialog during the import. The import has run by then, and
    // only its message and the closing step are left out.
    if (!guard) co_return;
    *restoring = false;
    // Put back after success too, because a refused TURN server keeps the dialog open and the card
    // must then be usable again.
    if (card)
        card->setTexts(QStringLiteral("Restore from Backup"), QStringLiteral("Import a .tarvex backup file"));
    if (!failure.isEmpty()) {
        TarvexToast::show(guard, QStringLiteral("Import failed: ") + failure, TarvexToastType::error);
        co_return;
    }
    // The backup brings settings of its own: the TURN server is named over them.
    auto closing = closeWelcome(guard, hooks, turn,
                                resultValue(QStringLiteral("restored_backup"),
                                            welcomeRelayDomain(relay ? relay->text() : QString())));
    co_await closing;
}

}  // namespace

// Trims the typed relay and falls back to the default for blank text: " relay.example.org " gives
// "relay.example.org", and a field of spaces counts as empty.
QString welcomeRelayDomain(const QString& fieldText) {
    const QString trimmed = fieldText.trimmed();
    return trimmed.isEmpty() ? kDefaultRelayDomain : trimmed;
}

// Gives the chosen path, or an empty string when the dialog is cancelled or destroyed.
// `restoreFromBackup` takes the empty string as a cancelled restore.
QCoro::Task<QString> chooseBackupFileDialog(QWidget* parent) {
    // Opened without a nested event loop: the start-up sequence keeps running around it. Not
    // deleted on close: the answer is read after the dialog has gone.
    auto* dialog = new QFileDialog(parent ? parent->window() : nullptr, QStringLiteral("Select backup file"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(QStringLiteral("Tarvex backup (*.tarvex)"));
    startInFileDialogFolder(*dialog);
    // Blocks input to the parent's window only, while other windows of the program stay usable.
    dialog->setWindowModality(Qt::WindowModal);
    QPointer<QFileDialog> guard(dialog);
    dialog->open();
    // `open` returns at once, so the coroutine waits here for the signal. Its argument is the
    // result code, compared with `Accepted` below.
    const int outcome = co_await qCoro(dialog, &QDialog::finished);
    if (!guard) co_return QString();
    // The list is a copy, so it stays valid after `deleteLater`. Deletion is asked for before the
    // outcome is looked at, so that cancelling frees the dialog as well.
    const QStringList chosen = dialog->selectedFiles();
    dialog->deleteLater();
    if (outcome != QDialog::Accepted || chosen.isEmpty()) co_return QString();
    rememberFileDialogChoice(chosen.first());
    co_return chosen.first();
}

// Shows the dialog and returns its route without waiting; `runWelcomeDialog` adds the wait. The
// builder keeps its own copy of `hooks`, and the button callbacks copy that again, so the caller's
// need not stay alive.
TarvexDialogRoute* showWelcomeDialog(QWidget* context, WelcomeHooks hooks) {
    return showTarvexDialog(
        [hooks](TarvexDialogRoute* route) {
            QPointer<TarvexDialogRoute> guard(route);
            const TarvexTheme& theme = TarvexTheme::applicationTheme();
            auto* content = new WelcomeContent();
            // Both pages are put into this one layout, and switching between them is a matter of
            // hiding one and showing the other.
            auto* pages = new QVBoxLayout(content);
            pages->setContentsMargins(0, 0, 0, 0);

            // The menu.
            auto* menu = new QWidget(content);
            auto* column = new QVBoxLayout(menu);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(10);
            column->addWidget(header(ShellGlyph::key, QStringLiteral("Welcome to Tarvex"),
                                     QStringLiteral("Choose how to set up your identity"), theme));
            // Left empty: a build without a public relay has none to offer, and an empty field
            // keeps the default (no relay).
            auto* relay = new TarvexTextField({.placeholder = QStringLiteral("relay.example.org")});
            relay->setObjectName(QStringLiteral("welcomeRelay"));
            QPointer<TarvexTextField> relayRef(relay);
            auto* turnAddress =
                new TarvexTextField({.placeholder = QStringLiteral("turn:turn.example.org:3478")});
            turnAddress->setObjectName(QStringLiteral("welcomeTurnAddress"));
            auto* turnUser = new TarvexTextField({.placeholder = QStringLiteral("TURN username")});
            turnUser->setObjectName(QStringLiteral("welcomeTurnUsername"));
            auto* turnPassword =
                new TarvexTextField({.placeholder = QStringLiteral("TURN password"), .obscure = true});
            turnPassword->setObjectName(QStringLiteral("welcomeTurnPassword"));
            const TurnFields turn{turnAddress, turnUser, turnPassword};
            // Shared by the name step and the link card. The relay is read when the choice is
            // made, not when the dialog is built, and the task runs detached because a button
            // callback cannot wait for it.
            auto close = [guard, relayRef, hooks, turn](const QString& action, const QString& name = {}) {
                startDetached(
                    closeWelcome(
                        guard, hooks, turn,
                        resultValue(action, welcomeRelayDomain(relayRef ? relayRef->text() : QString()),
                                    name)),
                    logs::app(u"Welcome could not close: "));
            };

            // The profile step of a new identity: the name others will see.
            auto* profile = new QWidget(content);
            auto* profileColumn = new QVBoxLayout(profile);
            profileColumn->setContentsMargins(0, 0, 0, 0);
            profileColumn->setSpacing(10);
            profileColumn->addWidget(
                header(ShellGlyph::people, QStringLiteral("Choose a display name"),
                       QStringLiteral("This is how your friends and servers see you. You can "
                                      "change it later in Settings."),
                       theme));
            // The field needs its submit action when it is created, but that action needs the
            // field. The shared function breaks the circle: it starts empty and is filled once
            // `finish` exists. `finish` holds the field weakly and does not hold `submit`, so no
            // ownership cycle arises.
            auto submit = std::make_shared<std::function<void()>>();
            auto* name = new TarvexTextField({.placeholder = QStringLiteral("Enter a display name"),
                                              .onSubmitted =
                                                  [submit](const QString&) {
                                                      if (*submit) (*submit)();
                                                  },
                                              .maxLength = kDisplayNameMaxLength,
                                              .showCounter = false});
            name->setObjectName(QStringLiteral("displayName"));
            profileColumn->addWidget(name);
            QPointer<TarvexTextField> nameRef(name);
            // Runs for Enter and for "Continue" alike. A name of spaces trims to nothing, sets the
            // error text and keeps the step open; " Robin " is passed on as "Robin".
            const auto finish = [close, nameRef] {
                const QString chosen = nameRef ? nameRef->text().trimmed() : QString();
                if (chosen.isEmpty()) {
                    if (nameRef) nameRef->setErrorText(QStringLiteral("Enter a name, or go back"));
                    return;
                }
                close(QStringLiteral("create_new"), chosen);
            };
            *submit = finish;
            auto* buttons = new QHBoxLayout();
            buttons->setContentsMargins(0, 6, 0, 0);
            buttons->addStretch(1);
            QPointer<QWidget> menuRef(menu), profileRef(profile);
            buttons->addWidget(
                new TarvexButton(QStringLiteral("Back"), TarvexButtonVariant::ghost, [menuRef, profileRef] {
                    if (!menuRef || !profileRef) return;
                    // The page leaving is hidden before the other is shown, so the layout never
                    // has to fit both. A typed name survives going back, since the field is hidden
                    // and not rebuilt.
                    profileRef->hide();
                    menuRef->show();
                }));
            buttons->addWidget(
                new TarvexButton(QStringLiteral("Continue"), TarvexButtonVariant::filled, finish));
            profileColumn->addLayout(buttons);
            // Hidden explicitly, because showing a parent also shows those children that were not
            // hidden by a call of their own.
            profile->hide();

            column->addWidget(
                new OptionCard(ShellGlyph::plus, QStringLiteral("Create New Identity"),
                               QStringLiteral("Generate a new identity with a fresh recovery phrase"),
                               [menuRef, profileRef, nameRef] {
                                   if (!menuRef || !profileRef) return;
                                   menuRef->hide();
                                   profileRef->show();
                                   // Focus is given after the page is shown, so that the user can
                                   // type the name straight away.
                                   if (nameRef && nameRef->editor()) nameRef->editor()->setFocus();
                               }));
            column->addWidget(
                new OptionCard(ShellGlyph::screen, QStringLiteral("Link a device"),
                               QStringLiteral("Sync from your other device with a 6-character code"),
                               [close] { close(QStringLiteral("link_device")); }));
            // One flag for each dialog built, shared by every tap on the restore card through the
            // copy its action holds.
            auto restoring = std::make_shared<bool>(false);
            auto* restore = new OptionCard(ShellGlyph::archive, QStringLiteral("Restore from Backup"),
                                           QStringLiteral("Import a .tarvex backup file"), {});
            // The action needs a pointer to its own card to change the texts, so the card is made
            // with an empty action and gets the real one below. The pointer is weak, so the card
            // holds no owning reference to itself.
            QPointer<OptionCard> restoreRef(restore);
            // A running import ignores further taps; the other two cards stay usable.
            restore->setOnTap([guard, hooks, restoring, restoreRef, relayRef, turn] {
                restoreFromBackup(guard, hooks, restoring, restoreRef, relayRef, turn);
            });
            column->addWidget(restore);

            auto* relayBox = new QWidget(menu);
            auto* relayColumn = new QVBoxLayout(relayBox);
            relayColumn->setContentsMargins(0, 0, 0, 0);
            relayColumn->setSpacing(6);
            relayColumn->addWidget(relay);
            QLabel* relayHint =
                dialogLine(QStringLiteral("Relay (optional). ") + noRelayAdvice(), 12, theme.textSecondary);
            relayHint->setObjectName(QStringLiteral("welcomeRelayHint"));
            relayColumn->addWidget(relayHint);
            relayColumn->addSpacing(6);
            relayColumn->addWidget(turnAddress);
            auto* turnCredentials = new QHBoxLayout();
            turnCredentials->setSpacing(8);
            turnCredentials->addWidget(turnUser);
            turnCredentials->addWidget(turnPassword);
            relayColumn->addLayout(turnCredentials);
            relayColumn->addWidget(
                dialogLine(QStringLiteral("TURN server (optional): calls go through it where no "
                                          "direct path exists. coturn beside your relay serves "
                                          "as one."),
                           12, theme.textSecondary));
            // Matches the toggle's initial shut state. Hiding the box does not clear its fields: a
            // relay or TURN server typed before "Advanced" is shut again is still read when the
            // dialog closes.
            relayBox->hide();
            QPointer<QWidget> relayBoxRef(relayBox);
            column->addWidget(new ToggleRow(QStringLiteral("Advanced"), [relayBoxRef](bool open) {
                if (relayBoxRef) relayBoxRef->setVisible(open);
            }));
            column->addWidget(relayBox);

            pages->addWidget(menu);
            pages->addWidget(profile);
            // The title is empty and there are no actions, as each page brings its own heading and
            // controls.
            return new TarvexDialog(QString(), content, {});
        },
        context, {}, false);
}

// Waits for the dialog and unpacks its value. For example, "create_new", "relay.example.org" and
// "Robin" become the action, the relay domain and a display name; with "link_device" the third
// string is empty and `displayName` stays unset.
QCoro::Task<std::optional<WelcomeResult>> runWelcomeDialog(QWidget* context, WelcomeHooks hooks) {
    auto waiting = awaitDialog(showWelcomeDialog(context, std::move(hooks)));
    const auto value = co_await waiting;
    if (!value) co_return std::nullopt;
    const QStringList parts = value->toStringList();
    // Checked before the parts are read by index, so a value of another shape counts as no answer.
    if (parts.size() != 3) co_return std::nullopt;
    WelcomeResult result{parts[0], parts[1], std::nullopt};
    if (!parts[2].isEmpty()) result.displayName = parts[2];
    co_return result;
}

}  // namespace tarvex
