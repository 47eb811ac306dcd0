/*
 * Keeps a bounded stretch of one conversation's messages as list rows and moves it as the reader
 * pages. applyTail merges the source's newest messages while the window is attached to them, and
 * fetchPage brings older or newer pages in asynchronously. Both work through insertRows and
 * removeRowsAt, which keep _ids in step with _rows, and growth at one end is trimmed at the other.
 * _attached decides whether a tail change alters rows or only the count in _below.
 */
#include "history_list_model.h"

#include <QDebug>
#include <QPointer>
#include <algorithm>
#include <limits>

#include "app/detached_task.h"
#include "ui/chat/text/message_list_rules.h"
#include "tarvex/log_area.h"

namespace tarvex {

namespace {

// An id on either side decides alone, so a message that gains an id counts as a different one and
// applyTail replaces its row instead of updating it.
bool sameMessage(const HistoryMessage& a, const HistoryMessage& b) {
    if (!a.id.isEmpty() || !b.id.isEmpty()) return a.id == b.id;
    return a.timestamp == b.timestamp && a.text == b.text && a.isOwn == b.isOwn;
}

}  // namespace

// The bound is at least two pages, so a page added at one end survives the trim at the other: a
// page size of 100 with maxRows 50 gives 200.
HistoryListModel::HistoryListModel(HistorySource& source, QObject* parent, int maxRows, int pageSize)
    : QAbstractListModel(parent),
      _source(source),
      _maxRows(std::max(2 * pageSize, maxRows)),
      _pageSize(pageSize) {
    connect(&_source, &HistorySource::tailChanged, this, &HistoryListModel::syncTail);
    reload();
}

int HistoryListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(_rows.size());
}

QVariant HistoryListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(_rows.size())) return {};
    const HistoryMessage& m = _rows[std::size_t(index.row())];
    if (role == Qt::DisplayRole) return m.text;
    if (role == MessageIdRole) return m.id;
    return {};
}

int HistoryListModel::rowOf(const QString& id) const {
    if (id.isEmpty() || !_ids.contains(id)) return -1;
    for (int i = int(_rows.size()) - 1; i >= 0; --i) {
        if (_rows[std::size_t(i)].id == id) return i;
    }
    return -1;
}

int HistoryListModel::visibleCount() const {
    if (!_hidden) return int(_rows.size());
    return int(
        std::count_if(_rows.begin(), _rows.end(), [&](const HistoryMessage& m) { return !_hidden(m); }));
}

int HistoryListModel::previousShown(int row) const {
    for (int i = row - 1; i >= 0; --i) {
        if (!isHidden(i)) return i;
    }
    return -1;
}

int HistoryListModel::nextShown(int row) const {
    for (int i = row + 1; i < int(_rows.size()); ++i) {
        if (!isHidden(i)) return i;
    }
    return -1;
}

// Hidden rows are skipped, so a shown row is compared with the one the reader sees above it; the
// first shown row never joins a group.
bool HistoryListModel::groups(int row) const {
    const int prev = previousShown(row);
    if (prev < 0) return false;
    const HistoryMessage& m = _rows[std::size_t(row)];
    const HistoryMessage& p = _rows[std::size_t(prev)];
    if (_identityOf) {
        return shouldGroup(false, m.timestamp, false, p.timestamp, _identityOf(m.senderId),
                           _identityOf(p.senderId));
    }
    return shouldGroup(m.isOwn, m.timestamp, p.isOwn, p.timestamp);
}

bool HistoryListModel::tileCandidate(int row) const {
    const HistoryMessage& m = _rows[std::size_t(row)];
    return stickerTileCandidate(m.hasAttachment, !m.reactions.isEmpty(), m.replyToId.has_value(), m.edited,
                                m.text);
}

HistoryRowInfo HistoryListModel::rowInfo(int row) const {
    HistoryRowInfo info;
    if (row < 0 || row >= int(_rows.size()) || isHidden(row)) return info;
    const int prev = previousShown(row);
    info.startsGroup = !groups(row);
    const auto& m = _rows[std::size_t(row)];
    info.dateSeparator = shouldShowDateSeparator(
        m.timestamp, prev < 0 ? std::nullopt : std::optional<QDateTime>(_rows[std::size_t(prev)].timestamp));
    info.unreadDivider = dividerRow() == row;
    if (tileCandidate(row)) {
        info.tiledAbove = prev >= 0 && tileCandidate(prev) && !info.startsGroup;
        const int next = nextShown(row);
        // Asked from the next row's side so that neighbours agree: if rows 4, 5 and 6 are all
        // candidates and only 6 starts a new group, row 5 is tiled above but not below.
        info.tiledBelow = next >= 0 && tileCandidate(next) && groups(next);
    }
    return info;
}

