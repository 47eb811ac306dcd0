/*
 * Lays a dimmed sheet over the whole window, with a panel at its foot, to list audio routes or to
 * ask how to share the screen. The two show functions build the content and hand it to
 * MobileCallSheet, which takes ownership, shows itself at once and returns without waiting for an
 * answer. Escape, a press outside the panel, a drag down and the share sheet's two buttons all end
 * in dismiss(), which runs onClosed once and deletes the sheet later. The screen-share answer
 * travels through onClosed, so it has to be stored before dismiss() is called.
 */
#include "ui/phone/calls/mobile_call_sheets.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "app/providers/app_state.h"
#include "app/providers/calls/audio_route_notifier.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_toggle.h"
#include "ui/phone/calls/mobile_call_visuals.h"
#include "ui/phone/phone_parts.h"

namespace tarvex {

namespace {

// The downward distance from the press has to exceed this: 60 keeps the sheet open, 61 closes it.
constexpr int kSheetDismissDrag = 60;

// The 32 x 4 grab handle.
class SheetHandle : public QWidget {
  public:
    explicit SheetHandle(QWidget* parent) : QWidget(parent) {
        setFixedHeight(20);
        // Lets a press on the handle fall through to the panel, where the sheet's event filter
        // looks for the drag.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(TarvexTheme::of(this).border);
        // Centred both ways: in a handle 360 wide the bar starts at (360 - 32) / 2 = 164, and 8
        // above plus 4 of bar leaves 8 below in the height of 20.
        p.drawRoundedRect(QRectF((width() - 32) / 2.0, 8, 32, 4), 2, 2);
    }
};

class SheetPanel : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent*) override {
        const TarvexTheme& theme = TarvexTheme::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(theme.surface);
        const double r = theme.radiusXl;
        // Rounded at the top only.
        p.drawRoundedRect(QRectF(rect()).adjusted(0, 0, 0, r), r, r);
    }
};

QWidget* sheetHeader(ShellGlyph glyph, const QString& title, QWidget* parent) {
    auto* header = new QWidget(parent);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(new CallGlyphView(glyph, 20, &TarvexTheme::textPrimary, header));
    row->addWidget(phoneLabel(title, TarvexTypography::heading(), &TarvexTheme::textPrimary, header), 1);
    return header;
}

QLabel* sheetNote(const QString& text, const TextStyle& style, QWidget* parent) {
    QLabel* label = phoneLabel(text, style, &TarvexTheme::textMuted, parent);
    // Lets a long note break into lines instead of widening the panel.
    label->setWordWrap(true);
    return label;
}

}  // namespace

// Shared by the call page's route button and the sheet's header, so both show the same glyph.
ShellGlyph audioRouteIcon() {
    return ShellGlyph::speaker;
}

// The parent is the window of `over`, not `over` itself, so the sheet covers everything in it.
// `over` must not be null, and `content` belongs to the sheet from here on and is deleted with it.
MobileCallSheet::MobileCallSheet(QWidget* over, QWidget* content) : QWidget(over->window()) {
    setObjectName(QStringLiteral("mobileCallSheet"));
    setFocusPolicy(Qt::StrongFocus);
    _panel = new SheetPanel(this);
    _panel->setObjectName(QStringLiteral("mobileCallSheetPanel"));
    auto* column = new QVBoxLayout(_panel);
    column->setContentsMargins(20, 0, 20, 20);
    column->setSpacing(12);
    column->addWidget(new SheetHandle(_panel));
    content->setParent(_panel);
    column->addWidget(content);
    // Two objects are watched: the panel for the drag that closes the sheet, and the window so
    // that the sheet follows its size.
    _panel->installEventFilter(this);
    parentWidget()->installEventFilter(this);
    place();
    show();
    raise();
    // Without the focus, Escape would not reach keyPressEvent().
    setFocus();
}

// The panel gets the height it asks for, capped at the window's. In a window 800 high, a panel
// asking for 300 sits at y = 500, while one asking for 900 gets 800 and starts at 0.
void MobileCallSheet::place() {
    setGeometry(parentWidget()->rect());
    const int height = std::min(this->height(), _panel->sizeHint().height());
    _panel->setGeometry(0, this->height() - height, width(), height);
}

void MobileCallSheet::dismiss() {
    if (_closed) return;
    // Set before anything else runs, so a second call, even one made from inside onClosed, returns
    // early and the answer is given once.
    _closed = true;
    hide();
    // The answer may open a page or start a share; the sheet goes after it.
    if (onClosed) onClosed();
    // Deletion waits for the event loop because dismiss() can be running inside a handler of the
    // panel or of a button, both children of this sheet.
    deleteLater();
}

bool MobileCallSheet::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) place();
    if (watched == _panel) {
        // A drag down on the panel takes the sheet away.
        if (event->type() == QEvent::MouseButtonPress)
            _dragFrom = static_cast<QMouseEvent*>(event)->globalPosition().y();
        else if (event->type() == QEvent::MouseButtonRelease)
            _dragFrom = -1;
        else if (event->type() == QEvent::MouseMove && _dragFrom >= 0 &&
                 static_cast<QMouseEvent*>(event)->globalPosition().y() - _dragFrom > kSheetDismissDrag)
            dismiss();
    }
    // Events are watched, not swallowed, so the panel and the window still get them. The members
    // can be used even after dismiss(), since the sheet is not deleted yet.
    return QWidget::eventFilter(watched, event);
}

void MobileCallSheet::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 110));
}

