#pragma once
// The rows of one conversation's message list, as a bounded window over its history. The
// window starts as the holder's newest messages; older pages come from the core through the
// holder when the view asks (scrolling up), and when the window would grow past its bound the
// rows farthest from the reader are dropped and fetched again when the reader comes back. While
// the window ends at the newest message and the view follows, new messages enter at once; while
// the reader looks at older messages they are held back and counted, so rows never move under
// the reader. Rows carry what the list rules need: the group start, the date separator, the
// unread divider and the sticker-run tiling.

#include <QAbstractListModel>
#include <QSet>
#include <functional>
#include <optional>
#include <vector>

#include "history_message.h"

namespace tarvex {

struct HistoryRowInfo {
    bool startsGroup = true;
    bool dateSeparator = false;
    bool unreadDivider = false;
    bool tiledAbove = false;
    bool tiledBelow = false;
    bool operator==(const HistoryRowInfo&) const = default;
};

class HistoryListModel : public QAbstractListModel {
    Q_OBJECT
  public:
    static constexpr int kPageSize = 100;
    static constexpr int kMaxRows = 600;
    enum Role { MessageIdRole = Qt::UserRole + 1 };

    explicit HistoryListModel(HistorySource& source, QObject* parent = nullptr, int maxRows = kMaxRows,
                              int pageSize = kPageSize);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    const HistoryMessage& messageAt(int row) const { return _rows[std::size_t(row)]; }
    HistoryRowInfo rowInfo(int row) const;
    // The row of a message id in the window, or -1.
    int rowOf(const QString& id) const;

    // Channel lists group by sender identity (device ids mapped through `identityOf`) and pass
    // false for both own flags; direct lists compare the own flags only.
    void setSenderIdentity(std::function<QString(const QString&)> identityOf);
    // Messages the list leaves out (blocked people). They stay in the window as rows of no
    // height, so the window's place in the stored history stays exact.
    void setFilter(std::function<bool(const HistoryMessage&)> hidden);
    bool isHidden(int row) const { return _hidden && _hidden(_rows[std::size_t(row)]); }
    // The rows that are shown.
    int visibleCount() const;
    // The id of the last message the user had seen when the conversation came on screen.
    void setUnreadMarker(const std::optional<QString>& markerId);
    std::optional<int> dividerRow() const;

    // Whether new messages enter at the end; turning it on lets the held-back ones in.
    void setFollowing(bool following);
    bool following() const { return _following; }
    // Messages that arrived while the list did not follow.
    int heldBack() const { return _attached ? _held : 0; }
    // The window ends at the conversation's newest message (or at a held-back one).
    bool attached() const { return _attached; }
    bool atHistoryStart() const { return _atStart; }
    bool loadingPage() const { return _loading; }
    int maxRows() const { return _maxRows; }

    // The window becomes the holder's newest messages, following.
    void reload();
    // Pages older messages in at the top; nothing while a page loads or at the history's start.
    void fetchOlder();
    // Pages newer messages in at the bottom while the window does not end at the newest.
    void fetchNewer();
    // The window becomes the history's first page (the rail's jump to the oldest message);
    // `startLoaded` follows.
    void loadStart();

  signals:
    // `count` rows entered at the end because new messages arrived (not a page).
    void arrived(int count);
    // A page ended (loaded, empty or failed).
    void pageDone();
    void heldBackChanged();
    void startLoaded();

  private:
    // Fetches a page and hands the rows the window does not hold yet to `apply`, with whether
    // the page came back short.
    // `replacing` keeps the rows the window holds in the page (the page replaces the window).
    void fetchPage(HistoryPoint point, int count,
                   std::function<void(std::vector<HistoryMessage>, bool)> apply, bool replacing = false);
    void syncTail();
    void applyTail(const std::vector<HistoryMessage>& target);
    int previousShown(int row) const;
    int nextShown(int row) const;
    void insertRows(int at, std::vector<HistoryMessage> rows);
    void removeRowsAt(int at, int count);
    void touch(int row);
    void trimBottom();
    void trimTop();
    bool tileCandidate(int row) const;
    bool groups(int row) const;  // the row joins the group of the row above
    QString newestTailId(const std::vector<HistoryMessage>& tail) const;
    int countAfter(const std::vector<HistoryMessage>& tail, const QString& id) const;

    HistorySource& _source;
    int _maxRows, _pageSize;
    std::vector<HistoryMessage> _rows;
    QSet<QString> _ids;
    int _tailStart = 0;   // rows from here on mirror the holder's tail (while attached)
    int _below = 0;       // stored messages newer than the last row, while detached
    int _held = 0;        // tail messages not shown, while attached and not following
    QString _lastTailId;  // the tail's newest id when the window detached
    bool _attached = true;
    bool _following = true;
    bool _atStart = false;
    bool _loading = false;
    std::function<QString(const QString&)> _identityOf;
    std::function<bool(const HistoryMessage&)> _hidden;
    std::optional<QString> _marker;
};

}  // namespace tarvex