std::optional<int> HistoryListModel::dividerRow() const {
    if (!_marker || _rows.empty()) return std::nullopt;
    // Above the window's first row the history is not known: a marker that is not in the window
    // (or a conversation never read) puts the divider above it, out of view.
    if (!_atStart && (_marker->isEmpty() || rowOf(*_marker) < 0)) return std::nullopt;
    // Once the window reaches the history's start, a marker that is empty or not in the window is
    // passed on too, since nothing lies above the first row.
    const auto found = unreadDividerIndex(
        int(_rows.size()), _marker, [&](int i) { return _rows[std::size_t(i)].isOwn || isHidden(i); },
        [&](int i) { return _rows[std::size_t(i)].id; });
    return found;
}

void HistoryListModel::setSenderIdentity(std::function<QString(const QString&)> identityOf) {
    _identityOf = std::move(identityOf);
    if (!_rows.empty()) emit dataChanged(index(0), index(int(_rows.size()) - 1));
}

void HistoryListModel::setFilter(std::function<bool(const HistoryMessage&)> hidden) {
    _hidden = std::move(hidden);
    if (_rows.empty()) return;
    emit layoutAboutToBeChanged();
    emit layoutChanged();
    emit dataChanged(index(0), index(int(_rows.size()) - 1));
}

void HistoryListModel::setUnreadMarker(const std::optional<QString>& markerId) {
    if (markerId == _marker) return;
    // dividerRow reads _marker, so the old row has to be found before the assignment; both the row
    // that loses the divider and the one that gains it are then refreshed.
    const auto before = dividerRow();
    _marker = markerId;
    const auto after = dividerRow();
    if (before) touch(*before);
    if (after) touch(*after);
}

void HistoryListModel::touch(int row) {
    if (row >= 0 && row < int(_rows.size())) emit dataChanged(index(row), index(row));
}

void HistoryListModel::insertRows(int at, std::vector<HistoryMessage> rows) {
    if (rows.empty()) return;
    const int n = int(rows.size());
    beginInsertRows({}, at, at + n - 1);
    // Ids are recorded before the rows are moved from and before endInsertRows, because
    // HistoryListView answers rowsInserted by looking its anchor up with rowOf.
    for (const auto& m : rows) {
        if (!m.id.isEmpty()) _ids.insert(m.id);
    }
    _rows.insert(_rows.begin() + at, std::make_move_iterator(rows.begin()),
                 std::make_move_iterator(rows.end()));
    endInsertRows();
    // The neighbours' group start, separator and tiling follow from the new rows.
    touch(at - 1);
    // Inserting 2 rows at 3 fills rows 3 and 4, so rows 2 and 5 are refreshed; touch ignores a row
    // outside the window.
    touch(at + n);
}

void HistoryListModel::removeRowsAt(int at, int count) {
    if (count <= 0) return;
    beginRemoveRows({}, at, at + count - 1);
    for (int i = at; i < at + count; ++i) _ids.remove(_rows[std::size_t(i)].id);
    _rows.erase(_rows.begin() + at, _rows.begin() + at + count);
    endRemoveRows();
    touch(at - 1);
    touch(at);
}

QString HistoryListModel::newestTailId(const std::vector<HistoryMessage>& tail) const {
    for (auto it = tail.rbegin(); it != tail.rend(); ++it) {
        if (!it->id.isEmpty()) return it->id;
    }
    return {};
}

int HistoryListModel::countAfter(const std::vector<HistoryMessage>& tail, const QString& id) const {
    if (id.isEmpty()) return 0;
    for (int i = int(tail.size()) - 1; i >= 0; --i) {
        if (tail[std::size_t(i)].id == id) return int(tail.size()) - 1 - i;
    }
    // More arrived than the holder keeps: all of its tail is newer.
    return int(tail.size());
}

void HistoryListModel::reload() {
    beginResetModel();
    _rows = _source.tail();
    _ids.clear();
    for (const auto& m : _rows) {
        if (!m.id.isEmpty()) _ids.insert(m.id);
    }
    _tailStart = 0;
    _below = 0;
    _held = 0;
    _attached = true;
    _following = true;
    // The tail alone does not tell whether older messages are stored; a short page in fetchOlder
    // does.
    _atStart = false;
    endResetModel();
    emit heldBackChanged();
}

void HistoryListModel::syncTail() {
    const std::vector<HistoryMessage> tail = _source.tail();
    if (!_attached) {
        // Rows below the window: only their number matters until the reader comes back.
        const int arrived = countAfter(tail, _lastTailId);
        _below += arrived;
        if (arrived > 0) _lastTailId = newestTailId(tail);
        return;
    }
    applyTail(tail);
}

