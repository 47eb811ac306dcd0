#include "message_bubble_delegate.h"

#include <QAbstractItemView>
#include <QDesktopServices>
#include <QMouseEvent>
#include <QPainter>

#include "chat_media_frames.h"
#include "message_text_layout_cache.h"
#include "ui/chat/text/link_card_rules.h"

namespace tarvex {

namespace {

QString rowKey(const BubbleContent& content, const QModelIndex& index) {
    return content.key.isEmpty() ? QStringLiteral("#%1").arg(index.row()) : content.key;
}

// What of a bubble's content its height depends on.
size_t heightSignature(const BubbleContent& c) {
    size_t reactions = 0;
    for (const auto& [key, reactors] : c.reactions.entries()) {
        reactions = qHashMulti(reactions, key, reactors.size(), reactors.contains(c.ownReactorId));
    }
    const size_t attachment = c.attachment ? qHashMulti(int(c.attachment->kind), c.attachment->box.width(),
                                                        c.attachment->box.height())
                                           : 0;
    size_t links = c.appLinks.size();
    if (const auto& p = c.linkPreview) {
        links = qHashMulti(links, QString::fromStdString(p->url), QString::fromStdString(p->title),
                           QString::fromStdString(p->description), QString::fromStdString(p->domain),
                           QString::fromStdString(p->siteName), p->thumbnailBase64.has_value(),
                           p->thumbnailBase64 ? p->thumbnailBase64->size() : 0, p->imageWidth.value_or(0),
                           p->imageHeight.value_or(0), p->cardStyle.value_or(std::string()) == "large",
                           p->headline.has_value());
    }
    return qHashMulti(reactions, attachment, links, c.minHeight, c.text, c.senderName, c.edited,
                      c.hasAttachment, c.showHeader, c.hasReplyRef, c.replySenderName.value_or(QString()),
                      c.replySnippet.value_or(QString()), c.channel, c.timestamp.toMSecsSinceEpoch());
}

}  // namespace

MessageBubbleDelegate::MessageBubbleDelegate(QAbstractItemView* view, ContentSource source, QObject* parent)
    : QStyledItemDelegate(parent),
      _view(view),
      _source(std::move(source)),
      _cache(&MessageTextLayoutCache::instance()) {
    // Pictures that arrive or move to their next frame are painted where they show.
    connect(&ChatMediaFrames::instance(), &ChatMediaFrames::changed, this,
            [this] { _view->viewport()->update(); });
}

double MessageBubbleDelegate::rowWidth() const {
    return std::max(1, _view->viewport()->width());
}

void MessageBubbleDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    BubbleContent content = _source(index);
    content.key = rowKey(content, index);
    ChatMediaFrames::instance().setPaintPeer(content.isOwn ? QString() : content.senderId);
    const MessageBubbleLayout layout(std::move(content), TarvexTheme::of(_view), option.rect.width(), _cache);
    layout.paint(*painter, option.rect.topLeft());
}

QSize MessageBubbleDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    BubbleContent content = _source(index);
    content.key = rowKey(content, index);
    const int width = int(rowWidth());
    const size_t signature = heightSignature(content);
    const auto found = _heights.constFind(content.key);
    if (found != _heights.constEnd() && found->width == width && found->content == signature)
        return {width, found->height};
    const QString key = content.key;
    const MessageBubbleLayout layout(std::move(content), TarvexTheme::of(_view), width, _cache);
    _heights.insert(key, {width, signature, int(layout.height())});
    return {width, int(layout.height())};
}

bool MessageBubbleDelegate::profileAt(const QStyleOptionViewItem& option, const QModelIndex& index,
                                      const QPoint& pos) const {
    BubbleContent content = _source(index);
    content.key = rowKey(content, index);
    const MessageBubbleLayout layout(std::move(content), TarvexTheme::of(_view), option.rect.width(), _cache);
    return layout.hitAt(QPointF(pos - option.rect.topLeft())).kind == BubbleHit::Kind::profile;
}

bool MessageBubbleDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                        const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event->type() != QEvent::MouseButtonRelease)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) return false;
    BubbleContent content = _source(index);
    content.key = rowKey(content, index);
    const QString key = content.key;
    const MessageBubbleLayout layout(std::move(content), TarvexTheme::of(_view), option.rect.width(), _cache);
    const BubbleHit hit = layout.hitAt(mouse->position() - option.rect.topLeft());
    switch (hit.kind) {
        case BubbleHit::Kind::replyQuote:
            emit replyQuoteClicked(index);
            return true;
        case BubbleHit::Kind::reaction:
            emit reactionClicked(index, hit.reaction);
            return true;
        case BubbleHit::Kind::text:
            if (hit.text.kind == MessageTextHit::Kind::link) {
                openMessageLink(hit.text.text);
                return true;
            }
            if (hit.text.kind == MessageTextHit::Kind::spoiler) {
                _cache->toggleSpoiler(key, *layout.text(), hit.text.spoilerIndex);
                _view->viewport()->update(option.rect);
                return true;
            }
            return false;
        case BubbleHit::Kind::attachment:
            emit attachmentClicked(
                index, mouse->position() - option.rect.topLeft() - layout.attachmentRect().topLeft());
            return true;
        case BubbleHit::Kind::linkPreview:
            // Only web pages go to the browser; a preview naming anything else opens nothing.
            if (const QString url = QString::fromStdString(layout.content().linkPreview->url);
                opensInBrowser(url))
                QDesktopServices::openUrl(QUrl(url, QUrl::StrictMode));
            return true;
        case BubbleHit::Kind::appLink: {
            // The application's own links take the deep-link road, where invites are confirmed.
            const AppLinkCard& card = layout.content().appLinks[hit.appLink];
            if (card.text.action != LinkCardAction::none) QDesktopServices::openUrl(QUrl(card.link.url));
            return true;
        }
        case BubbleHit::Kind::profile:
            emit profileClicked(index, mouse->globalPosition().toPoint());
            return true;
        case BubbleHit::Kind::none:
            return false;
    }
    return false;
}

}  // namespace tarvex
