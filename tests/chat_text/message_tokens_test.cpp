/*
 * Checks the bracketed tokens that stand for emotes, stickers and GIFs inside message text: their
 * exact shape, their size on screen, and their readable forms. An asset token is judged in two
 * steps, first by a pattern and then by its actual sizes, and several tests use a token that
 * passes the first but fails the second. Small builders put tokens together without checking them,
 * so that broken ones can be made too.
 */
#include <gtest/gtest.h>

#include "qstring_printer.h"
#include "ui/chat/text/message_tokens.h"

namespace tarvex {
namespace message_tokens_test {

const QString kHash = QString(64, u'a');

QString emote(const QString& name, const QString& hash = kHash) {
    return "[e:" + name + ":" + hash + "]";
}
// The sizes are strings so that forms such as "012", which no number could express, can be tested.
QString asset(const QString& kind, const QString& w, const QString& h) {
    return "[a:" + kind + ":" + kHash + ":" + w + ":" + h + "]";
}

TEST(MessageTokensTest, EmoteTokenShapes) {
    struct Case {
        QString text;
        bool isToken;
    };
    // A name has 2 to 24 characters, with capitals refused, and the hash exactly 64. The token
    // must be the whole text, so even one space before or after it fails.
    const Case kCases[] = {
        {emote("ab"), true},
        {emote("a"), false},
        {emote(QString(24, u'x')), true},
        {emote(QString(25, u'x')), false},
        {emote("Ab"), false},
        {emote("ab", QString(63, u'a')), false},
        {emote("ab", QString(65, u'a')), false},
        {emote("ab", QString(63, u'a') + "A"), false},
        {" " + emote("ab"), false},
        {emote("ab") + " ", false},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(parseEmoteToken(c.text).has_value(), c.isToken) << c.text.toStdString();
    EXPECT_EQ(parseEmoteToken(emote("wave"))->first, "wave");
}

TEST(MessageTokensTest, AssetTokenSizes) {
    struct Case {
        QString w;
        bool matchesPattern;
        bool valid;
    };
    // The pattern allows one to four digits without a leading zero, and parsing then caps the
    // value at 4096. So "4097" matches the pattern but does not parse, and "12345" already fails
    // the pattern. Only the width varies; the height stays at a valid 10.
    const Case kCases[] = {
        {"0", false, false},   {"012", false, false}, {"12345", false, false},
        {"4097", true, false}, {"4096", true, true},  {"1", true, true},
    };
    for (const auto& c : kCases) {
        const QString token = asset("s", c.w, "10");
        EXPECT_EQ(assetTokenRegex().match(token).hasMatch(), c.matchesPattern) << c.w.toStdString();
        EXPECT_EQ(parseAssetToken(token).has_value(), c.valid) << c.w.toStdString();
    }
    EXPECT_EQ(*parseAssetToken(asset("g", "20", "30")), (AssetToken{"g", kHash, 20, 30}));
}

TEST(MessageTokensTest, AssetBoxes) {
    struct Case {
        QString kind;
        int w, h;
        QSizeF box;
    };
    // The box shrinks to fit and keeps its proportions. A GIF of 1000 by 500 is scaled by 0.3 to
    // 300 by 150, and one of 100 by 400 by 0.625 to 62.5 by 250. A sticker is limited to 160, is
    // not enlarged when smaller, and takes the full 160 square when a side is 0.
    const Case kCases[] = {
        {"g", 1000, 500, {300, 150}}, {"g", 100, 400, {62.5, 250}}, {"s", 512, 512, {160, 160}},
        {"s", 64, 64, {64, 64}},      {"s", 0, 64, {160, 160}},
    };
    for (const auto& c : kCases) EXPECT_EQ(assetChatBox(c.kind, c.w, c.h), c.box) << c.w << "x" << c.h;
    EXPECT_EQ(stickerRunRadius(true, false), (CornerRadii{0, 0, 8, 8}));
}

TEST(MessageTokensTest, StickerOnlyAndBlockOnlyMessages) {
    const QString sticker = asset("s", "64", "64");
    struct Case {
        QString text;
        bool stickerOnly;
    };
    // Blank space around the sticker is ignored. An oversized sticker alone does not count, but
    // next to a valid one it does not spoil the result either. A GIF is never enough here, though
    // the block asset check below accepts it.
    const Case kCases[] = {
        {"  \n" + sticker + " \n", true},  {"", false},
        {asset("g", "64", "64"), false},   {sticker + " word", false},
        {asset("s", "5000", "64"), false}, {sticker + asset("s", "5000", "64"), true},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(isStickerOnlyMessage(c.text), c.stickerOnly) << c.text.toStdString();

    const auto both = blockAssetsOnlyMessage(sticker + "\n" + asset("g", "10", "10"));
    // Ends the test if there is no result, since the next line dereferences it.
    ASSERT_TRUE(both);
    EXPECT_EQ(both->size(), 2);
}

TEST(MessageTokensTest, PlainTextForm) {
    EXPECT_EQ(emoteTokensToShortcodes("hi " + emote("wave") + "!"), "hi :wave:!");
    // The oversized sticker still becomes "[Sticker]": this form goes by the pattern, not by the
    // size limit.
    EXPECT_EQ(emoteTokensToShortcodes(asset("s", "5000", "1") + asset("g", "1", "1")), "[Sticker][GIF]");
}

TEST(MessageTokensTest, PreviewSpans) {
    // Sizes follow from the 10.0 passed in: an emote gets a side of 13.5 and an asset 18. The
    // aspect is width over height, 20 / 10 = 2.
    const auto spans = emotePreviewSpans("a" + emote("wave") + asset("g", "20", "10") + "b", 10.0);
    ASSERT_EQ(spans.size(), 4);
    EXPECT_EQ(spans[0].text, "a");
    EXPECT_EQ(spans[1].kind, PreviewSpan::Kind::emote);
    EXPECT_DOUBLE_EQ(spans[1].side, 13.5);
    EXPECT_EQ(spans[2].kind, PreviewSpan::Kind::asset);
    EXPECT_DOUBLE_EQ(spans[2].aspect, 2.0);
    EXPECT_DOUBLE_EQ(spans[2].side, 18.0);
    EXPECT_EQ(spans[3].text, "b");
    // An oversized asset stays as its characters.
    const auto oversized = emotePreviewSpans(asset("s", "5000", "1"));
    ASSERT_EQ(oversized.size(), 1);
    EXPECT_EQ(oversized[0].kind, PreviewSpan::Kind::text);
}

}  // namespace message_tokens_test
}  // namespace tarvex
