/*
 * Asks a caller-supplied source for the content of a model row, builds a layout from it, and
 * paints, measures or hit-tests that layout, which is dropped again after the call. An event
 * filter on the view and its viewport sees input first and runs the text selection. Clicks it lets
 * through come back as editorEvent, which turns the part under the pointer into a signal, an
 * opened link or a toggled spoiler. The row key ties these paths together: text cache, remembered
 * heights and selection all go by it, so it has to be set before a layout is built.
 */
#include "message_bubble_delegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QHelpEvent>

#include "chat_media_frames.h"
#include "message_text_layout_cache.h"
#include "ui/chat/text/link_card_rules.h"
#include "ui/components/picture_binding.h"

namespace tarvex {

namespace {

// A message without an id goes by its place, so row 7 gets "#7". That name belongs to the position
// and not to the message, which is one reason why remembered heights also compare a content
// signature.
QString rowKey(const BubbleContent& content, const QModelIndex& index) {
    return content.key.isEmpty() ? QStringLiteral("#%1").arg(index.row()) : content.key;
}

// What of a bubble's content its height depends on.
size_t heightSignature(const BubbleContent& c) {
    // Each pass feeds the last result in as the seed, so the order of the entries counts too.
    // Whether the own reaction is among them matters because its count is set bolder, which can
    // widen a chip enough to push it onto another line.
    size_t reactions = 0;
    for (const auto& [key, reactors] : c.reactions.entries()) {
        reactions = qHashMulti(reactions, key, reactors.size(), reactors.contains(c.ownReactorId));
    }
    // The layout reserves height from the box alone, so a box that changes its size has the row
    // measured again.
    const size_t attachment = c.attachment ? qHashMulti(int(c.attachment->kind), c.attachment->box.width(),
                                                        c.attachment->box.height())
                                           : 0;
    // The number of cards is enough here, as app link cards share one fixed height.
    size_t links = c.appLinks.size();
    if (const auto& p = c.linkPreview) {
        // The picture enters by its presence and length, which spares a walk through its base64
        // data on each size request.
        links = qHashMulti(links, QString::fromStdString(p->url), QString::fromStdString(p->title),
                           QString::fromStdString(p->description), QString::fromStdString(p->domain),
                           QString::fromStdString(p->siteName), p->thumbnailBase64.has_value(),
                           p->thumbnailBase64 ? p->thumbnailBase64->size() : 0, p->imageWidth.value_or(0),
                           p->imageHeight.value_or(0), p->cardStyle.value_or(std::string()) == "large",
                           p->headline.has_value());
    }
    // The first argument is the seed. A new content field that can change the height has to be
    // added here, or the row keeps its old height. Theme and text scale are not part of the
    // signature, so a change of either needs invalidateHeights().
    return qHashMulti(reactions, attachment, links, c.minHeight, c.text, c.senderName, c.edited,
                      c.hasAttachment, c.showHeader, c.hasReplyRef, c.replySenderName.value_or(QString()),
                      c.replySnippet.value_or(QString()), c.channel, c.timestamp.toMSecsSinceEpoch());
}

}  // namespace

MessageBubbleDelegate::MessageBubbleDelegate(QAbstractItemView* view, ContentSource source, QObject* parent)
    : QStyledItemDelegate(parent),
      _view(view),
      _viewport(view->viewport()),
      _source(std::move(source)),
      _cache(&MessageTextLayoutCache::instance()) {
    // Pictures that arrive or move to their next frame are painted where they show.
    connect(&ChatMediaFrames::instance(), &ChatMediaFrames::changed, this,
            [this] { _view->viewport()->update(); });
    // The binding is looked up once, so it has to exist before the delegate does for its pictures
    // to cause repaints.
    if (PictureBinding* pictures = PictureBinding::current())
        connect(pictures, &PictureBinding::changed, this, [this] { _view->viewport()->update(); });
    // Mouse events arrive at the viewport and key events at the view, hence two filters. Qt runs
    // the filter installed last first, so this one decides before the view's own handling.
    _viewport->installEventFilter(this);
    _view->installEventFilter(this);
}

// The width of this rect becomes the layout width. A host callback must give the width the row is
// painted with, or text would wrap differently here and pointer positions would map to the wrong
// characters.
QRect MessageBubbleDelegate::bubbleRectOf(const QModelIndex& index) const {
    return _bubbleRect ? _bubbleRect(index) : _view->visualRect(index);
}

QRectF MessageBubbleDelegate::attachmentBoxAt(const QModelIndex& index) const {
    const QRect rect = bubbleRectOf(index);
    const QRectF box = layoutOf(index, rect).attachmentRect();
    // An empty box is returned as a plain QRectF and not moved, so that callers don't get a
    // position for something that isn't there.
    return box.isEmpty() ? QRectF() : box.translated(rect.topLeft());
}

QRectF MessageBubbleDelegate::linkPreviewImageAt(const QModelIndex& index) const {
    const QRect rect = bubbleRectOf(index);
    const MessageBubbleLayout layout = layoutOf(index, rect);
    const LinkPreviewCardLayout* card = layout.linkPreviewLayout();
    if (!card || card->imageRect().isEmpty()) return {};
    // Three coordinate systems are added up. A picture at (8, 8) in a card at (60, 40) of a bubble
    // at (0, 300) ends up at (68, 348) in the view.
    return card->imageRect().translated(layout.linkPreviewRect().topLeft() + QPointF(rect.topLeft()));
}

// Lays the row out anew on each call; the costly part, the text, goes through the shared cache
// under the row key.
MessageBubbleLayout MessageBubbleDelegate::layoutOf(const QModelIndex& index, const QRect& rect) const {
    BubbleContent content = _source(index);
    content.key = rowKey(content, index);
    return MessageBubbleLayout(std::move(content), TarvexTheme::of(_view), rect.width(), _cache);
}

void MessageBubbleDelegate::select(const QModelIndex& index, const QString& key, TextRange range) {
    _selection = Selection{index, key, range};
    // The whole viewport is repainted, since the row that loses the selection may be a different
    // one from the row that gains it.
    _view->viewport()->update();
}

void MessageBubbleDelegate::clearSelection() {
    // Each left press comes through here, so without this check each click would repaint the view.
    if (!_selection) return;
    _selection.reset();
    _view->viewport()->update();
}

bool MessageBubbleDelegate::selectAll(const QModelIndex& index) {
    // False from here leaves the key press to the view, see onKey().
    if (!index.isValid()) return false;
    const MessageBubbleLayout layout = layoutOf(index, bubbleRectOf(index));
    if (!layout.text()) return false;
    select(index, layout.content().key, layout.text()->all());
    return true;
}

QString MessageBubbleDelegate::selectedText() const {
    if (!_selection || !_selection->index.isValid() || _selection->range.empty()) return {};
    const MessageBubbleLayout layout = layoutOf(_selection->index, bubbleRectOf(_selection->index));
    // The row may show another message by now, and the stored range would then cut through
    // unrelated text. The key must still match.
    if (!layout.text() || layout.content().key != _selection->key) return {};
    return layout.text()->textIn(_selection->range);
}

bool MessageBubbleDelegate::eventFilter(QObject* watched, QEvent* event) {
    // True keeps an event from the view, false passes it on.
    if (watched == _viewport) return onMouse(event);
    if (watched == _view && event->type() == QEvent::KeyPress) return onKey(event);
    return false;
}

bool MessageBubbleDelegate::onMouse(QEvent* event) {
    const QEvent::Type type = event->type();
    // The filter also sees paint, resize and other events, and the cast below holds for these four
    // types alone.
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease &&
        type != QEvent::MouseButtonDblClick)
        return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    const QPoint at = mouse->position().toPoint();
    switch (type) {
        case QEvent::MouseButtonPress: {
            if (mouse->button() != Qt::LeftButton) return false;
            const QModelIndex index = _view->indexAt(at);
            // A press beside the rows stores an invalid index, after which Select All finds no row
            // here.
            _lastPressed = index;
            _press.reset();
            // Done before the index is checked, so that a click on empty space drops the selection
            // as well.
            clearSelection();
            if (!index.isValid()) return false;
            const QRect rect = bubbleRectOf(index);
            const MessageBubbleLayout layout = layoutOf(index, rect);
            const QPointF local = QPointF(at - rect.topLeft()) - layout.textRect().topLeft();
            // The press is recorded only when it lands on text, so drags that start on an avatar
            // or a card never select. Positions are taken relative to the text's own corner.
            if (layout.text() && layout.textRect().contains(QPointF(at - rect.topLeft())))
                _press = Press{index, layout.content().key, at, layout.text()->positionAt(local)};
            return false;  // a press that does not become a drag is a click
        }
        case QEvent::MouseMove: {
            if (!_press || !(mouse->buttons() & Qt::LeftButton)) return false;
            // With a start distance of 10, a move by (4, 3) is 7 and still a click, while (6, 5)
            // is 11 and starts a drag. Once dragging, the distance no longer counts, so the
            // selection can shrink back towards its start.
            if (!_press->dragging && (at - _press->at).manhattanLength() < QApplication::startDragDistance())
                return false;
            // The row can be removed while the button is held, which turns the persistent index
            // invalid.
            if (!_press->index.isValid()) {
                _press.reset();
                return false;
            }
            _press->dragging = true;
            const QRect rect = bubbleRectOf(_press->index);
            const MessageBubbleLayout layout = layoutOf(_press->index, rect);
            if (!layout.text()) return true;
            const int position =
                layout.text()->positionAt(QPointF(at - rect.topLeft()) - layout.textRect().topLeft());
            // The anchor comes first and the pointer second, unsorted: dragging back from 12 to 5
            // passes {12, 5}.
            select(_press->index, _press->key, {_press->position, position});
            return true;
        }
        case QEvent::MouseButtonRelease: {
            // Read before the reset, which discards the flag.
            const bool dragged = _press && _press->dragging;
            _press.reset();
            return dragged;  // the end of a drag opens no link under the pointer
        }
        case QEvent::MouseButtonDblClick: {
            if (mouse->button() != Qt::LeftButton) return false;
            const QModelIndex index = _view->indexAt(at);
            if (!index.isValid()) return false;
            const QRect rect = bubbleRectOf(index);
            const MessageBubbleLayout layout = layoutOf(index, rect);
            const QPointF inRow(at - rect.topLeft());
            if (!layout.text() || !layout.textRect().contains(inRow)) return false;
            // With no press on record, a small move before the button comes up can't replace the
            // word by a drag selection.
            _press.reset();
            select(index, layout.content().key,
                   layout.text()->wordAt(layout.text()->positionAt(inRow - layout.textRect().topLeft())));
            return true;
        }
        default:
            return false;
    }
}

