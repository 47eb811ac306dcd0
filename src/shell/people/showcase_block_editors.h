#pragma once
// The small dialogs through which the showcase editor asks for a block's kind and content: the
// block picker, the short-text prompt (an artwork's caption, a favourite game's blurb), the text
// block editor and the game shelf editor. Each completes with its result, or with nothing when
// the user backs out; none of them changes the board itself.

#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "app/services/showcase_block.h"
#include "tarvex/wire/records.h"
#include "ui/components/kit_icon.h"

class QWidget;

namespace tarvex {

class TarvexDialogRoute;

inline constexpr int kMaxCaptionLength = 100;
inline constexpr int kMaxBlurbLength = 200;
inline constexpr int kMaxTextTitleLength = 64;
inline constexpr int kMaxTextBodyLength = 1000;
inline constexpr int kMaxShelfLabelLength = 40;
inline constexpr int kMaxShelfGames = 8;

// The icon that marks a kind in the picker and in the editor's rows.
KitIcon showcaseBlockIcon(ShowcaseBlockType type);

// What the shelf editor gives back: the trimmed label (may be empty), the games in shelf order,
// and the media that the games' bakes produced.
struct ShelfResult {
    QString label;
    std::vector<OrderedJson> games;
    std::vector<wire::ShowcaseAsset> assets;
};

TarvexDialogRoute* showBlockPicker(QWidget* context,
                                   std::function<void(std::optional<ShowcaseBlockType>)> done);

// "Skip" gives the empty text, "Save" (or Enter) the field's text trimmed, dismissal nothing.
TarvexDialogRoute* promptShowcaseText(QWidget* context, const QString& title, const QString& placeholder,
                                      int maxLength, const QString& initial,
                                      std::function<void(std::optional<QString>)> done);

// A new `text` block, or nothing. A blank body keeps the dialog open.
TarvexDialogRoute* showTextBlockEditor(QWidget* context, const std::optional<ShowcaseBlock>& existing,
                                       std::function<void(std::optional<ShowcaseBlock>)> done);

TarvexDialogRoute* showShelfEditorDialog(QWidget* context, const std::optional<ShowcaseBlock>& existing,
                                         std::function<void(std::optional<ShelfResult>)> done);

}  // namespace tarvex
