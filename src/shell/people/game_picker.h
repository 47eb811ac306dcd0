#pragma once
// Games for the showcase's game blocks: the picker in which the user searches the outside game
// catalogue (through the core) and picks one game, and the bake that turns a picked game into the
// media that travel with the showcase: its cover, its key art, its details document and the logos
// of its companies, each a showcase asset the block refers to by hash.

#include <qcoro/qcorotask.h>

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/services/showcase_block.h"
#include "tarvex/wire/records.h"

class QWidget;

namespace tarvex {

class TarvexDialogRoute;

struct PickedGame {
    std::int64_t id = 0;
    std::string name;
    std::optional<int> year;
    std::optional<std::string> coverUrl;
};

struct BakedGame {
    std::optional<wire::ShowcaseAsset> cover;
    std::optional<wire::ShowcaseAsset> keyArt;
    std::optional<wire::ShowcaseAsset> details;
    std::vector<wire::ShowcaseAsset> logos;

    // Cover, key art and details (each when present), then every logo.
    std::vector<wire::ShowcaseAsset> allAssets() const;
};

inline constexpr int kGameSearchDebounceMs = 450;
inline const QString kGameSearchFailedText =
    QStringLiteral("Search unavailable. Check your connection and try again");
// A search with no catalogue named has nowhere to ask: the user is told so, and where to name one.
inline const QString kNoGameCatalogueText = QStringLiteral(
    "No game catalogue is named, so there is nothing to search. Name one in Settings > Network > "
    "Game Catalogue.");

// Completes with the picked game, or nothing after "Cancel" or dismissal.
TarvexDialogRoute* showGamePickerDialog(QWidget* context,
                                        std::function<void(std::optional<PickedGame>)> done);

// Never fails: whatever cannot be fetched is left out of the result.
QCoro::Task<BakedGame> bakeGame(PickedGame game);

// A game block's or shelf entry's data for a picked game: "name", and "year" when known.
void writePickedGame(const PickedGame& game, OrderedJson& data);
// Sets "cover", "art" and "details" to the hashes of what the bake produced.
void writeBakedHashes(const BakedGame& baked, OrderedJson& data);

}  // namespace tarvex
