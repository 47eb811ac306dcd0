#pragma once
// A profile's showcase board: two columns of at most four blocks, carried inside the profile as one
// compact JSON text ({"v":1,"left":[...],"right":[...]}); the empty board is the empty text.

#include <optional>
#include <string>
#include <vector>

#include "showcase_block.h"

namespace tarvex {

struct ShowcaseBoard {
    static constexpr std::size_t kMaxBlocksPerColumn = 4;

    std::vector<ShowcaseBlock> left;
    std::vector<ShowcaseBlock> right;

    bool operator==(const ShowcaseBoard&) const = default;

    static const ShowcaseBoard& empty();
    // Never fails: anything malformed gives the empty board.
    static ShowcaseBoard decode(const std::optional<std::string>& text);
    std::string encode() const;

    bool isEmpty() const { return left.empty() && right.empty(); }
    bool hasLeft() const { return !left.empty(); }
    bool hasRight() const { return !right.empty(); }

    std::vector<std::string> referencedAssetHashes() const;
    ShowcaseBoard copyWith(std::optional<std::vector<ShowcaseBlock>> newLeft,
                           std::optional<std::vector<ShowcaseBlock>> newRight = std::nullopt) const;
};

}  // namespace tarvex
