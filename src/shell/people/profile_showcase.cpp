/*
 * Builds the widgets for a person's showcase: cards for the blocks on their board, a pop-up card
 * with one game's details, and the full profile dialog that sets the board's columns beside or
 * below the profile card. Block JSON is turned into ShowcaseGame values, pictures are looked up by
 * hash in an asset map, and pressing a game opens its card with copies of both. Both dialogs first
 * work out a layout from the window's size, then fix the widget widths and report a total size to
 * the dialog. Image statistics and logo frames arrive through callbacks, which repaint boxes
 * already built.
 */
#include "shell/people/profile_showcase.h"

#include <QDesktopServices>
#include <QGraphicsBlurEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>
#include <cmath>
#include <limits>
#include <optional>

#include "app/providers/app_state.h"
#include "app/services/showcase_board.h"
#include "shell/frame/dialog_parts.h"
#include "shell/people/showcase_image_stats.h"
#include "shell/people/showcase_source.h"
#include "shell/people/profile_card.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/chat/message_text_view.h"
#include "ui/components/animated_frame_cache.h"
#include "ui/components/animated_gif_image.h"
#include "ui/components/flow_layout.h"
#include "ui/components/kit_icon.h"
#include "ui/components/kit_icon_view.h"
#include "ui/components/platform_icon.h"
#include "ui/components/short_peer_id_suffix.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_dialog.h"
#include "ui/components/tarvex_dialog_route.h"
#include "ui/components/tarvex_pressable.h"
#include "ui/components/tarvex_ui_scale.h"
#include "app/models/qt_text.h"

