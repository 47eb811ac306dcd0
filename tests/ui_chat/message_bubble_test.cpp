#include <gtest/gtest.h>

#include <QListView>
#include <QStringListModel>
#include <QTest>

#include "core/models/chat_message.h"
#include "qstring_printer.h"
#include "ui/chat/message_bubble_delegate.h"
#include "ui/chat/message_text_layout_cache.h"

namespace tarvex {
namespace {

TEST(MessageBubbleRules, TextItemTimeAndPadding) {
    EXPECT_FALSE(bubbleShowsText(true, QStringLiteral("[file:a.png]")));
    EXPECT_FALSE(bubbleShowsText(true, QString()));
    EXPECT_TRUE(bubbleShowsText(true, QStringLiteral("look")));
    EXPECT_TRUE(bubbleShowsText(false, QString()));
    EXPECT_EQ(bubbleTimeText(QDateTime(QDate(2025, 3, 7), QTime(7, 3))), QStringLiteral("07:03"));
    EXPECT_EQ(bubblePadding(true, {}), (BubblePadding{12, 4, 12, 4}));
    EXPECT_EQ(bubblePadding(false, {true, true}), (BubblePadding{54, 0, 12, 0}));
    EXPECT_EQ(bubblePadding(false, {false, true}), (BubblePadding{54, 2, 12, 0}));
}

TEST(MessageBubbleLayout, HeaderReplyAndEditedMarker) {
    ChatMessage message;
    message.text = QStringLiteral("hi");
    message.messageId = QStringLiteral("m1");
    message.editedAt = QDateTime::currentDateTime();
    message.replyToMid = QStringLiteral("m0");
    BubbleContent content =
        bubbleContentFor(message, QStringLiteral("peer"), QString(), QStringLiteral("Ann"));
    EXPECT_EQ(content.senderId, QStringLiteral("peer"));
    MessageTextLayoutCache cache;
    const TarvexTheme theme = TarvexTheme::dark();
    const MessageBubbleLayout noQuote(content, theme, 500, &cache);
    EXPECT_TRUE(noQuote.replyRect().isNull());  // the replied-to message is not loaded
    ASSERT_TRUE(noQuote.text());
    EXPECT_EQ(noQuote.text()->plainText(), QStringLiteral("hi (edited)"));

    content.replySnippet = QStringLiteral("earlier");
    content.showHeader = true;
    const MessageBubbleLayout full(content, theme, 500, &cache);
    EXPECT_FALSE(full.replyRect().isNull());
    EXPECT_GT(full.textRect().top(), full.replyRect().bottom());
    EXPECT_GT(full.height(), noQuote.height() + 28);
    EXPECT_EQ(full.hitAt(full.replyRect().center()).kind, BubbleHit::Kind::replyQuote);
    message.isOwn = true;
    EXPECT_EQ(bubbleContentFor(message, QStringLiteral("peer"), QString(), QString()).senderId, QString());
}

// The chat text scale enlarges the message text, and one cache keeps both sizes apart.
TEST(MessageBubbleLayout, ChatTextScaleEnlargesTheMessageText) {
    BubbleContent content;
    content.key = QStringLiteral("m1");
    content.text = QStringLiteral("a line of message text");
    MessageTextLayoutCache cache;
    const TarvexTheme theme = TarvexTheme::dark();
    const MessageBubbleLayout plain(content, theme, 500, &cache);
    content.textScale = 1.5;
    const MessageBubbleLayout scaled(content, theme, 500, &cache);
    EXPECT_GT(scaled.textRect().height(), plain.textRect().height() * 1.3);
    EXPECT_GT(scaled.textRect().width(), plain.textRect().width() * 1.3);
    EXPECT_EQ(cache.size(), 2);
}

TEST(MessageBubbleDelegate, ClickInListRevealsSpoiler) {
    QStringListModel model({QStringLiteral("one"), QStringLiteral("||secret||")});
    QListView view;
    view.resize(500, 300);
    MessageBubbleDelegate delegate(&view, [](const QModelIndex& index) {
        BubbleContent c;
        c.key = QStringLiteral("k%1").arg(index.row());
        c.text = index.data().toString();
        return c;
    });
    view.setItemDelegate(&delegate);
    view.setModel(&model);
    view.show();
    const QRect row = view.visualRect(model.index(1));
    ASSERT_FALSE(row.isEmpty());
    BubbleContent c{QStringLiteral("k1"), QStringLiteral("||secret||")};
    const MessageBubbleLayout layout(c, TarvexTheme::of(&view), row.width());
    ASSERT_EQ(layout.text()->spoilerCount(), 1);
    EXPECT_FALSE(layout.text()->isSpoilerRevealed(0));
    const QPoint inSpoiler = row.topLeft() + layout.textRect().topLeft().toPoint() + QPoint(6, 6);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, inSpoiler);
    EXPECT_TRUE(layout.text()->isSpoilerRevealed(0));
}

}  // namespace
}  // namespace tarvex
