// The windowed history list in a real list view, over a history served from memory the way the
// holders serve it (the newest messages in memory, older pages asynchronously): paging keeps the
// reader's place, arrivals follow at the end but not while the reader looks at older messages,
// and the window stays bounded however far the reader goes.

#include <gtest/gtest.h>

#include <qcoro/qcorotimer.h>
#include <QScrollBar>
#include <QSignalSpy>

#include "ui/chat/panes/history_list_model.h"
#include "ui/chat/panes/history_list_view.h"
#include "ui/chat/panes/history_row_delegate.h"
#include "wait_for.h"

namespace tarvex {
namespace history_list_model_test {

using testing::waitUntil;

HistoryMessage message(int i) {
    HistoryMessage m;
    m.id = QStringLiteral("m%1").arg(i);
    m.text = QStringLiteral("message number %1").arg(i);
    m.isOwn = i % 3 == 0;
    m.timestamp = QDateTime(QDate(2025, 3, 1), QTime(8, 0)).addSecs(qint64(i) * 240);
    return m;
}

class MemoryHistory : public HistorySource {
  public:
    explicit MemoryHistory(int count, int tailSize = 200) : _tailSize(tailSize) {
        for (int i = 0; i < count; ++i) stored.push_back(message(i));
    }
    std::vector<HistoryMessage> tail() const override {
        const std::size_t n = std::min<std::size_t>(stored.size(), std::size_t(_tailSize));
        return {stored.end() - std::ptrdiff_t(n), stored.end()};
    }
    QCoro::Task<std::vector<HistoryMessage>> page(HistoryPoint point, int count) override {
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        ++pages;
        points.push_back(point);
        // The first stored message at or after the point (by id when it is stored, else by time).
        int at = int(std::find_if(stored.begin(), stored.end(),
                                  [&](const HistoryMessage& m) {
                                      return point.messageId
                                                 ? m.id == *point.messageId
                                                 : m.timestamp.toMSecsSinceEpoch() >= point.timestampMs;
                                  }) -
                     stored.begin());
        int begin = 0, end = 0;
        if (point.newer) {
            begin = point.messageId ? at + 1 : at;
            end = std::min(int(stored.size()), begin + count);
        } else {
            end = at;
            begin = std::max(0, end - count);
        }
        co_return std::vector<HistoryMessage>(stored.begin() + begin, stored.begin() + end);
    }
    void arrive() {
        stored.push_back(message(int(stored.size())));
        emit tailChanged();
    }

    std::vector<HistoryMessage> stored;
    std::vector<HistoryPoint> points;
    int pages = 0;

  private:
    int _tailSize;
};

struct ListFixture {
    MemoryHistory history;
    HistoryListModel model;
    HistoryListView view;

