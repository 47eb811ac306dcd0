#pragma once
// One text message as a list row, laid out and painted without widgets so that a delegate can
// draw it: avatar, name and time for the first message of a group, the reply quote, the message
// text with its edited marker, the highlight tint and the own-message bar.

#include <QDateTime>
#include <QRectF>
#include <QString>
#include <memory>
#include <optional>

#include "attachment_view.h"
#include "app/models/reaction_map.h"
#include "link_cards.h"
#include "message_text_layout.h"

class QPainter;

namespace tarvex {

struct ChatMessage;
struct ChannelChatMessage;
class MessageTextLayoutCache;

struct BubbleContent {
    QString key;  // the message id, or another stable key
    QString text;
    bool isOwn = false;
    QDateTime timestamp;
    bool edited = false;
    bool hasAttachment = false;
    QString senderId;
    QString senderName;
    bool showHeader = false;
    bool hasReplyRef = false;
    std::optional<QString> replySenderName;
    std::optional<QString> replySnippet;
    bool highlighted = false;  // a channel bubble also sets it when the message mentions the user
    bool channel = false;
    StickerTiling tiling;
    MemberNames memberNames;
    double textScale = 1;  // the chat text scale, applied to the message text
    ReactionMap reactions;
    QString ownReactorId;  // the user's identity id: their chips are marked
    int minHeight = 0;     // room kept for what stands over the row (the inline editor)
    // The file the message carries, as its card shows it; none for a message without one.
    std::optional<AttachmentView> attachment;
    // The web preview the sender attached, and the cards of the application links in the text.
    std::optional<wire::LinkPreviewRef> linkPreview;
    // The preview's video while it plays in its card: the current picture, and whether it loads.
    std::shared_ptr<const QImage> previewFrame;
    bool previewPreparing = false;
    QList<AppLinkCard> appLinks;
};

// One reaction chip under a message: the key (an emoji or an emote token), what it shows, its
// count and whether the user is among its reactors.
struct ReactionChip {
    QString key;
    QString label;
    int count = 0;
    bool own = false;
    QRectF rect;
};
// The chips of a reaction map, most reactors first (ties keep the map's order), laid out left to
// right from `left` wrapping at `width`, 4 px apart, starting 4 px below `top`. Their bottom is
// the height they end at.
QList<ReactionChip> layoutReactionChips(const ReactionMap& reactions, const QString& ownReactorId,
                                        double left, double top, double width);
// "Reaction " + the key (":name:" for an emote token) + ", " + the count.
QString reactionChipAccessibleName(const ReactionChip& chip);

// A direct message: the sender is the user (`ownPeerId`, empty while unknown) or the peer.
BubbleContent bubbleContentFor(const ChatMessage& message, const QString& peerId, const QString& ownPeerId,
                               const QString& senderName);
BubbleContent bubbleContentFor(const ChannelChatMessage& message, const QString& senderIdentity,
                               const QString& senderName, bool mentionsMe);

// The text item is shown unless an attachment carries the message and its text is empty or a
// "[file:" marker.
bool bubbleShowsText(bool hasAttachment, const QString& text);
QString bubbleTimeText(const QDateTime& timestamp);
inline constexpr char kEditedSuffix[] = " (edited)";

struct BubblePadding {
    double left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const BubblePadding&) const = default;
};
BubblePadding bubblePadding(bool showHeader, StickerTiling tiling);

struct BubbleHit {
    enum class Kind { none, replyQuote, profile, text, reaction, attachment, linkPreview, appLink };
    Kind kind = Kind::none;
    MessageTextHit text;
    QString reaction;  // the chip's key
    int appLink = -1;  // the application-link card's index
};

class MessageBubbleLayout {
  public:
    static constexpr double kAvatar = 32;
    static constexpr double kTextColumn = 54;

    MessageBubbleLayout(BubbleContent content, const TarvexTheme& theme, double width,
                        MessageTextLayoutCache* cache = nullptr);

    double height() const { return _height; }
    const BubbleContent& content() const { return _content; }
    // The message text, or none when the bubble shows no text item.
    MessageTextLayout* text() const { return _text.get(); }
    QRectF textRect() const { return _textRect; }
    QRectF replyRect() const { return _replyRect; }
    QRectF attachmentRect() const { return _attachmentRect; }
    QRectF linkPreviewRect() const { return _previewRect; }
    // The preview card's layout, none without a preview.
    const LinkPreviewCardLayout* linkPreviewLayout() const { return _preview ? &*_preview : nullptr; }
    const QList<QRectF>& appLinkRects() const { return _appLinkRects; }
    const QList<ReactionChip>& reactionChips() const { return _chips; }
    // `selection` is a span of the message text to show as selected.
    void paint(QPainter& painter, const QPointF& origin, std::optional<TextRange> selection = {}) const;
    BubbleHit hitAt(const QPointF& point) const;

  private:
    BubbleContent _content;
    TarvexTheme _theme;
    double _width;
    std::shared_ptr<MessageTextLayout> _text;
    QRectF _avatarRect, _nameRect, _replyRect, _textRect, _attachmentRect, _previewRect;
    std::optional<LinkPreviewCardLayout> _preview;
    QList<QRectF> _appLinkRects;
    QList<ReactionChip> _chips;
    double _height = 0;
};

}  // namespace tarvex
