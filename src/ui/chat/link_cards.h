#pragma once
// The cards a message bubble draws under its text, laid out and painted without widgets: the
// web link preview the sender attached (compact, or large with a wide image) and the cards of
// the application links in the text. Thumbnails come from peers, so they are decoded within the
// bounded image reader's limits and kept in a small shared cache.

#include <QImage>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QStringList>
#include <optional>
#include <string>

#include "tarvex/wire/records.h"
#include "ui/chat/text/link_card_rules.h"
#include "ui/components/kit_icon.h"

class QFont;
class QPainter;

namespace tarvex {

struct TarvexTheme;
struct TextStyle;

// One application link under a message, with what its card says.
struct AppLinkCard {
    TarvexLink link;
    LinkCardText text;
    bool operator==(const AppLinkCard&) const = default;
};

// The picture of a preview's base64 thumbnail; an empty image for none, bad base64 or a picture
// the bounded reader refuses. Decoded pictures are shared; the cache empties above 128 entries.
QImage linkPreviewThumbnail(const std::optional<std::string>& base64);
int linkPreviewThumbnailCacheSize();
// The picture cropped to fill `box`, with rounded corners when `radius` > 0.
void paintCoverImage(QPainter& painter, const QImage& image, const QRectF& box, double radius);

// The height of one line of `style`: its line box, never less than the font's own height.
double lineHeightOf(const TextStyle& style);
// The lines of `text` wrapped at `width`, at most `maxLines`, the last one elided when cut.
QStringList wrappedLines(const QString& text, const QFont& font, double width, int maxLines);

inline constexpr double kLinkCardMaxWidth = 400;

class LinkPreviewCardLayout {
  public:
    LinkPreviewCardLayout(const wire::LinkPreviewRef& preview, double available);

    QSizeF size() const { return _size; }
    // The wide image's box in card coordinates; empty in the compact layout or without a picture.
    QRectF imageRect() const { return _image; }
    bool large() const { return _large; }
    // The card's video plays in its picture box (`previewPlaysInline`).
    bool playsInline() const { return _inline; }
    // While its video plays, `frame` is the picture to show in the image box; `preparing` marks a
    // video that is loading (the poster stays, its mark dimmed).
    void paint(QPainter& painter, const QPointF& topLeft, const TarvexTheme& theme,
               const QImage* frame = nullptr, bool preparing = false) const;

  private:
    wire::LinkPreviewRef _preview;
    QImage _thumb;
    bool _large = false;
    bool _inline = false;
    QSizeF _size;
    QRectF _image, _text;
    double _headerHeight = 0, _titleHeight = 0, _descriptionHeight = 0;
};

double appLinkCardHeight();
KitIcon appLinkIcon(TarvexLinkType type);
void paintAppLinkCard(QPainter& painter, const QRectF& box, const AppLinkCard& card,
                      const TarvexTheme& theme);

// The card frame both kinds share: surfaceAlt, a 3 px accent line on the left, hairlines around.
void paintLinkCardFrame(QPainter& painter, const QRectF& box, const TarvexTheme& theme);

}  // namespace tarvex
