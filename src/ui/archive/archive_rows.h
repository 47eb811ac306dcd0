#pragma once
// The rows of an archived conversation as the chat draws its own: each message is the chat's
// bubble (avatar, name and time heading a group, reply quote, markup, picture or file card,
// reactions), with the day's separator above it and, below it, the deletion caption of a
// deleted message (the whole row dimmed) and the marker of an edited one.

#include <QAbstractListModel>
#include <QStyledItemDelegate>
#include <functional>
#include <optional>

#include "app/providers/archive/archive_records.h"
#include "ui/chat/message_bubble_layout.h"

class QAbstractItemView;

namespace tarvex {

class MessageBubbleDelegate;

// What one row shows besides its bubble.
struct ArchiveRowInfo {
    bool separator = false;  // the first message of a day
    bool header = false;     // the first message of a group
    std::optional<QString> deletedCaption;
    int edits = 0;  // stored earlier versions
};

class ArchiveRowModel : public QAbstractListModel {
  public:
    using ContentSource = std::function<BubbleContent(int row)>;

    ArchiveRowModel(std::vector<ArchiveRowInfo> rows, ContentSource content, QObject* parent);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    const ArchiveRowInfo& infoAt(int row) const { return _rows[std::size_t(row)]; }
    BubbleContent contentAt(int row) const;

    // The marked row (a search match or the row jumped to), or none.
    void setHighlight(std::optional<int> row);
    std::optional<int> highlight() const;
    // The row under the pointer, tinted.
    void setHovered(int row);
    int hovered() const { return _hovered; }

  private:
    void touch(int row);

    std::vector<ArchiveRowInfo> _rows;
    ContentSource _content;
    int _highlight = -1;
    int _hovered = -1;
};

class ArchiveRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    ArchiveRowDelegate(QAbstractItemView* view, const ArchiveRowModel& model, QObject* parent = nullptr);

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    MessageBubbleDelegate* bubbles() const { return _bubbles; }
    // Where the bubble of a row lies within the row's rect (view coordinates).
    QRect bubbleRect(const QModelIndex& index) const;
    // Where the edited marker of a row lies (view coordinates); empty when it has none.
    QRect editMarkerRect(const QModelIndex& index) const;

  signals:
    void attachmentClicked(int row);
    void replyQuoteClicked(int row);

  private:
    int above(int row) const;
    int bubbleHeight(const QModelIndex& index) const;

    QAbstractItemView* _view;
    const ArchiveRowModel& _model;
    MessageBubbleDelegate* _bubbles;
};

// "Edited · 2 earlier versions"
QString archiveEditMarkerText(int edits);

}  // namespace tarvex
