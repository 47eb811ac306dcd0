/*
 * Shows the device-link dialog and the small connecting dialog, and reports how the link dialog
 * ended. The dialog's content keeps little state of its own: buttons start calls on the link-sync
 * notifier, its changed signal triggers a rebuild, and the rebuild picks a screen from the current
 * phase. Closing the route with a value carries the result to runDeviceLinkDialog, which maps it
 * to an outcome. Two file-level variables track whether each dialog exists, and
 * openDeviceLinkOnPush uses one of them to avoid opening a second link dialog.
 */
#include "shell/startup/device_link_dialog.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include "app/providers/app_state.h"
#include "app/detached_task.h"
#include "ui/common/startup/shell_dialogs.h"
#include "ui/common/frame/shell_glyph.h"
#include "theme/theme_ink.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_dialog.h"
#include "ui/components/tarvex_dialog_route.h"
#include "ui/components/tarvex_text_field.h"
#include "tarvex/log_area.h"

namespace tarvex {

namespace {

// Lifetime of a shown code in the countdown; 300 is first painted as "5:00".
constexpr int kCountdownSeconds = 300;
constexpr int kRestartDelayMs = 1500;
// Close value that marks a completed link, as opposed to the plain true that backOut() sends.
// runDeviceLinkDialog tells the two apart by this text.
const QString kLinked = QStringLiteral("linked");

// Follows the lifetime of DeviceLinkContent: its constructor sets the flag and its destructor
// clears it, so a dialog that is closing still counts as open until its content is destroyed.
bool gLinkDialogOpen = false;
// A QPointer, so it falls back to null when the route is destroyed by some other way than
// dismissConnectingDialog().
QPointer<TarvexDialogRoute> gConnecting;

// A small accent arc that turns while shown.
class Spinner : public QWidget {
  public:
    explicit Spinner(int size = 24) {
        setFixedSize(size, size);
        _turn.setStartValue(0.0);
        _turn.setEndValue(360.0);
        _turn.setDuration(1000);
        // A loop count of -1 repeats until stop(), which hideEvent calls, so a hidden spinner
        // causes no repaints.
        _turn.setLoopCount(-1);
        connect(&_turn, &QVariantAnimation::valueChanged, this, [this] { update(); });
    }

  protected:
    void showEvent(QShowEvent*) override { _turn.start(); }
    void hideEvent(QHideEvent*) override { _turn.stop(); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(TarvexTheme::of(this).accent, 2.5, Qt::SolidLine, Qt::RoundCap));
        const int angle = static_cast<int>(_turn.currentValue().toDouble());
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise. Negating the start
        // makes the arc turn clockwise: at 90 degrees it starts at -1440 and spans 4320, three
        // quarters of the circle. The inset of 2 keeps the 2.5 wide pen inside the widget.
        p.drawArc(QRectF(rect()).adjusted(2, 2, -2, -2), -angle * 16, 270 * 16);
    }

  private:
    QVariantAnimation _turn;
};

// A check box and its label; a tap, Enter or Space flips it.
class CheckRow : public QWidget {
  public:
    // The row does not own the flag; it reads and writes through the pointer, so the flag must
    // outlive the row. The label also serves as object name and accessible name.
    CheckRow(const QString& label, bool* flag) : _label(label), _flag(flag) {
        setObjectName(label);
        setAccessibleName(label);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setFixedHeight(28);
    }
    QSize sizeHint() const override { return {240, 28}; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const TarvexTheme& t = TarvexTheme::of(this);
        const QRectF box(1, 6, 16, 16);
        // A ticked box takes the accent colour whether focused or not; keyboard focus shows in the
        // border only while the box is empty.
        p.setPen(QPen(*_flag ? t.accent : (hasFocus() ? t.textPrimary : t.textSecondary), 1.5));
        p.setBrush(*_flag ? t.accent : Qt::transparent);
        p.drawRoundedRect(box, t.radiusSm / 2, t.radiusSm / 2);
        if (*_flag) paintShellGlyph(p, ShellGlyph::check, box.adjusted(2, 2, -2, -2), t.onAccent);
        p.setPen(t.textPrimary);
        p.setFont(TarvexTypography::bodySmall().font());
        p.drawText(QRectF(26, 0, width() - 26, height()), Qt::AlignVCenter, _label);
    }
    void mouseReleaseEvent(QMouseEvent*) override { flip(); }
    void keyPressEvent(QKeyEvent* event) override {
        const int key = event->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)
            flip();
        else
            QWidget::keyPressEvent(event);
    }

