// The server rail's arrangement: every edit from the strip, the bottom bar and the event hub, and
// the start-up reconciliation of the stored layout with the joined servers.

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <functional>

#include "../prefs/settings_store_fake.h"
#include "await_task.h"
#include "app/providers/servers/server_list_notifier.h"
#include "app/providers/shell/server_strip_layout_provider.h"

namespace tarvex::testing {
namespace server_strip_layout_test {

// Drives a strip layout holder with a fake settings store behind it and compares the arrangement
// it publishes and saves with a compact text notation. rail turns that notation into items and
// render turns items back, so a case is little more than two strings around one edit. The fixture
// installs the fake and captures log messages; its loaded helper seeds the store under this key,
// builds the joined servers, loads a holder and only then forgets the recorded saves. Saves arrive
// after an edit has returned, so the tests read the state first, wait, and then look at the store.
const std::string kKey = "server_strip_layout";

// "A F(x,y) B": servers A and B around a folder whose id and name are F, holding x and y.
QList<StripItem> rail(const QString& text) {
    QList<StripItem> items;
    // The anchors make the whole token match or none of it. The part in brackets may be empty, so
    // "G()" is a folder without servers, while "A" has no brackets and falls through to the server
    // branch.
    static const QRegularExpression folder(R"(^(\w+)\(([\w,]*)\)$)");
    for (const QString& token : text.split(' ', Qt::SkipEmptyParts)) {
        const auto m = folder.match(token);
        if (m.hasMatch()) {
            // The captured word becomes both id and name, so edits in the cases can address a
            // folder as "F". Skipping empty parts gives "G()" an empty list instead of a list
            // holding one empty id.
            items << StripItem(
                FolderStripItem{m.captured(1), m.captured(1), m.captured(2).split(',', Qt::SkipEmptyParts)});
        } else {
            items << StripItem(ServerStripItem{token});
        }
    }
    return items;
}

// The same notation, folders written by name.
QString render(const QList<StripItem>& items) {
    QStringList out;
    for (const auto& item : items) {
        if (const auto* s = std::get_if<ServerStripItem>(&item))
            out << s->serverId;
        else {
            const auto& f = std::get<FolderStripItem>(item);
            // The id is left out, so a folder created by an edit compares equal whatever id it was
            // given, and a rename becomes visible although the id stays the same.
            out << f.name + "(" + f.serverIds.join(',') + ")";
        }
    }
    return out.join(' ');
}

// The id doubles as the display name. A list built from this state counts as read, so loading a
// layout prunes against it, unlike the default-constructed list in
// AServerListNotReadYetPrunesNothing.
ServerListState joinedServers(const QStringList& ids) {
    ServerListState state;
    for (const auto& id : ids) state.servers.push_back(ServerInfo{id, id});
    return state;
}

// Lives outside the fixture because Qt takes a plain function pointer as its message handler,
// which cannot capture a fixture member.
QStringList warnings;
// Keeps messages of any severity and does not pass them on to the previous handler, so the tests
// search by text prefix and not by type.
void keepWarning(QtMsgType, const QMessageLogContext&, const QString& text) {
    warnings << text;
}

// Holds the state one test shares: the fake store, the joined servers and the message handler to
// put back. Use one holder at a time, because a second call to loaded replaces the server list
// that the earlier holder was built on.
class ServerStripLayout : public ::testing::Test {
  protected:
    void SetUp() override {
        store = &FakeCoreApi::install<SettingsStoreFake>();
        warnings.clear();
        previous = qInstallMessageHandler(keepWarning);
    }
    // Without this the handler would stay installed and go on collecting the messages of later
    // tests.
    void TearDown() override { qInstallMessageHandler(previous); }

