/*
 * Fills a bubble's content from a direct or a channel message, then stacks its parts from top to
 * bottom in one constructor pass and keeps their rectangles. A running y passes through header,
 * reply quote, text, attachment, link preview, app link cards and reaction chips, and where it
 * ends decides the height. Painting and hit testing work from the stored rectangles, so what is
 * drawn and what is clicked agree. Coordinates start at the bubble's top left corner: paint()
 * moves the painter there, and callers of hitAt() subtract it themselves.
 */
#include "message_bubble_layout.h"

#include <QFontMetricsF>
#include <QPainter>

#include "app/models/channel_chat_message.h"
#include "app/models/chat_message.h"
#include "app/models/id_colors.h"
#include "message_text_layout_cache.h"
#include "theme/color_from_id.h"
#include "theme/emoji_text.h"
#include "theme/tarvex_typography.h"
#include "theme/theme_ink.h"
#include "ui/chat/text/message_tokens.h"
#include "ui/components/picture_binding.h"
#include "ui/components/tarvex_avatar.h"

namespace tarvex {

namespace {

constexpr double kHeaderGap = 10;
// Made up of the 13 pixel name line and the 15 pixel snippet line that paint() draws; change them
// together.
constexpr double kReplyHeight = 28;

// The header height, the painted name and the clickable width of the name are all measured with
// this style, which keeps them in step.
TextStyle nameStyle() {
    return TarvexTypography::body().withSize(13).withWeight(600);
}
TextStyle timeStyle() {
    return TarvexTypography::caption().withSize(10);
}
TextStyle replyNameStyle() {
    return TarvexTypography::caption().withSize(10).withWeight(600);
}
TextStyle replySnippetStyle() {
    return TarvexTypography::caption().withSize(11);
}
TextStyle chipKeyStyle() {
    return TarvexTypography::body().withSize(14);
}
// A chip's key in the colour emoji font when it is an emoji, else in the text font (a shortcode).
QFont chipKeyFont(const QString& label) {
    const QFont font = chipKeyStyle().font();
    return isEmojiOnly(label) ? emojiFont(font) : font;
}
// The own count is set bolder and so may be wider; measuring and painting both have to pass the
// same flag.
TextStyle chipCountStyle(bool own) {
    return TarvexTypography::caption().withSize(11).withWeight(own ? 600 : 400);
}

constexpr double kChipGap = 4;
constexpr double kChipHeight = 26;
constexpr double kChipPadding = 8;

// A token whose first part is "wave" is shown as ":wave:"; a key that is no emote token, such as
// an emoji, is shown as it is.
QString chipLabel(const QString& key) {
    if (const auto emote = parseEmoteToken(key))
        return QStringLiteral(":") + emote->first + QStringLiteral(":");
    return key;
}

// Works for both message types because they name these fields alike. Reactions, reply texts, the
// attachment card and the header flag keep their defaults here and are left to the caller.
template <typename Message>
BubbleContent commonContent(const Message& message) {
    BubbleContent c;
    c.text = message.text;
    c.isOwn = message.isOwn;
    c.timestamp = message.timestamp;
    c.edited = message.editedAt.has_value();
    c.hasAttachment = message.fileAttachment.has_value();
    c.hasReplyRef = message.replyToMid.has_value();
    c.linkPreview = message.linkPreview;
    return c;
}

}  // namespace

BubbleContent bubbleContentFor(const ChatMessage& message, const QString& peerId, const QString& ownPeerId,
                               const QString& senderName) {
    BubbleContent c = commonContent(message);
    // A message without an id gets an empty key, which the delegate replaces by one made from the
    // row number.
    c.key = message.messageId.value_or(QString());
    c.senderId = message.isOwn ? ownPeerId : peerId;
    c.senderName = senderName;
    return c;
}

BubbleContent bubbleContentFor(const ChannelChatMessage& message, const QString& senderIdentity,
                               const QString& senderName, bool mentionsMe) {
    BubbleContent c = commonContent(message);
    c.key = message.messageId;
    c.senderId = senderIdentity;
    c.senderName = senderName;
    // Turns on member names in the text and a stronger bar beside a reply quote.
    c.channel = true;
    c.highlighted = mentionsMe;
    return c;
}

// Works in two passes: the chips are collected and sorted first, and only then placed, since the
// order decides where a line breaks.
QList<ReactionChip> layoutReactionChips(const ReactionMap& reactions, const QString& ownReactorId,
                                        double left, double top, double width) {
    QList<ReactionChip> chips;
    for (const auto& [key, reactors] : reactions.entries()) {
        chips.append({key,
                      chipLabel(key),
                      int(reactors.size()),
                      !ownReactorId.isEmpty() && reactors.contains(ownReactorId),
                      {}});
    }
    // The most used reaction comes first. The stable sort keeps equal counts in their entry order,
    // so A 1, B 3, C 3 becomes B, C, A and ties don't swap places between layouts.
    std::stable_sort(chips.begin(), chips.end(),
                     [](const ReactionChip& a, const ReactionChip& b) { return a.count > b.count; });
    double x = left, y = top + kChipGap;
    for (auto& chip : chips) {
        // Padding, key, a gap of 3, count and padding; paint() places the count by the same sum.
        const double w =
            kChipPadding + QFontMetricsF(chipKeyFont(chip.label)).horizontalAdvance(chip.label) + 3 +
            QFontMetricsF(chipCountStyle(chip.own).font()).horizontalAdvance(QString::number(chip.count)) +
            kChipPadding;
        // In a width of 100, chips of 40, 40 and 30 start at 0, 44 and 88; the third would end at
        // 118, so it goes to the next line, 30 lower. A chip wider than the line stays where it is
        // when it is the first one, which avoids an empty line above it.
        if (x > left && x + w > left + width) {
            x = left;
            y += kChipHeight + kChipGap;
        }
        chip.rect = QRectF(x, y, w, kChipHeight);
        x += w + kChipGap;
    }
    return chips;
}

QString reactionChipAccessibleName(const ReactionChip& chip) {
    return QStringLiteral("Reaction ") + chip.label + QStringLiteral(", ") + QString::number(chip.count);
}

// Without an attachment the text is shown whatever it holds. With one, an empty text or one
// starting with "[file:" is hidden, as the card stands in its place.
bool bubbleShowsText(bool hasAttachment, const QString& text) {
    return !hasAttachment || (!text.isEmpty() && !text.startsWith(QLatin1String("[file:")));
}

// An invalid timestamp gives an empty string.
QString bubbleTimeText(const QDateTime& timestamp) {
    return timestamp.toString(QStringLiteral("HH:mm"));
}

// Values run left, top, right, bottom. A tiled edge loses its padding so that it meets the
// neighbouring row without a gap. Under a header the top padding stays, because the name line
// stands between the rows anyway.
BubblePadding bubblePadding(bool showHeader, StickerTiling tiling) {
    if (showHeader) return {12, 4, 12, tiling.bottom ? 0.0 : 4.0};
    return {MessageBubbleLayout::kTextColumn, tiling.top ? 0.0 : 2.0, 12, tiling.bottom ? 0.0 : 2.0};
}

MessageBubbleLayout::MessageBubbleLayout(BubbleContent content, const TarvexTheme& theme, double width,
                                         MessageTextLayoutCache* cache)
    : _content(std::move(content)), _theme(theme), _width(width) {
    const BubblePadding pad = bubblePadding(_content.showHeader, _content.tiling);
    const double left = kTextColumn;
    // In a very narrow view the parts keep a width of 40 and run past the right edge, so nothing
    // below has to deal with a zero or negative width.
    const double contentWidth = std::max(40.0, width - left - pad.right);
    double y = pad.top;
    if (_content.showHeader) {
        // The avatar stands beside the text column and doesn't advance y; the final height takes
        // it into account.
        _avatarRect = QRectF(pad.left, pad.top + 5, kAvatar, kAvatar);
        const double line = QFontMetricsF(nameStyle().font()).height();
        _nameRect = QRectF(left, y, contentWidth, line);
        y += line + 3;
    }
    // paint() reads the snippet without a check whenever this rectangle is set, so both conditions
    // are needed here.
    if (_content.hasReplyRef && _content.replySnippet) {
        _replyRect = QRectF(left, y, contentWidth, kReplyHeight);
        y += kReplyHeight + 4;
    }
    if (bubbleShowsText(_content.hasAttachment, _content.text)) {
        MessageTextOptions options;
        options.tiling = _content.tiling;
        options.textScale = _content.textScale;
        if (_content.edited) options.suffix = QString::fromLatin1(kEditedSuffix);
        if (_content.channel) options.memberNames = _content.memberNames;
        // Without a cache of its own the caller gets the shared one.
        MessageTextLayoutCache& c = cache ? *cache : MessageTextLayoutCache::instance();
        _text = c.get(_content.key, _content.text, options, theme, contentWidth);
        const QSizeF size = _text->size();
        // The measured size is used and not the full column, so a point to the right of a short
        // text is outside it.
        _textRect = QRectF(left, y, size.width(), size.height());
        y += size.height();
    }
    if (_content.attachment) {
        // The gap separates the card from text above it and falls away when there is none.
        if (_text) y += 4;
        QSizeF box = _content.attachment->box;
        // A box of 600 by 300 in a column of 400 becomes 400 by 200. Smaller boxes keep their size
        // and are never enlarged.
        if (box.width() > contentWidth) box = QSizeF(contentWidth, box.height() * contentWidth / box.width());
        _attachmentRect = QRectF(QPointF(left, y), box);
        y += box.height() + 2;
    }
    if (_content.linkPreview) {
        y += 4;
        _preview.emplace(*_content.linkPreview, contentWidth);
        _previewRect = QRectF(QPointF(left, y), _preview->size());
        y += _previewRect.height() + 2;
    }
    // Links past the limit get no rectangle. Rectangle i always belongs to link i, which painting
    // and hit testing rely on.
    for (qsizetype i = 0; i < std::min<qsizetype>(_content.appLinks.size(), kMaxMessageLinkCards); ++i) {
        y += 4;
        const QRectF card(left, y, std::min(kLinkCardMaxWidth, contentWidth), appLinkCardHeight());
        _appLinkRects.append(card);
        y += card.height();
    }
    if (!_content.reactions.isEmpty()) {
        _chips = layoutReactionChips(_content.reactions, _content.ownReactorId, left, y, contentWidth);
        // Wrapped chips lie on several lines, so the lowest edge counts.
        for (const auto& chip : _chips) y = std::max(y, chip.rect.bottom());
    }
    // A short message beside a tall avatar still gets room for the avatar; without a header that
    // rectangle is empty and y decides. Rounding up keeps the last line whole: 61.3 plus a padding
    // of 4 gives 66.
    _height = std::max(double(_content.minHeight), std::ceil(std::max(y, _avatarRect.bottom()) + pad.bottom));
}

void MessageBubbleLayout::paint(QPainter& painter, const QPointF& origin,
                                std::optional<TextRange> selection) const {
    painter.save();
    painter.translate(origin);
    painter.setRenderHint(QPainter::Antialiasing);
    // Painted first, so that it lies beneath all other parts.
    if (_content.highlighted) painter.fillRect(QRectF(0, 0, _width, _height), withAlpha(_theme.accent, 0.08));
    if (_content.showHeader) {
        // The sender's picture, else their initials.
        if (!PictureBinding::paintPerson(painter, _avatarRect, 8, _content.senderId)) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(colorFromId(_content.senderId));
            painter.drawRoundedRect(_avatarRect, 8, 8);
            QFont initials = TarvexTypography::label().font();
            initials.setPixelSize(13);
            painter.setFont(initials);
            painter.setPen(Qt::white);
            painter.drawText(_avatarRect, Qt::AlignCenter,
                             TarvexAvatar::initialsFor(_content.senderName, _content.senderId));
        }
        // And the frame the sender's profile names, as every avatar of its size carries.
        PictureBinding::paintPersonFrame(painter, _avatarRect, 8, _content.senderId);

        const QFont nameFont = nameStyle().font();
        const QFontMetricsF nameMetrics(nameFont);
        const QString time = bubbleTimeText(_content.timestamp);
        const double timeWidth = QFontMetricsF(timeStyle().font()).horizontalAdvance(time);
        // Room for the time is set aside before the name is shortened: in a line of 200 with a
        // time of 30, the name gets 162.
        const QString name = nameMetrics.elidedText(_content.senderName, Qt::ElideRight,
                                                    std::max(0.0, _nameRect.width() - 8 - timeWidth));
        painter.setFont(nameFont);
        painter.setPen(_content.isOwn ? _theme.accentText
                                      : readableOn(nameColorFromId(_content.senderId), _theme));
        painter.drawText(_nameRect, Qt::AlignLeft | Qt::AlignVCenter, name);
        painter.setFont(timeStyle().font());
        painter.setPen(_theme.textMuted);
        // Follows the shortened name, so the time stands right behind it and not at the far edge.
        const double timeX = _nameRect.left() + nameMetrics.horizontalAdvance(name) + 8;
        painter.drawText(QRectF(timeX, _nameRect.top(), timeWidth + 2, _nameRect.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, time);
    }
    if (!_replyRect.isNull()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(_theme.textSecondary, _content.channel ? 0.5 : 0.3));
        painter.drawRoundedRect(QRectF(_replyRect.left(), _replyRect.top(), 2, kReplyHeight), 1, 1);
        const QRectF column = _replyRect.adjusted(10, 0, 0, 0);
        painter.setFont(replyNameStyle().font());
        painter.setPen(_theme.accentText);
        painter.drawText(QRectF(column.left(), column.top(), column.width(), 13),
                         Qt::AlignLeft | Qt::AlignVCenter, _content.replySenderName.value_or(QString()));
        const QFont snippetFont = replySnippetStyle().font();
        painter.setFont(snippetFont);
        painter.setPen(_theme.textSecondary);
        // Line breaks and runs of spaces are folded into single spaces, since the quote has just
        // one line for the snippet.
        painter.drawText(
            QRectF(column.left(), column.top() + 13, column.width(), 15), Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetricsF(snippetFont)
                .elidedText(_content.replySnippet->simplified(), Qt::ElideRight, column.width()));
    }
    if (_text) _text->paint(painter, _textRect.topLeft(), selection);
    if (_content.attachment) paintAttachment(painter, *_content.attachment, _attachmentRect, _theme);
    if (_preview)
        _preview->paint(painter, _previewRect.topLeft(), _theme, _content.previewFrame.get(),
                        _content.previewPreparing);
    // Runs over the rectangles and not the links, as there may be fewer of them.
    for (qsizetype i = 0; i < _appLinkRects.size(); ++i)
        paintAppLinkCard(painter, _appLinkRects[i], _content.appLinks[i], _theme);
    for (const auto& chip : _chips) {
        painter.setPen(QPen(chip.own ? withAlpha(_theme.accent, 0.4) : _theme.border, 1));
        painter.setBrush(chip.own ? withAlpha(_theme.accent, 0.15) : _theme.surfaceAlt);
        // A pen of width 1 is centred on its path, so the half pixel inset keeps the border within
        // the chip.
        painter.drawRoundedRect(chip.rect.adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        const QFont keyFont = chipKeyFont(chip.label);
        const double keyWidth = QFontMetricsF(keyFont).horizontalAdvance(chip.label);
        painter.setFont(keyFont);
        painter.setPen(_theme.textPrimary);
        painter.drawText(
            QRectF(chip.rect.left() + kChipPadding, chip.rect.top(), keyWidth + 1, chip.rect.height()),
            Qt::AlignLeft | Qt::AlignVCenter, chip.label);
        painter.setFont(chipCountStyle(chip.own).font());
        painter.setPen(chip.own ? _theme.accentText : _theme.textSecondary);
        // The box is wider than what is left of the chip, which does no harm as the count is
        // aligned left.
        painter.drawText(QRectF(chip.rect.left() + kChipPadding + keyWidth + 3, chip.rect.top(),
                                chip.rect.width(), chip.rect.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, QString::number(chip.count));
    }
    // The bar spans x 4 to 7 over the full height, to the left of the avatar, which starts at 12.
    if (_content.isOwn) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(_theme.accent);
        painter.drawRoundedRect(QRectF(4, 0, 3, _height), 1.5, 1.5);
    }
    painter.restore();
}

// Takes a point in bubble coordinates and returns the first part that holds it. Parts that weren't
// laid out have empty rectangles, which contain no point.
BubbleHit MessageBubbleLayout::hitAt(const QPointF& point) const {
    if (_replyRect.contains(point)) return {BubbleHit::Kind::replyQuote, {}};
    if (_content.attachment && _attachmentRect.contains(point)) return {BubbleHit::Kind::attachment, {}};
    if (_preview && _previewRect.contains(point)) return {BubbleHit::Kind::linkPreview, {}};
    for (qsizetype i = 0; i < _appLinkRects.size(); ++i) {
        if (_appLinkRects[i].contains(point)) return {BubbleHit::Kind::appLink, {}, {}, int(i)};
    }
    for (const auto& chip : _chips) {
        // Hands back the key and not the label, because an emote's label no longer holds the whole
        // token.
        if (chip.rect.contains(point)) return {BubbleHit::Kind::reaction, {}, chip.key};
    }
    // Only the name itself counts, not the time or the space behind it. The width is that of the
    // full name, so for a shortened one the edge of the name line is the limit.
    if (_avatarRect.contains(point) ||
        (_nameRect.contains(point) &&
         point.x() <
             _nameRect.left() + QFontMetricsF(nameStyle().font()).horizontalAdvance(_content.senderName)))
        return {BubbleHit::Kind::profile, {}};
    if (_text && _textRect.contains(point)) {
        const MessageTextHit hit = _text->hitAt(point - _textRect.topLeft());
        // Plain text is no hit of its own; only something the text layout reports, such as a link
        // or a spoiler, is passed on.
        if (hit.kind != MessageTextHit::Kind::none) return {BubbleHit::Kind::text, hit};
    }
    return {};
}

}  // namespace tarvex
