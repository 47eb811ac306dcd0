/*
 * Shows a bottom sheet: a dimmed layer over the whole window with a card of titles, rows and rules
 * at its foot. A sheet is created hidden by open, filled through the add methods and made visible
 * by present. A press beside the card, Escape and a closing row all end in dismiss, which hides
 * the sheet, announces it and deletes it later. The card's place is worked out in relayout alone,
 * from its content's size hint, the window and the drag offset. A separate graphics effect fades
 * and lifts its source in from a progress value.
 */
#include "ui/phone/phone_sheet.h"

#include <QHBoxLayout>
#include <algorithm>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/components/kit_icon_view.h"
#include "ui/phone/phone_parts.h"

namespace tarvex {

namespace {

// The card: the surface colour with its top corners rounded.
class SheetCard : public QWidget {
  public:
    explicit SheetCard(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("phoneSheetCard")); }

  protected:
    void paintEvent(QPaintEvent*) override {
        const TarvexTheme& theme = TarvexTheme::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double r = theme.radiusXl;
        QPainterPath path;
        // The shape reaches one radius below the widget and the clip cuts that part off, so the
        // bottom corners come out square.
        path.addRoundedRect(QRectF(rect()).adjusted(0, 0, 0, r), r, r);
        p.setClipRect(rect());
        p.fillPath(path, theme.surface);
        // The drag handle.
        QColor handle = theme.border;
        p.setPen(Qt::NoPen);
        p.setBrush(handle);
        // Occupies 8 to 12 px from the top, within the 20 px margin PhoneSheet's column leaves
        // free there.
        p.drawRoundedRect(QRectF(width() / 2.0 - 16, 8, 32, 4), 2, 2);
    }
};

// A one-pixel line with 4 px of space above and below. The inset applies to both sides: 16 in a
// width of 360 leaves a line of 328.
class SheetRule : public QWidget {
  public:
    SheetRule(int inset, QWidget* parent) : QWidget(parent), _inset(inset) { setFixedHeight(9); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(QRect(_inset, 4, width() - 2 * _inset, 1), TarvexTheme::of(this).border);
    }

  private:
    int _inset;
};

}  // namespace

SheetEntranceEffect::SheetEntranceEffect(QObject* parent) : QGraphicsEffect(parent) {
    setObjectName(QStringLiteral("sheetEntrance"));
}

void SheetEntranceEffect::setProgress(double progress) {
    _progress = std::clamp(progress, 0.0, 1.0);
    updateBoundingRect();
    update();
}

// How far below its final place the source is drawn; it shrinks evenly to 0 as progress reaches 1.
double SheetEntranceEffect::rise() const {
    return sourceBoundingRect(Qt::LogicalCoordinates).height() * kRiseShare * (1.0 - _progress);
}

// Reserves room for the full rise at any progress, so the shifted picture is not cut off at the
// bottom.
QRectF SheetEntranceEffect::boundingRectFor(const QRectF& rect) const {
    return rect.adjusted(0, 0, 0, rect.height() * kRiseShare);
}

// At progress 0.25 the picture has a quarter of its opacity and three quarters of the rise still
// to go. At 1 the source is drawn directly, without the detour through a pixmap.
void SheetEntranceEffect::draw(QPainter* painter) {
    if (_progress <= 0) return;
    if (_progress >= 1) {
        drawSource(painter);
        return;
    }
    QPoint offset;
    const QPixmap picture = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    painter->save();
    // Multiplied rather than set, to keep an opacity the painter already carries.
    painter->setOpacity(painter->opacity() * _progress);
    painter->drawPixmap(QPointF(offset) + QPointF(0, rise()), picture);
    painter->restore();
}

// Parents the sheet to the context's window, so it covers everything there and is deleted with it.
// Returns null without a context. The explicit hide stops the sheet from appearing along with its
// parent before present is called.
PhoneSheet* PhoneSheet::open(QWidget* context, const QString& name) {
    QWidget* window = context ? context->window() : nullptr;
    if (!window) return nullptr;
    auto* sheet = new PhoneSheet(window);
    sheet->setObjectName(name);
    sheet->hide();
    return sheet;
}

// Geometry comes first so that the sheet does not appear at an old size. The focus is needed for
// Escape to reach keyPressEvent.
void PhoneSheet::present() {
    relayout();
    show();
    raise();
    setFocus(Qt::PopupFocusReason);
}

PhoneSheet::PhoneSheet(QWidget* window) : QWidget(window) {
    setFocusPolicy(Qt::StrongFocus);
    _card = new SheetCard(this);
    _column = new QVBoxLayout(_card);
    _column->setContentsMargins(0, 20, 0, 12);
    _column->setSpacing(0);
    window->installEventFilter(this);
    _card->installEventFilter(this);
}

