/*
 * Builds the first-run dialog from tappable cards and turns its outcome into an action and a relay
 * domain. The create and link cards close the dialog at once, while the restore card first runs a
 * coroutine that asks for a file and a passphrase, imports the backup, and closes only on success.
 * Closing passes a two-item string list through the dialog route, which the awaiting function
 * unpacks again. Because the dialog can disappear during any wait, the coroutine holds its widgets
 * through guarded pointers and checks the route again after each wait.
 */
#include "welcome_dialog.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include "shell_dialogs.h"
#include "shell_glyph.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_dialog.h"
#include "ui/components/tarvex_dialog_route.h"
#include "ui/components/tarvex_text_field.h"
#include "ui/components/tarvex_toast.h"

namespace tarvex {

namespace {

class OptionCard : public QWidget {
public:
    // The handler may be empty, in which case a tap does nothing until one is set; the restore
    // card starts this way.
    OptionCard(ShellGlyph glyph, const QString& title, const QString& subtitle, std::function<void()> onTap)
        : _glyph(glyph), _title(title), _subtitle(subtitle), _onTap(std::move(onTap)) {
        setFixedHeight(64);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        setAccessibleName(title);
        setObjectName(title);
    }
    // Changes only the painted text: the accessible name and object name stay those given at
    // construction, so the card can still be found by them while it shows progress.
    void setTexts(const QString& title, const QString& subtitle) {
        _title = title;
        _subtitle = subtitle;
        update();
    }
    QString title() const { return _title; }
    void setOnTap(std::function<void()> onTap) { _onTap = std::move(onTap); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const TarvexTheme& theme = TarvexTheme::of(this);
        p.setPen(QPen(_hovered ? withAlpha(theme.accent, 0.3) : theme.border, 1));
        p.setBrush(withAlpha(theme.surface, _hovered ? 0.8 : 0.4));
        // The half-pixel inset puts the 1-pixel outline on pixel centres, so antialiasing does not
        // smear it over two rows.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), theme.radiusMd, theme.radiusMd);
        // In the fixed height of 64 the 40-pixel tile leaves 12 above and below; the glyph inside
        // it, inset by 10, is 20 by 20.
        const QRectF tile(12, 12, 40, 40);
        p.setPen(Qt::NoPen);
        p.setBrush(theme.accentMuted);
        p.drawRoundedRect(tile, theme.radiusMd, theme.radiusMd);
        paintShellGlyph(p, _glyph, tile.adjusted(10, 10, -10, -10), theme.accent);
        p.setFont(TarvexTypography::body().withSize(14).withWeight(600).font());
        p.setPen(theme.textPrimary);
        // Text starts at 64 (12 margin, 40 tile, 12 gap) and stops 32 before the right edge, clear
        // of the chevron. In a card 400 wide it runs from 64 to 368 and the chevron from 372 to
        // 388.
        p.drawText(QRectF(64, 12, width() - 96, 20), Qt::AlignVCenter, _title);
        p.setFont(TarvexTypography::caption().withSize(11).font());
        p.setPen(theme.textSecondary);
        p.drawText(QRectF(64, 32, width() - 96, 18), Qt::AlignVCenter, _subtitle);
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
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && _onTap) _onTap();
    }

private:
    ShellGlyph _glyph;
    QString _title;
    QString _subtitle;
    std::function<void()> _onTap;
    bool _hovered = false;
};

// The order matters: action first, domain second, as the list is read back by index.
QVariant resultValue(const QString& action, const QString& domain) { return QStringList{action, domain}; }

// Shows a second dialog and waits for its value; yields none when it is cancelled or comes back
// empty.
QCoro::Task<std::optional<QString>> askPassphrase(QWidget* context) {
    auto* route = showTarvexDialog(
        [](TarvexDialogRoute* r) {
            // The callbacks can be invoked after the route is gone, so they test this pointer
            // before using the route or, in the Decrypt button, the field.
            QPointer<TarvexDialogRoute> guard(r);
            auto* field = new TarvexTextField({.placeholder = QStringLiteral("Passphrase"),
                                               .onSubmitted = [guard](const QString& text) {
                                                   // A blank entry keeps the dialog open. Outer spaces
                                                   // are removed before the passphrase is handed on, so
                                                   // " abc " is passed as "abc"; the Decrypt button
                                                   // follows the same rule.
                                                   if (guard && !text.trimmed().isEmpty()) guard->close(text.trimmed());
                                               },
                                               .autofocus = true,
                                               .obscure = true});
            QList<QWidget*> actions{new TarvexButton(QStringLiteral("Cancel"), TarvexButtonVariant::ghost,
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
    if (!value || value->toString().isEmpty()) co_return std::nullopt;
    co_return value->toString();
}

// Parameters by value: the dialog may close while the import runs.
QCoro::Task<void> restoreFromBackup(QPointer<TarvexDialogRoute> guard, WelcomeHooks hooks, std::shared_ptr<bool> restoring,
                                    QPointer<OptionCard> card, QPointer<TarvexTextField> relay) {
    // Without both hooks the restore card has no effect.
    if (*restoring || !hooks.chooseBackupFile || !hooks.importBackup || !guard) co_return;
    const QString path = hooks.chooseBackupFile(guard);
    if (path.isEmpty() || !guard) co_return;
    auto asking = askPassphrase(guard);
    const auto passphrase = co_await asking;
    // Cancelling either question ends here or above with the card unchanged, since the busy flag
    // and the progress text are set only once a passphrase is there.
    if (!passphrase || !guard) co_return;
    *restoring = true;
    if (card) card->setTexts(QStringLiteral("Restoring…"), QStringLiteral("Decrypting and importing your backup"));
    QString failure;
    // The failure is only noted here, so that success and failure share the clean-up below.
    try {
        auto importing = hooks.importBackup(path, *passphrase);
        co_await importing;
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    // If the dialog went away during the import there is nothing left to update or close, and the
    // outcome is not reported.
    if (!guard) co_return;
    *restoring = false;
    if (card) card->setTexts(QStringLiteral("Restore from Backup"), QStringLiteral("Import a .tarvex backup file"));
    // After a failure the dialog stays open with the card back in its first state, so the user can
    // try again or choose another card.
    if (!failure.isEmpty()) {
        TarvexToast::show(guard, QStringLiteral("Import failed: ") + failure, TarvexToastType::error);
        co_return;
    }
    // The relay field is read only now, so an edit made while the import ran still counts.
    guard->close(resultValue(QStringLiteral("restored_backup"), welcomeRelayDomain(relay ? relay->text() : QString())));
}

}  // namespace

QString welcomeRelayDomain(const QString& fieldText) {
    const QString trimmed = fieldText.trimmed();
    return trimmed.isEmpty() ? kDefaultRelayDomain : trimmed;
}

TarvexDialogRoute* showWelcomeDialog(QWidget* context, WelcomeHooks hooks) {
    return showTarvexDialog(
        [hooks](TarvexDialogRoute* route) {
            QPointer<TarvexDialogRoute> guard(route);
            const TarvexTheme& theme = TarvexTheme::applicationTheme();
            auto* box = new QWidget();
            auto* column = new QVBoxLayout(box);
            column->setSpacing(10);
            auto* subtitle = new QLabel(QStringLiteral("Choose how to set up your identity"), box);
            subtitle->setFont(TarvexTypography::bodySmall().font());
            column->addWidget(subtitle);
            auto* relay = new TarvexTextField({.placeholder = kDefaultRelayDomain});
            relay->setText(kDefaultRelayDomain);
            // Shared by the two cards that need no work first. The domain is read at the tap, not
            // when the dialog is built.
            auto close = [guard, relay](const QString& action) {
                if (guard) guard->close(resultValue(action, welcomeRelayDomain(relay->text())));
            };
            column->addWidget(new OptionCard(ShellGlyph::plus, QStringLiteral("Create New Identity"),
                                             QStringLiteral("Generate a new identity with a fresh recovery phrase"),
                                             [close] { close(QStringLiteral("create_new")); }));
            column->addWidget(new OptionCard(ShellGlyph::conference, QStringLiteral("Link a device"),
                                             QStringLiteral("Sync from your other device with a 6-digit code"),
                                             [close] { close(QStringLiteral("link_device")); }));
            // On the heap because the tap handler and a running import share it, and the import
            // may outlast the dialog that owns the handler.
            auto restoring = std::make_shared<bool>(false);
            // Made without a handler, because the handler needs a pointer to this very card; it is
            // set below.
            auto* restore = new OptionCard(ShellGlyph::archive, QStringLiteral("Restore from Backup"),
                                           QStringLiteral("Import a .tarvex backup file"), {});
            QPointer<OptionCard> restoreRef(restore);
            QPointer<TarvexTextField> relayRef(relay);
            auto run = [guard, hooks, restoring, restoreRef, relayRef] {
                // The returned task is not kept: a QCoro task starts running at once and carries
                // on after its handle is dropped.
                restoreFromBackup(guard, hooks, restoring, restoreRef, relayRef);
            };
            // A running import ignores further taps; the other two cards stay usable.
            restore->setOnTap([run] { run(); });
            column->addWidget(restore);
            auto* advanced = new TarvexButton(QStringLiteral("Advanced"), TarvexButtonVariant::ghost, {});
            auto* relayBox = new QWidget(box);
            auto* relayColumn = new QVBoxLayout(relayBox);
            relayColumn->setContentsMargins(0, 0, 0, 0);
            relayColumn->addWidget(relay);
            auto* note = new QLabel(QStringLiteral("Self-hosters: enter your relay domain. Leave default for the official network."), relayBox);
            note->setWordWrap(true);
            note->setFont(TarvexTypography::caption().font());
            relayColumn->addWidget(note);
            // Hidden, the field still holds the default domain set above, so a user who never
            // opens this section gets that domain.
            relayBox->hide();
            advanced->setOnPress([relayBox] { relayBox->setVisible(!relayBox->isVisible()); });
            column->addWidget(advanced, 0, Qt::AlignLeft);
            column->addWidget(relayBox);
            Q_UNUSED(theme);
            return new TarvexDialog(QStringLiteral("Welcome to Tarvex"), box, {});
        },
        context, {}, false);
}

// Gives the caller a typed result; closing without a choice yields none.
QCoro::Task<std::optional<WelcomeResult>> runWelcomeDialog(QWidget* context, WelcomeHooks hooks) {
    auto waiting = awaitDialog(showWelcomeDialog(context, std::move(hooks)));
    const auto value = co_await waiting;
    if (!value) co_return std::nullopt;
    const QStringList parts = value->toStringList();
    // Guards the two index reads below: a value that is not exactly an action and a domain is
    // treated as no choice.
    if (parts.size() != 2) co_return std::nullopt;
    co_return WelcomeResult{parts[0], parts[1]};
}

}  // namespace tarvex
