#include "history_list_view.h"

#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>

#include "history_list_model.h"

namespace tarvex {

namespace {

// Pages are asked for while the viewport's edge is within this many viewports of the window's.
constexpr double kPrefetchViewports = 1.0;

}  // namespace

HistoryListView::HistoryListView(HistoryListModel& model, QWidget* parent)
    : QListView(parent), _model(model) {
    setModel(&_model);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFrameShape(QFrame::NoFrame);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(false);
    setMouseTracking(true);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(24);

    connect(&_model, &QAbstractItemModel::rowsAboutToBeInserted, this,
            [this](const QModelIndex&, int, int) { _pending = anchorOutside(-1, -1); });
    connect(&_model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex&, int first, int last) { _pending = anchorOutside(first, last); });
    connect(&_model, &QAbstractItemModel::rowsInserted, this, &HistoryListView::settle);
    connect(&_model, &QAbstractItemModel::rowsRemoved, this, &HistoryListView::settle);
    connect(&_model, &HistoryListModel::arrived, this, [this] {
        if (_nearBottom) scrollToNewest();
    });
    connect(&_model, &QAbstractItemModel::modelReset, this, [this] {
        _pending.reset();
        _stickToBottom = true;
        QTimer::singleShot(0, this, &HistoryListView::settle);
    });
    // A row whose content changed (an edit, a name, a preview) may change its height: the rows
    // below move once the list lays out again, not after its next resize.
    connect(&_model, &QAbstractItemModel::dataChanged, this, [this] { scheduleDelayedItemsLayout(); });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &HistoryListView::onScrolled);
    connect(&_model, &HistoryListModel::pageDone, this,
            [this] { QTimer::singleShot(0, this, &HistoryListView::onScrolled); });
}

HistoryListView::Anchor HistoryListView::anchorOutside(int from, int to) const {
    Anchor anchor;
    // The first row in view that stays where it is in the model: its place on screen is what the
    // reader keeps.
    const QModelIndex top = indexAt(QPoint(4, 1));
    if (!top.isValid()) return anchor;
    int row = top.row();
    if (row >= from && row <= to) row = to + 1;
    if (row >= _model.rowCount()) return anchor;
    anchor.row = row;
    anchor.id = _model.messageAt(row).id;
    anchor.offset = visualRect(_model.index(row)).top();
    return anchor;
}

void HistoryListView::restore(const Anchor& anchor) {
    if (anchor.row < 0) return;
    int row = anchor.id.isEmpty() ? -1 : _model.rowOf(anchor.id);
    if (row < 0) return;
    const QRect now = visualRect(_model.index(row));
    const int delta = now.top() - anchor.offset;
    if (delta != 0) verticalScrollBar()->setValue(verticalScrollBar()->value() + delta);
}

void HistoryListView::settle() {
    executeDelayedItemsLayout();
    if (_stickToBottom && _model.attached()) {
        _pending.reset();
        scrollToNewest();
    } else if (_pending) {
        const Anchor anchor = *_pending;
        _pending.reset();
        restore(anchor);
    }
    onScrolled();
}

void HistoryListView::scrollToNewest() {
    executeDelayedItemsLayout();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    _stickToBottom = true;
}

void HistoryListView::jumpToRow(int row, double alignment) {
    if (row < 0 || row >= _model.rowCount()) return;
    executeDelayedItemsLayout();
    const QRect r = visualRect(_model.index(row));
    // Where the row's bottom should stand, from the viewport's top.
    const int wantedBottom = int(viewport()->height() * (1.0 - alignment));
    verticalScrollBar()->setValue(verticalScrollBar()->value() + (r.bottom() + 1 - wantedBottom));
    _stickToBottom = row == _model.rowCount() - 1 && alignment == 0;
    onScrolled();
}

void HistoryListView::jumpToListIndex(int listIndex, double alignment) {
    jumpToRow(_model.rowCount() - 1 - listIndex, alignment);
}

std::optional<std::pair<int, int>> HistoryListView::visibleRows() const {
    const int n = _model.rowCount();
    if (n == 0) return std::nullopt;
    const QModelIndex top = indexAt(QPoint(4, 0));
    const QModelIndex bottom = indexAt(QPoint(4, viewport()->height() - 1));
    const int first = top.isValid() ? top.row() : 0;
    const int last = bottom.isValid() ? bottom.row() : n - 1;
    if (visualRect(_model.index(first)).top() > viewport()->height()) return std::nullopt;
    return std::make_pair(first, std::max(first, last));
}

QList<int> HistoryListView::visibleListIndices() const {
    QList<int> out;
    const auto rows = visibleRows();
    if (!rows) return out;
    const int n = _model.rowCount();
    for (int r = rows->first; r <= rows->second; ++r) out << n - 1 - r;
    return out;
}

void HistoryListView::onScrolled() {
    QScrollBar* bar = verticalScrollBar();
    const int n = _model.rowCount();
    bool near = n == 0;
    if (n > 0) {
        const QRect last = visualRect(_model.index(n - 1));
        near = last.top() < viewport()->height() && _model.attached();
    }
    _stickToBottom = near && bar->value() >= bar->maximum() - 1;
    const double reach = viewport()->height() * kPrefetchViewports;
    if (n > 0 && bar->value() <= reach) _model.fetchOlder();
    if (n > 0 && !_model.attached() && bar->maximum() - bar->value() <= reach) _model.fetchNewer();
    if (near != _nearBottom) {
        _nearBottom = near;
        emit nearBottomChanged(near);
    }
    emit positionsChanged();
}

void HistoryListView::resizeEvent(QResizeEvent* event) {
    const bool stick = _stickToBottom;
    QListView::resizeEvent(event);
    // Rows wrap to the new width at once; the view's own relayout waits for resizing to pause,
    // and until then the old heights let a long message's last line run into the next one.
    if (event->oldSize().width() != event->size().width()) doItemsLayout();
    if (stick) QTimer::singleShot(0, this, &HistoryListView::scrollToNewest);
}

void HistoryListView::updateGeometries() {
    // Rows that grew or shrank (a picture or card that loaded, a reaction, larger text) change the
    // range: a reader who was following the newest message goes on following it.
    // (Not while the list is still being built: its first layout settles at the bottom by itself.)
    const bool follow = _stickToBottom && _model.attached() && isVisible();
    QListView::updateGeometries();
    verticalScrollBar()->setSingleStep(24);
    if (follow && verticalScrollBar()->value() != verticalScrollBar()->maximum())
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    // A layout can change the range without moving the value: look at the edges again after it.
    if (!_recheckQueued) {
        _recheckQueued = true;
        QTimer::singleShot(0, this, [this] {
            _recheckQueued = false;
            onScrolled();
        });
    }
}

}  // namespace tarvex

#include "moc_history_list_view.cpp"