bool MessageBubbleDelegate::onKey(QEvent* event) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->matches(QKeySequence::SelectAll)) {
        // The row holding the selection wins over the row last pressed, which steps in when there
        // is no selection or its row has gone.
        const QModelIndex index = _selection && _selection->index.isValid() ? QModelIndex(_selection->index)
                                                                            : QModelIndex(_lastPressed);
        return selectAll(index);
    }
    if (key->matches(QKeySequence::Copy)) {
        // Without a selection Copy does nothing (the list's own Copy would take its current row).
        const QString text = selectedText();
        if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
        return true;
    }
    return false;
}

double MessageBubbleDelegate::rowWidth() const {
    // A viewport without width still gives 1, so a layout is never asked for at zero width.
    return std::max(1, _view->viewport()->width());
}

void MessageBubbleDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    BubbleContent content = _source(index);
    content.key = rowKey(content, index);
    // The frames object is shared, so the scope is set on each paint, before the layout asks for
    // its pictures.
    ChatMediaFrames::instance().setPaintScope(_emoteScope);
    std::optional<TextRange> selection;
    // Matched by key, and read before the content is moved into the layout below.
    if (_selection && _selection->key == content.key) selection = _selection->range;
    const MessageBubbleLayout layout(std::move(content), TarvexTheme::of(_view), option.rect.width(), _cache);
    layout.paint(*painter, option.rect.topLeft(), selection);
}

