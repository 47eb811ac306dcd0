/*
 * Turns a board's text into two columns of blocks and back. Reading is lenient about shape but
 * gives the empty board as soon as parsing or one block's conversion throws; collecting asset
 * hashes has no such net, so a type error from a block reaches the caller.
 */
#include "showcase_board.h"

#include <algorithm>

namespace tarvex {

namespace {

std::vector<ShowcaseBlock> decodeColumn(const OrderedJson& root, const char* key) {
    std::vector<ShowcaseBlock> blocks;
    const auto it = root.find(key);
    // A column that is missing or not a list counts as empty and does not spoil the other one.
    if (it == root.end() || !it->is_array()) return blocks;
    for (const auto& element : *it) {
        if (!element.is_object()) continue;
        blocks.push_back(ShowcaseBlock::fromJson(element));
        // Skipped elements do not count towards the limit, and those past it are never converted,
        // so a bad one there cannot hide the board.
        if (blocks.size() == ShowcaseBoard::kMaxBlocksPerColumn) break;
    }
    return blocks;
}

OrderedJson encodeColumn(const std::vector<ShowcaseBlock>& blocks) {
    OrderedJson column = OrderedJson::array();
    for (const auto& block : blocks) column.push_back(block.toJson());
    return column;
}

}  // namespace

const ShowcaseBoard& ShowcaseBoard::empty() {
    static const ShowcaseBoard board;
    return board;
}

ShowcaseBoard ShowcaseBoard::decode(const std::optional<std::string>& text) {
    if (!text || text->empty()) return empty();
    try {
        const OrderedJson root = OrderedJson::parse(*text);
        if (!root.is_object()) return empty();
        ShowcaseBoard board;
        board.left = decodeColumn(root, "left");
        board.right = decodeColumn(root, "right");
        return board;
    } catch (const nlohmann::json::exception&) {
        // One bad block hides the whole board rather than showing half of it.
        return empty();
    }
}

std::string ShowcaseBoard::encode() const {
    if (isEmpty()) return "";
    OrderedJson root = OrderedJson::object();
    root["v"] = 1;
    if (hasLeft()) root["left"] = encodeColumn(left);
    if (hasRight()) root["right"] = encodeColumn(right);
    return root.dump();
}

std::vector<std::string> ShowcaseBoard::referencedAssetHashes() const {
    std::vector<std::string> out;
    for (const auto* column : {&left, &right}) {
        for (const auto& block : *column) {
            for (auto& hash : block.referencedAssetHashes()) {
                // Keeps first occurrences, left column first: a, b and then b, c give a, b, c.
                if (std::find(out.begin(), out.end(), hash) == out.end()) out.push_back(std::move(hash));
            }
        }
    }
    return out;
}

ShowcaseBoard ShowcaseBoard::copyWith(std::optional<std::vector<ShowcaseBlock>> newLeft,
                                      std::optional<std::vector<ShowcaseBlock>> newRight) const {
    // nullopt keeps the present column, while an empty vector clears it.
    return {newLeft ? std::move(*newLeft) : left, newRight ? std::move(*newRight) : right};
}

}  // namespace tarvex