  private:
    void flip() {
        *_flag = !*_flag;
        update();
    }
    QString _label;
    bool* _flag;
};

QLabel* centredLine(const QString& text, double size, const QColor& color) {
    QLabel* label = dialogLine(text, size, color);
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

TarvexButton* wideButton(const QString& label, TarvexButtonVariant variant, std::function<void()> onPress) {
    auto* button = new TarvexButton(label, variant, std::move(onPress));
    button->setExpand(true);
    return button;
}

// The card's body: rebuilt from the link-sync state whenever it changes.
class DeviceLinkContent : public QWidget {
  public:
    // The first screen is built here at once, before the deferred start below has run, so in
    // showCode mode an idle link first shows the code screen with placeholder dots.
    DeviceLinkContent(AppState& state, DeviceLinkMode mode, TarvexDialogRoute* route)
        : _state(state), _mode(mode), _route(route) {
        gLinkDialogOpen = true;
        _column = new QVBoxLayout(this);
        _column->setContentsMargins(0, 0, 0, 0);
        _countdown.setInterval(1000);
        connect(&_countdown, &QTimer::timeout, this, [this] { tick(); });
        connect(&_state.deviceLinkSyncProvider(), &StateHolder::changed, this, [this] { rebuild(); });
        rebuild();
        // In showCode mode a fresh code is made only when no link is under way.
        QTimer::singleShot(0, this, [this] {
            // The phase is read when the timer fires, not when the dialog was built. A dialog
            // opened for a pending confirmPush therefore keeps its confirmation screen and starts
            // neither a code nor the countdown.
            if (_mode != DeviceLinkMode::showCode ||
                _state.deviceLinkSyncProvider().state().phase != LinkPhase::idle)
                return;
            startDetached(_state.deviceLinkSyncProvider().startShowingCode(),
                          logs::app(u"Showing a link code failed: "));
            _secondsLeft = kCountdownSeconds;
            _countdown.start();
            // Repaints with the full countdown straight away, rather than after the first
            // one-second tick.
            rebuild();
        });
    }
    ~DeviceLinkContent() override { gLinkDialogOpen = false; }

    // Pins the preferred width at 412 whichever screen is shown, while the height follows the
    // current screen's layout.
    QSize sizeHint() const override { return {412, QWidget::sizeHint().height()}; }

  private:
    DeviceLinkSyncNotifier& link() { return _state.deviceLinkSyncProvider(); }
    const TarvexTheme& theme() const { return TarvexTheme::applicationTheme(); }

    // Runs once a second while the countdown is active. Screens other than the code screen have no
    // label, so only the number moves on there. The step from 1 to 0 paints "0:00", stops the
    // timer and releases the code.
    void tick() {
        --_secondsLeft;
        if (_countdownLabel) paintCountdown();
        if (_secondsLeft < 1) {
            _countdown.stop();
            startDetached(link().cancelShowingCode(), logs::app(u"Releasing the link code failed: "));
        }
    }

    // Needs a non-null _countdownLabel, which both callers ensure. The danger colour begins at 29
    // seconds, as 30 still counts as normal, and the clamp keeps the text from going below "0:00".
    void paintCountdown() {
        _countdownLabel->setText(QStringLiteral("Expires in ") +
                                 formatLinkCountdown(std::max(0, _secondsLeft)));
        QPalette palette = _countdownLabel->palette();
        palette.setColor(QPalette::WindowText, _secondsLeft >= 30 ? theme().textSecondary : theme().danger);
        _countdownLabel->setPalette(palette);
    }

    // Cancel and Back: a shown code is released, the flow reset, and the dialog answers yes.
    void backOut() {
        if (link().state().phase == LinkPhase::showingCode) {
            startDetached(link().cancelShowingCode(), logs::app(u"Releasing the link code failed: "));
        }
        // Comes after the phase test above, since resetting first would lose the showingCode phase
        // that the test looks for.
        link().reset();
        if (_route) _route->close(true);
    }
    void closeWithNothing() {
        if (_route) _route->dismiss();
    }

    QWidget* header(ShellGlyph glyph, const QString& title, const QString& subtitle, bool success = false) {
        auto* box = new QWidget();
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 6);
        column->setSpacing(6);
        struct Tile : QWidget {
            ShellGlyph glyph;
            bool success;
            Tile(ShellGlyph g, bool s) : glyph(g), success(s) { setFixedSize(44, 44); }
            void paintEvent(QPaintEvent*) override {
                QPainter p(this);
                p.setRenderHint(QPainter::Antialiasing);
                const TarvexTheme& t = TarvexTheme::of(this);
                const QColor tone = success ? t.success : t.accent;
                p.setPen(Qt::NoPen);
                p.setBrush(withAlpha(tone, 0.15));
                p.drawRoundedRect(QRectF(rect()), t.radiusLg, t.radiusLg);
                paintShellGlyph(p, glyph, QRectF(rect()).adjusted(11, 11, -11, -11), tone);
            }
        };
        column->addWidget(new Tile(glyph, success), 0, Qt::AlignHCenter);
        QLabel* heading = centredLine(title, 17, theme().textPrimary);
        heading->setFont(TarvexTypography::heading().withSize(17).font());
        column->addWidget(heading);
        column->addWidget(centredLine(subtitle, 13, theme().textSecondary));
        return box;
    }

    // Builds a new screen for the phase. Idle is the one phase that depends on the mode: entering
    // a code shows the input field, showing a code shows the code screen before the code exists.
    // The three receiving-side phases share one progress screen.
    QWidget* screenFor(const DeviceLinkSyncState& s) {
        switch (s.phase) {
            case LinkPhase::idle:
                return _mode == DeviceLinkMode::enterCode ? enterCodeScreen() : codeScreen(s);
            case LinkPhase::showingCode:
                return codeScreen(s);
            case LinkPhase::confirmPush:
                return confirmPushScreen(s);
            case LinkPhase::waiting:
            case LinkPhase::receiving:
            case LinkPhase::importing:
                return progressScreen(s);
            case LinkPhase::sending:
                return sendingScreen();
            case LinkPhase::done:
                return doneScreen();
            case LinkPhase::pushDone:
                return pushDoneScreen();
            case LinkPhase::failed:
                return failedScreen(s);
        }
        // Reached only by a value outside the listed phases; returning an empty widget keeps
        // rebuild() from adding a null one.
        return new QWidget();
    }

    void rebuild() {
        // The code typed so far survives the rebuild of the enter-code screen.
        if (_codeField) _typedCode = _codeField->text();
        // The old label and field live on until their deferred deletion, so their pointers must be
        // cleared by hand. Otherwise tick() would go on painting a hidden label, and the next
        // rebuild could read the old field over a newer _typedCode.
        _countdownLabel = nullptr;
        _codeField = nullptr;
        if (_screen) {
            // The old screen is hidden at once so that the layout gives it no space, but deleted
            // later, because a rebuild can be set off by a button on that very screen whose
            // handler is still running.
            _screen->hide();
            _screen->deleteLater();
        }
        _screen = screenFor(link().state());
        _column->addWidget(_screen);
    }

    // Lays the parts out from top to bottom. Null parts are skipped, which lets a screen pass an
    // optional widget, such as the caption in progressScreen(), without a branch of its own.
    static QWidget* stack(std::initializer_list<QWidget*> parts, int spacing = 12) {
        auto* box = new QWidget();
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(spacing);
        for (QWidget* part : parts) {
            if (part) column->addWidget(part);
        }
        return box;
    }

    QWidget* codeScreen(const DeviceLinkSyncState& s) {
        QStringList characters;
        // Until a code has arrived, six middle dots stand in its place. Joining with spaces turns
        // "ABC123" into "A B C 1 2 3", for display only.
        const QString code = s.code.value_or(QString(6, QChar(0x00B7)));
        for (QChar c : code) characters << QString(c);
        auto* codeBox = centredLine(characters.join(' '), 28, theme().textPrimary);
        // The style sheet below selects the label by this name, so the two must be changed
        // together.
        codeBox->setObjectName(QStringLiteral("linkCode"));
        codeBox->setFont(TarvexTypography::mono().withSize(28).withWeight(700).font());
        codeBox->setContentsMargins(12, 14, 12, 14);
        setThemeStyleSheet(codeBox, [](const TarvexTheme& t) {
            return QStringLiteral("QLabel#linkCode { border: 1px solid %1; border-radius: %2px; }")
                .arg(withAlpha(t.accent, 0.4).name(QColor::HexArgb))
                .arg(t.radiusMd);
        });
        _countdownLabel = centredLine(QString(), 12, theme().textSecondary);
        // The label was created empty; painting it now gives it text before the next tick.
        paintCountdown();
        return stack(
            {header(ShellGlyph::key, QStringLiteral("Link a device"),
                    QStringLiteral(
                        "On your other (empty) device, choose \"Link a device\" and enter this code.")),
             codeBox, _countdownLabel,
             centredLine(QStringLiteral("Keep this device online until the transfer finishes."), 12,
                         theme().textSecondary),
             wideButton(QStringLiteral("Cancel"), TarvexButtonVariant::ghost, [this] { backOut(); })});
    }

    QWidget* enterCodeScreen() {
        _codeField =
            new TarvexTextField({.placeholder = QStringLiteral("ABC123"),
                                 .textStyle = TarvexTypography::mono().withSize(20).withLetterSpacing(6),
                                 .autofocus = true,
                                 .maxLength = 6,
                                 .showCounter = false});
        // From here on rebuild() saves this field's text before replacing the screen.
        _codeField->setObjectName(QStringLiteral("linkCodeField"));
        if (auto* edit = qobject_cast<QLineEdit*>(_codeField->editor())) {
            edit->setAlignment(Qt::AlignHCenter);
            // Typed in upper case, the cursor kept where it was.
            connect(edit, &QLineEdit::textEdited, edit, [edit](const QString& text) {
                const QString upper = text.toUpper();
                // textEdited reports user edits and not setText(), so the replacement below does
                // not call this handler again. The cursor is read first because setText() moves it
                // to the end: typing "b" between "A" and "C" leaves it after the "B".
                if (upper == text) return;
                const int cursor = edit->cursorPosition();
                edit->setText(upper);
                edit->setCursorPosition(cursor);
            });
        }
        // Puts back what rebuild() saved, so "AB1" typed before a state change is still there
        // afterwards.
        _codeField->setText(_typedCode);
        auto* buttons = new QWidget();
        auto* row = new QHBoxLayout(buttons);
        row->setContentsMargins(0, 0, 0, 0);
        row->addStretch(1);
        row->addWidget(
            new TarvexButton(QStringLiteral("Cancel"), TarvexButtonVariant::ghost, [this] { backOut(); }));
        row->addWidget(new TarvexButton(QStringLiteral("Link"), TarvexButtonVariant::filled, [this] {
            // Surrounding blanks are removed before the length test, so "AB12 " counts as four
            // characters. Anything but six is ignored without a message and the screen stays as it
            // is.
            const QString code = _codeField ? _codeField->text().trimmed() : QString();
            if (code.size() != 6) return;
            // The button does not switch screens itself; the next screen appears when the notifier
            // announces a new phase.
            startDetached(link().enterCode(code), logs::app(u"Entering the link code failed: "));
        }));
        return stack(
            {header(ShellGlyph::key, QStringLiteral("Link this device"),
                    QStringLiteral(
                        "Enter the 6-character code shown on your other device to pull all your data.")),
             _codeField,
             dialogLine(QStringLiteral("Your messages, friends and profile transfer automatically."), 12,
                        theme().textSecondary),
             buttons});
    }

    QWidget* confirmPushScreen(const DeviceLinkSyncState& s) {
        auto* heading = dialogLine(QStringLiteral("TRANSFER OPTIONS"), 11, theme().textSecondary);
        heading->setFont(TarvexTypography::caption().withWeight(600).withLetterSpacing(0.5).font());
        auto* buttons = new QWidget();
        auto* row = new QHBoxLayout(buttons);
        row->setContentsMargins(0, 0, 0, 0);
        row->addStretch(1);
        // Copied out of the state because the buttons run later, when the state passed in by
        // reference may have moved on. Both buttons thus act on the peer this screen was built
        // for.
        const std::optional<QString> peer = s.peerId;
        row->addWidget(new TarvexButton(QStringLiteral("Decline"), TarvexButtonVariant::ghost, [this, peer] {
            // With no peer there is nobody to decline, and the dialog just closes.
            if (peer) startDetached(link().declinePush(*peer), logs::app(u"Declining the link failed: "));
            closeWithNothing();
        }));
        auto* send = new TarvexButton(QStringLiteral("Send data"), TarvexButtonVariant::filled, [this, peer] {
            if (!peer) return;
            // The two options are read at the moment of the press. The check rows write directly
            // into these members, so the choices also survive a rebuild of this screen.
            startDetached(link().acceptPush(*peer, _includeFiles, _includeShards),
                          logs::app(u"Sending the link data failed: "));
        });
        row->addWidget(send);
        return stack(
            {header(ShellGlyph::share, QStringLiteral("Send your data?"),
                    QStringLiteral("Your other device is asking to sync. This sends your full history and "
                                   "identity to it.")),
             stack({heading, new CheckRow(QStringLiteral("Include downloaded files"), &_includeFiles),
                    new CheckRow(QStringLiteral("Include vault shard data"), &_includeShards),
                    dialogLine(QStringLiteral("Messages, friends and profile always transfer. Files re-sync "
                                              "automatically if left off."),
                               12, theme().textSecondary)},
                   4),
             buttons});
    }

    QWidget* progressScreen(const DeviceLinkSyncState& s) {
        // screenFor() sends just three phases here, so whatever is neither waiting nor receiving
        // is importing.
        const QString subtitle = s.phase == LinkPhase::waiting
                                     ? QStringLiteral("Waiting for your other device…")
                                 : s.phase == LinkPhase::receiving ? QStringLiteral("Receiving data")
                                                                   : QStringLiteral("Importing…");
        auto* bar = new QProgressBar();
        bar->setTextVisible(false);
        bar->setFixedHeight(6);
        // A proportion can be shown only while receiving and once the total is known; this test
        // also keeps the caption from reading "/ 0 B".
        const bool determinate = s.phase == LinkPhase::receiving && s.totalBytes > 0;
        if (determinate) {
            bar->setRange(0, 1000);
            // The bar has a thousand steps, so a progress of 0.425 sets it to 425.
            bar->setValue(static_cast<int>(s.progress() * 1000));
        } else {
            // An empty range makes QProgressBar show a busy indicator instead of a proportion.
            bar->setRange(0, 0);
        }
        // Stays null while importing, and while receiving with an unknown total; stack() then
        // leaves the line out.
        QLabel* caption = nullptr;
        if (determinate) {
            caption = centredLine(formatLinkBytes(s.bytesReceived) + " / " + formatLinkBytes(s.totalBytes),
                                  12, theme().textSecondary);
        } else if (s.phase == LinkPhase::waiting) {
            caption = centredLine(QStringLiteral("Your other device must be online to send your data."), 12,
                                  theme().textSecondary);
        }
        return stack(
            {header(ShellGlyph::download, QStringLiteral("Linking this device"), subtitle), bar, caption,
             wideButton(QStringLiteral("Cancel"), TarvexButtonVariant::ghost, [this] { backOut(); })});
    }

    // Unlike progressScreen(), this screen has neither a byte count nor a Cancel button; it is
    // replaced when the phase changes.
    QWidget* sendingScreen() {
        auto* spinner = new QWidget();
        auto* row = new QHBoxLayout(spinner);
        row->setContentsMargins(0, 0, 0, 0);
        row->addStretch(1);
        row->addWidget(new Spinner());
        row->addStretch(1);
        return stack(
            {header(ShellGlyph::share, QStringLiteral("Sending your data"),
                    QStringLiteral("Copying your messages, friends and profile to your other device…")),
             spinner,
             centredLine(QStringLiteral("Keep both devices online until this finishes."), 12,
                         theme().textSecondary)});
    }

    QWidget* doneScreen() {
        // The program starts again to install the linked identity, once.
        if (!_restartScheduled) {
            // Each change announced during the done phase builds this screen again, and without
            // the flag each would start another timer. The timer is tied to this widget, so it
            // does not fire once the content is destroyed.
            _restartScheduled = true;
            QTimer::singleShot(kRestartDelayMs, this, [this] { finishLinked(); });
        }
        auto* spinner = new QWidget();
        auto* row = new QHBoxLayout(spinner);
        row->setContentsMargins(0, 0, 0, 0);
        row->addStretch(1);
        row->addWidget(new Spinner());
        row->addStretch(1);
        auto* restart = wideButton(QStringLiteral("Restart now"), TarvexButtonVariant::filled,
                                   [this] { finishLinked(); });
        return stack(
            {header(ShellGlyph::check, QStringLiteral("Device linked"),
                    QStringLiteral("Your data was copied across. Restarting Tarvex to finish…"), true),
             spinner,
             dialogLine(QStringLiteral("Servers & their history were copied too. New server messages will "
                                       "appear once multi-device servers ship."),
                        12, theme().textSecondary),
             restart});
    }

    void finishLinked() {
        // Both the timer and the "Restart now" button end up here, in either order. The
        // isClosing() test lets the first one close the route and turns the second into a no-op.
        if (_route && !_route->isClosing()) _route->close(kLinked);
    }

    QWidget* pushDoneScreen() {
        return stack(
            {header(ShellGlyph::check, QStringLiteral("Data sent"),
                    QStringLiteral("Your other device received everything and will restart to finish."),
                    true),
             wideButton(QStringLiteral("Done"), TarvexButtonVariant::filled, [this] {
                 // The link state belongs to the notifier and outlives the dialog. Without the
                 // reset, the next dialog would open on this finished screen.
                 link().reset();
                 closeWithNothing();
             })});
    }

    QWidget* failedScreen(const DeviceLinkSyncState& s) {
        QWidget* top = header(ShellGlyph::close, QStringLiteral("Link failed"),
                              s.error.value_or(QStringLiteral("Something went wrong.")));
        if (_mode == DeviceLinkMode::enterCode) {
            return stack(
                {top,
                 wideButton(QStringLiteral("Try again"), TarvexButtonVariant::filled,
                            [this] {
                                // Cleared before the reset, because the reset leads to a rebuild
                                // that fills the new field from _typedCode. This screen has no
                                // code field, so rebuild() does not overwrite the cleared value.
                                _typedCode.clear();
                                link().reset();
                            }),
                 wideButton(QStringLiteral("Back"), TarvexButtonVariant::ghost, [this] { backOut(); })});
        }
        // In showCode mode there is no retry on this screen. The reset leaves the next dialog free
        // to begin from the idle phase and ask for a new code.
        return stack({top, wideButton(QStringLiteral("Close"), TarvexButtonVariant::ghost, [this] {
                          link().reset();
                          closeWithNothing();
                      })});
    }

    AppState& _state;
    DeviceLinkMode _mode;
    // Guarded because timers and button handlers use the route later, when it may already be gone;
    // each use tests it first.
    QPointer<TarvexDialogRoute> _route;
    QVBoxLayout* _column;
    QPointer<QWidget> _screen;
    QPointer<QLabel> _countdownLabel;
    QPointer<TarvexTextField> _codeField;
    // Holds the text of the enter-code field between screens, since the field itself is destroyed
    // with its screen.
    QString _typedCode;
    QTimer _countdown;
    int _secondsLeft = kCountdownSeconds;
    bool _includeFiles = false;
    bool _includeShards = false;
    bool _restartScheduled = false;
};

}  // namespace

