/*
 * Lays out and paints one archived message per row by stacking day separator, chat bubble and
 * captions, leaving the bubble itself to the chat's delegate. The model holds fixed per-row facts
 * and asks a callback for the bubble content whenever it is needed, adding the highlight on the
 * way out. The delegate turns those facts into heights, and size, painting and hit testing share
 * the same helpers, so a change to one part's height must go through them. Highlight and hover
 * live in the model, whose change signals make the view repaint the affected rows.
 */
#include "archive_rows.h"

#include <QAbstractItemView>
#include <QFontMetricsF>
#include <QPainter>

#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/chat/message_bubble_delegate.h"
#include "ui/chat/day_separator.h"

namespace tarvex {

namespace {

constexpr int kCaptionIndent = 42;
constexpr int kCaptionGap = 2;
constexpr int kGroupSpacing = 10;  // as the chat opens a group

TextStyle archiveCaptionStyle() {
    return TarvexTypography::caption().withSize(11);
}

// Rounded up to whole pixels so that the integer rects built from it hold the full line of text.
int captionHeight() {
    return int(std::ceil(QFontMetricsF(archiveCaptionStyle().font()).height())) + kCaptionGap;
}

// A deleted message that was also edited gets two lines, the deletion caption first and the edit
// marker under it.
int belowHeight(const ArchiveRowInfo& info) {
    return (info.deletedCaption ? captionHeight() : 0) + (info.edits > 0 ? captionHeight() : 0);
}

}  // namespace

// One edit reads "1 earlier version", two read "2 earlier versions"; the callers' check for a
// count above zero keeps "0" from showing.
QString archiveEditMarkerText(int edits) {
    return QStringLiteral("Edited · %1 earlier version%2").arg(edits).arg(edits == 1 ? "" : "s");
}

ArchiveRowModel::ArchiveRowModel(std::vector<ArchiveRowInfo> rows, ContentSource content, QObject* parent)
    : QAbstractListModel(parent), _rows(std::move(rows)), _content(std::move(content)) {}

// A valid parent is a row, and rows of a flat list have no children.
int ArchiveRowModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(_rows.size());
}

QVariant ArchiveRowModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || role != Qt::DisplayRole) return {};
    return contentAt(index.row()).text;
}

// The highlight is laid over the source's content here, so the source need not know which row is
// marked. The row isn't range-checked.
BubbleContent ArchiveRowModel::contentAt(int row) const {
    BubbleContent c = _content(row);
    c.highlighted = row == _highlight;
    return c;
}

// Ignores -1, the value for "no row", so the setters can pass their old and new rows without
// testing them.
void ArchiveRowModel::touch(int row) {
    if (row >= 0 && row < rowCount()) emit dataChanged(index(row), index(row));
}

void ArchiveRowModel::setHighlight(std::optional<int> row) {
    const int next = row.value_or(-1);
    if (next == _highlight) return;
    const int old = _highlight;
    // Stored before the signals go out, because a view that reacts at once reads the new value
    // back through contentAt.
    _highlight = next;
    touch(old);
    touch(next);
}

std::optional<int> ArchiveRowModel::highlight() const {
    return _highlight >= 0 ? std::optional<int>(_highlight) : std::nullopt;
}

void ArchiveRowModel::setHovered(int row) {
    if (row == _hovered) return;
    const int old = _hovered;
    _hovered = row;
    touch(old);
    touch(row);
}

// The model is kept by reference and must outlive the delegate. The bubble delegate is a child of
// this one, so the callbacks that capture this don't outlast it.
ArchiveRowDelegate::ArchiveRowDelegate(QAbstractItemView* view, const ArchiveRowModel& model, QObject* parent)
    : QStyledItemDelegate(parent), _view(view), _model(model) {
    _bubbles = new MessageBubbleDelegate(
        view, [this](const QModelIndex& index) { return _model.contentAt(index.row()); }, this);
    // Bubbles start below the row's top when a separator or group spacing precedes them, so the
    // inner delegate asks here for their place instead of taking the whole row.
    _bubbles->setBubbleRect([this](const QModelIndex& index) { return bubbleRect(index); });
    connect(_bubbles, &MessageBubbleDelegate::attachmentClicked, this,
            [this](const QModelIndex& index, QPointF) { emit attachmentClicked(index.row()); });
    connect(_bubbles, &MessageBubbleDelegate::replyQuoteClicked, this,
            [this](const QModelIndex& index) { emit replyQuoteClicked(index.row()); });
}