// Looks in the newest generation, then the older one, and lays out only when neither holds this
// width and signature. A hit in the older one is copied forward, so rows in use survive the next
// change of generation.
QSize MessageBubbleDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    BubbleContent content = _source(index);
    content.key = rowKey(content, index);
    const int width = int(rowWidth());
    const size_t signature = heightSignature(content);
    const auto remember = [this](const QString& key, Height height) {
        // Row 2049 moves the first 2048 heights to the older generation, and row 4097 replaces
        // those in turn, so no more than 4096 are held.
        if (_heights.size() >= kHeightGeneration) {
            _olderHeights = std::move(_heights);
            // A moved-from hash has no guaranteed content, so it is emptied explicitly.
            _heights = {};
        }
        _heights.insert(key, height);
    };
    if (const auto found = _heights.constFind(content.key);
        found != _heights.constEnd() && found->width == width && found->content == signature)
        return {width, found->height};
    if (const auto older = _olderHeights.constFind(content.key);
        older != _olderHeights.constEnd() && older->width == width && older->content == signature) {
        // Copied first, because remember() may replace the hash this iterator points into.
        const Height kept = *older;
        remember(content.key, kept);
        return {width, kept.height};
    }
    // The key is needed after the content has been moved away.
    const QString key = content.key;
    const MessageBubbleLayout layout(std::move(content), TarvexTheme::of(_view), width, _cache);
    remember(key, {width, signature, int(layout.height())});
    return {width, int(layout.height())};
}

