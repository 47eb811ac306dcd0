/*
 * Checks how message text turns into emoji runs, segments, hit targets and pixels, and how a click
 * in the view opens a link or toggles a spoiler. Most tests build a layout from a string, options,
 * the dark theme and a width, then read its geometry, its segments or its plain text. Targets are
 * found from the outside by probing hitAt over a grid, and colours are judged by painting the
 * layout into an image and counting pixels. The view test probes the view's own layout, so the
 * points it finds can be clicked as widget positions.
 */
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QUrl>

#include "qstring_printer.h"
#include "theme/emoji_text.h"
#include "theme/tarvex_typography.h"
#include "ui/chat/message_text_layout.h"
#include "ui/chat/message_text_view.h"
#include "url_sink.h"

namespace tarvex {
namespace message_text_layout_test {

// The 512 and 256 in the token are the same numbers the tests hand to assetChatBox for the
// expected box, so the two places must change together.
const QString kSticker = QStringLiteral("[a:s:%1:512:256]").arg(QString(64, u'a'));

using testing_support::UrlSink;

// The centre of the first character that hits as `kind`, scanning the layout.
std::optional<QPointF> findHit(const MessageTextLayout& layout, MessageTextHit::Kind kind) {
    // The grid starts at 1 and steps by 2 both ways, so a target thinner than 2 units can slip
    // between the points. The rows are walked from the top, which makes the result the leftmost
    // probe in the topmost row that hits.
    const QSizeF size = layout.size();
    for (double y = 1; y < size.height(); y += 2)
        for (double x = 1; x < layout.width(); x += 2)
            if (layout.hitAt({x, y}).kind == kind) return QPointF(x, y);
    return std::nullopt;
}

// Pixels of strong colour: a colour emoji has many, a glyph in the text's grey none.
int colouredPixels(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // A pixel must pass all three limits. Alpha leaves out faint antialiased edges,
            // saturation leaves out greys, and value leaves out near-black pixels, whose
            // saturation can be high although they show no colour.
            if (c.alpha() > 128 && c.hsvSaturationF() > 0.5 && c.valueF() > 0.3) ++n;
        }
    return n;
}

QImage painted(const MessageTextLayout& layout) {
    // The text is painted at (1, 1), so the 2 extra pixels leave a border of one on each side.
    // They also take up what toSize rounds away: a width of 20.4 becomes 20 and then 22, enough
    // for ink that ends at 21.4.
    QImage image(layout.size().toSize() + QSize(2, 2), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, and without the fill the colour count would include
    // them.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    layout.paint(painter, QPointF(1, 1));
    return image;
}

// Runs hold whole sequences: a flag, a keycap, a skin tone, a joined family, a selector; plain
// digits and symbols without the selector are text.
TEST(EmojiRuns, HoldWholeSequences) {
    // A run is a start and a length in UTF-16 units, as QString counts them, not in visible
    // characters.
    struct Case {
        QString text;
        QList<EmojiRun> runs;
    };
    // Three emoji of two units each and two joiners of one unit make 8 units, which must come back
    // as one run.
    const QString family = QStringLiteral("👨\u200D👩\u200D👧");
    // In the thumbs-up case "hi " takes units 0 to 2, and the hand and its skin tone take two
    // units each, which gives {3, 4}. Two adjacent flags are four regional indicators of two units
    // each and form the single run {0, 8}. The last case holds both sides of the selector rule:
    // the sign with the selector is a run, the arrow without it is not.
    const Case kCases[] = {
        {QStringLiteral("plain 2026 # * © ->"), {}},
        {QStringLiteral("a ❤\uFE0F b"), {{2, 2}}},
        {QStringLiteral("🇩🇪🇫🇷"), {{0, 8}}},
        {QStringLiteral("1\uFE0F\u20E3 go"), {{0, 3}}},
        {QStringLiteral("hi 👍🏽"), {{3, 4}}},
        {family + QStringLiteral("!"), {{0, qsizetype(family.size())}}},
        {QStringLiteral("©\uFE0F and ↩"), {{0, 2}}},
    };
    for (const Case& c : kCases) EXPECT_EQ(emojiRuns(c.text), c.runs) << c.text.toStdString();
    // Spaces around the emoji do not count against the text, a shortcode in colons is ordinary
    // text, and an empty string is not emoji-only although it holds nothing else.
    EXPECT_TRUE(isEmojiOnly(QStringLiteral(" 🔥🎉 ")));
    EXPECT_FALSE(isEmojiOnly(QStringLiteral(":party:")));
    EXPECT_FALSE(isEmojiOnly(QString()));
}

// Emoji that the text fonts also carry in black and white are drawn in colour, as every other
// emoji is, inside a line of text too; digits, '#' and plain symbols stay in the text's colour.
TEST(MessageTextLayout, EmojiAreDrawnInColour) {
    const TarvexTheme theme = TarvexTheme::dark();
    for (const QString& emoji : {QStringLiteral("❤\uFE0F"), QStringLiteral("☺\uFE0F"), QStringLiteral("⚡"),
                                 QStringLiteral("✌\uFE0F"), QStringLiteral("☀\uFE0F"), QStringLiteral("😀")}) {
        MessageTextLayout alone(emoji, {}, theme, 400);
        EXPECT_GT(colouredPixels(painted(alone)), 20) << emoji.toStdString() << " alone";
        // Words on both sides check that the colour drawing also holds when the line mixes emoji
        // with ordinary text.
        MessageTextLayout inLine(QStringLiteral("so ") + emoji + QStringLiteral(" then"), {}, theme, 400);
        EXPECT_GT(colouredPixels(painted(inLine)), 20) << emoji.toStdString() << " in a line";
    }
    MessageTextLayout plain(QStringLiteral("2026 #1 * 3 -> ok"), {}, theme, 400);
    // The expected count is exactly zero, so a single strongly coloured pixel in a digit or symbol
    // fails the test.
    EXPECT_EQ(colouredPixels(painted(plain)), 0);
}

TEST(MessageTextLayout, HitsLinkSpoilerMention) {
    const TarvexTheme theme = TarvexTheme::dark();
    MessageTextOptions options;
    options.memberNames = QStringList{QStringLiteral("Ann")};
    MessageTextLayout layout(QStringLiteral("see https://example.org/x and ||secret|| hi @Ann"), options,
                             theme, 600);
    // Asserts rather than expects, because the later checks make sense only if the bars were
    // parsed as one spoiler.
    ASSERT_EQ(layout.spoilerCount(), 1);
    const auto link = findHit(layout, MessageTextHit::Kind::link);
    ASSERT_TRUE(link);
    EXPECT_EQ(layout.hitAt(*link).text, QStringLiteral("https://example.org/x"));
    const auto mention = findHit(layout, MessageTextHit::Kind::mention);
    ASSERT_TRUE(mention);
    // The hit carries the bare member name, without the @ that stands in the message.
    EXPECT_EQ(layout.hitAt(*mention).text, QStringLiteral("Ann"));
    // This point falls on the leading "see", which is plain text. The next one lies 40 below the
    // end of the layout and must not be clamped to the nearest character.
    EXPECT_EQ(layout.hitAt({1, 1}).kind, MessageTextHit::Kind::none);
    EXPECT_EQ(layout.hitAt({599, layout.size().height() + 40}).kind, MessageTextHit::Kind::none);
}

TEST(MessageTextView, ClickOpensLinkAndRevealsSpoiler) {
    // Collects the opened addresses, and is declared before the view so that it is already in
    // place at the click and is destroyed after the view.
    UrlSink sink;
    MessageTextView view(QStringLiteral("https://example.org/a ||hidden||"));
    view.resize(500, 60);
    view.show();
    // The width asked for is the one the view was resized to. With another width the lines could
    // break elsewhere and the points would miss their targets under the mouse.
    const auto link = findHit(view.layoutFor(500), MessageTextHit::Kind::link);
    const auto spoiler = findHit(view.layoutFor(500), MessageTextHit::Kind::spoiler);
    // Both optionals are dereferenced below, so the test has to stop here if either is empty.
    ASSERT_TRUE(link && spoiler);
    QTest::mouseClick(&view, Qt::LeftButton, {}, link->toPoint());
    ASSERT_EQ(sink.opened.size(), 1);
    EXPECT_EQ(sink.opened[0], QUrl(QStringLiteral("https://example.org/a")));
    // The click on the link must leave the spoiler as it was.
    EXPECT_FALSE(view.layoutFor(500).isSpoilerRevealed(0));
    QTest::mouseClick(&view, Qt::LeftButton, {}, spoiler->toPoint());
    EXPECT_TRUE(view.layoutFor(500).isSpoilerRevealed(0));
    // A width change rebuilds the layout; the reveal stays.
    view.resize(400, 60);
    EXPECT_TRUE(view.layoutFor(400).isSpoilerRevealed(0));
    // The spoiler may lie elsewhere at the new width, so its point is searched again. A revealed
    // spoiler still hits as one, which lets a second click hide it.
    QTest::mouseClick(&view, Qt::LeftButton, {},
                      findHit(view.layoutFor(400), MessageTextHit::Kind::spoiler)->toPoint());
    EXPECT_FALSE(view.layoutFor(400).isSpoilerRevealed(0));
}

TEST(MessageTextLayout, UnparsableLinkOpensNothing) {
    UrlSink sink;
    // The first address has a space in the host and a percent sign without hex digits, the second
    // has no scheme. Besides the false result, the empty sink shows that nothing was handed on.
    EXPECT_FALSE(openMessageLink(QStringLiteral("https://exa mple.org/%zz")));
    EXPECT_FALSE(openMessageLink(QStringLiteral("relative/path")));
    EXPECT_TRUE(sink.opened.isEmpty());
}

TEST(MessageTextLayout, CodeBlockIsBoxedAndVerbatim) {
    const TarvexTheme theme = TarvexTheme::dark();
    MessageTextLayout plain(QStringLiteral("int x = 1;"), {}, theme, 400);
    MessageTextLayout code(QStringLiteral("```cpp\nint **x** = 1;\n```"), {}, theme, 400);
    // The indexing below needs exactly one box to exist.
    ASSERT_EQ(code.codeBoxRects().size(), 1);
    const QRectF box = code.codeBoxRects()[0];
    EXPECT_DOUBLE_EQ(box.width(), 400);  // full width
    const double monoLine = QFontMetricsF(TarvexTypography::mono().withSize(kCodeFontSize).font()).height();
    // One line of code; 8 of padding, 1 of border and 4 of margin on each side.
    EXPECT_NEAR(box.height(), monoLine + 26, 2);
    EXPECT_GE(code.size().height(), box.height());
    // The asterisks survive because markup is not applied inside the block, while the language
    // word after the opening fence is left out of the text.
    EXPECT_TRUE(code.plainText().contains(QStringLiteral("int **x** = 1;")));
    EXPECT_FALSE(code.plainText().contains(QStringLiteral("cpp")));
    EXPECT_TRUE(plain.codeBoxRects().isEmpty());
}

TEST(MessageTextLayout, LoneStickerIsItsBoxWithGaps) {
    const TarvexTheme theme = TarvexTheme::dark();
    // The blank lines around the sticker must vanish: one segment remains, and it counts as a lone
    // asset instead of a paragraph.
    MessageTextLayout layout(QStringLiteral("\n\n") + kSticker + QStringLiteral("\n"), {}, theme, 500);
    ASSERT_EQ(layout.segments().size(), 1);
    EXPECT_EQ(layout.segments()[0].kind, BodySegment::Kind::loneAsset);
    const QSizeF box = assetChatBox(QStringLiteral("s"), 512, 256);
    ASSERT_EQ(layout.assetRects().size(), 1);
    EXPECT_NEAR(layout.assetRects()[0].width(), box.width(), 0.5);
    EXPECT_NEAR(layout.assetRects()[0].height(), box.height(), 0.5);
    EXPECT_NEAR(layout.size().height(), box.height() + 2 * kAssetGap, 2);

    MessageTextOptions tiled;
    // With both flags set neither gap is counted, so the expected height drops from the box plus
    // two gaps to the box alone.
    tiled.tiling = {true, true};
    MessageTextLayout run(kSticker, tiled, theme, 500);
    EXPECT_NEAR(run.size().height(), box.height(), 2);
}

TEST(MessageTextLayout, EditedMarkerFollowsTextAndStickers) {
    const TarvexTheme theme = TarvexTheme::dark();
    MessageTextOptions edited;
    // The suffix brings its own leading space, as the plain text is compared with exactly one
    // space before the bracket.
    edited.suffix = QStringLiteral(" (edited)");
    MessageTextLayout text(QStringLiteral("hello"), edited, theme, 500);
    MessageTextLayout bare(QStringLiteral("hello"), {}, theme, 500);
    EXPECT_EQ(text.plainText(), QStringLiteral("hello (edited)"));
    EXPECT_GT(text.size().width(), bare.size().width());
    EXPECT_NEAR(text.size().height(), bare.size().height(), 1);  // same line

    // A lone sticker with the marker goes through the token path: the marker sits on the block's line.
    MessageTextLayout sticker(kSticker, edited, theme, 500);
    ASSERT_EQ(sticker.segments().size(), 1);
    EXPECT_EQ(sticker.segments()[0].kind, BodySegment::Kind::paragraph);
    const QSizeF box = assetChatBox(QStringLiteral("s"), 512, 256);
    // A marker on a separate line would have to fit into the 12 units of slack to go unnoticed.
    // The width check below shows that it stands beside the sticker.
    EXPECT_LT(sticker.size().height(), box.height() + 2 * kAssetGap + 12);
    EXPECT_GT(sticker.size().width(), box.width());

    // After a closing code box the marker stands on its own line.
    MessageTextLayout code(QStringLiteral("```\nx\n```"), edited, theme, 500);
    // The box is the first segment and the marker's paragraph the second, so the total height must
    // reach beyond the bottom of the box.
    ASSERT_EQ(code.segments().size(), 2);
    EXPECT_EQ(code.segments()[1].kind, BodySegment::Kind::paragraph);
    EXPECT_GT(code.size().height(), code.codeBoxRects()[0].bottom());
}

}  // namespace message_text_layout_test
}  // namespace tarvex