void HistoryListModel::applyTail(const std::vector<HistoryMessage>& tail) {
    // Messages that dropped off the holder's front stay in the window as older rows.
    if (!tail.empty() && !tail.front().id.isEmpty()) {
        // For rows a, b, c, d and a new tail c, d, e while following, _tailStart moves to 2: a and
        // b stay as older rows, c and d match, and e is inserted at row 4 and announced with
        // arrived(1).
        const int at = rowOf(tail.front().id);
        if (at >= 0) _tailStart = at;
    }
    _tailStart = std::min(_tailStart, int(_rows.size()));
    std::size_t cut = tail.size();
    // While not following, the tail is cut just after the message shown last. If that is the third
    // of five tail messages, cut is 3 and two are held back.
    if (!_following && !_rows.empty()) {
        const HistoryMessage& last = _rows.back();
        cut = 0;
        bool found = false;
        for (std::size_t i = tail.size(); i-- > 0;) {
            if (sameMessage(tail[i], last)) {
                cut = i + 1;
                found = true;
                break;
            }
        }
        if (!found) {
            cut = std::size_t(std::count_if(tail.begin(), tail.end(),
                                            [&](const HistoryMessage& m) { return !placedBefore(last, m); }));
        }
    }
    const int held = int(tail.size() - cut);
    const std::vector<HistoryMessage> target(tail.begin(), tail.begin() + std::ptrdiff_t(cut));

    const int oldSize = int(_rows.size()) - _tailStart;
    const int newSize = int(target.size());
    int p = 0;
    while (p < oldSize && p < newSize &&
           sameMessage(_rows[std::size_t(_tailStart + p)], target[std::size_t(p)])) {
        if (!(_rows[std::size_t(_tailStart + p)] == target[std::size_t(p)])) {
            _rows[std::size_t(_tailStart + p)] = target[std::size_t(p)];
            touch(_tailStart + p);
        }
        ++p;
    }
    int s = 0;
    // The suffix stops where the prefix ended, so no row is matched twice. For rows a, c and a
    // target a, b, c, p and s are both 1, nothing is removed and b goes in between.
    while (
        s < oldSize - p && s < newSize - p &&
        sameMessage(_rows[std::size_t(_tailStart + oldSize - 1 - s)], target[std::size_t(newSize - 1 - s)])) {
        const int row = _tailStart + oldSize - 1 - s;
        if (!(_rows[std::size_t(row)] == target[std::size_t(newSize - 1 - s)])) {
            _rows[std::size_t(row)] = target[std::size_t(newSize - 1 - s)];
            touch(row);
        }
        ++s;
    }
    // Removal comes before insertion: a message that changed place is in both spans, and removing
    // it last would take its id from _ids while its row is still there.
    removeRowsAt(_tailStart + p, oldSize - p - s);
    std::vector<HistoryMessage> added(target.begin() + p, target.begin() + (newSize - s));
    const int addedCount = int(added.size());
    const bool atEnd = s == 0;
    insertRows(_tailStart + p, std::move(added));
    if (held != _held) {
        _held = held;
        emit heldBackChanged();
    }
    if (addedCount > 0 && atEnd) emit arrived(addedCount);
    trimTop();
}

void HistoryListModel::setFollowing(bool following) {
    if (following == _following) return;
    _following = following;
    if (_following && _attached) applyTail(_source.tail());
}

void HistoryListModel::fetchPage(HistoryPoint point, int count,
                                 std::function<void(std::vector<HistoryMessage>, bool)> apply,
                                 bool replacing) {
    _loading = true;
    QPointer<HistoryListModel> self(this);
    // The state is passed as parameters, which live in the coroutine's frame, and not captured,
    // because the lambda object can be gone when the coroutine resumes.
    startDetached([](QPointer<HistoryListModel> self, HistorySource* source, HistoryPoint point, int count,
                     std::function<void(std::vector<HistoryMessage>, bool)> apply,
                     bool replacing) -> QCoro::Task<void> {
        std::vector<HistoryMessage> page;
        bool failed = false;
        try {
            auto loading = source->page(std::move(point), count);
            page = co_await loading;
        } catch (const std::exception& e) {
            failed = true;
            logs::app.warning() << "Failed to load a page of messages: " + QString::fromUtf8(e.what());
        }
        // The model may have been destroyed during the wait, and apply holds it as a raw pointer,
        // so nothing may use either before this check.
        if (!self) co_return;
        // A failed page must not reach apply: its zero rows would look like a short page and mark
        // the history's start as reached.
        if (!failed) {
            std::vector<HistoryMessage> fresh;
            for (auto& m : page) {
                if (replacing || m.id.isEmpty() || !self->_ids.contains(m.id)) fresh.push_back(std::move(m));
            }
            // Shortness is judged by the whole page, whose size the moves do not change: 100 asked
            // for and 100 returned with 3 already held gives 97 fresh rows and no short page.
            apply(std::move(fresh), int(page.size()) < count);
        }
        // Cleared only now: the rows' arrival moves the view, which may ask for the next page.
        self->_loading = false;
        emit self->pageDone();
    }(self, &_source, std::move(point), count, std::move(apply), replacing));
}