    explicit ListFixture(int count, int maxRows = HistoryListModel::kMaxRows)
        : history(count), model(history, nullptr, maxRows, 100), view(model) {
        auto* delegate = new HistoryRowDelegate(
            &view, model,
            [this](int row) {
                const HistoryMessage& m = model.messageAt(row);
                BubbleContent c;
                c.text = m.text;
                c.isOwn = m.isOwn;
                c.timestamp = m.timestamp;
                c.showHeader = model.rowInfo(row).startsGroup;
                c.key = bubbleKeyOf(m, model.rowInfo(row));
                c.senderId = m.isOwn ? "me" : "peer";
                c.senderName = c.senderId;
                return c;
            },
            &view);
        view.setItemDelegate(delegate);
        view.resize(420, 360);
        view.show();
        view.scrollToNewest();
        QCoreApplication::processEvents();
    }
    QScrollBar* bar() const { return view.verticalScrollBar(); }
    int topOf(const QString& id) const { return view.visualRect(model.index(model.rowOf(id))).top(); }
    QString topRowId() const { return model.messageAt(view.indexAt(QPoint(4, 1)).row()).id; }
    QString lastRowId() const { return model.messageAt(model.rowCount() - 1).id; }
    bool newestInView() const {
        return view.visualRect(model.index(model.rowCount() - 1)).top() < view.viewport()->height();
    }
    // Scrolls to the top and waits until the window has taken in what that asks for.
    void scrollToTop() {
        bar()->setValue(0);
        waitUntil([&] { return !model.loadingPage(); }, 5000);
    }
};

TEST(HistoryListModel, OpensOnTheHoldersNewestMessagesAtTheBottom) {
    ListFixture list(1000);
    EXPECT_EQ(list.model.rowCount(), 200);
    EXPECT_EQ(list.model.messageAt(0).id, "m800");
    EXPECT_EQ(list.lastRowId(), "m999");
    EXPECT_TRUE(list.view.isNearBottom());
    EXPECT_EQ(list.bar()->value(), list.bar()->maximum());
}

TEST(HistoryListModel, AnOlderPageKeepsTheReaderInPlace) {
    ListFixture list(1000);
    // The reader stops with a row half out of view at the top, then a page comes in above.
    list.bar()->setValue(list.bar()->maximum() - list.view.viewport()->height() * 2 - 17);
    QCoreApplication::processEvents();
    const QString anchor = list.topRowId();
    const int before = list.topOf(anchor);
    list.model.fetchOlder();
    ASSERT_TRUE(waitUntil([&] { return list.model.rowCount() == 300 && !list.model.loadingPage(); }));
    EXPECT_EQ(list.model.messageAt(0).id, "m700");
    EXPECT_EQ(list.topRowId(), anchor);
    EXPECT_EQ(list.topOf(anchor), before);

    // Scrolling to the top asks for the next page, and the row on top stays on top.
    list.bar()->setValue(0);
    ASSERT_TRUE(waitUntil([&] { return list.model.rowCount() > 300 && !list.model.loadingPage(); }));
    EXPECT_EQ(list.topRowId(), "m700");
    EXPECT_GT(list.bar()->value(), 0);
}

TEST(HistoryListModel, ArrivalsFollowAtTheEndButWaitWhileTheReaderIsUp) {
    ListFixture list(300);
    list.history.arrive();
    ASSERT_TRUE(waitUntil([&] { return list.lastRowId() == "m300"; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(list.newestInView());
    EXPECT_EQ(list.bar()->value(), list.bar()->maximum());

    // Up the list: arrivals are held back and nothing moves under the reader.
    list.bar()->setValue(list.bar()->maximum() - list.view.viewport()->height() * 4);
    QCoreApplication::processEvents();
    ASSERT_FALSE(list.view.isNearBottom());
    list.model.setFollowing(false);  // the pane does this when the list leaves the bottom
    const QString top = list.topRowId();
    const int at = list.topOf(top);
    const int rows = list.model.rowCount();
    list.history.arrive();
    list.history.arrive();
    QCoreApplication::processEvents();
    EXPECT_EQ(list.model.rowCount(), rows);
    EXPECT_EQ(list.model.heldBack(), 2);
    EXPECT_EQ(list.topOf(top), at);

    // Back at the bottom, the held-back messages come in.
    list.model.setFollowing(true);
    list.view.scrollToNewest();
    QCoreApplication::processEvents();
    EXPECT_EQ(list.model.rowCount(), rows + 2);
    EXPECT_EQ(list.model.heldBack(), 0);
    EXPECT_EQ(list.lastRowId(), "m302");
    EXPECT_TRUE(list.newestInView());
}

TEST(HistoryListModel, TheWindowStaysBoundedFromTheNewestToTheOldestAndBack) {
    ListFixture list(3000, 400);
    int most = 0;
    for (int step = 0; step < 60 && !list.model.atHistoryStart(); ++step) {
        list.scrollToTop();
        most = std::max(most, list.model.rowCount());
    }
    ASSERT_TRUE(list.model.atHistoryStart());
    EXPECT_LE(most, 400);
    EXPECT_EQ(list.model.messageAt(0).id, "m0");
    EXPECT_FALSE(list.model.attached());
    // Every stored message was fetched once on the way up, no page twice.
    EXPECT_EQ(list.history.pages, 29);

    // A message arriving meanwhile is counted below the window and shown on the way back.
    list.history.arrive();
    // The reader stays at the bottom edge of the window while pages come in below.
    most = 0;
    EXPECT_TRUE(waitUntil(
        [&] {
            most = std::max(most, list.model.rowCount());
            if (!list.model.loadingPage()) list.bar()->setValue(list.bar()->maximum());
            return list.model.attached();
        },
        20000));
    EXPECT_LE(most, 400);
    ASSERT_TRUE(list.model.attached());
    EXPECT_EQ(list.lastRowId(), "m3000");
    // The rows are the contiguous newest part of the history, none lost or doubled.
    for (int r = 1; r < list.model.rowCount(); ++r) {
        EXPECT_EQ(list.model.messageAt(r).id.mid(1).toInt(),
                  list.model.messageAt(r - 1).id.mid(1).toInt() + 1);
    }
}

TEST(HistoryListModel, PagesStartAtTheWindowsEdgeRowsAndTheStartIsOneJumpAway) {
    // No view: only the calls below ask for pages.
    MemoryHistory history(5000);
    HistoryListModel model(history, nullptr, 400, 100);
    auto settle = [&] { return waitUntil([&] { return !model.loadingPage(); }); };
    model.fetchOlder();
    ASSERT_TRUE(settle());
    ASSERT_EQ(history.points.size(), 1u);
    EXPECT_EQ(history.points[0].messageId, QStringLiteral("m4800"));
    EXPECT_FALSE(history.points[0].newer);
    EXPECT_EQ(model.messageAt(0).id, "m4700");

    // The oldest message of the whole history, not of the window.
    QSignalSpy started(&model, &HistoryListModel::startLoaded);
    model.loadStart();
    ASSERT_TRUE(started.wait(5000));
    EXPECT_EQ(model.messageAt(0).id, "m0");
    EXPECT_EQ(model.rowCount(), 100);
    EXPECT_TRUE(model.atHistoryStart());
    EXPECT_FALSE(model.attached());

    // Going down pages after the window's newest row, back to the newest message.
    model.fetchNewer();
    ASSERT_TRUE(settle());
    EXPECT_EQ(history.points.back().messageId, QStringLiteral("m99"));
    EXPECT_TRUE(history.points.back().newer);
    EXPECT_EQ(model.messageAt(model.rowCount() - 1).id, "m199");
    for (int page = 0; page < 60 && !model.attached(); ++page) {
        model.fetchNewer();
        ASSERT_TRUE(settle());
    }
    EXPECT_TRUE(model.attached());
    EXPECT_EQ(model.messageAt(model.rowCount() - 1).id, "m4999");
    for (int r = 1; r < model.rowCount(); ++r) {
        EXPECT_EQ(model.messageAt(r).id.mid(1).toInt(), model.messageAt(r - 1).id.mid(1).toInt() + 1);
    }
}

TEST(HistoryListModel, RowsCarryGroupsSeparatorsAndTheUnreadDivider) {
    MemoryHistory history(0);
    const QDateTime t(QDate(2025, 3, 1), QTime(23, 58));
    auto add = [&](const QString& id, bool own, const QDateTime& at) {
        HistoryMessage m;
        m.id = id;
        m.text = id;
        m.isOwn = own;
        m.timestamp = at;
        history.stored.push_back(m);
    };
    add("a", false, t);
    add("b", false, t.addSecs(60));   // joins a
    add("c", false, t.addSecs(180));  // next day, still within 5 minutes of b
    add("d", true, t.addSecs(200));   // own: a new group
    add("e", false, t.addSecs(260));
    HistoryListModel model(history);
    ASSERT_EQ(model.rowCount(), 5);
    EXPECT_TRUE(model.rowInfo(0).startsGroup && model.rowInfo(0).dateSeparator);
    EXPECT_FALSE(model.rowInfo(1).startsGroup || model.rowInfo(1).dateSeparator);
    EXPECT_FALSE(model.rowInfo(2).startsGroup);
    EXPECT_TRUE(model.rowInfo(2).dateSeparator);
    EXPECT_TRUE(model.rowInfo(3).startsGroup);
    // Seen up to b: the divider stands above the first message by someone else after it.
    model.setUnreadMarker(QStringLiteral("b"));
    EXPECT_EQ(model.dividerRow(), 2);
    model.setUnreadMarker(QStringLiteral("c"));
    EXPECT_EQ(model.dividerRow(), 4);  // d is own
    // A marker older than the window (not among its rows) puts no divider into it.
    model.setUnreadMarker(QStringLiteral("zz"));
    EXPECT_EQ(model.dividerRow(), std::nullopt);
    // Hidden senders leave the group to the row before them.
    model.setFilter([](const HistoryMessage& m) { return m.id == "d"; });
    EXPECT_FALSE(model.rowInfo(4).startsGroup);
    EXPECT_EQ(model.visibleCount(), 4);
}

}  // namespace history_list_model_test
}  // namespace tarvex
