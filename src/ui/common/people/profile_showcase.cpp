/*
 * Turns a profile's showcase blocks into a vertical column of cards. The column builds one card
 * per block it can show, and the block's type picks the card's heading and body. Game bodies first
 * read their JSON into a ShowcaseGame, which both the tile and the dialog opened by a tap then
 * use. The same assets are handed down the whole way, to look up covers and artwork and to fill
 * the dialog. Most widgets are created without a parent and get their owner when they are added to
 * a layout.
 */
#include "ui/common/people/profile_showcase.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <limits>
#include <optional>

#include "app/models/qt_text.h"
#include "ui/common/people/showcase_surface.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/chat/message_text_view.h"
#include "ui/components/animated_gif_image.h"
#include "ui/components/flow_layout.h"
#include "ui/components/kit_icon.h"
#include "ui/components/kit_icon_view.h"
#include "ui/components/tarvex_pressable.h"

namespace tarvex {

namespace {

// A missing key and a value of another type both give an empty string. Without the type test, a
// number under `key` would make `get<std::string>` throw.
std::string textIn(const OrderedJson& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

QWidget* tappableGame(QWidget* content, const QString& name, std::function<void()> open, int padding = 0) {
    TarvexPressable::Options o;
    o.onTap = std::move(open);
    o.cornerRadius = TarvexTheme::applicationTheme().radiusSm;
    o.padding = QMargins(padding, padding, padding, padding);
    o.semanticLabel = QStringLiteral("View ") + name + QStringLiteral(" details");
    auto* pressable = new TarvexPressable(content, o);
    pressable->setObjectName(QStringLiteral("showcaseGame"));
    return pressable;
}

// The returned closure outlives the builder that made it, so it holds its own copies of the game
// and the assets. The anchor is held only through a QPointer: once that widget is destroyed, the
// call does nothing.
std::function<void()> gameOpener(QWidget* anchor, ShowcaseGame game, const ShowcaseAssets& assets) {
    QPointer<QWidget> context(anchor);
    return [context, game = std::move(game), assets] {
        if (context) showGameCardDialog(context, game, assets);
    };
}

QWidget* gameRow(const ShowcaseBlock& block, const ShowcaseAssets& assets, QWidget* card) {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    // The row shows no blurb, so an empty one is passed, and the dialog opened from here receives
    // the game with `blurb` empty too.
    const ShowcaseGame game = showcaseGameOf(block.data, std::string(), assets);
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(showcaseCoverBox(game.cover, 64));
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    // Equal stretches above and below keep the name and year vertically centred beside the taller
    // cover, also when there is no year.
    text->addStretch(1);
    text->addWidget(showcaseLabel(q(game.name), 14, theme.textPrimary, QFont::DemiBold, 2));
    if (game.year) text->addWidget(showcaseLabel(QString::number(*game.year), 11, theme.textSecondary));
    text->addStretch(1);
    // The text takes all the spare width, which pushes the chevron to the right edge.
    row->addLayout(text, 1);
    row->addWidget(
        new KitIconView(KitIcon::chevronRight, ThemeInk(&TarvexTheme::textSecondary, 0.6), 16, content));
    // The opener is anchored to the surrounding card, not to the row's own content.
    return tappableGame(content, q(game.name), gameOpener(card, game, assets));
}

QWidget* favouriteGame(const ShowcaseBlock& block, const ShowcaseAssets& assets, QWidget* card) {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    const ShowcaseGame game = showcaseGameOf(block.data, block.gameBlurb(), assets);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(showcaseCoverBox(game.cover, 140), 0, Qt::AlignHCenter);
    column->addSpacing(8);
    column->addWidget(
        showcaseLabel(q(game.name), 14, theme.textPrimary, QFont::Bold, 2, false, Qt::AlignHCenter));
    // The gap is added together with the blurb, so a game without one leaves no empty space below
    // its name.
    if (!game.blurb.empty()) {
        column->addSpacing(4);
        column->addWidget(
            showcaseLabel(q(game.blurb), 12, theme.textSecondary, QFont::Normal, 0, true, Qt::AlignHCenter));
    }
    return tappableGame(content, q(game.name), gameOpener(card, game, assets));
}

QWidget* gameShelf(const ShowcaseBlock& block, const ShowcaseAssets& assets, QWidget* card) {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    auto* shelf = new QWidget;
    auto* flow = new FlowLayout(shelf, 8, 8);
    for (const OrderedJson& entry : block.shelfGames()) {
        // An entry that is not a JSON object has no game fields to read; it gets no tile, and the
        // rest of the shelf is still built.
        if (!entry.is_object()) continue;
        const ShowcaseGame game = showcaseGameOf(entry, std::string(), assets);
        auto* content = new QWidget;
        // The same width as the cover, so a long name cannot make its tile wider than the others.
        content->setFixedWidth(68);
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(3);
        column->addWidget(showcaseCoverBox(game.cover, 68));
        column->addWidget(
            showcaseLabel(q(game.name), 9, theme.textSecondary, QFont::Normal, 2, false, Qt::AlignHCenter));
        // Only the semantic label uses this fallback: an unnamed game reads "View game details",
        // while the visible label stays empty.
        const QString name = game.name.empty() ? QStringLiteral("game") : q(game.name);
        flow->addWidget(tappableGame(content, name, gameOpener(card, game, assets), 2));
    }
    return shelf;
}

QWidget* artwork(const ShowcaseBlock& block, const ShowcaseAssets& assets) {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    // A block whose hash finds no asset still gets a body: a box of fixed height with an icon in
    // the image's place.
    if (const auto bytes = showcaseAsset(assets, block.artworkHash())) {
        AnimatedGifImage::Options o;
        o.width = std::numeric_limits<double>::infinity();
        o.fit = BoxFit::fitWidth;
        auto* image = new AnimatedGifImage(showcaseBytes(*bytes), o);
        image->setObjectName(QStringLiteral("artworkImage"));
        column->addWidget(image);
    } else {
        auto* placeholder = new ShowcaseSurface(theme.surfaceAlt, theme.border, theme.radiusSm);
        placeholder->setFixedHeight(120);
        placeholder->setObjectName(QStringLiteral("artworkPlaceholder"));
        auto* inside = new QVBoxLayout(placeholder);
        inside->addWidget(
            new KitIconView(KitIcon::monitor, ThemeInk(&TarvexTheme::textSecondary, 0.5), 28, placeholder), 0,
            Qt::AlignCenter);
        column->addWidget(placeholder);
    }
    // The caption is added after either branch, so it also appears under the placeholder.
    if (const QString caption = q(block.artworkCaption()); !caption.isEmpty())
        column->addWidget(
            showcaseLabel(caption, 11, theme.textSecondary, QFont::Normal, 0, true, Qt::AlignHCenter));
    return box;
}

QWidget* textBody(const ShowcaseBlock& block) {
    const QString body = q(block.textBody());
    // With no text there is no body widget, and the caller then adds nothing below the heading.
    if (body.isEmpty()) return nullptr;
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    MessageTextOptions options;
    options.baseStyle = TarvexTypography::body().withSize(13).withLineHeight(1.45).withColor(
        withAlpha(theme.textPrimary, 0.9));
    return new MessageTextView(body, options);
}

}  // namespace

// Reads a game leniently: an absent name, cover or art is looked up as an empty string, and an
// absent year stays unset. The blurb comes from the caller because it is not read from the game's
// own JSON.
ShowcaseGame showcaseGameOf(const OrderedJson& game, const std::string& blurb, const ShowcaseAssets& assets) {
    ShowcaseGame out;
    out.name = textIn(game, "name");
    // Only a JSON integer counts: 1998 sets the year, while "1998" or 1998.0 leaves it unset.
    if (const auto it = game.find("year"); it != game.end() && it->is_number_integer())
        out.year = it->get<int>();
    out.blurb = blurb;
    out.cover = showcaseAsset(assets, textIn(game, "cover"));
    out.art = showcaseAsset(assets, textIn(game, "art"));
    std::optional<OrderedJson> details;
    if (const auto it = game.find("details"); it != game.end()) details = *it;
    // When nothing can be resolved, default details are stored, so readers of `details` have a
    // value in every case.
    out.details = GameDetails::resolve(details, assets).value_or(GameDetails{});
    return out;
}

// Builds one block's card, or returns null for an unknown type. The card has no parent yet, so the
// caller must give it one, as the column does by adding it to its layout. Fields of the wrong JSON
// type can raise an exception, which the caller has to handle.
QWidget* buildShowcaseBlockCard(const ShowcaseBlock& block, const ShowcaseAssets& assets) {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    QString title;
    switch (block.type) {
        case ShowcaseBlockType::text:
            title = q(block.textTitle());
            break;
        case ShowcaseBlockType::nowPlaying:
            title = QStringLiteral("NOW PLAYING");
            break;
        case ShowcaseBlockType::favoriteGame:
            title = QStringLiteral("FAVORITE GAME");
            break;
        case ShowcaseBlockType::gameShelf:
            title = block.shelfLabel().empty() ? QStringLiteral("GAME SHELF") : q(block.shelfLabel());
            break;
        // The title stays empty, so an artwork card has no heading and starts with the image.
        case ShowcaseBlockType::artwork:
            break;
        case ShowcaseBlockType::unknown:
            // Returning here, before the card is created, leaves no widget behind to delete.
            return nullptr;
    }
    auto* card = new ShowcaseSurface(withAlpha(theme.surface, 0.6), theme.border, theme.radiusMd);
    card->setObjectName(QStringLiteral("showcaseBlock"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(0);
    if (!title.isEmpty()) {
        QLabel* heading = showcaseLabel(title.toUpper(), 10, theme.textSecondary, QFont::Bold, 1);
        // QLabel hands out its font as a const reference, so the spacing is set on a copy that is
        // then put back.
        QFont font = heading->font();
        font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
        heading->setFont(font);
        heading->setObjectName(QStringLiteral("showcaseBlockTitle"));
        column->addWidget(heading);
        column->addSpacing(8);
    }
    QWidget* body = nullptr;
    // The bodies come second because the game ones need the finished `card` as the anchor of their
    // dialogs, and because the heading must already be above them in the layout.
    switch (block.type) {
        case ShowcaseBlockType::text:
            body = textBody(block);
            break;
        case ShowcaseBlockType::nowPlaying:
            body = gameRow(block, assets, card);
            break;
        case ShowcaseBlockType::favoriteGame:
            body = favouriteGame(block, assets, card);
            break;
        case ShowcaseBlockType::gameShelf:
            body = gameShelf(block, assets, card);
            break;
        case ShowcaseBlockType::artwork:
            body = artwork(block, assets);
            break;
        case ShowcaseBlockType::unknown:
            break;
    }
    if (body) column->addWidget(body);
    return card;
}

// Stacks the cards in the order of `blocks`. Blocks that give no card are skipped without a gap.
ShowcaseBoardColumn::ShowcaseBoardColumn(const std::vector<ShowcaseBlock>& blocks,
                                         const ShowcaseAssets& assets, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("showcaseColumn"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    for (const ShowcaseBlock& block : blocks) {
        QWidget* card = nullptr;
        // The try sits inside the loop, so a block that throws loses only its own card and the
        // later ones are still built.
        try {
            card = buildShowcaseBlockCard(block, assets);
        } catch (const std::exception&) {
            // A block whose fields have the wrong JSON types shows no card.
        }
        if (!card) continue;
        column->addWidget(card);
        // Counts cards, not blocks: three blocks with one of unknown type leave 2 here.
        ++_cards;
    }
    // The stretch takes the spare height, so a few cards stay at the top instead of spreading over
    // a tall column.
    column->addStretch(1);
}

}  // namespace tarvex
