/*
 * Pins the rules that decide how a message list reads: grouping, date separators, the unread
 * divider, the typing line and the jump pill. They are free functions that take the time, the rows
 * and the identities as arguments or callbacks, so the tests need no list and no real clock. One
 * fixed date serves as the earlier message in the grouping test and as the present moment for the
 * day labels.
 */
#include <gtest/gtest.h>

#include "qstring_printer.h"
#include "ui/chat/text/message_list_rules.h"

namespace tarvex {
namespace message_list_rules_test {

// Noon keeps the offsets of up to 300 seconds within the same day.
const QDateTime kBase(QDate(2025, 3, 7), QTime(12, 0));

TEST(MessageListRulesTest, GroupingWindowAndSenders) {
    struct Case {
        bool own, prevOwn;
        int secondsAfter;
        std::optional<QString> sender, prevSender;
        bool groups;
    };
    // The distance in time counts in both directions and must be under 300 seconds: 299 and -299
    // group, 300 and -300 do not. Own messages group without sender names. For others the senders
    // must match, and a known sender next to an unknown one does not.
    const Case kCases[] = {
        {true, true, 299, {}, {}, true},
        {true, true, 300, {}, {}, false},
        {true, true, -299, {}, {}, true},
        {true, true, -300, {}, {}, false},
        {true, false, 10, {}, {}, false},
        {false, false, 120, QString("alice"), QString("alice"), true},
        {false, false, 120, QString("alice"), QString("bob"), false},
        {false, false, 120, QString("alice"), std::nullopt, false},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(shouldGroup(c.own, kBase.addSecs(c.secondsAfter), c.prevOwn, kBase, c.sender, c.prevSender),
                  c.groups)
            << c.secondsAfter;
    }
}

TEST(MessageListRulesTest, DateSeparatorsAndDayLabels) {
    const QDateTime late(QDate(2025, 3, 7), QTime(23, 59));
    // 23:59 plus 120 seconds is 00:01 the next day, so two minutes are enough for a separator.
    EXPECT_TRUE(shouldShowDateSeparator(late.addSecs(120), late));
    EXPECT_FALSE(shouldShowDateSeparator(late, late.addSecs(-3600)));
    EXPECT_TRUE(shouldShowDateSeparator(late, std::nullopt));
    // Same day and month but a year apart: the year has to be compared too.
    EXPECT_TRUE(shouldShowDateSeparator(QDateTime(QDate(2025, 3, 7), QTime(1, 0)),
                                        QDateTime(QDate(2024, 3, 7), QTime(1, 0))));

    struct Case {
        QDate date;
        QString label;
    };
    // Only the present day and the one before get words. A day ahead, March 8, is written out like
    // an old one.
    const Case kCases[] = {
        {QDate(2025, 3, 7), "Today"},
        {QDate(2025, 3, 6), "Yesterday"},
        {QDate(2025, 3, 5), "March 5, 2025"},
        {QDate(2025, 3, 8), "March 8, 2025"},
        {QDate(2024, 12, 31), "December 31, 2024"},
    };
    for (const auto& c : kCases) EXPECT_EQ(chatDayLabel(c.date, kBase), c.label);
    EXPECT_EQ(unreadDividerLabel(QDate(2025, 3, 6), kBase), "New messages, Yesterday");
    EXPECT_EQ(unreadDividerLabel(std::nullopt), "New messages");
}

TEST(MessageListRulesTest, UnreadDividerPosition) {
    struct Case {
        int count;
        std::optional<QString> marker;
        QSet<int> own;
        std::optional<int> index;
    };
    // The search starts after the marker and skips own messages: with 10 rows, marker "m4" and own
    // rows 5 and 6, the divider lands at 7. If all later rows are own, or the marker is the last
    // row, there is none. An empty or unknown marker starts the search at row 0, but an absent one
    // gives no divider at all.
    const Case kCases[] = {
        {0, QString("m1"), {}, std::nullopt},
        {3, std::nullopt, {}, std::nullopt},
        {3, QString(""), {0}, 1},
        {3, QString("nowhere"), {}, 0},
        {3, QString("m2"), {}, std::nullopt},
        {10, QString("m4"), {5, 6}, 7},
        {10, QString("m4"), {5, 6, 7, 8, 9}, std::nullopt},
    };
    for (const auto& c : kCases) {
        const auto index = unreadDividerIndex(
            c.count, c.marker, [&](int i) { return c.own.contains(i); },
            [](int i) { return QString("m%1").arg(i); });
        EXPECT_EQ(index, c.index) << c.count << " " << c.marker.value_or("<none>").toStdString();
    }
    // Converts to an index counted from the other end: 10 - 1 - 7 = 2.
    EXPECT_EQ(toListIndex(10, 7), 2);
}

TEST(MessageListRulesTest, TypingIdentitiesLeaveTheUserOut) {
    // The first function maps a peer to a person by the part before the dash, and maps all "me-"
    // peers to "me". "this-device" would become "this", so it has to be given separately to be
    // left out.
    const TypingIdentityContext context{
        [](const QString& peer) { return peer.startsWith("me-") ? QString("me") : peer.section('-', 0, 0); },
        [](const QString& a, const QString& b) { return a == b; },
        "me-1",
        {"me-2"},
        QString("this-device"),
    };
    // "me-3" is not listed in the context, yet it is dropped because it maps to the user's own
    // identity.
    EXPECT_TRUE(typingIdentities({"me-3", "this-device"}, context).isEmpty());
    EXPECT_EQ(typingIdentities({"ann-phone", "ann-laptop"}, context), QSet<QString>{"ann"});
    // The typing line names each person once, two people of one name once, and sorts the names.
    const auto nameOf = [](const QString& identity) {
        // Gives "cy" and "ann" the same display name, to show that names are merged after
        // identities are.
        return identity == "cy" || identity == "ann" ? QString("Ann") : identity;
    };
    EXPECT_TRUE(typingLineNames({"me-2", "this-device"}, context, nameOf).isEmpty());
    EXPECT_EQ(typingLineNames({"bo-phone", "ann-phone", "ann-laptop", "cy-1", "me-3"}, context, nameOf),
              QStringList({"Ann", "bo"}));
}

TEST(MessageListRulesTest, Texts) {
    EXPECT_EQ(typingLineText({"Ann"}), "Ann is typing");
    EXPECT_EQ(typingLineText({"Ann", "Bo"}), "Ann and Bo are typing");
    // Three names are the most that are spelled out; a fourth switches to the general wording.
    EXPECT_EQ(typingLineText({"Ann", "Bo", "Cy"}), "Ann, Bo, and Cy are typing");
    EXPECT_EQ(typingLineText({"Ann", "Bo", "Cy", "Di"}), "Several people are typing");
    EXPECT_EQ(unreadJumpPillText(1), "1 new message");
    EXPECT_EQ(unreadJumpPillText(12), "12 new messages");
    // The unread count when the holder keeps one; in a muted conversation (none kept) the
    // messages held back below the list's end.
    struct Case {
        int unread, heldBack, shown;
    };
    // A count above zero wins even when more messages are held back: 3 and 7 show 3. At zero the
    // held back number is used, and a negative one shows as 0.
    for (const Case c :
         {Case{2, 2, 2}, Case{5, 0, 5}, Case{3, 7, 3}, Case{0, 2, 2}, Case{0, 0, 0}, Case{0, -1, 0}})
        EXPECT_EQ(unreadJumpPillCount(c.unread, c.heldBack), c.shown)
            << c.unread << " unread, " << c.heldBack;
}

TEST(MessageListRulesTest, TilingSelectionAndDots) {
    const QString sticker = "[a:s:" + QString(64, u'0') + ":64:64]";
    EXPECT_TRUE(stickerTileCandidate(false, false, false, false, sticker));
    // Setting the fourth flag alone, or the second alone as in the next check, is enough to rule a
    // sticker out.
    EXPECT_FALSE(stickerTileCandidate(false, false, false, true, sticker));
    EXPECT_FALSE(stickerTileCandidate(false, true, false, false, sticker));
    EXPECT_TRUE(selectionMustBeScopedToRows(1.25));
    // Values this close to 1 count as 1, which leaves room for rounding.
    EXPECT_FALSE(selectionMustBeScopedToRows(1.0005));
    EXPECT_DOUBLE_EQ(typingDotOpacity(0, 0.5), 1.0);
    EXPECT_DOUBLE_EQ(typingDotOpacity(2, 0.2), 0.4);
}

}  // namespace message_list_rules_test
}  // namespace tarvex
