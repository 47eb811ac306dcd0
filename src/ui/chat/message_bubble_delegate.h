#pragma once
// Paints message bubbles in a list view over a model, building a row's layout only while it is
// in view (text layouts come from the shared bounded cache; row heights are kept as numbers).
// Clicks on links, spoilers and reply quotes are handled through `editorEvent`.

#include <QHash>
#include <QStyledItemDelegate>
#include <functional>

#include "message_bubble_layout.h"

class QAbstractItemView;

namespace tarvex {

class MessageBubbleDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    using ContentSource = std::function<BubbleContent(const QModelIndex&)>;

    MessageBubbleDelegate(QAbstractItemView* view, ContentSource source, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // Whether `pos` (view coordinates) lies on the row's avatar or sender name.
    bool profileAt(const QStyleOptionViewItem& option, const QModelIndex& index, const QPoint& pos) const;

    // Forget remembered heights (after a theme or text-scale change).
    void invalidateHeights() { _heights.clear(); }

  signals:
    void replyQuoteClicked(const QModelIndex& index);
    // A tap on a reaction chip, with the chip's key.
    void reactionClicked(const QModelIndex& index, const QString& key);
    // A tap on the avatar or the sender's name.
    void profileClicked(const QModelIndex& index, const QPoint& global);
    // A tap on the file the message carries, at `at` in the card's coordinates.
    void attachmentClicked(const QModelIndex& index, QPointF at);

  private:
    double rowWidth() const;

    QAbstractItemView* _view;
    ContentSource _source;
    MessageTextLayoutCache* _cache;
    // Row key -> the height laid out at a width for a content: a new width or a changed text
    // (an edit, a name that arrived, a preview) lays the bubble out again.
    struct Height {
        int width = 0;
        size_t content = 0;
        int height = 0;
    };
    mutable QHash<QString, Height> _heights;
};

}  // namespace tarvex
