#pragma once
// The list of a conversation pane: a per-pixel list over a `HistoryListModel`, without the
// platform scrollbar (the rail stands beside it). It keeps the reader's place when rows enter or
// leave above the viewport, stays at the newest message while it is in view, asks the model for
// older pages near the top (and newer ones near the bottom of a window that was cut), and
// reports the rows in view in the reversed list indices the rail works in (0 = newest).

#include <QList>
#include <QListView>
#include <optional>

namespace tarvex {

class HistoryListModel;

class HistoryListView : public QListView {
    Q_OBJECT
  public:
    explicit HistoryListView(HistoryListModel& model, QWidget* parent = nullptr);

    HistoryListModel& historyModel() const { return _model; }
    // The newest row is at least partly in view (true for an empty list).
    bool isNearBottom() const { return _nearBottom; }
    // Reversed list indices of the rows laid out in the viewport.
    QList<int> visibleListIndices() const;
    // The first and last model rows in view, or none.
    std::optional<std::pair<int, int>> visibleRows() const;

    // Puts the row's bottom edge at `alignment` of the viewport measured from its bottom.
    void jumpToRow(int row, double alignment);
    void jumpToListIndex(int listIndex, double alignment);
    void scrollToNewest();

  signals:
    void positionsChanged();
    void nearBottomChanged(bool nearBottom);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void updateGeometries() override;

  private:
    struct Anchor {
        QString id;
        int row = -1;
        int offset = 0;  // the row's top relative to the viewport's top
    };
    Anchor anchorOutside(int from, int to) const;
    void restore(const Anchor& anchor);
    void onScrolled();
    void settle();

    HistoryListModel& _model;
    bool _nearBottom = true;
    bool _stickToBottom = true;
    bool _recheckQueued = false;
    std::optional<Anchor> _pending;
};

}  // namespace tarvex
