// The game card a showcased game opens: its hero, title block, stat tiles, blurb, description
// and tags, and the side panel with platforms, achievements, credits and system requirements.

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

#include "app/models/qt_text.h"
#include "app/services/game_details.h"
#include "ui/common/people/profile_showcase.h"
#include "shell/people/showcase_image_stats.h"
#include "ui/common/people/showcase_surface.h"
#include "theme/tarvex_theme.h"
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

namespace tarvex {

// Builds up to three tiles in a fixed order: critic score, Steam reviews, time to beat. A missing
// source simply adds no tile, so the result can be empty, and gameCardBody then leaves out the
// whole strip.
std::vector<GameStat> gameStats(const GameDetails& d) {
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
        // The headline time prefers the normal playthrough, then the hasty one, and uses the
        // completion time only when neither of those is known.
        const auto main = t.normally ? t.normally : t.hastily ? t.hastily : t.completely;
        QString caption;
        // The caption depends on which times exist. Without a completion time it says "main
        // story"; with only a completion time the headline already is that figure, so it says
        // "100% completion"; with both, the completion time moves into the caption after "100%:
        // ~".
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

// Fits the card and its optional side panel into the window width less 48. At full size they need
// 560 + 12 + 300 = 872; below that both shrink by one factor. A window 760 wide leaves 712, so s
// is 700 / 860, about 0.81, and the widths become about 456 and 244. A window 500 wide gives about
// 0.51, so the two are stacked, each 452 wide.
GameCardLayout gameCardLayout(const GameDetails& d, const QSize& window) {
    GameCardLayout out;
    // Floored at zero, so a window narrower than 48 does not produce negative widths.
    const double w = std::max(0, window.width() - 48);
    out.sidePanel = !d.platforms.empty() || !d.releaseDate.empty() || d.achievements.value_or(0) > 0 ||
                    !d.franchise.empty() || d.hasRequirements() || !d.companies.empty();
    // This is the final width for a card without a side panel and for a stacked one; only the
    // side-by-side case below replaces it.
    out.cardWidth = std::min(560.0, w);
    if (!out.sidePanel) return out;
    // The 12 is the gap between the two columns and 860 is 560 + 300, so the scaled widths plus
    // the gap fill the available width exactly until s reaches 1.
    const double s = std::clamp((w - 12) / 860, 0.0, 1.0);
    // Below this factor the columns would become too narrow, about 347 and 186 at the limit, so
    // the panel goes under the card. With these numbers the switch lies between window widths of
    // 593 and 594.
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

// Heading shared by the card's "About" section and the side panel's sections, so they look alike.
QWidget* gameCardSectionLabel(const QString& text) {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    return showcaseLabel(text.toUpper(), 10, theme.textSecondary, QFont::Bold, 1);
}

QWidget* gameTagChip(const QString& text, const QColor& tint) {
    auto* box = ShowcaseSurface::accented(tint, 0.14, 0.35, 10);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(8, 2, 8, 2);
    row->addWidget(showcaseLabel(text, 11, TarvexTheme::applicationTheme().textPrimary, QFont::Normal, 1));
    return box;
}

// Links come from another person's showcase: only web addresses are handed to the browser.
void openShowcaseLink(const std::string& url) {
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
    explicit CompanyLogo(const QByteArray& bytes) {
        setObjectName(QStringLiteral("companyLogo"));
        setFixedSize(28, 28);
        // The decoded frames may arrive after the logo has been destroyed, so the callback goes
        // through a guarded pointer instead of this.
        QPointer<CompanyLogo> self(this);
        // Decodes at the screen's physical resolution, rounded up so the picture is never short of
        // pixels: a ratio of 1.5 asks for 42 and a ratio of 1.1 for 31.
        const double px = std::ceil(28 * devicePixelRatioF());
        AnimatedFrameCache::instance().decode(bytes, QSize(int(px), int(px)), true,
                                              [self](SharedFrames frames) {
                                                  if (!self || !frames || frames->frames.isEmpty()) return;
                                                  // Only the first frame is kept, so an animated logo
                                                  // is shown as a still picture.
                                                  self->_image = frames->frames.first().image;
                                                  self->update();
                                              });
        // The statistics and the picture arrive independently and each triggers a repaint. A
        // picture that comes first is drawn plain until its statistics are known.
        showcaseImageStats(bytes, this, [this](ShowcaseImageStats stats) {
            _stats = stats;
            update();
        });
    }

    enum class Look { plain, silhouette, lightPlate, darkPlate };
    // Picks the drawing style, the first matching test winning. Logos without transparency stay
    // plain because they bring their own background, and a monochrome one becomes a silhouette
    // before any plate is considered. On a surface of luminance 0.1, a coloured logo at 0.2 gets
    // the light plate and one at 0.5 stays plain; on a surface at 1.0, a logo at 0.9 gets the dark
    // plate and one at 0.6 stays plain.
    Look look() const {
        if (!_stats || !_stats->hasTransparency) return Look::plain;
        if (_stats->isMonochrome) return Look::silhouette;
        const QColor surface = TarvexTheme::applicationTheme().surface;
        const double surfaceLuminance =
            0.2126 * surface.redF() + 0.7152 * surface.greenF() + 0.0722 * surface.blueF();
        if (surfaceLuminance < 0.5 && _stats->luminance < 0.35) return Look::lightPlate;
        if (surfaceLuminance >= 0.5 && _stats->luminance > 0.75) return Look::darkPlate;
        return Look::plain;
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        // Nothing is drawn until the decode has delivered a picture; the widget keeps its fixed
        // size meanwhile, so the row does not shift.
        if (_image.isNull()) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF box(rect());
        const Look shown = look();
        QImage picture = _image;
        if (shown == Look::silhouette) {
            // The conversion yields an image with an alpha channel, which the tinting relies on,
            // and painting on this copy leaves _image as decoded, so a later repaint can choose
            // another look.
            picture = _image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            QPainter tint(&picture);
            // SourceIn replaces the colour but keeps the picture's own alpha, so the fill takes
            // the logo's shape instead of covering the whole square.
            tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
            tint.fillRect(picture.rect(), TarvexTheme::applicationTheme().textPrimary);
        }
        QPainterPath corners;
        corners.addRoundedRect(box, 4, 4);
        // Set before the plate is filled, so that the plate and the picture share the rounded
        // corners.
        p.setClipPath(corners);
        QRectF inner = box;
        if (shown == Look::lightPlate || shown == Look::darkPlate) {
            p.fillRect(box, shown == Look::lightPlate ? QColor(0xED, 0xED, 0xED) : QColor(0x26, 0x26, 0x2B));
            // Leaves a rim of plate visible around the logo, which shrinks from 28 to 22 pixels a
            // side.
            inner = box.adjusted(3, 3, -3, -3);
        }
        AnimatedGifImage::paintFitted(p, picture, inner, BoxFit::contain);
    }

  private:
    QImage _image;
    std::optional<ShowcaseImageStats> _stats;
};

// Any role other than "devpub" and "pub", including an empty one, is shown as a developer.
QString companyRoleText(const std::string& role) {
    if (role == "devpub") return QStringLiteral("Developer · Publisher");
    if (role == "pub") return QStringLiteral("Publisher");
    return QStringLiteral("Developer");
}

// Builds a collapsed section with a toggle button above its body. One label serves both
// requirement texts: when both exist, two tabs swap its contents, and when only one exists that
// text is shown without tabs.
QWidget* gameRequirements(const GameDetails& d) {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("gameRequirements"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* body = new QWidget(box);
    auto* inside = new QVBoxLayout(body);
    inside->setContentsMargins(0, 0, 0, 0);
    QLabel* text = showcaseLabel(QString(), 11, theme.textSecondary);
    // The text comes from game data, so markup in it is shown literally instead of being
    // interpreted.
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
        // The minimum tab starts checked to match the text set further down, which prefers the
        // minimum requirements.
        min->setIcon(KitIcon::check);
        QPointer<QLabel> shown(text);
        // The handlers outlive this call, so they hold their own copies of the text and not
        // references into the game details. Each one sets its own check mark and clears the other,
        // so exactly one tab is marked after a press.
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
    // With both texts present this shows the minimum, agreeing with the checked tab; with only the
    // recommended text it shows that.
    text->setText(minimum.isEmpty() ? recommended : minimum);
    auto* frame = new ShowcaseSurface(theme.surfaceAlt, theme.border, theme.radiusSm);
    auto* framed = new QVBoxLayout(frame);
    framed->setContentsMargins(8, 8, 8, 8);
    framed->addWidget(text);
    inside->addWidget(frame);
    // Starts collapsed, which is why the toggle's first accessible name begins with "Show".
    body->hide();
    auto* header = new TarvexButton(QStringLiteral("System Requirements"), TarvexButtonVariant::ghost);
    header->setCompact(true);
    header->setObjectName(QStringLiteral("requirementsToggle"));
    header->setAccessibleName(QStringLiteral("Show system requirements"));
    QPointer<QWidget> shownBody(body);
    header->setOnPress([shownBody, header] {
        if (!shownBody) return;
        shownBody->setVisible(!shownBody->isVisible());
        // Read after the visibility has changed, so the name describes what the next press will
        // do: once the body is open it says "Hide".
        header->setAccessibleName((shownBody->isVisible() ? QStringLiteral("Hide") : QStringLiteral("Show")) +
                                  QStringLiteral(" system requirements"));
    });
    column->addWidget(header, 0, Qt::AlignLeft);
    column->addWidget(body);
    return box;
}

// Stacks the sections that have data in a fixed order: platforms, achievements, credits,
// requirements. The flag any records whether at least one was added and decides whether the legal
// and source notes follow.
QWidget* gameSidePanel(const ShowcaseGame& game, const ShowcaseAssets& assets) {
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
        section->addWidget(gameCardSectionLabel(QStringLiteral("Platforms")));
        auto* chips = new QWidget;
        auto* flow = new FlowLayout(chips, 6, 6);
        for (const std::string& key : d.platforms) {
            const QString name = platformLabel(q(key));
            auto* content = new QWidget;
            auto* row = new QHBoxLayout(content);
            row->setContentsMargins(6, 2, 6, 2);
            row->setSpacing(4);
            row->addWidget(new PlatformIcon(q(key), 12, theme.textPrimary, content));
            row->addWidget(showcaseLabel(name, 11, theme.textPrimary, QFont::Normal, 1));
            // A platform without a store address becomes a plain chip; only those with one get the
            // chevron and become pressable.
            const auto url = storeUrlFor(d, key);
            if (!url) {
                flow->addWidget(content);
                continue;
            }
            row->addWidget(new KitIconView(KitIcon::chevronRight, &TarvexTheme::textSecondary, 10, content));
            TarvexPressable::Options o;
            // The address is copied into the handler, which runs long after the local optional is
            // gone.
            o.onTap = [url = *url] { openShowcaseLink(url); };
            o.cornerRadius = theme.radiusSm;
            o.semanticLabel =
                QStringLiteral("Open ") + q(game.name) + QStringLiteral(" store page for ") + name;
            flow->addWidget(new TarvexPressable(content, o));
        }
        section->addWidget(chips);
        column->addLayout(section);
    }
    // A missing count is treated like zero. Passing this test also guarantees that the dereference
    // below has a value.
    if (d.achievements.value_or(0) > 0) {
        any = true;
        auto* section = new QVBoxLayout;
        section->addWidget(gameCardSectionLabel(QStringLiteral("Info")));
        auto* row = new QHBoxLayout;
        row->addWidget(
            showcaseLabel(QStringLiteral("Achievements"), 12, theme.textSecondary, QFont::Normal, 1));
        row->addStretch(1);
        row->addWidget(
            showcaseLabel(QString::number(*d.achievements), 12, theme.textPrimary, QFont::DemiBold, 1));
        section->addLayout(row);
        column->addLayout(section);
    }
    if (!d.companies.empty()) {
        any = true;
        auto* section = new QVBoxLayout;
        section->setSpacing(10);
        section->addWidget(gameCardSectionLabel(QStringLiteral("Credits")));
        for (const GameCompany& company : d.companies) {
            auto* row = new QHBoxLayout;
            row->setSpacing(8);
            // A logo that cannot be found among the assets, or is empty, is replaced by a generic
            // icon of the same 28 pixels, so the company names stay aligned.
            if (const auto logo = showcaseAsset(assets, company.logo); logo && !logo->empty()) {
                row->addWidget(new CompanyLogo(showcaseBytes(*logo)));
            } else {
                row->addWidget(new KitIconView(KitIcon::network, &TarvexTheme::textSecondary, 28));
            }
            auto* names = new QVBoxLayout;
            names->setSpacing(0);
            names->addWidget(showcaseLabel(q(company.name), 12, theme.textPrimary, QFont::DemiBold, 1));
            names->addWidget(
                showcaseLabel(companyRoleText(company.role), 10, theme.textSecondary, QFont::Normal, 1));
            // The stretch gives the names the spare width and pushes the link buttons to the right
            // edge.
            row->addLayout(names, 1);
            for (const GameCompanyLink& link : company.links) {
                auto* button = new TarvexButton(q(link.kind), TarvexButtonVariant::ghost,
                                                [url = link.url] { openShowcaseLink(url); });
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
        column->addWidget(gameRequirements(d));
    }
    // The notes refer to the data above them, so a panel without sections shows neither. The legal
    // line also needs text of its own.
    if (any) {
        if (!d.legal.empty()) column->addWidget(showcaseLabel(q(d.legal), 9, theme.textSecondary));
        column->addWidget(
            showcaseLabel(QStringLiteral("Game data from IGDB & Steam"), 9, theme.textSecondary));
    }
    // Absorbs extra height, so the sections stay together at the top.
    column->addStretch(1);
    return panel;
}

// Builds the main column from top to bottom: hero, cover and title, stat tiles, blurb,
// description, tags. The card is returned without a parent and the caller places it in a layout.
// The close callback is moved into the close button, which is its only user.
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
    // True when at least one picture exists, which is what lets the later choices between art and
    // cover dereference the second without another check.
    const bool picture = game.art || game.cover;
    hero->setFixedHeight(picture ? 235 : 110);
    if (picture) {
        AnimatedGifImage::Options o;
        o.width = width;
        o.height = 235;
        o.fit = BoxFit::cover;
        // The hero prefers the key art, whereas the accent colour further down is taken from the
        // cover first.
        auto* image = new AnimatedGifImage(showcaseBytes(game.art ? *game.art : *game.cover), o, hero);
        image->setObjectName(QStringLiteral("gameHero"));
        image->setGeometry(0, 0, int(width), 235);
        if (!game.art) {
            auto* blur = new QGraphicsBlurEffect(image);
            blur->setBlurRadius(32);
            image->setGraphicsEffect(blur);
        }
    } else {
        auto* glyph = new KitIconView(KitIcon::gamepad, &TarvexTheme::textSecondary, 40, hero);
        // Centres the 40-pixel glyph: a card 560 wide puts it at x 260, and 35 above and below it
        // fill the 110-pixel hero.
        glyph->move(int(width / 2 - 20), 35);
    }
    // Created after the picture or glyph, so as a later sibling it is stacked above them and stays
    // clickable.
    auto* closeButton = new TarvexButton(QString(), TarvexButtonVariant::ghost, std::move(close), hero);
    closeButton->setIcon(KitIcon::close);
    closeButton->setCompact(true);
    closeButton->setAccessibleName(QStringLiteral("Close game card"));
    closeButton->setToolTip(QStringLiteral("Close game card"));
    closeButton->setObjectName(QStringLiteral("closeGameCard"));
    // Sized before it is moved, because its position is worked out from its width: 32 wide on a
    // 560 card, it would land at x 520, 8 from the right edge.
    closeButton->adjustSize();
    closeButton->move(int(width) - closeButton->width() - 8, 8);
    column->addWidget(hero);

    // The cover thumbnail and the title block.
    auto* titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(16, 0, 16, 0);
    titleRow->setSpacing(12);
    if (game.cover) titleRow->addWidget(showcaseCoverBox(game.cover, 92));
    auto* title = new QVBoxLayout;
    QLabel* name = showcaseLabel(q(game.name), 20, theme.textPrimary, QFont::Bold, 2);
    name->setObjectName(QStringLiteral("gameName"));
    // Pushes the name and date to the bottom of the row, level with the lower edge of a taller
    // cover.
    title->addStretch(1);
    title->addWidget(name);
    // The full release date wins over the bare year. With only the year 2015 and a franchise "Foo"
    // the line reads "2015  ·  Foo series"; with the franchise alone the separator is dropped, and
    // with none of them the line is left out.
    QString dated = !d.releaseDate.empty() ? q(d.releaseDate)
                    : game.year            ? QString::number(*game.year)
                                           : QString();
    if (!d.franchise.empty())
        dated += (dated.isEmpty() ? QString() : QStringLiteral("  ·  ")) + q(d.franchise) +
                 QStringLiteral(" series");
    if (!dated.isEmpty()) title->addWidget(showcaseLabel(dated, 12, theme.textSecondary));
    titleRow->addLayout(title, 1);
    column->addLayout(titleRow);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(16, 0, 16, 16);
    body->setSpacing(10);
    if (const auto stats = gameStats(d); !stats.empty()) {
        auto* strip = new QHBoxLayout;
        strip->setSpacing(8);
        for (const GameStat& stat : stats) {
            auto* tile = ShowcaseSurface::accented(theme.accent, 0.10, 0.30, theme.radiusSm);
            tile->setObjectName(QStringLiteral("gameStat"));
            auto* inside = new QVBoxLayout(tile);
            inside->setContentsMargins(8, 6, 8, 6);
            inside->setSpacing(2);
            inside->addWidget(showcaseLabel(stat.label.toUpper(), 9, theme.textSecondary, QFont::Bold, 1));
            inside->addWidget(showcaseLabel(stat.value, 16, theme.textPrimary, QFont::Bold, 1));
            inside->addWidget(showcaseLabel(stat.caption, 10, theme.textSecondary, QFont::Normal, 1));
            // Equal stretch factors share the strip's width evenly, whether there is one tile or
            // three.
            strip->addWidget(tile, 1);
        }
        body->addLayout(strip);
    }
    if (!game.blurb.empty()) {
        QLabel* blurb = showcaseLabel(QStringLiteral("\u201c ") + q(game.blurb) + QStringLiteral(" \u201d"),
                                      13, theme.textPrimary, QFont::Normal, 0, true, Qt::AlignHCenter);
        blurb->setObjectName(QStringLiteral("gameBlurb"));
        body->addWidget(blurb);
    }
    if (!d.description.empty()) {
        body->addWidget(gameCardSectionLabel(QStringLiteral("About")));
        body->addWidget(showcaseLabel(q(d.description), 12, theme.textSecondary));
    }
    if (const auto tags = gameTags(d); !tags.empty()) {
        auto* chips = new QWidget;
        chips->setObjectName(QStringLiteral("gameTags"));
        auto* flow = new FlowLayout(chips, 6, 6);
        for (const std::string& tag : tags) flow->addWidget(gameTagChip(q(tag), theme.accent));
        body->addWidget(chips);
    }
    column->addLayout(body);
    // The accent follows the cover's (else the key art's) dominant colour once it is known.
    if (picture) {
        QPointer<QWidget> cardRef(card);
        // The statistics may arrive after the dialog has closed, which the guarded pointer
        // detects. A picture without a dominant colour leaves the theme's accent in place.
        showcaseImageStats(
            showcaseBytes(game.cover ? *game.cover : *game.art), card, [cardRef](ShowcaseImageStats stats) {
                if (!cardRef || !stats.dominantColor) return;
                cardRef->setProperty("accent", *stats.dominantColor);
                // The card has no parent while it is being built; once it is in the dialog, its
                // parent also holds the side panel. Starting the search there reaches the surfaces
                // in both columns, while a card still without a parent searches only itself.
                QWidget* content = cardRef->parentWidget() ? cardRef->parentWidget() : cardRef.data();
                // ShowcaseSurface has no meta-object of its own, so the children are told apart by type.
                for (QWidget* child : content->findChildren<QWidget*>())
                    if (auto* surface = dynamic_cast<ShowcaseSurface*>(child))
                        surface->followAccent(*stats.dominantColor);
            });
    }
    return card;
}

}  // namespace

// Moves the game and its assets into the function that builds the dialog, so they do not depend on
// the caller's copies. That function lays the card and the optional side panel out for the window
// and sizes the dialog around them.
QWidget* showGameCardDialog(QWidget* context, ShowcaseGame game, ShowcaseAssets assets) {
    return showTarvexDialog(
        [game = std::move(game), assets = std::move(assets), context](TarvexDialogRoute* route) {
            // The close button holds this guarded pointer, so a press after the route has been
            // destroyed does nothing.
            QPointer<TarvexDialogRoute> guard(route);
            // Without a context widget a size of 1000 by 800 is assumed, which is wide enough for
            // both columns at full size.
            const QSize window = context ? context->window()->size() : QSize(1000, 800);
            const GameCardLayout layout = gameCardLayout(game.details, window);
            auto* content = new QWidget;
            content->setObjectName(QStringLiteral("gameCardContent"));
            // The casts give both branches one common type, which the conditional operator needs;
            // the code below then treats either direction alike.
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
                QWidget* panel = gameSidePanel(game, assets);
                panel->setFixedWidth(int(layout.panelWidth));
                box->addWidget(panel, 0, Qt::AlignTop);
                // Only a panel beside the card adds to the width: 560 + 12 + 300 gives 872. A
                // stacked panel is as wide as the card and adds height alone.
                if (!layout.stacked) width += 12 + layout.panelWidth;
            }
            auto* dialog = new TarvexDialog(QString(), content);
            content->adjustSize();
            // Adds back the 48 that gameCardLayout subtracted from the window width, so a
            // full-size pair asks for 872 + 48 = 920. The height comes from the finished content,
            // so this has to follow the filling of the layout.
            dialog->setCardSize(QSize(int(width) + 48, content->sizeHint().height() + 48));
            return dialog;
        },
        context);
}

}  // namespace tarvex
