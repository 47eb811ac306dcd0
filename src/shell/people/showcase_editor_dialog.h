#pragma once
// The editor of the user's own profile showcase: two boards of at most four blocks each, whose
// blocks the user adds from the block picker, edits, reorders by dragging and removes; saving
// publishes the board and the media it refers to with the user's profile.

#include <QString>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "app/services/showcase_board.h"
#include "tarvex/wire/records.h"

class QWidget;

namespace tarvex {

class AppState;
class ScreenRegistry;
class TarvexDialogRoute;

inline constexpr std::size_t kMaxShowcaseBoardText = 14336;     // UTF-16 code units
inline constexpr std::size_t kMaxShowcaseAssetBytes = 1400000;  // all media sent with one save

// The one-line label of a block's row in the editor.
QString showcaseBlockLabel(const ShowcaseBlock& block);

// `blocks` with the block at `from` moved to `to`, its index once the move is done.
std::vector<ShowcaseBlock> movedShowcaseBlock(std::vector<ShowcaseBlock> blocks, int from, int to);

// The media bytes the board's blocks may refer to, by hash, in the order they were first stored.
class ShowcaseAssetStash {
  public:
    // Replaces the bytes of a hash already held, keeping its place.
    void put(const std::string& hash, wire::Bytes bytes);
    // Keeps what is held: media the user added meanwhile win over stored ones read later.
    void putIfAbsent(const std::string& hash, wire::Bytes bytes);
    bool contains(const std::string& hash) const;
    std::size_t size() const { return _entries.size(); }

    // The media a save sends for `board`: what its blocks refer to and the company logos that
    // referenced game details name, in stash order; referenced hashes not held are left out.
    wire::List<wire::ShowcaseAsset> assetsFor(const ShowcaseBoard& board) const;

  private:
    const wire::Bytes* find(const std::string& hash) const;
    std::vector<std::pair<std::string, wire::Bytes>> _entries;
};

// Opens the editor over `context`'s window, with the user's published board.
TarvexDialogRoute* showShowcaseEditorDialog(AppState& state, QWidget* context);

void registerShowcaseEditor(ScreenRegistry& registry);

}  // namespace tarvex