void HistoryListModel::fetchOlder() {
    if (_loading || _atStart || _rows.empty()) return;
    // Keyed by the oldest row, so a page deep in the history costs what the first one did.
    fetchPage(historyPointOf(_rows.front(), false), _pageSize,
              [this](std::vector<HistoryMessage> fresh, bool shortPage) {
                  // A short page means the oldest stored message was reached.
                  if (shortPage) _atStart = true;
                  const int n = int(fresh.size());
                  insertRows(0, std::move(fresh));
                  _tailStart += n;
                  // dividerRow can give another answer once _atStart is set, so the first row is
                  // refreshed even when the page brought no rows.
                  if (_atStart && !_rows.empty()) touch(0);
                  trimBottom();
              });
}

void HistoryListModel::fetchNewer() {
    if (_loading || _attached || _rows.empty()) return;
    fetchPage(historyPointOf(_rows.back(), true), _pageSize,
              [this](std::vector<HistoryMessage> fresh, bool shortPage) {
                  const int n = int(fresh.size());
                  insertRows(int(_rows.size()), std::move(fresh));
                  _below = std::max(0, _below - n);
                  // Back at the holder's messages once a page came back short (the newest
                  // stored message) or took in the first of them; a count of what lay below
                  // alone could leave a gap.
                  const std::vector<HistoryMessage> tail = _source.tail();
                  const bool reachedTail =
                      !tail.empty() && !tail.front().id.isEmpty() && _ids.contains(tail.front().id);
                  if (shortPage || reachedTail) {
                      _below = 0;
                      // Back at the holder's messages: the window mirrors them again.
                      _attached = true;
                      // applyTail moves this back to the tail's first message if the window has
                      // it; if not, the rows already loaded stay and the tail is merged after
                      // them.
                      _tailStart = int(_rows.size());
                      _held = 0;
                      applyTail(_source.tail());
                  }
                  trimTop();
              });
}

void HistoryListModel::loadStart() {
    if (_loading) return;
    if (_atStart) {
        emit startLoaded();
        return;
    }
    HistoryPoint beginning;
    beginning.timestampMs = std::numeric_limits<qint64>::min();
    beginning.newer = true;
    // The last argument keeps rows the window already holds: the window is cleared before the page
    // goes in, so dropping them would leave gaps.
    fetchPage(
        beginning, _pageSize,
        [this](std::vector<HistoryMessage> fresh, bool shortPage) {
            if (shortPage) {
                // The whole history is one page: the window mirrors the holder again.
                reload();
                _atStart = true;
            } else {
                // The window becomes the history's first page.
                beginResetModel();
                _rows.clear();
                _ids.clear();
                endResetModel();
                if (_attached) _lastTailId = newestTailId(_source.tail());
                // Cleared before insertRows: the reset made HistoryListView stick to the bottom,
                // and it would jump to the newest row on insertion if attached() were still true.
                _attached = false;
                _held = 0;
                _below = std::max(_below, 1);  // unknown, but not none: the next page down says
                _tailStart = 0;
                _atStart = true;
                insertRows(0, std::move(fresh));
                emit heldBackChanged();
            }
            emit startLoaded();
        },
        true);
}

void HistoryListModel::trimBottom() {
    const int excess = int(_rows.size()) - _maxRows;
    if (excess <= 0) return;
    if (_attached) {
        _attached = false;
        // Held-back messages now count as lying below the window, and syncTail counts on from the
        // tail's newest id. With a bound of 600, 650 rows and 3 held back, _below ends as 3 + 50 =
        // 53.
        _below = _held;
        _held = 0;
        _lastTailId = newestTailId(_source.tail());
    }
    _below += excess;
    removeRowsAt(int(_rows.size()) - excess, excess);
    _tailStart = std::min(_tailStart, int(_rows.size()));
    emit heldBackChanged();
}

// Dropped rows leave older messages above the window, so _atStart is cleared and fetchOlder can
// bring them back. With 650 rows and a bound of 600, a _tailStart of 500 becomes 450.
void HistoryListModel::trimTop() {
    const int excess = int(_rows.size()) - _maxRows;
    if (excess <= 0) return;
    removeRowsAt(0, excess);
    _tailStart = std::max(0, _tailStart - excess);
    _atStart = false;
}

}  // namespace tarvex

#include "moc_history_list_model.cpp"