bool deviceLinkDialogOpen() {
    return gLinkDialogOpen;
}

// Uses steps of 1024: 1023 gives "1023 B", 2048 gives "2 KB" and 1572864 gives "1.5 MB". Only
// megabytes carry a decimal, and there is no larger unit.
QString formatLinkBytes(long long bytes) {
    if (bytes >= 1048576) return QString::number(double(bytes) / 1048576.0, 'f', 1) + " MB";
    if (bytes < 1024) return QString::number(bytes) + " B";
    return QString::number(double(bytes) / 1024.0, 'f', 0) + " KB";
}

// Minutes are not padded and seconds are padded to two digits: 299 gives "4:59" and 65 gives
// "1:05". The second modulo keeps the seconds within 0 to 59 for negative input too.
QString formatLinkCountdown(int seconds) {
    const int minutes = seconds / 60;
    const int rest = ((seconds % 60) + 60) % 60;
    return QString::number(minutes) + ":" + QString::number(rest).rightJustified(2, '0');
}

TarvexDialogRoute* showDeviceLinkDialog(QWidget* context, AppState& state) {
    return showDeviceLinkDialog(context, state, DeviceLinkMode::showCode);
}

// The content receives the route so that its own buttons can close the dialog, as the dialog gets
// no title and no actions here. The state is captured by reference and must outlive the dialog.
TarvexDialogRoute* showDeviceLinkDialog(QWidget* context, AppState& state, DeviceLinkMode mode) {
    return showTarvexDialog(
        [&state, mode](TarvexDialogRoute* route) {
            return new TarvexDialog(QString(), new DeviceLinkContent(state, mode, route), {});
        },
        context, {}, false);
}

