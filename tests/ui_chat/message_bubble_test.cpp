/*
 * Checks how a chat message turns into a bubble and how the bubble behaves in a list. Small rules
 * and MessageBubbleLayout are tested directly, with content built by hand or from a ChatMessage.
 * The delegate tests then send mouse and key events to a shown QListView. To know where to click,
 * they build a second layout from the same content and width and shift its rects by the row's
 * position.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QListView>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QStringListModel>
#include <QTest>

#include "app/models/chat_message.h"
#include "qstring_printer.h"
#include "ui/chat/message_bubble_delegate.h"
#include "ui/chat/message_text_layout_cache.h"

namespace tarvex {
namespace message_bubble_test {

TEST(MessageBubbleRules, TextItemTimeAndPadding) {
    // With the first argument true, empty text and a bare file marker are both hidden, while real
    // text is kept. With false even empty text counts as shown.
    EXPECT_FALSE(bubbleShowsText(true, QStringLiteral("[file:a.png]")));
    EXPECT_FALSE(bubbleShowsText(true, QString()));
    EXPECT_TRUE(bubbleShowsText(true, QStringLiteral("look")));
    EXPECT_TRUE(bubbleShowsText(false, QString()));
    EXPECT_EQ(bubbleTimeText(QDateTime(QDate(2025, 3, 7), QTime(7, 3))), QStringLiteral("07:03"));
    EXPECT_EQ(bubblePadding(true, {}), (BubblePadding{12, 4, 12, 4}));
    EXPECT_EQ(bubblePadding(false, {true, true}), (BubblePadding{54, 0, 12, 0}));
    EXPECT_EQ(bubblePadding(false, {false, true}), (BubblePadding{54, 2, 12, 0}));
}

// Follows one message from ChatMessage through bubbleContentFor to the layout, first without and
// then with a quote and a header. An own message ends up with an empty senderId; a received one
// takes the peer's.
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
    // The marker is part of the laid-out text itself, so it shows up in plainText and takes part
    // in the wrapping.
    EXPECT_EQ(noQuote.text()->plainText(), QStringLiteral("hi (edited)"));

    // The snippet is what makes the quote appear; the id of the replied-to message alone is not
    // enough.
    content.replySnippet = QStringLiteral("earlier");
    content.showHeader = true;
    const MessageBubbleLayout full(content, theme, 500, &cache);
    EXPECT_FALSE(full.replyRect().isNull());
    EXPECT_GT(full.textRect().top(), full.replyRect().bottom());
    // Header and quote together have to add more than 28 to the height.
    EXPECT_GT(full.height(), noQuote.height() + 28);
    EXPECT_EQ(full.hitAt(full.replyRect().center()).kind, BubbleHit::Kind::replyQuote);
    message.isOwn = true;
    EXPECT_EQ(bubbleContentFor(message, QStringLiteral("peer"), QString(), QString()).senderId, QString());
}

// A reaction chip draws its emoji in colour, a heart that the text fonts also carry in black and
// white too.
TEST(MessageBubbleLayout, ReactionChipsDrawTheirEmojiInColour) {
    BubbleContent content;
    content.key = QStringLiteral("m1");
    content.text = QStringLiteral("fine");
    // U+FE0F after the heart asks for the emoji form; the bare character may be drawn as a plain
    // text glyph.
    content.reactions = ReactionMap().withReaction(QStringLiteral("❤\uFE0F"), QStringLiteral("ann"));
    MessageTextLayoutCache cache;
    const TarvexTheme theme = TarvexTheme::dark();
    const MessageBubbleLayout layout(content, theme, 500, &cache);
    ASSERT_EQ(layout.reactionChips().size(), 1);
    const QRectF chip = layout.reactionChips()[0].rect;
    // Slightly larger than the layout, so rounding its height down to an int does not cut off the
    // last row of pixels.
    QImage image(QSize(520, int(layout.height()) + 4), QImage::Format_ARGB32_Premultiplied);
    // Black and white have no saturation, so neither this background nor a glyph drawn in one grey
    // tone can be counted as red.
    image.fill(Qt::black);
    QPainter painter(&image);
    layout.paint(painter, QPointF(0, 0));
    // Painting has to be finished before the pixels are read.
    painter.end();
    int red = 0;
    for (int y = int(chip.top()); y < int(chip.bottom()); ++y)
        for (int x = int(chip.left()); x < int(chip.right()); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Hue is a circle of 360 degrees with red at 0, so red lies on both sides of the wrap:
            // 350 and 10 both count. The saturation and value limits leave out grey and nearly
            // black pixels, whose hue means little.
            if (c.hsvSaturationF() > 0.5 && c.valueF() > 0.3 && (c.hue() < 20 || c.hue() > 330)) ++red;
        }
    // More than 20 pixels are asked for, so a few stray coloured edge pixels do not pass as an
    // emoji.
    EXPECT_GT(red, 20);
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
    // The scale is 1.5, but font sizes and line heights are rounded, so the check asks only for a
    // factor above 1.3.
    EXPECT_GT(scaled.textRect().height(), plain.textRect().height() * 1.3);
    EXPECT_GT(scaled.textRect().width(), plain.textRect().width() * 1.3);
    // Both layouts use the key "m1" and the same text, so the scale has to be part of what tells
    // cache entries apart. Otherwise the second layout would get the first one's size.
    EXPECT_EQ(cache.size(), 2);
}

// The click goes to the view, yet the result is read from a layout made by the test. This works
// only because both end up with the same text state.
TEST(MessageBubbleDelegate, ClickInListRevealsSpoiler) {
    QStringListModel model({QStringLiteral("one"), QStringLiteral("||secret||")});
    QListView view;
    view.resize(500, 300);
    // setItemDelegate does not take ownership. The delegate is declared after the view and so is
    // destroyed before it.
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
    // Key and text repeat what the delegate's callback returns for row 1; with another key the
    // click would not be visible through this layout.
    BubbleContent c{QStringLiteral("k1"), QStringLiteral("||secret||")};
    const MessageBubbleLayout layout(c, TarvexTheme::of(&view), row.width());
    ASSERT_EQ(layout.text()->spoilerCount(), 1);
    EXPECT_FALSE(layout.text()->isSpoilerRevealed(0));
    // Row position plus text position, then 6 pixels inward to be inside the first glyphs of the
    // hidden word.
    const QPoint inSpoiler = row.topLeft() + layout.textRect().topLeft().toPoint() + QPoint(6, 6);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, inSpoiler);
    EXPECT_TRUE(layout.text()->isSpoilerRevealed(0));
}

// A list of plain messages with the bubble delegate, shown, with the rect of each row's text.
struct SelectionFixture {
    QStringListModel model{{QStringLiteral("alpha beta gamma"), QStringLiteral("second line here")}};
    QListView view;
    MessageBubbleDelegate delegate{&view, [](const QModelIndex& index) {
                                       BubbleContent c;
                                       c.key = QStringLiteral("k%1").arg(index.row());
                                       c.text = index.data().toString();
                                       return c;
                                   }};
    SelectionFixture() {
        view.resize(500, 300);
        view.setItemDelegate(&delegate);
        view.setModel(&model);
        view.show();
        // The tests send Ctrl+C and Ctrl+A to the view, so it takes the focus.
        view.setFocus();
    }
    // Gives the text area of a row in viewport coordinates, which is what the mouse events need.
    // The content must match the delegate's callback, or the rect would belong to a differently
    // wrapped text.
    QRect textRect(int row) {
        const QRect r = view.visualRect(model.index(row));
        BubbleContent c{QStringLiteral("k%1").arg(row), model.index(row).data().toString()};
        const MessageBubbleLayout layout(c, TarvexTheme::of(&view), r.width());
        return layout.textRect().translated(r.topLeft()).toAlignedRect();
    }
    void drag(QPoint from, QPoint to) {
        QTest::mousePress(view.viewport(), Qt::LeftButton, {}, from);
        // The move event is built by hand so that it carries the left button as held down; a plain
        // simulated move would not look like a drag.
        QMouseEvent move(QEvent::MouseMove, to, view.viewport()->mapToGlobal(to), Qt::NoButton,
                         Qt::LeftButton, {});
        QApplication::sendEvent(view.viewport(), &move);
        QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, to);
    }
};

TEST(MessageTextSelection, DragSelectsAndCopyPutsItOnTheClipboard) {
    SelectionFixture f;
    const QRect text = f.textRect(0);
    ASSERT_FALSE(text.isEmpty());
    // From before the first character to past the end of the line: the whole text.
    f.drag(QPoint(text.left() + 1, text.center().y()), QPoint(text.right() + 40, text.center().y()));
    EXPECT_EQ(f.delegate.selectedText(), QStringLiteral("alpha beta gamma"));
    // Emptied first, so text left by an earlier test cannot make the copy look successful.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(&f.view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("alpha beta gamma"));
    // A drag backwards from the last word selects up to there; one starting beside the text
    // selects nothing.
    f.drag(QPoint(text.right() - 1, text.center().y()), QPoint(text.left() - 20, text.center().y()));
    // Only the beginning is compared, because a point one pixel inside the right edge may fall
    // before or after the last letter, depending on the font.
    EXPECT_TRUE(f.delegate.selectedText().startsWith(QStringLiteral("alpha beta gam")))
        << f.delegate.selectedText().toStdString();
    f.drag(QPoint(text.right() + 40, text.center().y()), QPoint(text.left() + 1, text.center().y()));
    EXPECT_TRUE(f.delegate.selectedText().isEmpty());
    // A plain click clears the selection, and Copy then leaves the clipboard alone.
    QTest::mouseClick(f.view.viewport(), Qt::LeftButton, {}, text.center());
    EXPECT_TRUE(f.delegate.selectedText().isEmpty());
    // A known text is put there first; if Copy wrote an empty selection, "kept" would be lost.
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    QTest::keyClick(&f.view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
}

TEST(MessageTextSelection, DoubleClickSelectsAWordAndSelectAllTheRow) {
    SelectionFixture f;
    const QRect text = f.textRect(0);
    // Three pixels in lies within the first word, so the double click takes "alpha" and stops at
    // the space.
    QTest::mouseDClick(f.view.viewport(), Qt::LeftButton, {}, QPoint(text.left() + 3, text.center().y()));
    EXPECT_EQ(f.delegate.selectedText(), QStringLiteral("alpha"));
    // Select All takes the row pressed last, not the first one.
    const QRect second = f.textRect(1);
    QTest::mouseClick(f.view.viewport(), Qt::LeftButton, {}, second.center());
    QTest::keyClick(&f.view, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(f.delegate.selectedText(), QStringLiteral("second line here"));
}

TEST(MessageTextSelection, SpansCopyLinesAndLeaveBlockAssetsOut) {
    const MessageTextLayout layout(QStringLiteral("one\ntwo"), {}, TarvexTheme::dark(), 400);
    EXPECT_EQ(layout.textIn(layout.all()), QStringLiteral("one\ntwo"));
    // The range may run backwards, as after a drag to the left. {5, 1} covers characters 1 to 4 of
    // "one\ntwo", which are "ne", the line break and "t".
    EXPECT_EQ(layout.textIn({5, 1}), QStringLiteral("ne\nt"));
    // A point above the text counts as its start and one below it as its end, so a drag that
    // leaves the bubble still gives a valid position.
    EXPECT_EQ(layout.positionAt({0, -5}), 0);
    EXPECT_EQ(layout.positionAt({0, 1000}), layout.all().end);
}

}  // namespace message_bubble_test
}  // namespace tarvex
