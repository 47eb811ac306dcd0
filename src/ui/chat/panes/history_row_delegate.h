#pragma once
// Paints one row of a conversation list: the date separator or the unread divider above it, the
// space that opens a group, and the message bubble itself, which `MessageBubbleDelegate` lays
// out and paints. Hidden rows (blocked people) take no height.

#include <QStyledItemDelegate>
#include <functional>

#include "ui/chat/day_separator.h"
#include "ui/chat/message_bubble_layout.h"

class QAbstractItemView;

namespace tarvex {

class HistoryListModel;
class MessageBubbleDelegate;

class HistoryRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    using ContentSource = std::function<BubbleContent(int row)>;
    static constexpr int kGroupSpacing = 10;

    HistoryRowDelegate(QAbstractItemView* view, HistoryListModel& model, ContentSource source,
                       QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    MessageBubbleDelegate* bubbles() const { return _bubbles; }
    // Whether `pos` (view coordinates) lies on the avatar or sender name of the row at `rect`.
    bool profileAt(int row, const QRect& rect, const QPoint& pos) const;
    // The height of what stands above the bubble in this row.
    int decorationHeight(int row) const;

  signals:
    void replyQuoteClicked(int row);
    void reactionClicked(int row, const QString& key);
    void profileClicked(int row, const QPoint& global);
    void attachmentClicked(int row, QPointF at);
    void linkPreviewVideoClicked(int row);

  private:
    QStyleOptionViewItem bubbleOption(const QStyleOptionViewItem& option, int row) const;

    QAbstractItemView* _view;
    HistoryListModel& _model;
    MessageBubbleDelegate* _bubbles;
};

struct HistoryMessage;
struct HistoryRowInfo;
// The key of a row in the bubble delegate's height memory: the message, and what changes the
// bubble's height besides its text (the group header and the sticker-run tiling).
QString bubbleKeyOf(const HistoryMessage& message, const HistoryRowInfo& info);

// The height of the divider line, as it is painted (the day's separator: `day_separator.h`).
int unreadDividerHeight(bool withDate);

}  // namespace tarvex
