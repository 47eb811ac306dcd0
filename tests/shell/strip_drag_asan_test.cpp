// The server strip's drops while the dragged entry's drag is still running, with the strip's own
// code built under AddressSanitizer: a drop makes a folder of two servers, another puts a third
// server into that folder, and the deferred deletions a real drag's event loop would run are run
// inside the drag. The entries the rebuild replaces go only once the drag has returned, and no
// freed entry is touched.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QPointer>
#include <QTest>
#include <functional>

#include "shell/strip/server_strip.h"
#include "shell/strip/strip_entry.h"

namespace tarvex {
namespace strip_drag_asan_test {

StripState twoServersAndOne() {
    StripState state;
    for (const char* id : {"alpha", "beta", "gamma"}) {
        state.items.append(ServerStripItem{id});
        state.servers.insert(id, ServerInfo{.serverId = id, .name = QString(id).toUpper()});
    }
    return state;
}

int indexOf(const StripState& state, const QString& serverId) {
    for (int i = 0; i < state.items.size(); ++i) {
        const auto* s = std::get_if<ServerStripItem>(&state.items[i]);
        if (s && s->serverId == serverId) return i;
    }
    return -1;
}

// Drags `dragged` and drops it on `target` from inside the drag, as a real drag delivers it, then
// runs the deletions the drag's own event loop would run.
void dropWhileDragging(StripEntry* dragged, QWidget* target, const StripDragData& payload) {
    bool dropped = false;
    bool aliveInDrag = false;
    QPointer<QWidget> to(target);
    QPointer<StripEntry> self(dragged);
    const auto connection = QObject::connect(dragged, &StripEntry::dragStarted, dragged, [&] {
        if (!to) return;
        QMimeData mime;
        mime.setData(kStripDragMime, payload.encode());
        const QPointF at = QRectF(to->rect()).center();
        QDragEnterEvent enter(at.toPoint(), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(to, &enter);
        QDropEvent drop(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(to, &drop);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        aliveInDrag = self && to;
        dropped = true;
    });
    const QPoint centre = QRect(dragged->rect()).center();
    // A long press starts the drag.
    QTest::mousePress(dragged, Qt::LeftButton, {}, centre);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dropped; }, 5000));
    if (self) QTest::mouseRelease(dragged, Qt::LeftButton, {}, centre);
    if (self) QObject::disconnect(connection);
    // Neither entry went while the drag that dropped was still running.
    EXPECT_TRUE(aliveInDrag);
}

TEST(StripDragUnderAddressSanitizer, DropsWhileTheDragRunsKeepTheDraggedEntryUntilItReturns) {
    ServerStrip strip;
    strip.resize(ServerStrip::kWidth, 800);
    strip.show();
    StripState state = twoServersAndOne();
    strip.setState(state);
    // The holder's part: the drop changes the rail, and the strip is handed the new one at once.
    QObject::connect(&strip, &ServerStrip::createFolderRequested, &strip,
                     [&](const QString& dragged, const QString& target) {
                         QList<StripItem> items;
                         for (const StripItem& item : state.items) {
                             const auto* s = std::get_if<ServerStripItem>(&item);
                             if (s && s->serverId == dragged) continue;
                             if (s && s->serverId == target)
                                 items.append(FolderStripItem{"f1", "Folder", {dragged, target}});
                             else
                                 items.append(item);
                         }
                         state.items = items;
                         strip.setState(state);
                     });
    QObject::connect(&strip, &ServerStrip::addToFolderRequested, &strip,
                     [&](const QString& folderId, const QString& serverId) {
                         QList<StripItem> items;
                         for (const StripItem& item : state.items) {
                             if (const auto* f = std::get_if<FolderStripItem>(&item); f && f->id == folderId)
                                 items.append(f->withServerIds(f->serverIds + QStringList{serverId}));
                             else if (const auto* s = std::get_if<ServerStripItem>(&item);
                                      !s || s->serverId != serverId)
                                 items.append(item);
                         }
                         state.items = items;
                         strip.setState(state);
                     });

    struct Case {
        const char* what;
        QString dragged;
        std::function<QWidget*()> target;
        int itemsAfter;
    };
    const Case cases[] = {
        {"a server on a server makes a folder", "beta", [&] { return strip.entryForServer("alpha"); }, 2},
        {"a server on the folder joins it", "gamma", [&] { return strip.entryForFolder("f1"); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QPointer<StripEntry> dragged = strip.entryForServer(c.dragged);
        QPointer<QWidget> target = c.target();
        ASSERT_TRUE(dragged && target);
        dropWhileDragging(dragged, target, StripDragData{c.dragged, indexOf(state, c.dragged)});
        EXPECT_EQ(state.items.size(), c.itemsAfter);
        // The rebuild waited for the drag; it runs once the drag has returned.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dragged && !target; }, 5000));
    }
    const auto* folder = std::get_if<FolderStripItem>(&state.items[0]);
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->serverIds, (QStringList{"beta", "alpha", "gamma"}));
    EXPECT_TRUE(strip.entryForFolder("f1"));
    EXPECT_FALSE(strip.entryForServer("gamma"));
}

}  // namespace strip_drag_asan_test
}  // namespace tarvex
