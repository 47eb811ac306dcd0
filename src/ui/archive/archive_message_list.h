#pragma once
// The read-only message list behind every archived conversation: messages oldest first with day
// separators, grouping, deletion captions and edit-history markers, the in-list search with its
// match highlight, the jump to a day, and each message's actions (save its file, copy its text,
// copy its id, open its signature proof). One custom-painted view over a model; only the rows on
// screen are laid out and painted.

#include <QPointer>
#include <QWidget>
#include <functional>

#include "app/providers/archive/archive_records.h"
#include "message_proof.h"

class QLabel;
class QListView;

namespace tarvex {

class TarvexButton;

class AppState;
class ArchiveMessageModel;
class TarvexTextField;
struct TarvexMenuItem;

struct ArchiveListInputs {
    ArchiveMessages messages;
    ArchiveEdits edits;
    // The name shown for a sender.
    std::function<QString(const ArchiveMessage&)> senderNameOf;
    // The proof data of a message (its sender, context and the core's check when there is one).
    std::function<MessageProofData(const ArchiveMessage&)> proofOf;
};

class ArchiveMessageList : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kScrollMs = 300;
    static constexpr int kHighlightMs = 1500;

    ArchiveMessageList(AppState& state, ArchiveListInputs inputs, QWidget* parent = nullptr);

    int rowCount() const;
    // The actions a message offers, as its menu lists them.
    QList<TarvexMenuItem> actionsFor(int row);
    // The rows the current query matches and the one marked as current.
    const std::vector<int>& matches() const { return _matches; }
    std::optional<int> highlightedRow() const;
    QListView* view() const { return _view; }
    void scrollToRow(int row, double alignment);

  private:
    void syncSearch();
    void step(int delta);
    void jumpToDate(const QDateTime& date);
    void openMenu(const QPoint& pos);
    void saveFile(const FileAttachment& file);

    AppState& _state;
    ArchiveListInputs _inputs;
    ArchiveMessageModel* _model = nullptr;
    QListView* _view = nullptr;
    QWidget* _searchRow = nullptr;
    TarvexTextField* _searchField = nullptr;
    QLabel* _searchCount = nullptr;
    QPointer<TarvexButton> _previous;
    QPointer<TarvexButton> _next;
    std::vector<int> _matches;
    std::optional<int> _flashRow;
    bool _saving = false;
};

}  // namespace tarvex
