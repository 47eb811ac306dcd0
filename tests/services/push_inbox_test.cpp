/*
 * Checks the stored notification lines, the debug log and the small text helpers behind push
 * notifications. PushInbox works on real files in a temporary folder with a clock the tests move,
 * and the fixture reads or overwrites the lines file directly, so both the returned lines and the
 * bytes on disk can be checked.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "app/services/push_inbox.h"
#include "app/services/push_notifications.h"
#include "app/services/push_transport.h"
#include "qstring_printer.h"

namespace tarvex {
namespace push_inbox_test {

struct PushInboxFixture : ::testing::Test {
    // Declared before `inbox`, which takes its path while being constructed and must not outlive
    // the folder.
    QTemporaryDir dir;
    qint64 now = 1'700'000'000'000;
    PushInbox inbox{dir.path(), [this] { return now; }};

    QJsonObject stored() {
        QFile file(inbox.linesPath());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QJsonDocument::fromJson(file.readAll()).object();
    }
    void writeRaw(const QByteArray& bytes) {
        // Opening for writing empties the old file, and leaving the function closes it, so the
        // inbox reads exactly these bytes.
        QFile file(inbox.linesPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
};

TEST_F(PushInboxFixture, KeepsTheLastSixLinesInTheStoredFormat) {
    std::vector<std::pair<QString, QString>> entries;
    for (int i = 1; i <= 7; ++i) entries.emplace_back("m" + QString::number(i), "line " + QString::number(i));
    const QStringList lines = inbox.accumulateLines("12D3KooWpeer", entries);
    EXPECT_EQ(lines, (QStringList{"line 2", "line 3", "line 4", "line 5", "line 6", "line 7"}));
    // The summary counts the lines that were kept, so it says 6 although seven messages came in.
    EXPECT_EQ(inboxSummary(lines), "+3 more · 6 new messages");
    QFile file(inbox.linesPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray raw = file.readAll();
    EXPECT_FALSE(raw.contains('\n'));  // compact
    const QJsonObject entry = QJsonDocument::fromJson(raw).object().value("12D3KooWpeer").toObject();
    EXPECT_EQ(entry.value("ts").toInteger(), now);
    EXPECT_EQ(entry.value("items").toArray().first().toObject(),
              (QJsonObject{{"id", "m2"}, {"text", "line 2"}}));
}

TEST_F(PushInboxFixture, ReplacesKnownIdsInPlaceAppendsEmptyIdsAndLeavesOtherConversations) {
    inbox.accumulateLines("ch:s:c", {{"a", "first"}});
    inbox.accumulateLines("other", {{"x", "kept"}});
    // The known id "a" keeps its place and gets the new text. Empty ids never match each other, so
    // both "anon" lines are added.
    const QStringList lines = inbox.accumulateLines("ch:s:c", {{"a", "edited"}, {"", "anon"}, {"", "anon"}});
    EXPECT_EQ(lines, (QStringList{"edited", "anon", "anon"}));
    EXPECT_EQ(stored().value("other").toObject().value("items").toArray().size(), 1);
}

TEST_F(PushInboxFixture, LinesOlderThanAnHourAreDropped) {
    inbox.accumulateLines("k", {{"a", "old"}});
    // Exactly the lifetime is still young enough. The time stamp belongs to the conversation, not
    // to a line, and adding "kept" renews it, so the later step of one millisecond more drops both
    // lines together.
    now += PushInbox::kLineLifetimeMs;
    EXPECT_EQ(inbox.accumulateLines("k", {{"b", "kept"}}), (QStringList{"old", "kept"}));
    now += PushInbox::kLineLifetimeMs + 1;
    EXPECT_EQ(inbox.accumulateLines("k", {{"c", "new"}}), QStringList{"new"});
}

TEST_F(PushInboxFixture, UnreadableFileStartsEmptyButAMalformedConversationFails) {
    writeRaw("{not json");
    EXPECT_EQ(inbox.accumulateLines("k", {{"a", "one"}}), QStringList{"one"});
    writeRaw(R"({"k":{"ts":0,"items":"oops"},"j":1})");
    // Close to the stored time 0, so the conversation is not expired and its broken items are
    // really read.
    now = 1000;
    EXPECT_THROW(inbox.accumulateLines("k", {{"a", "one"}}), std::runtime_error);
    // Clearing removes the conversation without needing valid items, which is the way out after
    // the failure; the odd entry "j" is left as it was.
    inbox.clearNotificationLines("k");
    EXPECT_EQ(stored(), (QJsonObject{{"j", 1}}));
}

TEST_F(PushInboxFixture, DebugLogIsTrimmedToWholeRecentLines) {
    {
        // The inner scope closes the file, so all lines are on disk before pushLog looks at its
        // size.
        QFile log(inbox.debugLogPath());
        ASSERT_TRUE(log.open(QIODevice::WriteOnly));
        const QByteArray line(99, 'x');
        for (int i = 0; i < 11000; ++i) log.write(line + "\n");  // 1.1 MB
    }
    inbox.pushLog("Handler started");
    QFile log(inbox.debugLogPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray content = log.readAll();
    // The extra 100 bytes leave room for the new entry. The check after it shows that the cut
    // falls on a line start, not inside a line.
    EXPECT_LE(content.size(), PushInbox::kDebugLogKeepBytes + 100);
    EXPECT_TRUE(content.startsWith(QByteArray(99, 'x') + "\n"));
    EXPECT_TRUE(content.endsWith(" Handler started\n"));
}

TEST(PushNotifications, KeysIdsAndPreviews) {
    EXPECT_EQ(collapseId("abc"), 440920331);
    // 0x0161 has the low byte 0x61, the letter a, so different texts can share an id.
    EXPECT_EQ(collapseId(QString(QChar(0x0161)) + "bc"), collapseId("abc"));  // only the low byte counts
    EXPECT_EQ(channelNotifId("s", "c"), collapseId("s:c"));
    EXPECT_EQ(channelLineKey("s", "c"), "ch:s:c");
    // Thirteen characters are cut to twelve plus dots, while exactly twelve stay whole.
    EXPECT_EQ(truncatePeerId("1234567890123"), "123456789012...");
    EXPECT_EQ(truncatePeerId("123456789012"), "123456789012");
    EXPECT_EQ(dmPreviewText("[file:x.png]", false), "📷 Image");
    EXPECT_EQ(dmPreviewText("look", true), "📷 look");
    EXPECT_EQ(channelWakePreviewText(QString(201, 'a')), QString(200, 'a') + "...");
    EXPECT_EQ(inboxSummary({"one"}), "");
    EXPECT_EQ(inboxSummary({"one", "two"}), "2 new messages");
    EXPECT_FALSE(UnavailablePushTransport().isAvailable());
}

}  // namespace push_inbox_test
}  // namespace tarvex