void PhoneSheet::addTitle(const QString& text, const TextStyle& style, const ThemeInk& ink) {
    QLabel* title = phoneLabel(text, style, ink, _card);
    title->setObjectName(QStringLiteral("sheetTitle"));
    title->setContentsMargins(16, 0, 16, 8);
    // Lets the layout make the label narrower than its text.
    title->setMinimumWidth(1);
    // One line: a long name ends in an ellipsis rather than widening the sheet.
    title->setText(title->fontMetrics().elidedText(text, Qt::ElideRight, window()->width() - 32));
    title->setToolTip(text);
    _column->addWidget(title);
    // Must come before relayout, as in the other add methods: a layout leaves hidden widgets out
    // of its size hint, and the card would come out too short.
    title->show();
    relayout();
}

QWidget* PhoneSheet::addAction(KitIcon icon, const QString& label, std::function<void()> run,
                               bool destructive) {
    return addLine(icon, label, {}, std::move(run), destructive, true);
}

// Unlike an action, a step leaves the sheet open when tapped, so its callback can refill or update
// it.
QWidget* PhoneSheet::addStep(KitIcon icon, const QString& label, const QString& value,
                             std::function<void()> run, bool destructive) {
    return addLine(icon, label, value, std::move(run), destructive, false);
}

QWidget* PhoneSheet::addLine(KitIcon icon, const QString& label, const QString& value,
                             std::function<void()> run, bool destructive, bool closes) {
    const TarvexTheme& theme = TarvexTheme::of(this);
    const ThemeSlot ink = destructive ? &TarvexTheme::danger : &TarvexTheme::textPrimary;
    const QColor color = theme.*ink;
    auto* row = new PhoneRow(_card);
    // action finds rows by this name, so labels should differ within one sheet.
    row->setObjectName(QStringLiteral("sheetAction:") + label);
    row->setAccessibleName(value.isEmpty() ? label : label + QStringLiteral(", ") + value);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(16, 12, 16, 12);
    line->setSpacing(16);
    line->addWidget(new KitIconView(icon, color, 20, row));
    line->addWidget(phoneLabel(label, TarvexTypography::body(), ink, row), 1);
    if (!value.isEmpty()) {
        QLabel* trailing = phoneLabel(value, TarvexTypography::caption(), &TarvexTheme::textSecondary, row);
        trailing->setObjectName(QStringLiteral("sheetValue"));
        line->addWidget(trailing);
    }
    // The row owns this callback and must outlive its run. It does, because both dismiss and clear
    // put off deletion until after the current event. The guarded pointer covers a sheet that is
    // already gone.
    QPointer<PhoneSheet> self(this);
    row->onTap = [self, closes, run = std::move(run)] {
        // The sheet goes first, so that what the action opens is not beneath it.
        if (self && closes) self->dismiss();
        if (run) run();
    };
    _column->addWidget(row);
    row->show();
    _actions << label;
    relayout();
    return row;
}

void PhoneSheet::addRule(int inset) {
    auto* rule = new SheetRule(inset, _card);
    _column->addWidget(rule);
    rule->show();
    relayout();
}

// The label list is emptied with the rows so that actionLabels matches what is shown. Removed rows
// lose their parent at once, so action cannot return an old row once a new one has the same label.
void PhoneSheet::clear() {
    clearPhoneLayout(_column);
    _actions.clear();
}

QWidget* PhoneSheet::action(const QString& label) const {
    return _card->findChild<QWidget*>(QStringLiteral("sheetAction:") + label);
}

QStringList PhoneSheet::actionLabels() const {
    return _actions;
}

// The guard makes repeated calls harmless, so closed is emitted once. The name is cleared because
// the object lives on until the deferred deletion and would otherwise still be found by it.
// Receivers of closed can still reach the sheet.
void PhoneSheet::dismiss() {
    if (_closing) return;
    _closing = true;
    setObjectName(QString());
    hide();
    emit closed();
    deleteLater();
}

// Negative offsets count as 0: the card can be pushed down but not lifted off the bottom edge.
void PhoneSheet::setCardOffset(int offset) {
    offset = std::max(0, offset);
    if (offset == _offset) return;
    _offset = offset;
    relayout();
}

// In a window of 800, a card with a hint of 300 and an offset of 40 starts at 540 and runs 40 px
// past the bottom. Content taller than the window is held to the window's height.
void PhoneSheet::relayout() {
    QWidget* window = parentWidget();
    if (!window) return;
    setGeometry(window->rect());
    const int height = std::min(_card->sizeHint().height(), window->height());
    _card->setGeometry(0, window->height() - height + _offset, window->width(), height);
}

void PhoneSheet::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Black at 102 of 255, which is 40 % opacity.
    p.fillRect(rect(), QColor(0, 0, 0, 102));
}

// Presses on bare parts of the card arrive here too and do nothing. The event stays accepted
// either way, so the window beneath does not react.
void PhoneSheet::mousePressEvent(QMouseEvent* event) {
    if (!_card->geometry().contains(event->position().toPoint())) dismiss();
}

void PhoneSheet::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The sheet is in no layout of the window, so it has to follow resizes itself. A LayoutRequest on
// the card means its content changed size. Both events still go on to their receivers.
bool PhoneSheet::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == parentWidget() && event->type() == QEvent::Resize) ||
        (watched == _card && event->type() == QEvent::LayoutRequest))
        relayout();
    return QWidget::eventFilter(watched, event);
}

}  // namespace tarvex

#include "moc_phone_sheet.cpp"
