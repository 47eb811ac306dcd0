/*
 * Checks how message text is split into a tree of tokens, by turning the tree into a short string
 * and comparing it with the expected one. Emphasis nests further tokens, while code, spoilers,
 * links and mentions carry plain text. Member names are an extra input that changes the result,
 * which is why the token cache at the end has to tell them apart.
 */
#include <gtest/gtest.h>

#include "qstring_printer.h"
#include "ui/chat/text/markup_tokenizer.h"

namespace tarvex {
namespace markup_tokenizer_test {

const char* kindName(TokenKind kind) {
    // No default case, so compilers that warn about unhandled enum values point here when a kind
    // is added. The "?" is reached only for a value outside the enum.
    switch (kind) {
        case TokenKind::plain:
            return "plain";
        case TokenKind::bold:
            return "bold";
        case TokenKind::italic:
            return "italic";
        case TokenKind::strikethrough:
            return "strike";
        case TokenKind::code:
            return "code";
        case TokenKind::spoiler:
            return "spoiler";
        case TokenKind::url:
            return "url";
        case TokenKind::mention:
            return "mention";
        case TokenKind::customEmote:
            return "emote";
        case TokenKind::asset:
            return "asset";
    }
    return "?";
}

// A compact form: kind(text), emphasis as kind{children}, assets with their line flags.
std::string describe(const TokenList& tokens) {
    std::string out;
    for (const auto& t : tokens) {
        if (!out.empty()) out += " ";
        out += kindName(t.kind);
        // Tests whether children are present, not whether there are any: "****" has an empty list
        // and prints "bold{}", not "bold()".
        if (t.children) {
            out += "{" + describe(*t.children) + "}";
        } else {
            out += "(" + t.text.toStdString() + ")";
        }
        // "^" means the asset starts its line and "$" that it ends it; other kinds print no flags.
        if (t.kind == TokenKind::asset) out += std::string(t.startsLine ? "^" : "") + (t.endsLine ? "$" : "");
    }
    return out;
}

// Must stay above kSticker, which is built from it: globals in one file are initialised in order
// of definition.
const QString kHash = QString(64, u'f');
const QString kSticker = "[a:s:" + kHash + ":64:64]";

TEST(MarkupTokenizerTest, Grammar) {
    struct Case {
        QString text;
        std::string tokens;
    };
    // An unclosed marker stays text. Underscores need a boundary on both sides, so
    // "snake_case_name" is untouched, and a tab in front does not count as one. Links stop at
    // closing brackets but keep a final full stop. "@everyone" needs no boundary after it, so
    // "@everyonex" leaves "x". Trailing spaces before a newline still let an asset end its line. A
    // malformed emote or asset token falls back to plain text in full: a side of 4096 is accepted,
    // 4097 and "064" are not.
    const Case kCases[] = {
        {"", ""},
        {"**bold**", "bold{plain(bold)}"},
        {"**a *b* c**", "bold{plain(a ) italic{plain(b)} plain( c)}"},
        {"****", "bold{}"},
        {"**word", "plain(**word)"},
        {"a*b*c", "plain(a) italic{plain(b)} plain(c)"},
        {"snake_case_name", "plain(snake_case_name)"},
        {"x _word_y", "plain(x _word_y)"},
        {"x\t_word_ y", "plain(x\t_word_ y)"},
        {"x _word_ y", "plain(x ) italic{plain(word)} plain( y)"},
        {"_word_", "italic{plain(word)}"},
        {"||a *b*||", "spoiler(a *b*)"},
        {"`**x**`", "code(**x**)"},
        {"``", "code()"},
        {"**`c`**", "bold{code(c)}"},
        {"~~gone~~", "strike{plain(gone)}"},
        {"(https://a.b/c) x", "plain(() url(https://a.b/c) plain() x)"},
        {"see https://a.b/c.", "plain(see ) url(https://a.b/c.)"},
        {"[tarvex://join?server=x]", "plain([) url(tarvex://join?server=x) plain(])"},
        {"HTTPS://a.b/c", "plain(HTTPS://a.b/c)"},
        {"http:/", "plain(http:/)"},
        {"@everyone!", "mention(everyone) plain(!)"},
        {"@everyonex", "mention(everyone) plain(x)"},
        {"@ann", "plain(@ann)"},
        {"a\n" + kSticker + "  \nb", "plain(a\n) asset(" + kSticker.toStdString() + ")^$ plain(  \nb)"},
        {"word " + kSticker, "plain(word ) asset(" + kSticker.toStdString() + ")$"},
        {"[e:wave:" + kHash + "]", "emote(wave)"},
        // The edges of the token grammars.
        {"http:// x", "plain(http:// x)"},
        {"https://a\tb", "url(https://a) plain(\tb)"},
        {"x https://a\"b", "plain(x ) url(https://a) plain(\"b)"},
        {"[e:w:" + kHash + "]", "plain([e:w:" + kHash.toStdString() + "])"},
        {"[e:" + QString(25, u'a') + ":" + kHash + "]",
         "plain([e:" + std::string(25, 'a') + ":" + kHash.toStdString() + "])"},
        {"[e:Wave:" + kHash + "]", "plain([e:Wave:" + kHash.toStdString() + "])"},
        {"[e:wave:" + kHash.left(63) + "]", "plain([e:wave:" + kHash.left(63).toStdString() + "])"},
        {"[a:s:" + kHash + ":4096:1]", "asset([a:s:" + kHash.toStdString() + ":4096:1])^$"},
        {"[a:s:" + kHash + ":4097:1]", "plain([a:s:" + kHash.toStdString() + ":4097:1])"},
        {"[a:s:" + kHash + ":10000:1]", "plain([a:s:" + kHash.toStdString() + ":10000:1])"},
        {"[a:s:" + kHash + ":064:1]", "plain([a:s:" + kHash.toStdString() + ":064:1])"},
        {"[a:x:" + kHash + ":64:64]", "plain([a:x:" + kHash.toStdString() + ":64:64])"},
        {"@@everyone", "plain(@) mention(everyone)"},
    };
    // The source text is printed on failure, since the compared strings alone do not tell which
    // row failed.
    for (const auto& c : kCases)
        EXPECT_EQ(describe(tokenizeMarkup(c.text)), c.tokens) << c.text.toStdString();
}

// With "ann" and "anna" known, "@annabel" takes the longer name and leaves "bel" as text. Names
// match by case, and they are also applied inside emphasis.
TEST(MarkupTokenizerTest, MentionsPickTheLongestMemberName) {
    const MemberNames names = QStringList{"ann", "anna"};
    struct Case {
        QString text;
        std::string tokens;
    };
    const Case kCases[] = {
        {"@annabel", "mention(anna) plain(bel)"},
        {"@Ann", "plain(@Ann)"},
        {"**@ann @everyone**", "bold{plain(@ann ) mention(everyone)}"},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(describe(tokenizeMarkup(c.text, 0, names)), c.tokens) << c.text.toStdString();
}

TEST(MarkupTokenizerTest, DepthLimit) {
    // The second argument is the nesting depth already reached. At 11 markers are no longer read;
    // at 10 the bold is still read, but its content is at 11 and so keeps "_a_" as text.
    EXPECT_EQ(describe(tokenizeMarkup("**a**", 11)), "plain(**a**)");
    EXPECT_EQ(describe(tokenizeMarkup("**_a_**", 10)), "bold{plain(_a_)}");
    // A "**" inside bold closes the outer bold.
    EXPECT_EQ(describe(tokenizeMarkup("**a **b** c**")), "bold{plain(a )} plain(b) bold{plain( c)}");
}

// The last argument is where the search begins. A marker exactly there does not count, so starting
// at 1 in "a*b" finds nothing, and starting at the end of the text is allowed and gives -1.
TEST(MarkupTokenizerTest, FindClosing) {
    EXPECT_EQ(findClosing("a*b", u'*', 0), 1);
    EXPECT_EQ(findClosing("a*b", u'*', 1), -1);
    EXPECT_EQ(findClosing("a*b", u'*', 3), -1);
    EXPECT_EQ(findClosing("ab", u'*', 0), -1);
}

TEST(MarkupTokenizerTest, CacheSharesResultsAndEvictsTheLeastRecentlyUsed) {
    const MemberNames names = QStringList{"ann"};
    const auto first = cachedTokenize("@ann hi");
    // Compares the returned pointers, not the tokens, so it holds only if the cache hands out the
    // same result again.
    EXPECT_EQ(cachedTokenize("@ann hi"), first);
    const auto withNames = cachedTokenize("@ann hi", names);
    EXPECT_NE(withNames, first);
    EXPECT_EQ(describe(*withNames), "mention(ann) plain( hi)");
    EXPECT_NE(tokenCacheKey("x"), tokenCacheKey("x", names));
    // No names and an empty list of names must share a key, or the same result would be cached
    // twice.
    EXPECT_EQ(tokenCacheKey("x"), tokenCacheKey("x", QStringList{}));

    // The number strings are all different, so they fill the cache and push out the entries made
    // above.
    for (int i = 0; i < kTokenCacheCapacity; ++i) cachedTokenize(QString::number(i));
    EXPECT_EQ(tokenCacheSize(), kTokenCacheCapacity);
    // The tokens would be equal again, but the entry was evicted and built anew, so the pointer
    // differs.
    EXPECT_NE(cachedTokenize("@ann hi"), first);
}

}  // namespace markup_tokenizer_test
}  // namespace tarvex
