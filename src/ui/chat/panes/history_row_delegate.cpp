/*
 * Splits a list row into a strip of decoration (group space, day line or unread divider) and the
 * bubble beneath it, which `MessageBubbleDelegate` measures, paints and hit-tests.
 * `decorationHeight` ties the two together: `sizeHint` adds it to the bubble's height, while
 * painting and events lower the bubble's top edge by it, so a mismatch would make clicks miss what
 * is drawn. A hidden row gets no size, paint or events. The bubble delegate's signals go out again
 * with row numbers in place of model indexes.
 */
#include "history_row_delegate.h"

#include <QAbstractItemView>
#include <QFontMetricsF>
#include <QPainter>

#include "history_list_model.h"
#include "theme/contrast.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/chat/day_separator.h"
#include "ui/chat/message_bubble_delegate.h"
#include "ui/chat/text/message_list_rules.h"

namespace tarvex {

namespace {

constexpr int kRightInset = 2;  // rows sit beside the rail

TextStyle badgeStyle() {
    return TarvexTypography::caption().withSize(9).withWeight(700).withLetterSpacing(0.3);
}
int labelHeight() {
    return dayLabelHeight();
}

}  // namespace

// Without an id, the time to the millisecond and the first 16 characters stand in for it. The
// suffix separates the shapes one message can take: `m7` opening a group and tiled below gives
// `m7|hb`, and once it no longer opens the group, `m7|-b`, so the two heights are remembered
// apart.
QString bubbleKeyOf(const HistoryMessage& m, const HistoryRowInfo& info) {
    const QString id = m.id.isEmpty()
                           ? QStringLiteral("#") + m.timestamp.toString(Qt::ISODateWithMs) + m.text.left(16)
                           : m.id;
    return id + (info.startsGroup ? "|h" : "|-") + (info.tiledAbove ? "t" : "") +
           (info.tiledBelow ? "b" : "");
}

// `paint` repeats the 14, 8 and line height, so they must change together. A 12 px label gives 14
// + 14 + 2 = 30 with a date and 8 + 14 + 2 = 24 without, since the badge needs 14 px.
int unreadDividerHeight(bool withDate) {
    return (withDate ? 14 : 8) + std::max(14, labelHeight()) + 2;
}

HistoryRowDelegate::HistoryRowDelegate(QAbstractItemView* view, HistoryListModel& model, ContentSource source,
                                       QObject* parent)
    : QStyledItemDelegate(parent), _view(view), _model(model) {
    _bubbles = new MessageBubbleDelegate(
        view, [source = std::move(source)](const QModelIndex& index) { return source(index.row()); }, this);
    _bubbles->setBubbleRect([this](const QModelIndex& index) {
        QRect rect = _view->visualRect(index);
        rect.setTop(rect.top() + decorationHeight(index.row()));
        return rect;
    });
    connect(_bubbles, &MessageBubbleDelegate::replyQuoteClicked, this,
            [this](const QModelIndex& index) { emit replyQuoteClicked(index.row()); });
    connect(_bubbles, &MessageBubbleDelegate::reactionClicked, this,
            [this](const QModelIndex& index, const QString& key) { emit reactionClicked(index.row(), key); });
    connect(_bubbles, &MessageBubbleDelegate::attachmentClicked, this,
            [this](const QModelIndex& index, QPointF at) { emit attachmentClicked(index.row(), at); });
    connect(_bubbles, &MessageBubbleDelegate::linkPreviewVideoClicked, this,
            [this](const QModelIndex& index) { emit linkPreviewVideoClicked(index.row()); });
    connect(
        _bubbles, &MessageBubbleDelegate::profileClicked, this,
        [this](const QModelIndex& index, const QPoint& global) { emit profileClicked(index.row(), global); });
}

// The unread divider carries the date itself, so a row with both counts one line. A group start
// with a 30 px divider gives 10 + 30 = 40.
int HistoryRowDelegate::decorationHeight(int row) const {
    const HistoryRowInfo info = _model.rowInfo(row);
    int h = info.startsGroup ? kGroupSpacing : 0;
    if (info.unreadDivider) {
        h += unreadDividerHeight(info.dateSeparator);
    } else if (info.dateSeparator) {
        h += dateSeparatorHeight();
    }
    return h;
}

// `setTop` keeps the bottom edge, so the copy shrinks by the strip instead of moving down out of
// the row.
QStyleOptionViewItem HistoryRowDelegate::bubbleOption(const QStyleOptionViewItem& option, int row) const {
    QStyleOptionViewItem bubble(option);
    bubble.rect.setTop(option.rect.top() + decorationHeight(row));
    return bubble;
}

QSize HistoryRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    if (_model.isHidden(index.row())) return {0, 0};
    const QSize bubble = _bubbles->sizeHint(option, index);
    return {bubble.width(), bubble.height() + decorationHeight(index.row())};
}

void HistoryRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    const int row = index.row();
    if (_model.isHidden(row)) return;
    const TarvexTheme& theme = TarvexTheme::of(_view);
    const HistoryRowInfo info = _model.rowInfo(row);
    const QRectF r(option.rect);
    const QString day = chatDayLabel(_model.messageAt(row).timestamp.date());
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (info.unreadDivider) {
        const double top = r.top() + (info.dateSeparator ? 14 : 8);
        const QFont badgeFont = badgeStyle().font();
        const double badgeW = QFontMetricsF(badgeFont).horizontalAdvance(QStringLiteral("New")) + 10;
        // The line takes what the badge, the gaps and the insets leave. In a 400 px row with a 30
        // px badge it is 400 - 16 - 2 - 30 - 8 = 344 px wide, and the badge spans 368 to 398.
        const QRectF band(r.left() + 16, top, r.width() - 16 - kRightInset - badgeW - 8,
                          std::max(14, labelHeight()));
        QColor line = theme.danger;
        line.setAlphaF(0.75f);
        paintLabelledLine(*painter, band, info.dateSeparator ? day : QString(), line,
                          Contrast::ensureContrast(theme.danger, theme.background, 4.5));
        const QRectF badge(band.right() + 8, band.center().y() - 7, badgeW, 14);
        painter->setPen(Qt::NoPen);
        painter->setBrush(theme.danger);
        painter->drawRoundedRect(badge, 7, 7);
        painter->setFont(badgeFont);
        painter->setPen(Qt::white);
        painter->drawText(badge, Qt::AlignCenter, QStringLiteral("New"));
    } else if (info.dateSeparator) {
        paintDateSeparator(*painter, r, _model.messageAt(row).timestamp.date(), theme);
    }
    painter->restore();
    _bubbles->paint(painter, bubbleOption(option, row), index);
}

// The row arrives as a bare number, so -1 or one past the end gives false before the model is
// asked about it. The option is built from the viewport because no view passes one here.
bool HistoryRowDelegate::profileAt(int row, const QRect& rect, const QPoint& pos) const {
    if (row < 0 || row >= _model.rowCount() || _model.isHidden(row)) return false;
    QStyleOptionViewItem option;
    option.initFrom(_view->viewport());
    option.rect = rect;
    return _bubbles->profileAt(bubbleOption(option, row), _model.index(row), pos);
}

bool HistoryRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                     const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (_model.isHidden(index.row())) return false;
    return _bubbles->editorEvent(event, model, bubbleOption(option, index.row()), index);
}

bool HistoryRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                   const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (_model.isHidden(index.row())) return false;
    return _bubbles->helpEvent(event, view, bubbleOption(option, index.row()), index);
}

}  // namespace tarvex

#include "moc_history_row_delegate.cpp"