// A row that opens both a group and a day gets 10 pixels of spacing plus the separator's height;
// paint draws the separator after that spacing.
int ArchiveRowDelegate::above(int row) const {
    const ArchiveRowInfo& info = _model.infoAt(row);
    return (info.header ? kGroupSpacing : 0) + (info.separator ? dateSeparatorHeight() : 0);
}

int ArchiveRowDelegate::bubbleHeight(const QModelIndex& index) const {
    QStyleOptionViewItem option;
    option.initFrom(_view->viewport());
    return _bubbles->sizeHint(option, index).height();
}

QRect ArchiveRowDelegate::bubbleRect(const QModelIndex& index) const {
    QRect rect = _view->visualRect(index);
    // setTop keeps the bottom edge and changes the height, so the height has to be set after it.
    rect.setTop(rect.top() + above(index.row()));
    rect.setHeight(bubbleHeight(index));
    return rect;
}

QRect ArchiveRowDelegate::editMarkerRect(const QModelIndex& index) const {
    const ArchiveRowInfo& info = _model.infoAt(index.row());
    if (info.edits <= 0) return {};
    const QRect row = _view->visualRect(index);
    // Measured up from the row's bottom, since the marker is the last thing in the row. QRect's
    // bottom() is top + height - 1, hence the + 1.
    return QRect(row.left() + kCaptionIndent, row.bottom() + 1 - captionHeight(),
                 row.width() - kCaptionIndent, captionHeight());
}

// Must add up to what paint draws: space above, bubble, then up to two caption lines.
QSize ArchiveRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QSize bubble = _bubbles->sizeHint(option, index);
    return {bubble.width(), above(index.row()) + bubble.height() + belowHeight(_model.infoAt(index.row()))};
}

void ArchiveRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    const int row = index.row();
    const ArchiveRowInfo& info = _model.infoAt(row);
    const TarvexTheme& theme = TarvexTheme::of(_view);
    const QRectF r(option.rect);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (info.separator)
        paintDateSeparator(*painter, r.adjusted(0, info.header ? kGroupSpacing : 0, 0, 0),
                           _model.contentAt(row).timestamp.date(), theme);
    QStyleOptionViewItem bubble(option);
    bubble.rect.setTop(option.rect.top() + above(row));
    bubble.rect.setHeight(_bubbles->sizeHint(option, index).height());
    // The tint spans the bubble and its captions but leaves the day separator out, and goes down
    // before the bubble so that it lies behind it.
    if (_model.hovered() == row)
        painter->fillRect(QRectF(bubble.rect).adjusted(0, 0, 0, belowHeight(info)),
                          withAlpha(theme.textPrimary, 0.03));
    painter->restore();
    painter->save();
    // A deleted message stays readable, dimmed, with when it went.
    if (info.deletedCaption) painter->setOpacity(0.4);
    _bubbles->paint(painter, bubble, index);
    const QFont caption = archiveCaptionStyle().font();
    painter->setFont(caption);
    // First pixel row under the bubble; it moves down one line only if a deletion caption is
    // drawn.
    int y = bubble.rect.bottom() + 1;
    if (info.deletedCaption) {
        QFont italic = caption;
        italic.setItalic(true);
        painter->setFont(italic);
        painter->setPen(withAlpha(theme.danger, 0.7));
        painter->drawText(QRect(option.rect.left() + kCaptionIndent, y, option.rect.width() - kCaptionIndent,
                                captionHeight()),
                          Qt::AlignLeft | Qt::AlignVCenter, *info.deletedCaption);
        y += captionHeight();
    }
    // Ends the dimming before the edit marker, which keeps its own strength under a deleted
    // message too.
    painter->setOpacity(1.0);
    if (info.edits > 0) {
        painter->setFont(caption);
        painter->setPen(withAlpha(theme.accent, 0.7));
        painter->drawText(QRect(option.rect.left() + kCaptionIndent, y, option.rect.width() - kCaptionIndent,
                                captionHeight()),
                          Qt::AlignLeft | Qt::AlignVCenter, archiveEditMarkerText(info.edits));
    }
    painter->restore();
}

// Hands the event on with the bubble's rect in place of the row's, so the inner delegate tests
// clicks against the same area that was painted.
bool ArchiveRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                     const QStyleOptionViewItem& option, const QModelIndex& index) {
    QStyleOptionViewItem bubble(option);
    bubble.rect = bubbleRect(index);
    return _bubbles->editorEvent(event, model, bubble, index);
}

}  // namespace tarvex

#include "moc_archive_rows.cpp"