QCoro::Task<DeviceLinkOutcome> runDeviceLinkDialog(QWidget* context, AppState& state, DeviceLinkMode mode) {
    auto waiting = awaitDialog(showDeviceLinkDialog(context, state, mode));
    const auto value = co_await waiting;
    // No value means that the dialog went away without an answer, which is kept apart from Cancel
    // or Back.
    if (!value) co_return DeviceLinkOutcome::closed;
    // Must come before the toBool() test: a QVariant holding "linked" converts to true and would
    // be reported as backedOut. In the other direction, the true sent by backOut() reads as "true"
    // and does not match.
    if (value->toString() == kLinked) co_return DeviceLinkOutcome::linked;
    co_return value->toBool() ? DeviceLinkOutcome::backedOut : DeviceLinkOutcome::closed;
}

void showConnectingDialog(QWidget* context) {
    // At most one connecting dialog exists at a time; a repeated call leaves the present one
    // alone, even if it names another context.
    if (gConnecting) return;
    gConnecting = showTarvexDialog(
        [](TarvexDialogRoute*) {
            auto* box = new QWidget();
            auto* column = new QVBoxLayout(box);
            column->setContentsMargins(24, 8, 24, 8);
            column->setSpacing(14);
            column->addWidget(new Spinner(), 0, Qt::AlignHCenter);
            column->addWidget(centredLine(QStringLiteral("Connecting to link your device…"), 13,
                                          TarvexTheme::applicationTheme().textPrimary));
            return new TarvexDialog(QString(), box, {});
        },
        context, {}, false);
}