namespace tarvex {

namespace {

// Copies the bytes with their length given, so zero bytes inside picture data survive and the
// result does not depend on the string's lifetime.
QByteArray bytesOf(const std::string& text) {
    return QByteArray(text.data(), qsizetype(text.size()));
}

// Gives one answer for an empty hash, a hash not in the map and an entry without bytes, so callers
// choose between picture and placeholder with a single test. The bytes are copied out of the map.
std::optional<std::string> assetOf(const ShowcaseAssets& assets, const std::string& hash) {
    if (hash.empty()) return std::nullopt;
    const auto it = assets.find(hash);
    if (it == assets.end() || it->second.empty()) return std::nullopt;
    return it->second;
}

// A missing key and a value that is not a string both read as empty text, so a wrong type here
// does not throw. For a picture hash, assetOf then turns that into "no picture".
std::string textIn(const OrderedJson& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// `lines` sets the wrapping: 0 wraps without a limit, 1 keeps the text on one line, and more wraps
// but caps the height, so 2 lines at a spacing of 18 give 36. The italic font is set before the
// cap is measured, because the height comes from the final font's metrics.
QLabel* label(const QString& text, double size, const QColor& color, int weight = QFont::Normal,
              int lines = 0, bool italic = false, Qt::Alignment align = Qt::AlignLeft) {
    QLabel* out = textLabel(text, size, color, weight);
    QFont font = out->font();
    font.setItalic(italic);
    out->setFont(font);
    out->setAlignment(align | Qt::AlignVCenter);
    out->setWordWrap(lines != 1);
    if (lines > 1) ZoomedMetrics::setMeasuredMaximumHeight(out, out->fontMetrics().lineSpacing() * lines);
    return out;
}

// A rounded box painted behind its content.
class Surface : public QWidget {
  public:
    Surface(QColor fill, QColor border, double radius, QWidget* parent = nullptr)
        : QWidget(parent), _fill(fill), _border(border), _radius(radius) {}

    // A box tinted with the card's accent: `fill` and `border` are the tint's opacities, and
    // the tint follows the accent the card takes from its pictures.
    static Surface* accented(const QColor& accent, double fill, double border, double radius) {
        auto* box = new Surface(withAlpha(accent, fill), withAlpha(accent, border), radius);
        box->_accentAlphas = {fill, border};
        return box;
    }
    // Recolours the box with the opacities it was created with, so a tile made at 0.10 and 0.30
    // keeps that strength under a new accent. Boxes made through the plain constructor ignore the
    // call, which lets a caller run it over all the surfaces it finds.
    void followAccent(const QColor& accent) {
        if (!_accentAlphas) return;
        _fill = withAlpha(accent, _accentAlphas->first);
        _border = withAlpha(accent, _accentAlphas->second);
        update();
    }
    QColor fill() const { return _fill; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A fully transparent border colour means no outline at all.
        p.setPen(_border.alpha() ? QPen(_border, 1) : Qt::NoPen);
        p.setBrush(_fill);
        // The half-pixel inset puts the centre of the 1-wide pen inside the widget; without it
        // half of the outline would fall outside the rect and be cut off.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), _radius, _radius);
    }

  private:
    QColor _fill, _border;
    double _radius;
    // Set only by accented(), as fill opacity then border opacity. Empty means the colours are
    // fixed.
    std::optional<std::pair<double, double>> _accentAlphas;
};

// A game's cover in a box w wide and 4w/3 high, or a controller glyph on a plain box.
QWidget* coverBox(const std::optional<std::string>& bytes, double w) {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    // The height is rounded to whole pixels: a width of 64 gives 85, 68 gives 91 and 140 gives
    // 187.
    const QSize size(int(w), int(std::round(w * 4 / 3)));
    if (bytes) {
        AnimatedGifImage::Options o;
        o.width = size.width();
        o.height = size.height();
        o.fit = BoxFit::cover;
        auto* image = new AnimatedGifImage(bytesOf(*bytes), o);
        image->setFixedSize(size);
        image->setObjectName(QStringLiteral("gameCover"));
        return image;
    }
    auto* box = new Surface(theme.surfaceAlt, theme.border, theme.radiusSm);
    box->setFixedSize(size);
    box->setObjectName(QStringLiteral("gameCoverPlaceholder"));
    auto* column = new QVBoxLayout(box);
    column->addWidget(new KitIconView(KitIcon::gamepad, withAlpha(theme.textSecondary, 0.5), 0.4 * w, box), 0,
                      Qt::AlignCenter);
    return box;
}

// A pressable around a game, announced as "View <name> details".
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

// The handler owns copies of the game and its assets, since the block and the map it was built
// from may be gone by the time of the press. The anchor is only watched: board cards are thrown
// away on a rebuild, and a press that arrives after that does nothing.
std::function<void()> gameOpener(QWidget* anchor, ShowcaseGame game, const ShowcaseAssets& assets) {
    QPointer<QWidget> context(anchor);
    return [context, game = std::move(game), assets] {
        if (context) showGameCardDialog(context, game, assets);
    };
}

// Stretches above and below the text keep the name and year centred against the cover, also when
// there is no year line. The whole block card, not the row, is the anchor for the dialog that a
// press opens.
QWidget* gameRow(const ShowcaseBlock& block, const ShowcaseAssets& assets, QWidget* card) {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    const ShowcaseGame game = showcaseGameOf(block.data, std::string(), assets);
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(coverBox(game.cover, 64));
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    text->addStretch(1);
    text->addWidget(label(q(game.name), 14, theme.textPrimary, QFont::DemiBold, 2));
    if (game.year) text->addWidget(label(QString::number(*game.year), 11, theme.textSecondary));
    text->addStretch(1);
    row->addLayout(text, 1);
    row->addWidget(new KitIconView(KitIcon::chevronRight, withAlpha(theme.textSecondary, 0.6), 16, content));
    return tappableGame(content, q(game.name), gameOpener(card, game, assets));
}

QWidget* favouriteGame(const ShowcaseBlock& block, const ShowcaseAssets& assets, QWidget* card) {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    // The blurb is put into the game itself, so it appears under the cover here and again as the
    // quote in the game card opened by a press.
    const ShowcaseGame game = showcaseGameOf(block.data, block.gameBlurb(), assets);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(coverBox(game.cover, 140), 0, Qt::AlignHCenter);
    column->addSpacing(8);
    column->addWidget(label(q(game.name), 14, theme.textPrimary, QFont::Bold, 2, false, Qt::AlignHCenter));
    if (!game.blurb.empty()) {
        column->addSpacing(4);
        column->addWidget(
            label(q(game.blurb), 12, theme.textSecondary, QFont::Normal, 0, true, Qt::AlignHCenter));
    }
    return tappableGame(content, q(game.name), gameOpener(card, game, assets));
}

QWidget* gameShelf(const ShowcaseBlock& block, const ShowcaseAssets& assets, QWidget* card) {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    auto* shelf = new QWidget;
    auto* flow = new FlowLayout(shelf, 8, 8);
    for (const OrderedJson& entry : block.shelfGames()) {
        // An entry that is not an object is skipped, so one bad entry does not cost the shelf its
        // other games.
        if (!entry.is_object()) continue;
        const ShowcaseGame game = showcaseGameOf(entry, std::string(), assets);
        auto* content = new QWidget;
        content->setFixedWidth(68);
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(3);
        column->addWidget(coverBox(game.cover, 68));
        column->addWidget(
            label(q(game.name), 9, theme.textSecondary, QFont::Normal, 2, false, Qt::AlignHCenter));
        // An unnamed game is still announced sensibly, as "View game details".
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
    // Artwork that is not in the asset map gets a fixed 120-high placeholder. The profile dialog
    // rebuilds its content when the assets change, so a picture that turns up later replaces it.
    if (const auto bytes = assetOf(assets, block.artworkHash())) {
        AnimatedGifImage::Options o;
        o.width = std::numeric_limits<double>::infinity();
        o.fit = BoxFit::fitWidth;
        auto* image = new AnimatedGifImage(bytesOf(*bytes), o);
        image->setObjectName(QStringLiteral("artworkImage"));
        column->addWidget(image);
    } else {
        auto* placeholder = new Surface(theme.surfaceAlt, theme.border, theme.radiusSm);
        placeholder->setFixedHeight(120);
        placeholder->setObjectName(QStringLiteral("artworkPlaceholder"));
        auto* inside = new QVBoxLayout(placeholder);
        inside->addWidget(
            new KitIconView(KitIcon::monitor, withAlpha(theme.textSecondary, 0.5), 28, placeholder), 0,
            Qt::AlignCenter);
        column->addWidget(placeholder);
    }
    if (const QString caption = q(block.artworkCaption()); !caption.isEmpty())
        column->addWidget(label(caption, 11, theme.textSecondary, QFont::Normal, 0, true, Qt::AlignHCenter));
    return box;
}

QWidget* textBody(const ShowcaseBlock& block) {
    const QString body = q(block.textBody());
    // Null tells buildShowcaseBlockCard to add no body; the card then has its heading at most.
    if (body.isEmpty()) return nullptr;
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    MessageTextOptions options;
    options.baseStyle = TarvexTypography::body().withSize(13).withLineHeight(1.45).withColor(
        withAlpha(theme.textPrimary, 0.9));
    return new MessageTextView(body, options);
}

}  // namespace

ShowcaseGame showcaseGameOf(const OrderedJson& game, const std::string& blurb, const ShowcaseAssets& assets) {
    ShowcaseGame out;
    out.name = textIn(game, "name");
    // The year is taken only from a JSON integer. A string such as "1998" leaves it unset, and the
    // views then leave the year out.
    if (const auto it = game.find("year"); it != game.end() && it->is_number_integer())
        out.year = it->get<int>();
    out.blurb = blurb;
    out.cover = assetOf(assets, textIn(game, "cover"));
    out.art = assetOf(assets, textIn(game, "art"));
    std::optional<OrderedJson> details;
    if (const auto it = game.find("details"); it != game.end()) details = *it;
    // Missing details, or details that resolve to nothing, become a default GameDetails, so the
    // layout and panel code can read the fields without testing for their presence.
    out.details = GameDetails::resolve(details, assets).value_or(GameDetails{});
    return out;
}

// Works in two passes over the block type: the first finds the heading and turns away unknown
// types before anything is allocated, the second builds the body inside the finished card. The
// body comes second because the game bodies need the card as the anchor for their dialogs. Returns
// null for an unknown type, so callers must test the result; the caller owns the card until a
// layout takes it.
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
        // Artwork has no heading; its caption is shown under the picture instead.
        case ShowcaseBlockType::artwork:
            break;
        case ShowcaseBlockType::unknown:
            return nullptr;
    }
    auto* card = new Surface(withAlpha(theme.surface, 0.6), theme.border, theme.radiusMd);
    card->setObjectName(QStringLiteral("showcaseBlock"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(0);
    if (!title.isEmpty()) {
        QLabel* heading = label(title.toUpper(), 10, theme.textSecondary, QFont::Bold, 1);
        // The letter spacing is set on a copy of the label's font, which takes effect only once it
        // is handed back with setFont.
        QFont font = heading->font();
        font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
        heading->setFont(font);
        heading->setObjectName(QStringLiteral("showcaseBlockTitle"));
        column->addWidget(heading);
        column->addSpacing(8);
    }
    QWidget* body = nullptr;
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

// Builds one card per block in board order. A block that throws or yields null is left out without
// affecting the ones after it, and `_cards` counts just the cards really added: three blocks with
// one unknown give 2. The closing stretch keeps the cards packed at the top.
ShowcaseBoardColumn::ShowcaseBoardColumn(const std::vector<ShowcaseBlock>& blocks,
                                         const ShowcaseAssets& assets, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("showcaseColumn"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    for (const ShowcaseBlock& block : blocks) {
        QWidget* card = nullptr;
        try {
            card = buildShowcaseBlockCard(block, assets);
        } catch (const std::exception&) {
            // A block whose fields have the wrong JSON types shows no card.
        }
        if (!card) continue;
        column->addWidget(card);
        ++_cards;
    }
    column->addStretch(1);
}

// ---- the game card ----

std::vector<GameStat> gameStats(const GameDetails& d) {
    // Each figure is left out when its source is missing, so the result holds zero to three
    // entries, in the order critics, Steam, time to beat. An empty result makes gameCardBody drop
    // the strip altogether.
    std::vector<GameStat> stats;
    if (d.metacritic)
        stats.push_back(
            {QStringLiteral("Metacritic"), QString::number(*d.metacritic), QStringLiteral("critic score")});
    if (d.steamReviews) {
        stats.push_back({QStringLiteral("Steam reviews"), q(d.steamReviews->label),
                         QString::number(d.steamReviews->percent()) + QStringLiteral("% of ") +
                             q(compactCount(d.steamReviews->total))});
    }
    if (d.ttb) {
        const TimeToBeat& t = *d.ttb;
        // The headline figure prefers the normal time, then the hasty one, then the completionist
        // one.
        const auto main = t.normally ? t.normally : t.hastily ? t.hastily : t.completely;
        QString caption;
        // The caption avoids repeating the headline. With 10 hours normal and 40 complete, the
        // value shows the 10 and the caption gives the 40 after "100%"; with only the complete
        // time known, the value already is that figure and the caption merely names it; without a
        // complete time it reads "main story".
        if (!t.completely)
            caption = QStringLiteral("main story");
        else if (main == t.completely && !t.normally && !t.hastily)
            caption = QStringLiteral("100% completion");
        else
            caption = QStringLiteral("100%: ~") + q(TimeToBeat::hoursLabel(*t.completely));
        stats.push_back({QStringLiteral("Time to beat"),
                         QStringLiteral("~") + q(TimeToBeat::hoursLabel(*main)), caption});
    }
    return stats;
}

// Chooses between one card, a card with the details panel beside it, and a card with the panel
// below it. The 48 taken off the window's width is the same 48 that showGameCardDialog adds around
// the content, so the two must change together.
GameCardLayout gameCardLayout(const GameDetails& d, const QSize& window) {
    GameCardLayout out;
    const double w = std::max(0, window.width() - 48);
    out.sidePanel = !d.platforms.empty() || !d.releaseDate.empty() || d.achievements.value_or(0) > 0 ||
                    !d.franchise.empty() || d.hasRequirements() || !d.companies.empty();
    out.cardWidth = std::min(560.0, w);
    if (!out.sidePanel) return out;
    // At full size the card is 560 and the panel 300, with a gap of 12 that is not scaled. A
    // window 800 wide leaves w = 752, so s = 740 / 860 = 0.86, giving about 482 + 12 + 258 = 752.
    // A window 590 wide gives s = 530 / 860 = 0.616, which is under 0.62, so the panel goes below
    // and both are 542 wide. The upper clamp stops growth on wide windows.
    const double s = std::clamp((w - 12) / 860, 0.0, 1.0);
    if (s < 0.62) {
        out.stacked = true;
        out.panelWidth = out.cardWidth;
    } else {
        out.cardWidth = 560 * s;
        out.panelWidth = 300 * s;
    }
    return out;
}

namespace {

QWidget* sectionLabel(const QString& text) {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    return label(text.toUpper(), 10, theme.textSecondary, QFont::Bold, 1);
}

// Made as an accented surface, so the chip changes colour together with the stat tiles once the
// picture's dominant colour is known.
QWidget* chip(const QString& text, const QColor& tint) {
    auto* box = Surface::accented(tint, 0.14, 0.35, 10);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(8, 2, 8, 2);
    row->addWidget(label(text, 11, TarvexTheme::applicationTheme().textPrimary, QFont::Normal, 1));
    return box;
}

// Links come from another person's showcase: only web addresses are handed to the browser.
void openLink(const std::string& url) {
    // Strict parsing makes a malformed address invalid instead of having Qt repair it. Another
    // scheme, such as file or mailto, or an address without a host is dropped with no message, so
    // the button or chip simply does nothing.
    const QUrl parsed(q(url), QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    if (parsed.isValid() && (scheme == QLatin1String("https") || scheme == QLatin1String("http")) &&
        !parsed.host().isEmpty())
        QDesktopServices::openUrl(parsed);
}

// A company's logo, drawn by its colour statistics: a logo with transparent parts is drawn as a
// silhouette in the text colour when it is monochrome, and on a light or dark plate when it
// would vanish on the card's surface; every other logo as it is, with slightly rounded corners.
class CompanyLogo : public QWidget {
  public:
    // Starts two independent requests, for the frames and for the colour statistics, and either
    // may finish first. Each one stores its result and asks for a repaint: nothing is drawn until
    // the image is there, and the logo is drawn plain until the statistics are.
    explicit CompanyLogo(const QByteArray& bytes) {
        setObjectName(QStringLiteral("companyLogo"));
        setFixedSize(28, 28);
        QPointer<CompanyLogo> self(this);
        // Decodes at the screen's real pixel size, rounded up so the logo is not scaled up when
        // painted: a ratio of 1.25 gives 35 and 1.1 gives 31.
        const double px = std::ceil(28 * devicePixelRatioF());
        AnimatedFrameCache::instance().decode(bytes, QSize(int(px), int(px)), true,
                                              [self](SharedFrames frames) {
                                                  // The widget may be destroyed before the frames are
                                                  // ready, so the callback holds a guarded pointer. An
                                                  // empty result leaves the logo blank, and only the
                                                  // first frame of an animated logo is kept.
                                                  if (!self || !frames || frames->frames.isEmpty()) return;
                                                  self->_image = frames->frames.first().image;
                                                  self->update();
                                              });
        showcaseImageStats(bytes, this, [this](ShowcaseImageStats stats) {
            _stats = stats;
            update();
        });
    }

    enum class Look { plain, silhouette, lightPlate, darkPlate };
    // The order of the tests matters: without transparency there is no background to adapt to, and
    // a monochrome logo becomes a silhouette before plates are considered. It is worked out at
    // each paint, so it uses the theme's current surface colour.
    Look look() const {
        if (!_stats || !_stats->hasTransparency) return Look::plain;
        if (_stats->isMonochrome) return Look::silhouette;
        const QColor surface = TarvexTheme::applicationTheme().surface;
        const double surfaceLuminance =
            0.2126 * surface.redF() + 0.7152 * surface.greenF() + 0.0722 * surface.blueF();
        // A plate is needed only when logo and surface are both dark or both light. On a surface
        // of 0.1, a logo of 0.2 gets the light plate and one of 0.5 stays plain; on a surface of
        // 0.95, a logo of 0.8 gets the dark plate, while exactly 0.75 stays plain.
        if (surfaceLuminance < 0.5 && _stats->luminance < 0.35) return Look::lightPlate;
        if (surfaceLuminance >= 0.5 && _stats->luminance > 0.75) return Look::darkPlate;
        return Look::plain;
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        if (_image.isNull()) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF box(rect());
        const Look shown = look();
        QImage picture = _image;
        if (shown == Look::silhouette) {
            // SourceIn keeps the logo's alpha and replaces its colours, so the picture needs a
            // format with an alpha channel that QPainter can paint on. Painting detaches the copy,
            // so `_image` keeps its own colours. The inner painter ends with this block, before
            // the picture is drawn.
            picture = _image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            QPainter tint(&picture);
            tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
            tint.fillRect(picture.rect(), TarvexTheme::applicationTheme().textPrimary);
        }
        QPainterPath corners;
        corners.addRoundedRect(box, 4, 4);
        // The clip is set before the plate is filled, so plate and logo share the same rounded
        // corners.
        p.setClipPath(corners);
        QRectF inner = box;
        if (shown == Look::lightPlate || shown == Look::darkPlate) {
            p.fillRect(box, shown == Look::lightPlate ? QColor(0xED, 0xED, 0xED) : QColor(0x26, 0x26, 0x2B));
            // Leaves a 3-pixel margin of plate around the logo, so the logo is fitted into 22 by
            // 22 of the 28-pixel box.
            inner = box.adjusted(3, 3, -3, -3);
        }
        AnimatedGifImage::paintFitted(p, picture, inner, BoxFit::contain);
    }

  private:
    QImage _image;
    std::optional<ShowcaseImageStats> _stats;
};

// Any role other than the two tested, an empty one included, reads as "Developer".
QString roleText(const std::string& role) {
    if (role == "devpub") return QStringLiteral("Developer · Publisher");
    if (role == "pub") return QStringLiteral("Publisher");
    return QStringLiteral("Developer");
}

// Builds a collapsed section: a toggle button, then a body holding one framed text. The tabs exist
// only when both texts do, and they swap the text of that single label instead of keeping two.
// Callers add it only when hasRequirements() is true.
QWidget* requirements(const GameDetails& d) {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("gameRequirements"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* body = new QWidget(box);
    auto* inside = new QVBoxLayout(body);
    inside->setContentsMargins(0, 0, 0, 0);
    QLabel* text = label(QString(), 11, theme.textSecondary);
    // The text comes from the showcase data, so it is shown literally; the label's automatic
    // format could otherwise read it as rich text.
    text->setTextFormat(Qt::PlainText);
    const bool both = !d.reqMin.empty() && !d.reqRec.empty();
    const QString minimum = q(d.reqMin), recommended = q(d.reqRec);
    if (both) {
        auto* tabs = new QHBoxLayout;
        // The chosen tab carries a check mark.
        auto* min = new TarvexButton(QStringLiteral("Minimum"), TarvexButtonVariant::outline);
        auto* rec = new TarvexButton(QStringLiteral("Recommended"), TarvexButtonVariant::outline);
        min->setAccessibleName(QStringLiteral("Minimum requirements"));
        rec->setAccessibleName(QStringLiteral("Recommended requirements"));
        min->setObjectName(QStringLiteral("minimumTab"));
        rec->setObjectName(QStringLiteral("recommendedTab"));
        min->setCompact(true);
        rec->setCompact(true);
        min->setIcon(KitIcon::check);
        QPointer<QLabel> shown(text);
        // Each tab handler keeps its own copy of its text, since the GameDetails reference ends
        // with this call. Setting one check mark always goes with removing the other, which keeps
        // exactly one tab marked.
        min->setOnPress([shown, minimum, min, rec] {
            if (shown) shown->setText(minimum);
            min->setIcon(KitIcon::check);
            rec->setIcon(std::nullopt);
        });
        rec->setOnPress([shown, recommended, min, rec] {
            if (shown) shown->setText(recommended);
            rec->setIcon(KitIcon::check);
            min->setIcon(std::nullopt);
        });
        tabs->addWidget(min);
        tabs->addWidget(rec);
        tabs->addStretch(1);
        inside->addLayout(tabs);
    }
    // The minimum text comes first, matching the tab that starts with the check mark; with only
    // one text present, that one is shown.
    text->setText(minimum.isEmpty() ? recommended : minimum);
    auto* frame = new Surface(theme.surfaceAlt, theme.border, theme.radiusSm);
    auto* framed = new QVBoxLayout(frame);
    framed->setContentsMargins(8, 8, 8, 8);
    framed->addWidget(text);
    inside->addWidget(frame);
    body->hide();
    auto* header = new TarvexButton(QStringLiteral("System Requirements"), TarvexButtonVariant::ghost);
    header->setCompact(true);
    header->setObjectName(QStringLiteral("requirementsToggle"));
    header->setAccessibleName(QStringLiteral("Show system requirements"));
    QPointer<QWidget> shownBody(body);
    header->setOnPress([shownBody, header] {
        if (!shownBody) return;
        // The visibility is switched first and then read again, so the accessible name states what
        // the next press will do: "Hide" while the body is open, "Show" once it is closed.
        shownBody->setVisible(!shownBody->isVisible());
        header->setAccessibleName((shownBody->isVisible() ? QStringLiteral("Hide") : QStringLiteral("Show")) +
                                  QStringLiteral(" system requirements"));
    });
    column->addWidget(header, 0, Qt::AlignLeft);
    column->addWidget(body);
    return box;
}

// Adds a section only for data that is present, in the order platforms, achievements, credits,
// requirements. `any` records whether at least one was added, and without one the legal text and
// the data credit are left out too. The caller fixes the panel's width.
QWidget* sidePanel(const ShowcaseGame& game, const ShowcaseAssets& assets) {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    const GameDetails& d = game.details;
    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("gameSidePanel"));
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    bool any = false;
    if (!d.platforms.empty()) {
        any = true;
        auto* section = new QVBoxLayout;
        section->setSpacing(6);
        section->addWidget(sectionLabel(QStringLiteral("Platforms")));
        auto* chips = new QWidget;
        auto* flow = new FlowLayout(chips, 6, 6);
        for (const std::string& key : d.platforms) {
            const QString name = platformLabel(q(key));
            auto* content = new QWidget;
            auto* row = new QHBoxLayout(content);
            row->setContentsMargins(6, 2, 6, 2);
            row->setSpacing(4);
            row->addWidget(new PlatformIcon(q(key), 12, theme.textPrimary, content));
            row->addWidget(label(name, 11, theme.textPrimary, QFont::Normal, 1));
            const auto url = storeUrlFor(d, key);
            // A platform without a store address stays a plain chip: no chevron and no press
            // handler, so it does not look like a link.
            if (!url) {
                flow->addWidget(content);
                continue;
            }
            row->addWidget(new KitIconView(KitIcon::chevronRight, theme.textSecondary, 10, content));
            TarvexPressable::Options o;
            // The address is copied into the handler, because `url` lives only for this pass of
            // the loop.
            o.onTap = [url = *url] { openLink(url); };
            o.cornerRadius = theme.radiusSm;
            o.semanticLabel =
                QStringLiteral("Open ") + q(game.name) + QStringLiteral(" store page for ") + name;
            flow->addWidget(new TarvexPressable(content, o));
        }
        section->addWidget(chips);
        column->addLayout(section);
    }
    if (d.achievements.value_or(0) > 0) {
        any = true;
        auto* section = new QVBoxLayout;
        section->addWidget(sectionLabel(QStringLiteral("Info")));
        auto* row = new QHBoxLayout;
        row->addWidget(label(QStringLiteral("Achievements"), 12, theme.textSecondary, QFont::Normal, 1));
        row->addStretch(1);
        row->addWidget(label(QString::number(*d.achievements), 12, theme.textPrimary, QFont::DemiBold, 1));
        section->addLayout(row);
        column->addLayout(section);
    }
    if (!d.companies.empty()) {
        any = true;
        auto* section = new QVBoxLayout;
        section->setSpacing(10);
        section->addWidget(sectionLabel(QStringLiteral("Credits")));
        for (const GameCompany& company : d.companies) {
            auto* row = new QHBoxLayout;
            row->setSpacing(8);
            if (const auto logo = assetOf(assets, company.logo); logo && !logo->empty()) {
                row->addWidget(new CompanyLogo(bytesOf(*logo)));
            } else {
                // A company whose logo is missing gets a glyph of the same 28-pixel size, so the
                // names stay aligned from row to row.
                row->addWidget(new KitIconView(KitIcon::network, theme.textSecondary, 28));
            }
            auto* names = new QVBoxLayout;
            names->setSpacing(0);
            names->addWidget(label(q(company.name), 12, theme.textPrimary, QFont::DemiBold, 1));
            names->addWidget(label(roleText(company.role), 10, theme.textSecondary, QFont::Normal, 1));
            row->addLayout(names, 1);
            for (const GameCompanyLink& link : company.links) {
                auto* button = new TarvexButton(q(link.kind), TarvexButtonVariant::ghost,
                                                [url = link.url] { openLink(url); });
                button->setCompact(true);
                button->setAccessibleName(QStringLiteral("Open ") + q(company.name) + QStringLiteral(" on ") +
                                          q(link.kind));
                row->addWidget(button);
            }
            section->addLayout(row);
        }
        column->addLayout(section);
    }
    if (d.hasRequirements()) {
        any = true;
        column->addWidget(requirements(d));
    }
    if (any) {
        if (!d.legal.empty()) column->addWidget(label(q(d.legal), 9, theme.textSecondary));
        column->addWidget(label(QStringLiteral("Game data from IGDB & Steam"), 9, theme.textSecondary));
    }
    column->addStretch(1);
    return panel;
}

// Stacks the hero, the title row and the optional sections at a fixed width. Stats, blurb,
// description and tags each add nothing when they are empty. `close` is run by the button in the
// hero's corner and is moved into it, so it cannot be used again further down.
QWidget* gameCardBody(const ShowcaseGame& game, const ShowcaseAssets& assets, double width,
                      std::function<void()> close) {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    const GameDetails& d = game.details;
    auto* card = new QWidget;
    card->setObjectName(QStringLiteral("gameCard"));
    card->setFixedWidth(int(width));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    // The hero: the key art, else the cover blurred, else a plain area with a game glyph.
    auto* hero = new QWidget(card);
    const bool picture = game.art || game.cover;
    // The hero has no layout: its children are placed by hand, so this height must agree with
    // their coordinates. A picture fills all 235; the 40-pixel glyph sits at 35 because (110 - 40)
    // / 2 = 35, and at width 560 its left edge is 560 / 2 - 20 = 260.
    hero->setFixedHeight(picture ? 235 : 110);
    if (picture) {
        AnimatedGifImage::Options o;
        o.width = width;
        o.height = 235;
        o.fit = BoxFit::cover;
        auto* image = new AnimatedGifImage(bytesOf(game.art ? *game.art : *game.cover), o, hero);
        image->setObjectName(QStringLiteral("gameHero"));
        image->setGeometry(0, 0, int(width), 235);
        if (!game.art) {
            auto* blur = new QGraphicsBlurEffect(image);
            blur->setBlurRadius(32);
            image->setGraphicsEffect(blur);
        }
    } else {
        auto* glyph = new KitIconView(KitIcon::gamepad, theme.textSecondary, 40, hero);
        glyph->move(int(width / 2 - 20), 35);
    }
    // Created after the picture, which places it above that picture among the hero's children and
    // keeps it visible and pressable.
    auto* closeButton = new TarvexButton(QString(), TarvexButtonVariant::ghost, std::move(close), hero);
    closeButton->setIcon(KitIcon::close);
    closeButton->setCompact(true);
    closeButton->setAccessibleName(QStringLiteral("Close game card"));
    closeButton->setToolTip(QStringLiteral("Close game card"));
    closeButton->setObjectName(QStringLiteral("closeGameCard"));
    // The button needs its real width before it can be placed 8 pixels in from the right edge, so
    // the resize has to come before the move.
    closeButton->adjustSize();
    closeButton->move(int(width) - closeButton->width() - 8, 8);
    column->addWidget(hero);

    // The cover thumbnail and the title block.
    auto* titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(16, 0, 16, 0);
    titleRow->setSpacing(12);
    if (game.cover) titleRow->addWidget(coverBox(game.cover, 92));
    auto* title = new QVBoxLayout;
    QLabel* name = label(q(game.name), 20, theme.textPrimary, QFont::Bold, 2);
    name->setObjectName(QStringLiteral("gameName"));
    title->addStretch(1);
    title->addWidget(name);
    // A full release date takes precedence over the bare year. The series name follows after a
    // dot, as in "1998  ·  Example series", or stands alone without the dot when no date is known;
    // with neither, the line is left out.
    QString dated = !d.releaseDate.empty() ? q(d.releaseDate)
                    : game.year            ? QString::number(*game.year)
                                           : QString();
    if (!d.franchise.empty())
        dated += (dated.isEmpty() ? QString() : QStringLiteral("  ·  ")) + q(d.franchise) +
                 QStringLiteral(" series");
    if (!dated.isEmpty()) title->addWidget(label(dated, 12, theme.textSecondary));
    titleRow->addLayout(title, 1);
    column->addLayout(titleRow);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(16, 0, 16, 16);
    body->setSpacing(10);
    if (const auto stats = gameStats(d); !stats.empty()) {
        auto* strip = new QHBoxLayout;
        strip->setSpacing(8);
        for (const GameStat& stat : stats) {
            auto* tile = Surface::accented(theme.accent, 0.10, 0.30, theme.radiusSm);
            tile->setObjectName(QStringLiteral("gameStat"));
            auto* inside = new QVBoxLayout(tile);
            inside->setContentsMargins(8, 6, 8, 6);
            inside->setSpacing(2);
            inside->addWidget(label(stat.label.toUpper(), 9, theme.textSecondary, QFont::Bold, 1));
            inside->addWidget(label(stat.value, 16, theme.textPrimary, QFont::Bold, 1));
            inside->addWidget(label(stat.caption, 10, theme.textSecondary, QFont::Normal, 1));
            strip->addWidget(tile, 1);
        }
        body->addLayout(strip);
    }
    if (!game.blurb.empty()) {
        QLabel* blurb = label(QStringLiteral("\u201c ") + q(game.blurb) + QStringLiteral(" \u201d"), 13,
                              theme.textPrimary, QFont::Normal, 0, true, Qt::AlignHCenter);
        blurb->setObjectName(QStringLiteral("gameBlurb"));
        body->addWidget(blurb);
    }
    if (!d.description.empty()) {
        body->addWidget(sectionLabel(QStringLiteral("About")));
        body->addWidget(label(q(d.description), 12, theme.textSecondary));
    }
    if (const auto tags = gameTags(d); !tags.empty()) {
        auto* chips = new QWidget;
        chips->setObjectName(QStringLiteral("gameTags"));
        auto* flow = new FlowLayout(chips, 6, 6);
        for (const std::string& tag : tags) flow->addWidget(chip(q(tag), theme.accent));
        body->addWidget(chips);
    }
    column->addLayout(body);
    // The accent follows the cover's (else the key art's) dominant colour once it is known.
    if (picture) {
        // The statistics may arrive after the card has been closed, so the callback holds a
        // guarded pointer. The cover is preferred here although the hero prefers the key art, so
        // the accent can come from a picture other than the large one.
        QPointer<QWidget> cardRef(card);
        showcaseImageStats(
            bytesOf(game.cover ? *game.cover : *game.art), card, [cardRef](ShowcaseImageStats stats) {
                if (!cardRef || !stats.dominantColor) return;
                cardRef->setProperty("accent", *stats.dominantColor);
                // By the time the colour arrives, the card normally sits in the dialog's content
                // widget, so the search starts at the parent and takes in the side panel as well.
                // Surfaces with fixed colours, such as placeholders and the requirements frame,
                // are found too but ignore the call.
                QWidget* content = cardRef->parentWidget() ? cardRef->parentWidget() : cardRef.data();
                // Surface has no meta-object of its own, so the children are told apart by type.
                for (QWidget* child : content->findChildren<QWidget*>())
                    if (auto* surface = dynamic_cast<Surface*>(child))
                        surface->followAccent(*stats.dominantColor);
            });
    }
    return card;
}

}  // namespace

// The game and its assets are taken by value and moved into the builder, so the dialog does not
// depend on the showcase widgets that opened it. The layout is worked out once, from the window's
// size when the builder runs.
QWidget* showGameCardDialog(QWidget* context, ShowcaseGame game, ShowcaseAssets assets) {
    return showTarvexDialog(
        [game = std::move(game), assets = std::move(assets), context](TarvexDialogRoute* route) {
            // The close button keeps only a guarded pointer to the route, so a press after the
            // route is gone does nothing.
            QPointer<TarvexDialogRoute> guard(route);
            const QSize window = context ? context->window()->size() : QSize(1000, 800);
            const GameCardLayout layout = gameCardLayout(game.details, window);
            auto* content = new QWidget;
            content->setObjectName(QStringLiteral("gameCardContent"));
            QBoxLayout* box = layout.stacked ? static_cast<QBoxLayout*>(new QVBoxLayout(content))
                                             : static_cast<QBoxLayout*>(new QHBoxLayout(content));
            box->setContentsMargins(0, 0, 0, 0);
            box->setSpacing(12);
            box->addWidget(gameCardBody(game, assets, layout.cardWidth,
                                        [guard] {
                                            if (guard) guard->dismiss();
                                        }),
                           0, Qt::AlignTop);
            double width = layout.cardWidth;
            if (layout.sidePanel) {
                QWidget* panel = sidePanel(game, assets);
                panel->setFixedWidth(int(layout.panelWidth));
                box->addWidget(panel, 0, Qt::AlignTop);
                // Only a panel at the side adds to the width. With a window 1000 wide this gives
                // 560 + 12 + 300 = 872, and the dialog card becomes 920 after the 48 is added
                // below; stacked, the width stays that of the card.
                if (!layout.stacked) width += 12 + layout.panelWidth;
            }
            auto* dialog = new TarvexDialog(QString(), content);
            // The widths are fixed by now, so the content can be laid out and its size hint read
            // for the dialog's height.
            content->adjustSize();
            dialog->setCardSize(QSize(int(width) + 48, content->sizeHint().height() + 48));
            return dialog;
        },
        context);
}

// ---- the full profile ----

ProfileDialogLayout profileDialogLayout(const QSize& window, int sides) {
    // `sides` is the number of board columns shown, 0 to 2. At full size each takes 340 plus a gap
    // of 12, next to a card of 560; the gaps are taken off before scaling because they keep their
    // size. A window 1000 wide with two sides gives (952 - 24) / 1240 = 0.748, so a card of about
    // 419 and panels of about 254.
    ProfileDialogLayout out;
    const double d = window.width() - 48;
    if (sides > 0) out.scale = std::clamp((d - 12.0 * sides) / (340.0 * sides + 560), 0.0, 1.0);
    // Below 0.62 the columns move under the card, which gets its full width back: a window 800
    // wide with two sides scales to 728 / 1240 = 0.587, so card and panels are all 560 wide, one
    // below the other.
    out.stacked = sides > 0 && out.scale < 0.62;
    out.cardWidth = sides > 0 && !out.stacked ? 560 * out.scale : std::min(560.0, std::max(0.0, d));
    out.panelWidth = out.stacked ? out.cardWidth : 340 * out.scale;
    return out;
}

namespace {

// The dialog's content: the card and the board's columns, laid out for the window, rebuilt when
// the person's board changes and when their showcase media have been read.
class ProfileDialogContent : public QWidget {
  public:
    // Connects the showcase source and the window's resize events to rebuild(), then builds once
    // directly, so cardSize() is valid as soon as the constructor returns. `window` may be null; a
    // size of 1000 by 800 then stands in for it.
    ProfileDialogContent(AppState& state, ShellNavigator& navigator, ProfileCardArgs args, QWidget* window)
        : _state(state),
          _navigator(navigator),
          _args(std::move(args)),
          _window(window),
          _showcase(new ShowcaseSource(state, _args.peerId, this)) {
        setObjectName(QStringLiteral("profileDialog"));
        // Must be set before the first rebuild, which hands `_args` to the profile card.
        _args.full = true;
        connect(_showcase, &ShowcaseSource::boardChanged, this, [this] { rebuild(); });
        connect(_showcase, &ShowcaseSource::assetsChanged, this, [this] { rebuild(); });
        // The window is watched because the layout depends on its size, not on this widget's. Qt
        // drops the filter by itself when this object is destroyed.
        if (_window) _window->installEventFilter(this);
        rebuild();
    }

    ProfileCardBody* card() const { return _card; }
    // The dialog card's size: the content and the dialog's inner space around it.
    QSize cardSize() const { return _cardSize; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A resize also rebuilds everything, since the change may switch between columns and
        // stacking. The event is only observed and goes on to the window as usual.
        if (watched == _window && event->type() == QEvent::Resize) rebuild();
        return QWidget::eventFilter(watched, event);
    }

  private:
    // Throws the old content away and builds it anew from the current board, assets and window
    // size. This replaces the profile card too, so a pointer taken from card() is good only until
    // the next rebuild.
    void rebuild() {
        // A widget holds one layout at a time, so the old one has to go before the new one is
        // created on `this`.
        delete layout();
        // Detaching the children at once keeps them out of the show loop and the size measurement
        // below. Their deletion waits for the event loop, so a widget whose own handler led here
        // is not destroyed in the middle of its call. `_showcase` is a child as well and has to
        // survive this, which is why only widgets are collected.
        for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            child->hide();
            child->setParent(nullptr);
            child->deleteLater();
        }
        const ShowcaseBoard board = _showcase->board();
        const int sides = int(board.hasLeft()) + int(board.hasRight());
        const QSize window = _window ? _window->size() : QSize(1000, 800);
        const ProfileDialogLayout layout = profileDialogLayout(window, sides);
        QBoxLayout* box = layout.stacked || sides == 0 ? static_cast<QBoxLayout*>(new QVBoxLayout(this))
                                                       : static_cast<QBoxLayout*>(new QHBoxLayout(this));
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(12);
        // Captures by reference, so it may be used only during this rebuild. The inner margins
        // take 24 off the width: a panel of 340 leaves 316 for the cards.
        const auto panel = [&](const std::vector<ShowcaseBlock>& blocks) {
            const TarvexTheme& theme = TarvexTheme::applicationTheme();
            auto* surface =
                new Surface(withAlpha(theme.surfaceAlt, 0.92), withAlpha(theme.accent, 0.15), theme.radiusLg);
            surface->setObjectName(QStringLiteral("showcasePanel"));
            surface->setFixedWidth(int(layout.panelWidth));
            auto* inside = new QVBoxLayout(surface);
            inside->setContentsMargins(12, 12, 12, 12);
            inside->addWidget(new ShowcaseBoardColumn(blocks, _showcase->assets(), surface));
            return surface;
        };
        _card = new ProfileCardBody(_state, _navigator, _args, nullptr);
        _card->setFixedWidth(int(layout.cardWidth));
        connect(_card, &ProfileCardBody::closeRequested, this, [this] {
            // The route is looked up when the signal arrives, because the first rebuild runs in
            // the constructor, before any dialog holds this widget.
            if (auto* route = TarvexDialogRoute::of(this)) route->dismiss();
        });
        double width = layout.cardWidth;
        // Side by side, the order is left column, card, right column. Stacked, the card comes
        // first so the person is seen before the board, followed by left and then right.
        if (sides > 0 && !layout.stacked) {
            if (board.hasLeft()) box->addWidget(panel(board.left));
            box->addWidget(_card);
            if (board.hasRight()) box->addWidget(panel(board.right));
            width += sides * (12 + layout.panelWidth);
        } else {
            box->addWidget(_card);
            if (board.hasLeft()) box->addWidget(panel(board.left));
            if (board.hasRight()) box->addWidget(panel(board.right));
        }
        box->addStretch(1);
        // Children added to a shown widget stay hidden until the event loop shows them, and the
        // layout would leave them out of its size.
        for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) child->show();
        adjustSize();
        // With columns at the side the content is at least 560 high, so a short profile of 400
        // still gives a dialog card of 560 + 48 = 608. Stacked or without a board, the natural
        // height is used.
        const int height = std::max(sizeHint().height(), sides > 0 && !layout.stacked ? 560 : 0);
        _cardSize = QSize(int(width) + 48, height + 48);
        // On later rebuilds the enclosing dialog is found through the parents and resized. During
        // the constructor there is no parent yet, so the size is only stored, and
        // showProfileDialog passes it on.
        for (QWidget* up = parentWidget(); up; up = up->parentWidget()) {
            if (auto* dialog = qobject_cast<TarvexDialog*>(up)) {
                dialog->setCardSize(_cardSize);
                break;
            }
        }
    }

    AppState& _state;
    ShellNavigator& _navigator;
    // Has to stay declared before `_showcase`: members are initialised in declaration order, and
    // the source is created from `_args.peerId`.
    ProfileCardArgs _args;
    QPointer<QWidget> _window;
    ShowcaseSource* _showcase;
    QSize _cardSize;
    ProfileCardBody* _card = nullptr;
};

}  // namespace

// `state` and `navigator` are kept by reference and must outlive the dialog. `context` must not be
// null, as its window is read straight away.
QWidget* showProfileDialog(AppState& state, ShellNavigator& navigator, QWidget* context,
                           ProfileCardArgs args) {
    // Held through a guarded pointer, so a window destroyed before the builder runs reaches the
    // content as null and the default size applies.
    QPointer<QWidget> window(context->window());
    return showTarvexDialog(
        [&state, &navigator, args, window](TarvexDialogRoute*) {
            auto* content = new ProfileDialogContent(state, navigator, args, window);
            auto* dialog = new TarvexDialog(QString(), content);
            // The content sized itself before this dialog existed, so its first size has to be
            // handed over here; later changes are passed on by rebuild().
            dialog->setCardSize(content->cardSize());
            return dialog;
        },
        context);
}

}  // namespace tarvex