    // A holder loaded from `stored` with exactly the servers it mentions joined, saves forgotten.
    std::unique_ptr<ServerStripLayoutNotifier> loaded(const QString& stored, QStringList joined = {}) {
        const QList<StripItem> items = rail(stored);
        // An empty argument means "derive it": "A F(x,y)" joins A, x and y, so the load finds
        // nothing to prune or append and the holder starts exactly at the notation. An empty
        // joined list can therefore not be requested here.
        if (joined.isEmpty()) {
            for (const auto& item : items) {
                if (const auto* s = std::get_if<ServerStripItem>(&item))
                    joined << s->serverId;
                else
                    joined << std::get<FolderStripItem>(item).serverIds;
            }
        }
        servers = std::make_unique<ServerListNotifier>(joinedServers(joined));
        // The layout has to be in the store before loadLayout runs below, since the load reads it
        // from there.
        store->stored[kKey] = stripLayoutToJson(items).toStdString();
        auto holder = std::make_unique<ServerStripLayoutNotifier>(*servers);
        // A clock that stands still makes the ids of new folders predictable: 0x1a2b shows up as
        // "1a2b".
        holder->now = [] { return qint64(0x1a2b); };
        awaitTask(holder->loadLayout());
        // Must come after the load, so that a case counts just the saves that follow its own edit.
        store->saves.clear();
        return holder;
    }

    // Lets a background save land: until it does when one is due, else for a few turns.
    void settle(bool saveDue) {
        // With no save due the condition stays false and the wait runs its full 30, which gives an
        // unexpected save time to show up. With one due it ends at the first save; running out of
        // time is not reported here but by the caller's count.
        waitUntil([&] { return saveDue && !store->saves.empty(); }, saveDue ? 2000 : 30);
    }

