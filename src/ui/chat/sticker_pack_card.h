#pragma once
// The card a conversation shows for a sticker pack file (a name ending in ".tarvex-pack"): the
// pack's name, its number of stickers and author once the file is here and the core has read it,
// and one button under them to fetch the file or to add the pack to the user's stickers. The list
// paints it from `AttachmentView::pack`; the pane's `StickerPackCards` reads each pack once its
// file is complete and runs the import.

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <optional>

#include "tarvex/wire/records.h"

class QPainter;

namespace tarvex {

struct AttachmentView;
struct TarvexTheme;

// Whether a file is a sticker pack, by its name in any mix of letter case.
bool isStickerPackFile(const QString& fileName);

// What the card learns and does over its life: the pack as the core read it, a read failure (the
// core's text, shown in place of the count) and the import under way or done.
struct StickerPackCardState {
    std::optional<wire::StickerPackPreview> preview;
    bool adding = false;
    bool added = false;
    std::optional<QString> errorText;
    bool operator==(const StickerPackCardState&) const = default;
};

struct StickerPackCard {
    enum class Button { none, download, add, adding, added };

    std::optional<QString> localPath;  // the received file, only once the transfer is complete
    QString fileName;
    bool downloading = false;
    double progress = 0;  // 0..1
    StickerPackCardState state;

    static StickerPackCard of(const AttachmentView& view);

    // The pack's name, else the file name without its pack ending.
    QString title() const;
    // Reading, downloading, the count and author, or the read failure.
    QString subtitle() const;
    bool subtitleIsError() const { return state.errorText.has_value(); }
    Button button() const;
};

QString stickerPackButtonLabel(StickerPackCard::Button button);
QString stickerPackButtonToolTip(StickerPackCard::Button button);

struct StickerPackCardGeometry {
    QRectF icon;
    QRectF title;
    QRectF subtitle;  // two lines
    QRectF button;    // empty without a button
};
StickerPackCardGeometry stickerPackCardGeometry(const QRectF& box, bool withButton);
QSizeF stickerPackCardSize(bool withButton);
// Whether a tap at `point` (card coordinates, top-left at 0, 0) lands on the card's button.
bool stickerPackButtonAt(const AttachmentView& view, QPointF point);

void paintStickerPackCard(QPainter& painter, const AttachmentView& view, const QRectF& box,
                          const TarvexTheme& theme);

}  // namespace tarvex
