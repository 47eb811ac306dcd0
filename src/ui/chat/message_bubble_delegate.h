#pragma once
// Paints message bubbles in a list view over a model, building a row's layout only while it is
// in view (text layouts come from the shared bounded cache; row heights are kept as numbers).
// Clicks on links, spoilers and reply quotes are handled through `editorEvent`. The message text
// can be selected within one row: a drag selects, a double click selects a word, Select All
// (Ctrl+A) in the list selects the text of the row last pressed, Copy (Ctrl+C) copies the
// selection.

#include <QHash>
#include <QPersistentModelIndex>
#include <QPoint>
#include <QStyledItemDelegate>
#include <functional>

#include "chat_media_frames.h"
#include "message_bubble_layout.h"

class QAbstractItemView;

namespace tarvex {

class MessageBubbleDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    using ContentSource = std::function<BubbleContent(const QModelIndex&)>;
    // Where the bubble of a row stands in the view (the row's rect unless the host paints
    // something above the bubble).
    using BubbleRect = std::function<QRect(const QModelIndex&)>;

    MessageBubbleDelegate(QAbstractItemView* view, ContentSource source, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    // Tool tips of what a row paints as controls (a sticker pack card's button).
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // Whether `pos` (view coordinates) lies on the row's avatar or sender name.
    bool profileAt(const QStyleOptionViewItem& option, const QModelIndex& index, const QPoint& pos) const;

    // Where the row's attachment lies in view coordinates; empty when it carries none.
    QRectF attachmentBoxAt(const QModelIndex& index) const;
    // The picture box of the row's link preview card in view coordinates; empty without one.
    QRectF linkPreviewImageAt(const QModelIndex& index) const;

    // Forget remembered heights (after a theme or text-scale change).
    void invalidateHeights() {
        _heights.clear();
        _olderHeights.clear();
    }
    // Heights are kept for at most twice this many rows: the newest generation and the one
    // before, so paging through a long history keeps the rows at hand and no more.
    static constexpr qsizetype kHeightGeneration = 2048;
    qsizetype rememberedHeights() const { return _heights.size() + _olderHeights.size(); }

    void setBubbleRect(BubbleRect rect) { _bubbleRect = std::move(rect); }
    // Whom the rows' emote and sticker pictures are asked of while missing.
    void setEmoteScope(const EmoteScope& scope) { _emoteScope = scope; }
    const EmoteScope& emoteScope() const { return _emoteScope; }
    // The selected text as shown (empty when nothing is selected or its row is gone).
    QString selectedText() const;
    void clearSelection();
    // Selects all of the row's text; false when the row shows none.
    bool selectAll(const QModelIndex& index);

  signals:
    void replyQuoteClicked(const QModelIndex& index);
    // A tap on a reaction chip, with the chip's key.
    void reactionClicked(const QModelIndex& index, const QString& key);
    // A tap on the avatar or the sender's name.
    void profileClicked(const QModelIndex& index, const QPoint& global);
    // A tap on the file the message carries, at `at` in the card's coordinates.
    void attachmentClicked(const QModelIndex& index, QPointF at);
    // A tap on the picture of a preview card whose video plays in place.
    void linkPreviewVideoClicked(const QModelIndex& index);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    double rowWidth() const;
    MessageBubbleLayout layoutOf(const QModelIndex& index, const QRect& rect) const;
    QRect bubbleRectOf(const QModelIndex& index) const;
    void select(const QModelIndex& index, const QString& key, TextRange range);
    bool onMouse(QEvent* event);
    bool onKey(QEvent* event);

    QAbstractItemView* _view;
    // Compared with, never called: the filter also sees the view's last events while it is destroyed.
    QWidget* _viewport;
    ContentSource _source;
    EmoteScope _emoteScope;
    MessageTextLayoutCache* _cache;
    // Row key -> the height laid out at a width for a content: a new width or a changed text
    // (an edit, a name that arrived, a preview) lays the bubble out again.
    struct Height {
        int width = 0;
        size_t content = 0;
        int height = 0;
    };
    mutable QHash<QString, Height> _heights;
    mutable QHash<QString, Height> _olderHeights;
    BubbleRect _bubbleRect;

    struct Selection {
        QPersistentModelIndex index;
        QString key;
        TextRange range;
    };
    std::optional<Selection> _selection;
    // The left press that may become a drag: its row, where it was and the text position there.
    struct Press {
        QPersistentModelIndex index;
        QString key;
        QPoint at;
        int position = 0;
        bool dragging = false;
    };
    std::optional<Press> _press;
    QPersistentModelIndex _lastPressed;  // the row Select All takes
};

}  // namespace tarvex