    SettingsStoreFake* store = nullptr;
    std::unique_ptr<ServerListNotifier> servers;
    QtMessageHandler previous = nullptr;
};

// One edit in rail notation. The saved flag is separate from whether the text changes: reordering
// 2 to 2 leaves "A B C D" as it was and is still saved, while a refused edit is not.
struct EditCase {
    const char* name;
    const char* before;
    std::function<void(ServerStripLayoutNotifier&)> edit;
    const char* after;
    bool saved;
};

TEST_F(ServerStripLayout, EditsPublishAtOnceAndSaveTheWholeRail) {
    using H = ServerStripLayoutNotifier;
    // A reorder target counts positions before the item is taken out: moving 0 to 3 in "A B C D"
    // puts A in front of D, giving "B C A D". The length itself, 4, is accepted and means the end;
    // 5 is refused. A folder that loses its last server disappears, as in "A F(x) B" becoming "A x
    // B".
    const EditCase cases[] = {
        {"reorder 0 to 3", "A B C D", [](H& h) { h.reorder(0, 3); }, "B C A D", true},
        {"reorder 3 to 0", "A B C D", [](H& h) { h.reorder(3, 0); }, "D A B C", true},
        {"reorder 1 to the end", "A B C D", [](H& h) { h.reorder(1, 4); }, "A C D B", true},
        {"reorder past the end", "A B C D", [](H& h) { h.reorder(1, 5); }, "A B C D", false},
        {"reorder from -1", "A B C D", [](H& h) { h.reorder(-1, 0); }, "A B C D", false},
        {"reorder in place still saves", "A B C D", [](H& h) { h.reorder(2, 2); }, "A B C D", true},
        {"createFolder keeps argument order", "A B C", [](H& h) { h.createFolder("C", "A"); },
         "Folder(C,A) B", true},
        {"createFolder with a foldered server", "A F(x,y)", [](H& h) { h.createFolder("A", "x"); },
         "A F(x,y)", false},
        {"createFolder of a server with itself", "A B", [](H& h) { h.createFolder("A", "A"); }, "A B", false},
        {"createFolderWith from a folder", "A F(x,y) B", [](H& h) { h.createFolderWith("x", "Games"); },
         "A F(y) Games(x) B", true},
        {"createFolderWith from the top level", "A F(x,y) B", [](H& h) { h.createFolderWith("B", "Games"); },
         "A F(x,y) Games(B)", true},
        {"createFolderWith of a folder's last server", "A F(x) B",
         [](H& h) { h.createFolderWith("x", "Games"); }, "A Games(x) B", true},
        {"createFolderWith of an unknown server", "A F(x,y) B",
         [](H& h) { h.createFolderWith("z", "Games"); }, "A F(x,y) B Games(z)", true},
        {"addToFolder from the top level", "A F(x) B", [](H& h) { h.addToFolder("F", "B"); }, "A F(x,B)",
         true},
        {"addToFolder from another folder", "G(a) F(x)", [](H& h) { h.addToFolder("F", "a"); }, "F(x,a)",
         true},
        {"addToFolder of a member", "F(x,y)", [](H& h) { h.addToFolder("F", "x"); }, "F(x,y)", true},
        {"addToFolder of no folder still takes out", "A G(a,b)", [](H& h) { h.addToFolder("nope", "a"); },
         "A G(b)", true},
        {"removeFromFolder at an index", "A F(x,y) B", [](H& h) { h.removeFromFolder("F", "x", 0); },
         "x A F(y) B", true},
        {"removeFromFolder at 99 appends", "A F(x,y) B", [](H& h) { h.removeFromFolder("F", "x", 99); },
         "A F(y) B x", true},
        {"removeFromFolder of no folder still inserts", "A B", [](H& h) { h.removeFromFolder("F", "z", 1); },
         "A z B", true},
        {"moveOutOfFolder lands after the folder", "A F(x,y) B", [](H& h) { h.moveOutOfFolder("x"); },
         "A F(y) x B", true},
        {"moveOutOfFolder of the only server", "A F(x) B", [](H& h) { h.moveOutOfFolder("x"); }, "A x B",
         true},
        {"moveOutOfFolder of a top-level server", "A F(x) B", [](H& h) { h.moveOutOfFolder("A"); },
         "A F(x) B", false},
        {"dissolveFolder in place", "A B F(x,y) C", [](H& h) { h.dissolveFolder("F"); }, "A B x y C", true},
        {"dissolveFolder of no folder", "A F(x)", [](H& h) { h.dissolveFolder("G"); }, "A F(x)", false},
        {"renameFolder", "A F(x)", [](H& h) { h.renameFolder("F", "  Work "); }, "A   Work (x)", true},
        {"renameFolder of no folder still saves", "A F(x)", [](H& h) { h.renameFolder("G", "Work"); },
         "A F(x)", true},
        {"onServerCreated appends", "A F(x)", [](H& h) { h.onServerCreated("N"); }, "A F(x) N", true},
        {"onServerCreated of a foldered server", "A F(x)", [](H& h) { h.onServerCreated("x"); }, "A F(x)",
         false},
        {"onServerDeleted everywhere", "A F(x,A) G(A)", [](H& h) { h.onServerDeleted("A"); }, "F(x)", true},
        {"onServerDeleted of nothing still saves", "A", [](H& h) { h.onServerDeleted("Z"); }, "A", true},
    };
    for (const auto& c : cases) {
        auto holder = loaded(c.before);
        c.edit(*holder);
        // Read before settle gives the event loop a turn, so an edit that published its result
        // late would fail here.
        EXPECT_EQ(render(holder->state()), c.after) << c.name;
        settle(c.saved);
        // Stops the test on a wrong count, because the next check dereferences the last save,
        // which needs one to exist.
        ASSERT_EQ(store->saves.size(), c.saved ? 1u : 0u) << c.name;
        if (c.saved) {
            // Compares the complete JSON, so folder ids, which render leaves out, are covered too.
            EXPECT_EQ(*store->lastSave(kKey), stripLayoutToJson(holder->state()).toStdString()) << c.name;
        }
    }
}

// The fixed clock returns the same value for both folders, so the second one has to step on to the
// next number, 1a2c, to stay distinct.
TEST_F(ServerStripLayout, NewFoldersGetDistinctHexIdsFromTheClock) {
    auto holder = loaded("A B C D");
    holder->createFolder("A", "B");
    holder->createFolder("C", "D");
    const auto folders = holder->folders();
    // Guards the two index accesses below, which would read past the end of a shorter list.
    ASSERT_EQ(folders.size(), 2);
    EXPECT_EQ(folders[0].id, "1a2b");
    EXPECT_EQ(folders[1].id, "1a2c");
    EXPECT_EQ(holder->folderIdOf("D"), "1a2c");
    EXPECT_EQ(holder->folderIdOf("Z"), std::nullopt);
    EXPECT_EQ(holder->allServerIds(), (QStringList{"A", "B", "C", "D"}));
}

// An unset stored value means the key is missing, which is a different case from a key holding
// empty text.
struct ReconcileCase {
    const char* name;
    std::optional<std::string> stored;
    QStringList joined;
    const char* after;
    bool saved;
    bool logged;
};

// Joined servers missing from the rail are appended in joined order: "B" with A, B and C joined
// becomes "B A C". Folders without servers go, whether pruning emptied them or they were stored
// that way. Text that cannot be read falls back to the joined servers with a warning; a missing or
// empty value does the same silently.
TEST_F(ServerStripLayout, LoadingReconcilesTheStoredRailWithTheJoinedServers) {
    const auto json = [](const char* text) { return stripLayoutToJson(rail(text)).toStdString(); };
    const ReconcileCase cases[] = {
        {"nothing stored", std::nullopt, {"A", "B"}, "A B", true, false},
        {"empty text", std::string(), {"A", "B"}, "A B", true, false},
        {"matches already", json("B F(A)"), {"A", "B"}, "B F(A)", false, false},
        {"a server no longer joined", json("A Z B"), {"A", "B"}, "A B", true, false},
        {"a joined server missing", json("B"), {"A", "B", "C"}, "B A C", true, false},
        {"a folder left with none", json("A F(Z) G() B"), {"A", "B"}, "A B", true, false},
        {"a folder that lost some", json("F(x,Z,y)"), {"x", "y"}, "F(x,y)", true, false},
        {"not JSON", std::string("{oops"), {"A", "B"}, "A B", true, true},
        {"not an array", std::string(R"({"type":"server","id":"A"})"), {"A"}, "A", true, true},
        {"an item that does not decode",
         std::string(R"([{"type":"server","id":7}])"),
         {"A"},
         "A",
         true,
         true},
    };
    for (const auto& c : cases) {
        warnings.clear();
        store->saves.clear();
        // Needed for the case with nothing stored, which would otherwise load what the case before
        // it left behind.
        store->stored.erase(kKey);
        if (c.stored) store->stored[kKey] = *c.stored;
        ServerListNotifier list(joinedServers(c.joined));
        ServerStripLayoutNotifier holder(list);
        awaitTask(holder.loadLayout());
        EXPECT_EQ(render(holder.state()), c.after) << c.name;
        settle(c.saved);
        EXPECT_EQ(store->saves.size(), c.saved ? 1u : 0u) << c.name;
        // The filter matches substrings, so the check fixes the prefix and leaves the error text
        // after it open.
        const bool logged = !warnings.filter("[TARVEX] Failed to load strip layout: ").isEmpty();
        EXPECT_EQ(logged, c.logged) << c.name;
    }
}

// Pruning needs a list that has been read. A, B and C are unknown to this one and still stay,
// while D, announced in the meantime, is appended. If an unread list counted as empty, an early
// load would wipe the stored rail.
TEST_F(ServerStripLayout, AServerListNotReadYetPrunesNothing) {
    store->stored[kKey] = stripLayoutToJson(rail("A F(B,C)")).toStdString();
    ServerListNotifier list;  // its load has not answered (or failed)
    list.onServerCreated("D", "D");
    ServerStripLayoutNotifier holder(list);
    awaitTask(holder.loadLayout());
    EXPECT_EQ(render(holder.state()), "A F(B,C) D");
}

TEST_F(ServerStripLayout, AFailedSaveIsLoggedAndTheEditStays) {
    auto holder = loaded("A B");
    // Set only after loading, so the failure hits the save made by the edit.
    store->failingSaves.insert(kKey);
    const std::string before = store->stored[kKey];
    holder->reorder(1, 0);
    EXPECT_EQ(render(holder->state()), "B A");
    // The save fails in the background, so its log line marks the moment from which the store can
    // be compared; checking earlier would pass without any attempt having been made.
    ASSERT_TRUE(
        waitUntil([] { return !warnings.filter("[TARVEX] Failed to save strip layout: ").isEmpty(); }, 2000));
    EXPECT_EQ(store->stored[kKey], before);
}

}  // namespace server_strip_layout_test
}  // namespace tarvex::testing