bool MessageBubbleDelegate::profileAt(const QStyleOptionViewItem& option, const QModelIndex& index,
                                      const QPoint& pos) const {
    BubbleContent content = _source(index);
    content.key = rowKey(content, index);
    const MessageBubbleLayout layout(std::move(content), TarvexTheme::of(_view), option.rect.width(), _cache);
    return layout.hitAt(QPointF(pos - option.rect.topLeft())).kind == BubbleHit::Kind::profile;
}

bool MessageBubbleDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                      const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const MessageBubbleLayout layout = layoutOf(index, option.rect);
    // From view to bubble to card coordinates, which is what the button test expects.
    const QPointF at = QPointF(event->pos() - option.rect.topLeft()) - layout.attachmentRect().topLeft();
    const auto& attachment = layout.content().attachment;
    const QString tip =
        attachment && attachment->kind == AttachmentKind::stickerPack && stickerPackButtonAt(*attachment, at)
            ? stickerPackButtonToolTip(StickerPackCard::of(*attachment).button())
            : QString();
    // Off the button, a tip still showing is taken down and the event is reported as unhandled.
    if (tip.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
        return false;
    }
    QToolTip::showText(event->globalPos(), tip, view->viewport());
    return true;
}

bool MessageBubbleDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                        const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event->type() != QEvent::MouseButtonRelease)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) return false;
    BubbleContent content = _source(index);
    content.key = rowKey(content, index);
    // Kept for the spoiler case, as the content is moved into the layout.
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
                // The toggle goes to the cache under the row key, since this layout ends with the
                // call. The row keeps its height, so repainting its rect is enough.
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
            // A card whose video plays in place takes taps on its picture, while poster or player.
            if (const LinkPreviewCardLayout* card = layout.linkPreviewLayout();
                card && card->playsInline() &&
                card->imageRect().contains(mouse->position() - option.rect.topLeft() -
                                           layout.linkPreviewRect().topLeft())) {
                emit linkPreviewVideoClicked(index);
                return true;
            }
            // Only web pages go to the browser; a preview naming anything else opens nothing.
            if (const QString url = QString::fromStdString(layout.content().linkPreview->url);
                opensInBrowser(url))
                QDesktopServices::openUrl(QUrl(url, QUrl::StrictMode));
            // The tap counts as handled even when nothing was opened.
            return true;
        case BubbleHit::Kind::appLink: {
            // The application's own links take the deep-link road, where invites are confirmed.
            const AppLinkCard& card = layout.content().appLinks[hit.appLink];
            // The index fits because the hit comes from a layout of this same content. A card
            // without an action takes the tap and opens nothing.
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

#include "moc_message_bubble_delegate.cpp"
