/*
 * Derives a sticker pack card from an attachment view and lays it out, paints it and hit-tests it.
 * The card is a snapshot rebuilt from the view on each use, and its title, subtitle and button are
 * computed from that snapshot. Painting and hit testing share the same button choice and geometry
 * function, which keeps the pressable area on the drawn button. The size function adds up the same
 * paddings and heights separately, so a change to the layout has to be made in both.
 */
#include "sticker_pack_card.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "attachment_view.h"
#include "audio_message_bubble.h"
#include "link_cards.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/components/kit_icon.h"
#include "ui/components/tarvex_button.h"

namespace tarvex {

namespace {

constexpr double kPad = 12;
constexpr double kIcon = 28;
constexpr double kGap = 10;
constexpr int kSubtitleLines = 2;
const QString kPackEnding = QStringLiteral(".tarvex-pack");

TextStyle titleStyle() {
    return TarvexTypography::body().withSize(13).withWeight(500);
}
TextStyle subtitleStyle() {
    return TarvexTypography::caption().withSize(11);
}

// Room for both subtitle lines is reserved even when the text needs one, so the card keeps its
// height as the subtitle goes from download progress to sticker count.
double textBlockHeight() {
    return lineHeightOf(titleStyle()) + 2 + kSubtitleLines * lineHeightOf(subtitleStyle());
}

}  // namespace

bool isStickerPackFile(const QString& fileName) {
    return fileName.endsWith(kPackEnding, Qt::CaseInsensitive);
}

// localPath is set only for a complete download with a path. The subtitle and button read its
// presence as "the file is here", so a partial file never offers to be added.
StickerPackCard StickerPackCard::of(const AttachmentView& view) {
    StickerPackCard card;
    if (view.complete && !view.path.isEmpty()) card.localPath = view.path;
    card.fileName = view.fileName;
    card.downloading = view.downloading;
    card.progress = view.progress;
    card.state = view.pack.value_or(StickerPackCardState{});
    return card;
}

// The name inside the pack wins over the file name, unless it is blank after trimming. Otherwise
// "Cats.tarvex-pack" shows as "Cats", and a name without that ending is shown whole.
QString StickerPackCard::title() const {
    if (state.preview) {
        const QString name = QString::fromStdString(state.preview->name).trimmed();
        if (!name.isEmpty()) return name;
    }
    return isStickerPackFile(fileName) ? fileName.chopped(kPackEnding.size()) : fileName;
}

// The checks run by priority: an error replaces everything else, then come the states without a
// preview, and the sticker count shows only once a preview exists.
QString StickerPackCard::subtitle() const {
    if (state.errorText) return *state.errorText;
    if (!state.preview) {
        if (localPath) return QStringLiteral("Reading pack…");
        if (!downloading) return QStringLiteral("Sticker pack");
        // Progress that is NaN or infinite counts as 0, since neither could be rounded to a
        // percentage. A value of 0.426 reads as 43%, and anything that rounds below 1% shows no
        // number.
        const double fraction = std::isfinite(progress) ? std::clamp(progress, 0.0, 1.0) : 0.0;
        const long percent = std::lround(fraction * 100);
        if (percent < 1) return QStringLiteral("Downloading…");
        return QStringLiteral("Downloading… %1%").arg(percent);
    }
    const wire::StickerPackPreview& pack = *state.preview;
    QString text = QString::number(pack.stickerCount) + QStringLiteral(" sticker");
    if (pack.stickerCount != 1) text += QLatin1Char('s');
    if (pack.hasAuthor && !pack.author.empty()) {
        const QString author = QString::fromStdString(pack.author);
        // An author of up to 10 characters is shown in full, a longer one by its last 6:
        // "0123456789ab" becomes "…6789ab".
        text += QStringLiteral(" · by …") + (author.size() <= 10 ? author : author.right(6));
    }
    return text;
}

// The order matters. Without a local file only downloading counts, an error on a local file
// removes the button, and added is tested before adding so that a finished add wins if both flags
// are set.
StickerPackCard::Button StickerPackCard::button() const {
    if (!localPath) return downloading ? Button::none : Button::download;
    if (state.errorText) return Button::none;
    if (state.added) return Button::added;
    if (state.adding) return Button::adding;
    return Button::add;
}

QString stickerPackButtonLabel(StickerPackCard::Button button) {
    switch (button) {
        case StickerPackCard::Button::download:
            return QStringLiteral("Download pack");
        case StickerPackCard::Button::add:
            return QStringLiteral("Add to my stickers");
        case StickerPackCard::Button::adding:
            return QStringLiteral("Adding…");
        case StickerPackCard::Button::added:
            return QStringLiteral("Added");
        case StickerPackCard::Button::none:
            break;
    }
    return {};
}

// Adding and added keep the tooltip of add; only the label tells these three states apart.
QString stickerPackButtonToolTip(StickerPackCard::Button button) {
    switch (button) {
        case StickerPackCard::Button::download:
            return QStringLiteral("Download this sticker pack");
        case StickerPackCard::Button::add:
        case StickerPackCard::Button::adding:
        case StickerPackCard::Button::added:
            return QStringLiteral("Add this sticker pack to your stickers");
        case StickerPackCard::Button::none:
            break;
    }
    return {};
}

// The icon is centred on the height of the text block, not of the whole card, so a button below
// does not shift it. For a box starting at 0 the icon spans 12 to 40 across and the text starts at
// 50. Without a button its rectangle stays empty.
StickerPackCardGeometry stickerPackCardGeometry(const QRectF& box, bool withButton) {
    StickerPackCardGeometry g;
    const double block = textBlockHeight();
    g.icon = QRectF(box.left() + kPad, box.top() + kPad + (block - kIcon) / 2, kIcon, kIcon);
    const double left = g.icon.right() + kGap;
    // A box too narrow for the text gives width 0 instead of a negative rectangle.
    const double width = std::max(0.0, box.right() - kPad - left);
    const double titleHeight = lineHeightOf(titleStyle());
    g.title = QRectF(left, box.top() + kPad, width, titleHeight);
    g.subtitle = QRectF(left, g.title.bottom() + 2, width, kSubtitleLines * lineHeightOf(subtitleStyle()));
    if (withButton)
        g.button = QRectF(box.left() + kPad, box.top() + kPad + block + 8, box.width() - 2 * kPad,
                          buttonFaceHeight(true));
    return g;
}

QSizeF stickerPackCardSize(bool withButton) {
    const double height = kPad + textBlockHeight() + (withButton ? 8 + buttonFaceHeight(true) : 0) + kPad;
    // Rounded up so that a fractional line height cannot cut into the bottom padding.
    return {kFileCardWidth, std::ceil(height)};
}

// The point is relative to the card's own top left corner, as the box is placed at 0, 0. Adding
// and added buttons count as hits too, although they are painted as not taking presses.
bool stickerPackButtonAt(const AttachmentView& view, QPointF point) {
    if (StickerPackCard::of(view).button() == StickerPackCard::Button::none) return false;
    return stickerPackCardGeometry(QRectF(QPointF(0, 0), view.box), true).button.contains(point);
}

void paintStickerPackCard(QPainter& p, const AttachmentView& view, const QRectF& box,
                          const TarvexTheme& theme) {
    const StickerPackCard card = StickerPackCard::of(view);
    const StickerPackCard::Button button = card.button();
    const StickerPackCardGeometry g = stickerPackCardGeometry(box, button != StickerPackCard::Button::none);
    paintFileCardFrame(p, box, theme);
    paintKitIcon(p, KitIcon::stickerPack, g.icon, theme.accent);

    const QFont title = titleStyle().font();
    p.setFont(title);
    p.setPen(theme.textPrimary);
    // The rectangle is one unit wider than the width used for eliding, so rounding in the text
    // measure does not clip the last glyph.
    p.drawText(g.title.adjusted(0, 0, 1, 0), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(title).elidedText(card.title(), Qt::ElideRight, g.title.width()));
    const QFont subtitle = subtitleStyle().font();
    const double line = lineHeightOf(subtitleStyle());
    p.setFont(subtitle);
    p.setPen(card.subtitleIsError() ? theme.danger : theme.textSecondary);
    double y = g.subtitle.top();
    // Wrapping is limited to the number of lines the geometry reserved, which keeps the text off
    // the button. A single line sits at the top of that space.
    for (const QString& part : wrappedLines(card.subtitle(), subtitle, g.subtitle.width(), kSubtitleLines)) {
        p.drawText(QRectF(g.subtitle.left(), y, g.subtitle.width() + 1, line),
                   Qt::AlignLeft | Qt::AlignVCenter, part);
        y += line;
    }

    if (button != StickerPackCard::Button::none) {
        // Only download and add start something; adding and added are faces that report a state.
        const bool takesPresses =
            button == StickerPackCard::Button::download || button == StickerPackCard::Button::add;
        const std::optional<KitIcon> icon =
            button == StickerPackCard::Button::added ? std::optional(KitIcon::check) : std::nullopt;
        paintButtonFace(p, g.button,
                        restingButtonFace(TarvexButtonVariant::ghost, theme, stickerPackButtonLabel(button),
                                          icon, takesPresses));
    }
    // Painted last so that the bar lies over the card's frame and contents.
    paintTransferBar(p, view, box, theme);
}

}  // namespace tarvex