void dismissConnectingDialog() {
    if (!gConnecting) return;
    // The global is emptied before the route is dismissed, so connectingDialogShown() already
    // answers false for code that runs during the dismissal, and a new dialog could be shown from
    // there.
    QPointer<TarvexDialogRoute> route = gConnecting;
    gConnecting = nullptr;
    if (route) route->dismiss();
}

bool connectingDialogShown() {
    return !gConnecting.isNull();
}

// Watches the link phase and opens the dialog when another device asks for this one's data. The
// starting phase is recorded first, so a confirmPush already pending at this call does not count
// as a change. The connection ends with the shell, while the state must outlive it.
void openDeviceLinkOnPush(QWidget* shell, AppState& state) {
    // Shared so that the remembered phase lives as long as the connected handler, beyond the end
    // of this function.
    auto previous = std::make_shared<LinkPhase>(state.deviceLinkSyncProvider().state().phase);
    QPointer<QWidget> guard(shell);
    QObject::connect(
        &state.deviceLinkSyncProvider(), &StateHolder::changed, shell, [guard, &state, previous] {
            const LinkPhase phase = state.deviceLinkSyncProvider().state().phase;
            // Compared before the stored phase is overwritten. Only entering confirmPush counts,
            // so further announcements within that phase open nothing.
            const bool turned = phase == LinkPhase::confirmPush && *previous != LinkPhase::confirmPush;
            *previous = phase;
            // Deferred: the holder is not changed back from inside its own announcement.
            if (turned) {
                QTimer::singleShot(0, guard, [guard, &state] {
                    // All is checked again because things may have changed before the timer fired:
                    // the shell may be gone or the request withdrawn. A link dialog that is
                    // already open needs no second one, since its own rebuild shows the
                    // confirmation.
                    if (guard && !deviceLinkDialogOpen() &&
                        state.deviceLinkSyncProvider().state().phase == LinkPhase::confirmPush) {
                        // The showCode mode makes no new code here, because the content starts one
                        // only from the idle phase.
                        showDeviceLinkDialog(guard, state, DeviceLinkMode::showCode);
                    }
                });
            }
        });
}

}  // namespace tarvex
