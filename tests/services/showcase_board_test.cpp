/*
 * Feeds JSON text to ShowcaseBoard and checks the decoded columns, the text that encode() writes
 * back, the asset hashes collected and the typed reads of single blocks. Input with a malformed
 * structure gives an empty board instead of an error, whereas a wrongly typed value inside a
 * block's "d" survives parsing and throws when it is read.
 */
#include <gtest/gtest.h>

#include "app/services/showcase_board.h"

namespace tarvex {
namespace showcase_board_test {

TEST(ShowcaseBoard, MalformedOrEmptyInputsGiveTheEmptyBoard) {
    // One bad block empties the whole board: in the last input the left column is fine, but the
    // number under "d" on the right discards both.
    const std::optional<std::string> kInputs[] = {
        std::nullopt,
        "",
        "[]",
        R"({"v":1})",
        "not json",
        R"({"left":[{"t":5}]})",
        R"({"left":[{"t":"text","d":[1]}]})",
        R"({"left":[{"t":"text"}],"right":[{"t":"artwork","d":3}]})",
    };
    for (const auto& input : kInputs) {
        EXPECT_TRUE(ShowcaseBoard::decode(input).isEmpty()) << input.value_or("<absent>");
    }
    EXPECT_EQ(ShowcaseBoard::empty().encode(), "");
}

TEST(ShowcaseBoard, KeepsFourObjectBlocksPerColumn) {
    // The 1 and the "x" are skipped without using up a place. Of the six objects the first four
    // stay, so the artwork, fourth among them, lands at index 3.
    const auto board = ShowcaseBoard::decode(
        R"({"left":[1,{"t":"text"},"x",{"t":"text"},{"t":"text"},{"t":"artwork"},{"t":"text"},{"t":"text"}]})");
    ASSERT_EQ(board.left.size(), 4u);
    EXPECT_EQ(board.left[3].type, ShowcaseBlockType::artwork);
    EXPECT_FALSE(board.hasRight());
}

TEST(ShowcaseBoard, RoundTripsUnknownBlocksExactlyAndWritesOnlyFilledParts) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Unknown types keep their fields and key order. "v" is added when absent, an empty "d" is
    // left out, and left is written before right whatever the input order.
    const Case kCases[] = {
        {R"({"v":1,"right":[{"t":"text"}]})", R"({"v":1,"right":[{"t":"text"}]})"},
        {R"({"left":[{"z":1,"t":"hologram","d":{"b":2,"a":1},"extra":[true]}]})",
         R"({"v":1,"left":[{"z":1,"t":"hologram","d":{"b":2,"a":1},"extra":[true]}]})"},
        {R"({"left":[{"t":"","q":1}]})", R"({"v":1,"left":[{"t":"","q":1}]})"},
        {R"({"right":[{"t":"artwork","d":{"image":"h1","caption":"c"}}],"left":[{"d":{},"t":"text"}]})",
         R"({"v":1,"left":[{"t":"text"}],"right":[{"t":"artwork","d":{"image":"h1","caption":"c"}}]})"},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(ShowcaseBoard::decode(std::string(c.in)).encode(), c.out) << c.in;
    }
}

TEST(ShowcaseBoard, CollectsAssetHashesInFirstSeenOrder) {
    const auto board = ShowcaseBoard::decode(std::string(R"({
        "left":[{"t":"favorite_game","d":{"cover":"c1","art":"a1","details":{"inline":true}}},
                {"t":"game_shelf","d":{"games":[{"cover":"c2","art":"","details":"d2"},7,{"cover":"c1"}]}}],
        "right":[{"t":"now_playing","d":{"cover":"c3","details":"d3"}},{"t":"artwork","d":{"image":"i1"}},
                 {"t":"text","d":{"title":"t"}}]})"));
    // The "details" here is an object, not a hash, so it adds nothing.
    EXPECT_EQ(board.left[0].referencedAssetHashes(), (std::vector<std::string>{"c1", "a1"}));
    // Left comes before right. The repeated c1, the empty "art" and the 7 among the games are
    // passed over.
    EXPECT_EQ(board.referencedAssetHashes(),
              (std::vector<std::string>{"c1", "a1", "c2", "d2", "c3", "d3", "i1"}));
}

TEST(ShowcaseBlock, TypedReadsGiveDefaultsAndRefuseWrongTypes) {
    const auto block =
        ShowcaseBlock::fromJson(OrderedJson::parse(R"({"t":"now_playing","d":{"name":5,"year":1998}})"));
    EXPECT_EQ(block.gameYear(), 1998);
    EXPECT_EQ(block.gameBlurb(), "");
    EXPECT_FALSE(block.detailsField());
    // An absent field reads as a default, but one present with the wrong type throws; the same
    // goes for "games" below.
    EXPECT_THROW(block.gameName(), nlohmann::json::type_error);
    const auto shelf = ShowcaseBlock::fromJson(OrderedJson::parse(R"({"t":"game_shelf","d":{"games":{}}})"));
    EXPECT_THROW(shelf.shelfGames(), nlohmann::json::type_error);
}

}  // namespace showcase_board_test
}  // namespace tarvex
