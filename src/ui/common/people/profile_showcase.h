#pragma once
// A person's showcase as the full profile shows it: one column of block cards per side of the
// board (text, the game played now, a favourite game, a shelf of games, an artwork) with their
// pictures from the person's showcase media, the game card a showcased game opens, and the
// layout of the full profile dialog around the card.

#include <QSize>
#include <QWidget>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/services/game_details.h"
#include "app/services/showcase_block.h"

namespace tarvex {

// The person's showcase media by hash; a missing hash is a picture not there (yet).
using ShowcaseAssets = std::map<std::string, std::string>;

// What the game card shows of one game.
struct ShowcaseGame {
    std::string name;
    std::optional<int> year;
    std::string blurb;
    std::optional<std::string> cover, art;  // picture bytes, none when missing or empty
    GameDetails details;                    // the empty record for a game without details
};

// The game that a now-playing or favourite block's data, or a shelf entry, describes.
ShowcaseGame showcaseGameOf(const OrderedJson& game, const std::string& blurb, const ShowcaseAssets& assets);

// The card of one block; none for a block of a kind this version does not know.
QWidget* buildShowcaseBlockCard(const ShowcaseBlock& block, const ShowcaseAssets& assets);

// One side of a board: its block cards stacked 8 apart; empty when no block gives a card.
class ShowcaseBoardColumn : public QWidget {
  public:
    ShowcaseBoardColumn(const std::vector<ShowcaseBlock>& blocks, const ShowcaseAssets& assets,
                        QWidget* parent = nullptr);
    int cardCount() const { return _cards; }

  private:
    int _cards = 0;
};

// Opens the game card over `context`'s window; a click outside closes it.
QWidget* showGameCardDialog(QWidget* context, ShowcaseGame game, ShowcaseAssets assets);

// Where the full profile puts things for a window of `window` logical size with `sides` filled
// sides of the board (0 to 2): the boards beside the card, or stacked under it when the scale
// falls below 0.62.
struct ProfileDialogLayout {
    double scale = 1;
    bool stacked = false;
    double cardWidth = 560;
    double panelWidth = 0;
};
ProfileDialogLayout profileDialogLayout(const QSize& window, int sides);

// Whether the game card has its side panel, and whether it stands beside the card.
struct GameCardLayout {
    bool sidePanel = false;
    bool stacked = false;
    double cardWidth = 560;
    double panelWidth = 0;
};
GameCardLayout gameCardLayout(const GameDetails& details, const QSize& window);

// The three stat tiles' texts: "Metacritic", "Steam reviews" and "Time to beat" value and caption.
struct GameStat {
    QString label, value, caption;
};
std::vector<GameStat> gameStats(const GameDetails& details);

}  // namespace tarvex
