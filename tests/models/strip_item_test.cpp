/*
 * Checks how entries of the server rail, single servers and folders of servers, are read from JSON
 * and written back. The tests first read and refuse single objects, then cover copies of a folder,
 * then whole layouts as text. Reading yields an optional, so a refusal is an empty result and not
 * an exception.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "app/models/strip_item.h"
#include "qstring_printer.h"

namespace tarvex {
namespace strip_item_test {

QJsonObject object(const char* json) {
    // Text that does not parse, or is not an object, gives an empty QJsonObject without an error,
    // so each literal must be well formed for its case to test what it shows.
    return QJsonDocument::fromJson(json).object();
}

TEST(StripItem, ReadsServersAndFolders) {
    struct Case {
        const char* json;
        StripItem expected;
    };
    // An object is a folder only when its type says so: a missing type or the number 7 reads as a
    // server, and the stray servers member is then ignored. A folder with a missing or null name
    // is called "Folder", and its server ids keep their order, s2 before s1.
    const Case kCases[] = {
        {R"({"id": "s1"})", ServerStripItem{"s1"}},
        {R"({"type": "server", "id": "s1"})", ServerStripItem{"s1"}},
        {R"({"type": 7, "id": "s1", "servers": 3})", ServerStripItem{"s1"}},
        {R"({"type": "folder", "id": "f1", "servers": []})", FolderStripItem{"f1", "Folder", {}}},
        {R"({"type": "folder", "id": "f1", "name": null, "servers": []})",
         FolderStripItem{"f1", "Folder", {}}},
        {R"({"type": "folder", "id": "f1", "name": "Games", "servers": ["s2", "s1"]})",
         FolderStripItem{"f1", "Games", {"s2", "s1"}}},
    };
    for (const Case& c : kCases) {
        const std::optional<StripItem> item = stripItemFromJson(object(c.json));
        // ASSERT ends the test here on an empty result, because the next line dereferences the
        // optional.
        ASSERT_TRUE(item) << c.json;
        EXPECT_EQ(*item, c.expected) << c.json;
    }
}

TEST(StripItem, RefusesMalformedObjects) {
    // A folder's name may be missing or null, but a number is refused. The servers member is
    // required and must hold only texts: in ["s1", 2] the second element refuses the whole folder.
    for (const char* json : {
             R"({})",
             R"({"id": 5})",
             R"({"type": "server", "id": null})",
             R"({"type": "folder", "id": "f1"})",
             R"({"type": "folder", "servers": []})",
             R"({"type": "folder", "id": "f1", "name": 3, "servers": []})",
             R"({"type": "folder", "id": "f1", "servers": "s1"})",
             R"({"type": "folder", "id": "f1", "servers": ["s1", 2]})",
         }) {
        EXPECT_FALSE(stripItemFromJson(object(json))) << json;
    }
}

TEST(StripItem, ObjectsReadBackAsTheSameItems) {
    const FolderStripItem folder{"f1", "Games", {"s2", "s1"}};
    EXPECT_EQ(folder.toJson().value("type").toString(), "folder");
    EXPECT_EQ(folder.toJson().value("servers").toArray().size(), 2);
    EXPECT_EQ(stripItemFromJson(folder.toJson()), StripItem(folder));
    EXPECT_EQ(stripItemFromJson(ServerStripItem{"s1"}.toJson()), StripItem(ServerStripItem{"s1"}));
}

TEST(StripItem, FolderCopiesKeepTheirId) {
    const FolderStripItem folder{"f1", "Games", {"s1"}};
    EXPECT_EQ(folder.withName("Work"), (FolderStripItem{"f1", "Work", {"s1"}}));
    EXPECT_EQ(folder.withServerIds({"s3"}), (FolderStripItem{"f1", "Games", {"s3"}}));
}

TEST(StripLayout, WritesKeysInOrderAndReadsItBack) {
    // The quotes in the folder's name test escaping in both directions.
    const QList<StripItem> rail = {ServerStripItem{"s1"}, FolderStripItem{"f1", "Fun \"n\"", {"s2", "s3"}}};
    const QString text = stripLayoutToJson(rail);
    // Comparing the exact text pins the key order. A plain QJsonObject keeps its keys sorted and
    // would put id before type.
    EXPECT_EQ(
        text,
        R"([{"type":"server","id":"s1"},{"type":"folder","id":"f1","name":"Fun \"n\"","servers":["s2","s3"]}])");
    EXPECT_EQ(parseStripLayout(text), rail);
    // An empty layout is a valid value, an empty list, and differs from the empty optional of a
    // failed parse.
    EXPECT_EQ(parseStripLayout("[]"), QList<StripItem>{});
}

// One bad element must not quietly drop servers from the rail: the caller keeps its old rail.
TEST(StripLayout, OneMalformedElementFailsTheWholeLoad) {
    // The first two texts begin with a valid server, so a parser that kept what it had read so far
    // would fail here.
    for (const char* text : {R"([{"id": "s1"}, {"type": "folder", "id": "f1"}])", R"([{"id": "s1"}, 3])",
                             R"({"id": "s1"})", "", "nonsense"}) {
        EXPECT_FALSE(parseStripLayout(text)) << text;
    }
}

}  // namespace strip_item_test
}  // namespace tarvex
