/*
 * Checks how a message body is arranged into paragraphs, code blocks and assets standing alone,
 * one step after tokenizing. A layout is flattened to a short string so that whole arrangements
 * can be compared at once. Member names, a suffix such as an edited mark, and the wish to tile
 * with neighbouring messages are separate inputs, and the tests vary them one after another.
 */
#include <gtest/gtest.h>

#include "qstring_printer.h"
#include "ui/chat/text/message_body_layout.h"

namespace tarvex {
namespace message_body_layout_test {

const QString kSticker = "[a:s:" + QString(64, u'c') + ":64:64]";

// A compact form of a layout: segments separated by " | ", pieces by ",".
std::string describe(const QList<BodySegment>& segments) {
    std::string out;
    for (const auto& s : segments) {
        if (!out.empty()) out += " | ";
        switch (s.kind) {
            case BodySegment::Kind::codeBlock:
                out += "code<" + s.code.toStdString() + ">";
                break;
            case BodySegment::Kind::loneAsset:
                // "^" and "v" mark an asset that joins the message above or below.
                out +=
                    std::string("lone") + (s.asset.joinsAbove ? "^" : "") + (s.asset.joinsBelow ? "v" : "");
                break;
            case BodySegment::Kind::paragraph: {
                std::string p;
                for (const auto& piece : s.pieces) {
                    if (!p.empty()) p += ",";
                    switch (piece.kind) {
                        case InlinePiece::Kind::asset:
                            p += "A";
                            break;
                        case InlinePiece::Kind::suffix:
                            p += "+" + piece.text.toStdString();
                            break;
                        case InlinePiece::Kind::mention:
                            p += "@" + piece.text.toStdString();
                            break;
                        // Everything else is quoted, so empty pieces and line breaks remain
                        // visible in the expected strings.
                        default:
                            p += "'" + piece.text.toStdString() + "'";
                            break;
                    }
                }
                out += "p[" + p + "]";
            }
        }
    }
    return out;
}

TEST(MessageBodyLayoutTest, Bodies) {
    struct Case {
        QString text;
        std::optional<QString> suffix;
        std::string layout;
    };
    // A suffix turns a lone sticker into a paragraph, as it needs a line to stand on. Assets in a
    // paragraph get line breaks around them. A word right after the opening fence is dropped from
    // the code, so "```x```" is an empty block, while "``` y```" keeps " y". An unclosed fence is
    // no block: two backticks become an empty piece and the third stays with "b". After a final
    // code block the suffix gets a paragraph of its own.
    const Case kCases[] = {
        {"\n\n" + kSticker + "\n\n", std::nullopt, "lone"},
        {kSticker, QString(" (edited)"), "p[A,+ (edited)]"},
        {kSticker + kSticker, std::nullopt, "p[A,'\n',A]"},
        {kSticker + " " + kSticker, std::nullopt, "p[A,'\n','','\n',A]"},
        {"word " + kSticker, std::nullopt, "p['word ','\n',A]"},
        {"a ```b", std::nullopt, "p['a ','','`b']"},
        {"```x```", std::nullopt, "code<>"},
        {"```cpp\nint x;\n```", std::nullopt, "code<int x;>"},
        {"before  \n```\nx```\nmiddle\n``` y```  after", std::nullopt,
         "p['before'] | code<x> | p['\nmiddle'] | code< y> | p['after']"},
        {"text\n```\nx\n```", QString(" (edited)"), "p['text'] | code<x> | p[+ (edited)]"},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(describe(layoutMessageBody(c.text, std::nullopt, c.suffix)), c.layout)
            << c.text.toStdString();
}

// The same "@ann" is a mention in a message without code, but plain text once the message holds a
// code block. "@everyone" remains a mention in both places.
TEST(MessageBodyLayoutTest, MentionsAroundCodeBlocksAreNotMemberMentions) {
    const MemberNames names = QStringList{"ann"};
    EXPECT_EQ(describe(layoutMessageBody("@ann hi", names)), "p[@ann,' hi']");
    EXPECT_EQ(describe(layoutMessageBody("@ann @everyone\n```\nx```", names)),
              "p['@ann ',@everyone] | code<x>");
}

TEST(MessageBodyLayoutTest, TilingJoinsOnlyAtLineEdges) {
    // The pair asks to join the message above and the one below. A lone sticker touches both
    // edges, so both are granted and the gap above is 0.
    const auto lone = layoutMessageBody(kSticker, std::nullopt, std::nullopt, {true, true});
    EXPECT_EQ(describe(lone), "lone^v");
    EXPECT_EQ(assetGapAbove(lone[0].asset), 0);

    // The pieces are "hi ", a line break, the sticker and the suffix, hence index 2 below. Text
    // comes before the sticker, so it cannot join above and keeps the normal gap; the suffix after
    // it does not stop it from joining below.
    const auto inLine = layoutMessageBody("hi " + kSticker, std::nullopt, QString("!"), {true, true});
    // Stops the test here on a wrong count, as the next line indexes into the list.
    ASSERT_EQ(inLine.size(), 1);
    const auto& asset = inLine[0].pieces[2];
    EXPECT_FALSE(asset.joinsAbove);
    EXPECT_TRUE(asset.joinsBelow);
    EXPECT_EQ(assetGapAbove(asset), kAssetGap);
}

}  // namespace message_body_layout_test
}  // namespace tarvex
