#pragma once
// The read-only message list behind every archived conversation: messages oldest first, each
// drawn as the chat draws its own (`archive_rows.h`), the in-list search with its match
// highlight, the jump to a day, and each message's actions on the bar that floats over the row
// under the pointer and in its menu (save its file, copy its text or image, copy its id, open its
// signature proof). One custom-painted view over a model; only the rows on screen are laid out
// and painted.

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <QWidget>
#include <functional>

#include "app/providers/archive/archive_records.h"
#include "message_proof.h"
#include "ui/chat/chat_media_frames.h"
#include "ui/chat/message_bubble_layout.h"

class QLabel;
class QListView;
class QTimer;

namespace tarvex {

class TarvexButton;

class AppState;
class ArchiveRowDelegate;
class ArchiveRowModel;
class MessageActionBar;
class TarvexTextField;
struct TarvexMenuItem;

struct ArchiveListInputs {
    ArchiveMessages messages;
    // Every message of the conversation, where replies are looked up (the shown ones when empty).
    ArchiveMessages allMessages;
    ArchiveEdits edits;
    // A channel's messages group by sender; a direct conversation's by whose they are.
    bool channel = false;
    // Who sent a message (in a direct conversation the user or the other person).
    std::function<QString(const ArchiveMessage&)> senderOf;
    // The name shown for a sender.
    std::function<QString(const QString&)> nameOf;
    // "Copy image" confirms with this.
    QString imageCopiedText = QStringLiteral("Image copied to clipboard");
    // The proof data of a message (its sender, context and the core's check when there is one).
    std::function<MessageProofData(const ArchiveMessage&)> proofOf;
    // Off on the phone: no bar over the row under the pointer; its page shows the search above.
    bool embeddedTools = true;
    // A held press (or a secondary click) on a row; absent: the row's menu opens.
    std::function<void(int row)> onLongPress;
    // Whom the rows' missing emote and sticker pictures are asked of.
    EmoteScope emoteScope;
};

class ArchiveMessageList : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kScrollMs = 300;
    static constexpr int kHighlightMs = 1500;

    ArchiveMessageList(AppState& state, ArchiveListInputs inputs, QWidget* parent = nullptr);

    int rowCount() const;
    // What a row shows: its bubble's content as it is painted.
    BubbleContent contentFor(int row) const;
    // The caption under a deleted message, or none.
    std::optional<QString> deletedCaptionOf(int row) const;
    // The actions a message offers, as its menu lists them.
    QList<TarvexMenuItem> actionsFor(int row);
    // The bar over the row under the pointer, or none.
    MessageActionBar* actionBar() const { return _bar; }
    ArchiveRowDelegate* rows() const { return _delegate; }
    // The rows the current query matches and the one marked as current.
    const std::vector<int>& matches() const { return _matches; }
    std::optional<int> highlightedRow() const;
    QListView* view() const { return _view; }
    void scrollToRow(int row, double alignment);
    // Saves a message's file where the user chooses, one save at a time.
    void saveFile(const FileAttachment& file);
    const ArchiveMessage& messageAt(int row) const { return _inputs.messages[std::size_t(row)]; }
    static constexpr int kLongPressMs = 500;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void buildRows();
    void hoverRow(int row);
    void dismissBar();
    void runAction(int row, int action, const QPoint& anchor);
    void copyImage(const QString& path);
    void syncSearch();
    void step(int delta);
    void jumpToDate(const QDateTime& date);
    void openMenu(const QPoint& pos);
    QCoro::Task<void> runSave(FileAttachment file);

    AppState& _state;
    ArchiveListInputs _inputs;
    ArchiveRowModel* _model = nullptr;
    ArchiveRowDelegate* _delegate = nullptr;
    QListView* _view = nullptr;
    QPointer<MessageActionBar> _bar;
    int _barRow = -1;
    QWidget* _searchRow = nullptr;
    TarvexTextField* _searchField = nullptr;
    QLabel* _searchCount = nullptr;
    QPointer<TarvexButton> _previous;
    QPointer<TarvexButton> _next;
    std::vector<int> _matches;
    std::optional<int> _flashRow;
    bool _saving = false;
    QTimer* _hold = nullptr;
    int _holdRow = -1;
    QPoint _holdFrom;
};

}  // namespace tarvex