void MobileCallSheet::mousePressEvent(QMouseEvent* event) {
    // A press that the panel does not handle is passed up to the sheet as well, so the position
    // has to be checked; without that, touching an empty spot on the panel would close it.
    if (!_panel->geometry().contains(event->position().toPoint())) dismiss();
}

void MobileCallSheet::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) return dismiss();
    QWidget::keyPressEvent(event);
}

MobileCallSheet* showMobileAudioRouteSheet(QWidget* over, AppState& state,
                                           std::function<void(const AudioRoute&)> onSelect) {
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("mobileAudioRouteSheet"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(sheetHeader(audioRouteIcon(), QStringLiteral("Audio device"), content));
    // The buttons below are made from the routes the provider holds at this moment.
    const AudioRouteState& routes = state.audioRouteProvider().state();
    // This system reports no output routes: the sheet says so and offers none to pick.
    if (routes.routes.isEmpty()) {
        column->addWidget(
            sheetNote(QStringLiteral("Looking for audio devices…"), TarvexTypography::body(), content));
        column->addWidget(sheetNote(QStringLiteral("This system reports no audio routes to pick from."),
                                    TarvexTypography::caption(), content));
    }
    for (const AudioRoute& route : routes.routes) {
        // Each button keeps its own copy of the route, so it does not depend on the provider's
        // list staying unchanged. A pick calls onSelect and leaves the sheet open.
        auto* pick = new TarvexButton(route.label, TarvexButtonVariant::ghost, [onSelect, route] {
            if (onSelect) onSelect(route);
        });
        column->addWidget(pick);
    }
    column->addWidget(sheetNote(QStringLiteral("Your microphone follows the device you pick."),
                                TarvexTypography::caption(), content));
    auto* sheet = new MobileCallSheet(over, content);
    // Routes are looked for once the sheet shows; this system has none to find.
    QPointer<MobileCallSheet> shown(sheet);
    // Zero delay means the refresh runs once control is back in the event loop. With the sheet as
    // context, the timer's call is dropped if the sheet is gone by then. `state` is held by
    // reference and must outlive the sheet.
    QTimer::singleShot(0, sheet, [shown, &state] {
        if (shown) state.audioRouteProvider().refresh();
    });
    return sheet;
}

// `done` is called at most once, when the sheet is dismissed: with the choice after Start, and
// with an empty optional after Cancel, Escape, a drag down or a press outside.
MobileCallSheet* showMobileScreenShareSheet(
    QWidget* over, std::function<void(std::optional<MobileScreenShareChoice>)> done) {
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("mobileScreenShareSheet"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(sheetHeader(ShellGlyph::screen, QStringLiteral("Share your screen"), content));
    auto* audioRow = new QHBoxLayout;
    audioRow->setSpacing(10);
    audioRow->addWidget(new CallGlyphView(ShellGlyph::speaker, 18, &TarvexTheme::textSecondary, content));
    audioRow->addWidget(phoneLabel(QStringLiteral("Share device audio"), TarvexTypography::body(),
                                   &TarvexTheme::textPrimary, content),
                        1);
    // Shared by the toggle and the Start button. The toggle is created on, so shareDeviceAudio has
    // to default to true as well, or an untouched toggle would show something other than what is
    // returned.
    auto choice = std::make_shared<MobileScreenShareChoice>();
    auto* toggle = new TarvexToggle(true, {}, content);
    // The switch shows what the share will do: it moves with the choice.
    toggle->setOnChanged([choice, toggle](bool on) {
        choice->shareDeviceAudio = on;
        toggle->setValue(on);
    });
    toggle->setObjectName(QStringLiteral("mobileShareAudioToggle"));
    audioRow->addWidget(toggle);
    column->addLayout(audioRow);
    // The share goes through the desktop's own share of a screen, with its sound helper.
    column->addWidget(
        sheetNote(QStringLiteral("Your mic stays on, so you can talk over the shared audio. The "
                                 "whole screen is shared, with the sound your device plays when "
                                 "device audio is on."),
                  TarvexTypography::caption(), content));
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    auto* cancel = new TarvexButton(QStringLiteral("Cancel"), TarvexButtonVariant::ghost, {}, content);
    auto* start = new TarvexButton(QStringLiteral("Start sharing"), TarvexButtonVariant::filled, {}, content);
    cancel->setObjectName(QStringLiteral("mobileShareCancel"));
    start->setObjectName(QStringLiteral("mobileShareStart"));
    buttons->addWidget(cancel, 1);
    buttons->addWidget(start, 1);
    column->addLayout(buttons);
    auto* sheet = new MobileCallSheet(over, content);
    // Stays empty until Start fills it, which is how `done` tells a choice from a cancelled sheet.
    auto answer = std::make_shared<std::optional<MobileScreenShareChoice>>();
    // The sheet is already visible here, but no press is handled before this function returns to
    // the event loop, so setting onClosed now is early enough.
    sheet->onClosed = [answer, done = std::move(done)] {
        if (done) done(*answer);
    };
    QPointer<MobileCallSheet> guard(sheet);
    cancel->setOnPress([guard] {
        if (guard) guard->dismiss();
    });
    // The answer is stored first because dismiss() runs onClosed straight away and that reads it.
    // In the reverse order Start would be reported as a cancel.
    start->setOnPress([guard, answer, choice] {
        *answer = *choice;
        if (guard) guard->dismiss();
    });
    return sheet;
}

}  // namespace tarvex

#include "moc_mobile_call_sheets.cpp"
