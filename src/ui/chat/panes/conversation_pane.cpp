/*
 * Runs the shared body of a conversation: header, search bar, message list with its scroll rail,
 * empty view, unread pill, typing line and composer slot. Subclasses supply the data through
 * virtual methods such as contentFor, loadHistory, newestId and markSeen, so build has to run
 * before followConversation, which subscribes to the app's state and starts the history load. The
 * model holds the rows and the delegate draws them from contentFor, while model, scroll and
 * provider signals lead back into the refresh methods. The following flag on the model and the
 * away-from-bottom flag here decide whether new messages scroll in, count on the pill or are
 * marked as seen.
 */
#include "conversation_pane.h"

#include <QCursor>
#include <QHBoxLayout>
#include <QPointer>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/providers/app_state.h"
#include "app/detached_task.h"
#include "attachment_actions.h"
#include "conversation_pane_widgets.h"
#include "ui/chat/audio_message_bubble.h"
#include "ui/chat/panes/media_viewer.h"
#include "ui/chat/panes/sticker_pack_cards.h"
#include "ui/chat/panes/link_preview_videos.h"
#include "ui/chat/panes/video_message_bubble.h"
#include "app/providers/chat/unread_marker_notifier.h"
#include "app/services/video_thumbnail_service.h"
#include "app/shared_tickers.h"
#include "history_list_view.h"
#include "header_button.h"
#include "history_row_delegate.h"
#include "pane_empty_view.h"
#include "theme/kit_scale.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/chat/chat_input_keys.h"
#include "ui/chat/chat_scroll_rail.h"
#include "ui/chat/link_card_facts.h"
#include "ui/archive/message_proof_dialog.h"
#include "ui/components/long_press_message.h"
#include "ui/chat/composer/link_staging.h"
#include "ui/chat/message_bubble_delegate.h"
#include "ui/chat/text/link_card_rules.h"
#include "ui/chat/text/tarvex_link.h"
#include "ui/chat/pickers/emoji_picker.h"
#include "ui/chat/pickers/picker_popup.h"
#include "ui/chat/text/message_list_rules.h"
#include "ui/components/overlay_anchor.h"
#include "ui/components/tarvex_menu.h"
#include "ui/components/tarvex_pressable.h"
#include "ui/components/tarvex_toast.h"
#include "ui/components/tarvex_ui_scale.h"
#include "tarvex/log_area.h"

namespace tarvex {

namespace {

// Grace period for the pointer to travel from a row to its bar: where the pointer is gets checked
// when the timer fires, not when it leaves the row.
constexpr int kBarDismissMs = 60;

}  // namespace

// Creates only the model and the three single-shot timers. The widgets come later in build, since
// that calls virtual methods, which would not reach a subclass from inside this constructor.
ConversationPane::ConversationPane(AppState& app, std::unique_ptr<HistorySource> source, QWidget* parent)
    : QWidget(parent), _app(app), _source(std::move(source)) {
    _model = std::make_unique<HistoryListModel>(*_source);
    _highlightTimer.setSingleShot(true);
    _highlightTimer.setInterval(1500);
    connect(&_highlightTimer, &QTimer::timeout, this, [this] {
        // The row is looked up before the id is cleared, because the id is the only link to it.
        // Clearing comes before the repaint, so the bubble is drawn again without its highlight. A
        // message that has left the model gives a negative row and nothing is repainted.
        const int row = _model->rowOf(_highlightId);
        _highlightId.clear();
        if (row >= 0) _view->update(_model->index(row));
    });
    _hold.setSingleShot(true);
    _hold.setInterval(LongPressMessage::kLongPressMs);
    connect(&_hold, &QTimer::timeout, this, [this] {
        _holdFired = true;
        openMessageMenu(_holdRow, QCursor::pos());
    });
    _barDismiss.setSingleShot(true);
    _barDismiss.setInterval(kBarDismissMs);
    connect(&_barDismiss, &QTimer::timeout, this, [this] {
        // A hovered bar stays. Without a bar, a tinted row keeps its tint while the pointer is on
        // that same row. With a bar, the pointer anywhere over the list is enough to keep it.
        if (_bar && _bar->isHovered()) return;
        if (!_bar && _tint) {
            // A row without a bar keeps its tint only while the pointer is on it.
            const QPoint at = _view->viewport()->mapFromGlobal(QCursor::pos());
            const QModelIndex index = _view->indexAt(at);
            if (_view->viewport()->underMouse() && index.isValid() && index.row() == _tintRow) return;
            dismissBar();
            return;
        }
        if (_view && _view->viewport()->underMouse()) return;
        dismissBar();
    });
}

ConversationPane::~ConversationPane() {
    // The bar and the editor go with the viewport; nothing of them may be touched on the way.
    _barDismiss.stop();
    // A hold that fired during teardown would open a menu on a pane that is going away.
    _hold.stop();
    _bar = nullptr;
    _editor = nullptr;
    if (_view) {
        // Deleting the area below still sends events to the viewport and may move the scroll bar.
        // Both would call back into this half-destroyed pane, so the filter and the connections go
        // first.
        _view->viewport()->removeEventFilter(this);
        disconnect(_view->verticalScrollBar(), nullptr, this, nullptr);
    }
    // The view and its delegate go before the model they read.
    delete _area;
    _view = nullptr;
}

// Places the widget directly under the header, so one inserted later stands above one inserted
// earlier. Needs the column and header that build sets up.
void ConversationPane::insertBelowHeader(QWidget* widget) {
    widget->setParent(this);
    _column->insertWidget(_column->indexOf(_header) + 1, widget);
}

// Builds the widget tree and wires the signals, and is meant to run once for a pane. The order
// matters: the model exists already, the view reads it, the delegate needs the view, and the media
// helpers connect to the viewport. The marker key is kept to look up this conversation's entry
// among the unread markers.
void ConversationPane::build(QWidget* header, QString markerKey) {
    _header = header;
    _markerKey = std::move(markerKey);
    const TarvexTheme& theme = TarvexTheme::of(this);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, theme.background);
    setPalette(palette);

    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(0);
    header->setParent(this);
    _column->addWidget(header);
    QPointer<ConversationPane> guard(this);
    _search = new ConversationSearchBar(
        [guard](QString query) -> QCoro::Task<std::vector<SearchHit>> {
            // The search bar holds this callback, so the pane is checked before its virtual search
            // is called. A pane that is gone answers with no hits.
            if (!guard) co_return std::vector<SearchHit>{};
            auto asking = guard->search(std::move(query));
            co_return co_await asking;
        },
        this);
    _search->setVisible(false);
    {
        QPalette searchPalette = _search->palette();
        searchPalette.setColor(QPalette::Window, theme.surface);
        _search->setPalette(searchPalette);
    }
    _column->addWidget(_search);
    connect(_search, &ConversationSearchBar::chosen, this, &ConversationPane::jumpToSearchResult);
    connect(_search, &ConversationSearchBar::closeRequested, this,
            [this] { _app.chatSearchOpenProvider().set(false); });

    // The message area, the typing line and the composer: the body that a layout over live media
    // can hold somewhere else for a while (`placeBody`).
    _body = new QWidget(this);
    _bodyColumn = new QVBoxLayout(_body);
    _bodyColumn->setContentsMargins(0, 0, 0, 0);
    _bodyColumn->setSpacing(0);
    _column->addWidget(_body, 1);
    _area = new QWidget(_body);
    auto* areaLayout = new QVBoxLayout(_area);
    areaLayout->setContentsMargins(0, 0, 0, 0);
    _listBox = new QWidget(_area);
    auto* listRow = new QHBoxLayout(_listBox);
    listRow->setContentsMargins(0, 8, 0, 8);
    listRow->setSpacing(0);
    _view = new HistoryListView(*_model, _listBox);
    _delegate = new HistoryRowDelegate(
        _view, *_model, [this](int row) { return contentFor(row); }, _view);
    _view->setItemDelegate(_delegate);
    // The emote scope is read once here. A missing server or peer id is passed as an empty string.
    _delegate->bubbles()->setEmoteScope(
        {emoteServerId().value_or(QString()), emotePeerHint().value_or(QString())});
    // Gives the rail its three ways to move the list: to an index, whether moving is possible now,
    // and to the start of the history. The indices count from the newest message, as refreshMarker
    // converts them, and not from the top row.
    ChatItemScroller scroller{
        [this](int index, double alignment) { _view->jumpToListIndex(index, alignment); },
        [this] { return _model->rowCount() > 0 && _view->isVisible(); }, [this] { jumpToStart(); }};
    _rail = new ChatScrollRail(
        scroller, [this] { jumpToBottom(); }, _listBox);
    _rail->setFixedWidth(ChatScrollRail::kWidth);
    listRow->addWidget(_view, 1);
    listRow->addWidget(_rail);
    areaLayout->addWidget(_listBox, 1);
    _empty = makeEmptyView();
    _empty->setParent(_area);
    // The list box and the empty view share this layout with equal stretch. refreshEmpty never
    // shows both, so whichever is visible fills the area.
    areaLayout->addWidget(_empty, 1);
    // The pill is a child of the area but in no layout, so it floats over the list and refreshPill
    // has to place it by hand.
    _pill = new UnreadJumpPill(
        [this] {
            jumpToBottom();
            markNewestSeen();
        },
        _area);
    _pill->setFont(TarvexTypography::caption().withSize(12).withWeight(600).font());
    _bodyColumn->addWidget(_area, 1);
    _typing = new TypingLine(_body);
    _bodyColumn->addWidget(_typing);

    _view->viewport()->installEventFilter(this);
    // No bar floats over a moving list; an editor moves with its row.
    connect(_view->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        dismissBar();
        placeEditor();
    });
    connect(_delegate, &HistoryRowDelegate::profileClicked, this, [this](int row, const QPoint& global) {
        const QString sender = contentFor(row).senderId;
        if (!sender.isEmpty()) emit profileRequested(sender, global);
    });
    connect(_delegate, &HistoryRowDelegate::reactionClicked, this,
            [this](int row, const QString& key) { toggleReaction(row, key); });
    _attachments = new AttachmentActions(_app, this);
    _audio = new AudioMessageBubbles(_app, this);
    // Playback changes only repaint the viewport. No new layout is asked for, unlike with the pack
    // cards below, whose height can change.
    connect(_audio, &AudioMessageBubbles::changed, _view->viewport(), qOverload<>(&QWidget::update));
    _video = new VideoMessageBubbles(
        _app, [this](const QString& path) { VideoPlayerView::show(this, path); }, this);
    connect(_video, &VideoMessageBubbles::changed, _view->viewport(), qOverload<>(&QWidget::update));
    _previewVideos = new LinkPreviewVideos(_app, this);
    connect(_previewVideos, &LinkPreviewVideos::changed, _view->viewport(), qOverload<>(&QWidget::update));
    connect(_delegate, &HistoryRowDelegate::linkPreviewVideoClicked, this, [this](int row) {
        // The row comes from a click signal and is checked against the present row count before
        // the message is read.
        if (row < 0 || row >= _model->rowCount()) return;
        const HistoryMessage& m = _model->messageAt(row);
        if (m.linkPreview)
            _previewVideos->tap(LinkPreviewVideos::playKey(m.id, *m.linkPreview), *m.linkPreview);
    });
    _packs = new StickerPackCards(_app, this, this);
    // A pack card loses or gains its button as it is read: its height changes.
    connect(_packs, &StickerPackCards::changed, this, [this] { scheduleRelayout(); });
    connect(_delegate, &HistoryRowDelegate::attachmentClicked, this,
            [this](int row, QPointF at) { onAttachmentClicked(row, at); });
    // Files arriving, finishing or failing change their cards.
    connect(&_app.fileTransferProvider(), &StateHolder::changed, this, [this] { scheduleRelayout(); });
    // Application-link cards follow the joined servers and the user's shares.
    connect(&_app.serverListProvider(), &StateHolder::changed, this, [this] { scheduleRelayout(); });
    connect(&_app.shareTabProvider(), &StateHolder::changed, this, [this] { scheduleRelayout(); });
    // The scroll waits one turn of the event loop, so the view can take in the freshly loaded rows
    // first. With the view as the timer's context, the call is dropped if the view is destroyed in
    // between.
    connect(_model.get(), &HistoryListModel::startLoaded, this,
            [this] { QTimer::singleShot(0, _view, [view = _view] { view->scrollToTop(); }); });
    connect(_view, &HistoryListView::nearBottomChanged, this, &ConversationPane::onNearBottomChanged);
    connect(_view, &HistoryListView::positionsChanged, this, &ConversationPane::onPositions);
    // Rows that leave or change under the bar or the editor.
    auto rowsMoved = [this] {
        // The bar remembers both the message id and the row it was opened on. If the id now sits
        // on another row, or on none, the bar would float beside the wrong message and is
        // dismissed.
        if (_bar && _model->rowOf(_barId) != _barRow) dismissBar();
        // An edit is tied to the message and not to its row: it survives a shift and ends only
        // when the message has left the model.
        if (_editingId && _model->rowOf(*_editingId) < 0) cancelEdit();
        // Placed one turn later, when the view has handled the same model signal and its row
        // positions are up to date.
        QTimer::singleShot(0, this, [this] { placeEditor(); });
    };
    connect(_model.get(), &QAbstractItemModel::rowsInserted, this, rowsMoved);
    connect(_model.get(), &QAbstractItemModel::rowsRemoved, this, rowsMoved);
    connect(_model.get(), &QAbstractItemModel::modelReset, this, rowsMoved);
    connect(_model.get(), &QAbstractItemModel::dataChanged, this, rowsMoved);
    connect(_delegate, &HistoryRowDelegate::replyQuoteClicked, this, [this](int row) {
        const int quoted = quotedRow(row);
        if (quoted >= 0) scrollToMessage(quoted);
    });
    // Brings everything that depends on the number of rows into line after a model change. It is
    // also called once at the end of build, because no signal has reported the rows the model
    // starts with.
    auto counts = [this] {
        _rail->setItemCount(_model->rowCount());
        refreshMarker();
        refreshEmpty();
        markSeenWhileReadingNewest();
    };
    connect(_model.get(), &QAbstractItemModel::rowsInserted, this, counts);
    connect(_model.get(), &QAbstractItemModel::rowsRemoved, this, counts);
    connect(_model.get(), &QAbstractItemModel::modelReset, this, counts);
    connect(_model.get(), &QAbstractItemModel::layoutChanged, this, counts);
    // Messages held back while the user reads further up count on the pill of a muted conversation.
    connect(_model.get(), &HistoryListModel::heldBackChanged, this, &ConversationPane::refreshPill);
    _app.windowFocusedProvider().observe(this,
                                         [this, was = std::optional<bool>()](const bool& focused) mutable {
                                             // The first value heard has no predecessor and so
                                             // does not count as gaining focus. Only a false
                                             // followed by a true does, and then the newest
                                             // message is marked seen if the reader is at the
                                             // bottom with nothing held back.
                                             const bool gained = focused && was.has_value() && !*was;
                                             was = focused;
                                             if (gained && _view->isNearBottom() && _model->heldBack() == 0)
                                                 markNewestSeen();
                                         });
    // The chat text scale and the window zoom change every row's height.
    const auto relayout = [this] {
        // The stored heights have to go before the layout, which would otherwise place the rows by
        // their old sizes.
        _delegate->bubbles()->invalidateHeights();
        _view->doItemsLayout();
    };
    connect(&_app.chatTextScaleProvider(), &StateHolder::changed, this, relayout);
    connect(&KitScale::instance(), &KitScale::changed, this, relayout);
    counts();
    refreshTyping();
    refreshPill();
}

// Subscribes the pane to the app's shared state and then starts the history load. Call it after
// build, since the callbacks use the view, the pill, the typing line and the search bar.
void ConversationPane::followConversation() {
    _app.typingProvider().observe(this, [this](const auto&) { refreshTyping(); });
    _app.unreadProvider().observe(this, [this](const auto&) {
        refreshPill();
        markSeenWhileReadingNewest();
    });
    _app.unreadMarkerProvider().observe(this, [this](const auto&) { refreshMarker(); });
    // Names the user gave people, and the names people (the user too) gave themselves, head their
    // rows and the typing line.
    const auto names = [this](const auto&) {
        scheduleRelayout();
        refreshTyping();
    };
    _app.localNicknameProvider().observe(this, names);
    _app.profileProvider().observe(this, names);
    // A new pane opens with the search closed, at the bottom: the list says so only when it
    // moves, and the pane before may have left "not at bottom" behind.
    QTimer::singleShot(0, this, [this] { _app.chatSearchOpenProvider().set(false); });
    _app.chatAtBottomProvider().set(_view->isNearBottom());
    _search->setPlaceholder(searchPlaceholder());
    _app.chatSearchOpenProvider().observe(this, [this](const bool& open) { onSearchOpenChanged(open); });
    startHistoryLoad();
}

// Takes ownership of the composer and deletes the one before it; null just empties the slot. The
// early return matters, because handing in the present composer again would otherwise delete it
// and then add it back. It is appended to the body column, which puts it under the typing line.
void ConversationPane::setComposer(QWidget* composer) {
    if (_composer == composer) return;
    delete _composer;
    _composer = composer;
    if (_composer) {
        _composer->setParent(_body);
        _bodyColumn->addWidget(_composer);
        _composer->show();
    }
}

// Moves the message area, typing line and composer as one piece into another layout, or back under
// the pane when the host is null. Asking for the return while the body is already at home does
// nothing.
void ConversationPane::placeBody(QVBoxLayout* host) {
    if (!host) {
        if (_body->parentWidget() == this) return;
        _body->setParent(this);
        _column->addWidget(_body, 1);
    } else {
        _column->removeWidget(_body);
        host->addWidget(_body, 1);
    }
    // Changing a widget's parent hides it, so it has to be shown again after the move.
    _body->show();
}

QString ConversationPane::typingText() const {
    return _typing ? _typing->text() : QString();
}

// Swaps the typing line for another and takes ownership of it. It has to be a different widget
// from the present one, which is deleted here. The old position is read before the removal, so the
// new line keeps its place above the composer.
void ConversationPane::replaceTypingLine(TypingLine* line) {
    if (!line) return;
    const int at = _typing ? _bodyColumn->indexOf(_typing) : _bodyColumn->count();
    if (_typing) {
        _bodyColumn->removeWidget(_typing);
        delete _typing;
    }
    line->setParent(_body);
    _bodyColumn->insertWidget(at, line);
    _typing = line;
    refreshTyping();
}

void ConversationPane::refreshTyping() {
    if (_typing) _typing->setNames(typingNames());
}

// Shows the pill only in a readable conversation, with at least one message to count and the
// reader away from the bottom. It runs again whenever one of these inputs changes.
void ConversationPane::refreshPill() {
    if (!_pill) return;
    const int count = unreadJumpPillCount(unreadCount(), _model->heldBack());
    auto* pill = static_cast<UnreadJumpPill*>(_pill);
    const bool show = _readable && count >= 1 && _awayFromBottom;
    if (show) {
        // The count is set before the move, because the position is worked out from the pill's
        // width, which may depend on it. In an area of 600 by 400 a pill of 100 by 30 lands at x
        // 250 and y 350, which leaves 20 pixels below it.
        pill->setCount(count);
        pill->move((_area->width() - pill->width()) / 2, _area->height() - 12 - pill->height() - 8);
        pill->raise();
    }
    pill->setVisible(show);
}

// Returns the marker stored under this conversation's key, or nothing if there is no entry.
std::optional<QString> ConversationPane::unreadMarker() const {
    const auto& markers = _app.unreadMarkerProvider().state();
    const auto it = markers.find(_markerKey);
    if (it == markers.end()) return std::nullopt;
    return it->second;
}

void ConversationPane::refreshMarker() {
    if (!_model) return;
    _model->setUnreadMarker(unreadMarker());
    // The model counts rows from the oldest and the rail from the newest, so the divider's row is
    // mirrored: with 10 rows and the divider at row 7, the rail gets 10 - 1 - 7 = 2.
    const auto divider = _model->dividerRow();
    _rail->setUnreadIndex(divider ? std::optional<int>(_model->rowCount() - 1 - *divider) : std::nullopt);
}

// Chooses what fills the message area: the list, the empty view or the no-permission view. While
// the history loads and no message is visible, the area stays blank unless the subclass allows the
// empty view that early.
void ConversationPane::refreshEmpty() {
    if (!_empty) return;
    const bool empty = _model->visibleCount() == 0;
    _empty->setVisible(_readable && empty && (_historyLoaded || emptyWhileLoading()));
    _listBox->setVisible(_readable && !empty);
    if (_noRead) _noRead->setVisible(!_readable);
}

void ConversationPane::setReadable(bool readable) {
    if (readable == _readable) return;
    _readable = readable;
    // The no-permission view is made the first time it is needed and then kept; refreshEmpty shows
    // or hides it from then on.
    if (!readable && !_noRead) {
        _noRead = makePaneEmptyView(
            HeaderGlyph::eyeOff, QString(),
            QStringLiteral("You don't have permission to read messages in this channel"), _area);
        static_cast<QBoxLayout*>(_area->layout())->addWidget(_noRead, 1);
    }
    if (!readable) dismissBar();
    refreshEmpty();
    refreshPill();
}

// Fills in what the bubbles of every kind of conversation share; the subclass passes in how to
// find a message's sender and how to name a person. The row has to be valid, as it is not checked
// here.
BubbleContent ConversationPane::baseContent(int row,
                                            const std::function<QString(const HistoryMessage&)>& senderOf,
                                            const std::function<QString(const QString&)>& nameOf) const {
    const HistoryMessage& m = _model->messageAt(row);
    const HistoryRowInfo info = _model->rowInfo(row);
    BubbleContent c;
    c.key = bubbleKeyOf(m, info);
    c.text = m.text;
    c.isOwn = m.isOwn;
    c.timestamp = m.timestamp;
    c.edited = m.edited;
    c.hasAttachment = m.hasAttachment;
    c.showHeader = info.startsGroup;
    c.hasReplyRef = m.replyToId.has_value();
    c.tiling = {info.tiledAbove, info.tiledBelow};
    c.senderId = senderOf(m);
    c.senderName = nameOf(c.senderId);
    // A reply whose original is not in the model keeps its reply flag, while the quoted name and
    // snippet stay unset.
    if (const int quoted = quotedRow(row); quoted >= 0) {
        const HistoryMessage& q = _model->messageAt(quoted);
        c.replySenderName = nameOf(senderOf(q));
        c.replySnippet = historyPreviewText(q);
    }
    // When nothing is highlighted the stored id is empty. Without the first test, every message
    // that has no id would match it and light up.
    c.highlighted = !m.id.isEmpty() && m.id == _highlightId;
    c.textScale = chatTextScaleFactor(_app.chatTextScaleProvider().state());
    c.reactions = m.reactions;
    c.ownReactorId = ownIdentity();
    // Reserves height in the row for the inline editor, so that the row can hold it.
    c.minHeight = editorReserve(row);
    if (m.attachment) {
        c.attachment = attachmentViewFor(*m.attachment);
        c.attachment->received = !m.isOwn;
    }
    c.linkPreview = m.linkPreview;
    if (m.linkPreview && _previewVideos) {
        const QString key = LinkPreviewVideos::playKey(m.id, *m.linkPreview);
        c.previewFrame = _previewVideos->frameOf(key);
        c.previewPreparing = _previewVideos->stateOf(key) == PreviewVideoState::preparing;
    }
    c.appLinks = appLinkCardsFor(m.text, _app.serverListProvider().state(), _app.shareTabProvider().state());
    return c;
}

// Joins the stored attachment with the state of its transfer, if one is known under the file's id,
// and then lets the helper for its kind add to the view. Both drawing and clicking use this
// method, so a click is judged by the same facts that were drawn.
AttachmentView ConversationPane::attachmentViewFor(const FileAttachment& file) const {
    const auto& transfers = _app.fileTransferProvider().state();
    const auto found = transfers.find(file.fileId);
    const FileTransferState* transfer = found == transfers.end() ? nullptr : &found->second;
    AttachmentView view = attachmentViewOf(file, transfer);
    if (view.kind == AttachmentKind::audio && _audio) _audio->decorate(view);
    if (view.kind == AttachmentKind::video && _video) _video->decorate(view);
    if (view.kind == AttachmentKind::stickerPack && _packs) _packs->decorate(view);
    // A still needs a local file, so a video without a path gets none. If it is not cached yet,
    // the view is returned without it and a later relayout picks it up.
    if (view.kind == AttachmentKind::video && !view.path.isEmpty()) {
        if (const auto still = VideoThumbnailService::cachedThumbFor(view.path)) {
            view.videoStill = *still;
        } else {
            makeVideoStill(view.path);
        }
    }
    return view;
}

void ConversationPane::makeVideoStill(const QString& path) const {
    // This is reached each time the content of a video row is built, so each path is asked for
    // once in the life of the pane. The path stays in the set even if no still comes of it, so it
    // is not tried again.
    if (_stillsAsked.contains(path)) return;
    _stillsAsked.insert(path);
    QPointer<const ConversationPane> self(this);
    // The lambda captures nothing and takes its values as parameters. They are copied into the
    // coroutine's frame, whereas captures would vanish with the temporary lambda at the first
    // suspension.
    startDetached([](QPointer<const ConversationPane> self, QString path) -> QCoro::Task<void> {
        auto making = VideoThumbnailService::ensureCachedThumb(path);
        const auto still = co_await making;
        if (self && still) self->scheduleRelayout();
    }(self, path));
}

void ConversationPane::scheduleRelayout() const {
    // Many signals in one turn of the event loop, such as the progress of several files, end in a
    // single layout.
    if (_relayoutPending) return;
    _relayoutPending = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the layout runs, so a request made during it schedules another pass and
        // is not lost.
        _relayoutPending = false;
        _view->doItemsLayout();
        _view->viewport()->update();
    });
}

// Carries out what a click on an attachment means, taking the first case that fits. The point is
// relative to the attachment's own box, whose corner is (0, 0), and is missing when the click came
// without a position.
void ConversationPane::onAttachmentClicked(int row, std::optional<QPointF> at) {
    if (row < 0 || row >= _model->rowCount()) return;
    const HistoryMessage& m = _model->messageAt(row);
    if (!m.attachment) return;
    const AttachmentView view = attachmentViewFor(*m.attachment);
    if (view.kind == AttachmentKind::audio) {
        // A copy, because the message is a reference into the model and the callback may run after
        // the rows have changed.
        const FileAttachment file = *m.attachment;
        _audio->tap(view, at, [this, file] { startDetached(_attachments->download(file)); });
        return;
    }
    // Tested before playback, because the chip lies on the video and a tap on it would otherwise
    // start the player.
    if (view.kind == AttachmentKind::video && view.seedChip && at &&
        seedChipRect(*view.seedChip, QRectF(QPointF(0, 0), view.box)).contains(*at)) {
        _video->tapSeedChip(*view.seedChip);
        return;
    }
    if (view.playsVideo()) {
        _video->tap(view, at);
        return;
    }
    if (view.kind == AttachmentKind::stickerPack) {
        const FileAttachment file = *m.attachment;
        _packs->tap(view, at, [this, file] { startDetached(_attachments->download(file)); });
        return;
    }
    if (view.offersFileActions()) {
        // A tap beside the two buttons does nothing; without a point (the keyboard) it opens.
        const FileCardActions actions = fileCardActions(QRectF(QPointF(0, 0), view.box));
        if (!at || actions.open.contains(*at)) {
            _attachments->openFile(view.path);
        } else if (actions.showInFolder.contains(*at)) {
            _attachments->showInFolder(view.path);
        }
        return;
    }
    // What is left is a file to fetch or a picture or video to open; a card that offers neither
    // ignores the click.
    if (view.offersDownload()) {
        startDetached(_attachments->download(*m.attachment));
    } else if (view.opensMedia() &&
               (view.kind == AttachmentKind::image || view.kind == AttachmentKind::video)) {
        _attachments->open(*m.attachment, view.path);
    }
}

// Gives -1 both for a message that is no reply and for a reply whose original is not in the model,
// so callers need only one test.
int ConversationPane::quotedRow(int row) const {
    const auto& reply = _model->messageAt(row).replyToId;
    return reply ? _model->rowOf(*reply) : -1;
}

std::optional<int> ConversationPane::highlightedRow() const {
    const int row = _model->rowOf(_highlightId);
    return row >= 0 ? std::optional<int>(row) : std::nullopt;
}

void ConversationPane::scrollToMessage(int row) {
    if (row < 0 || row >= _model->rowCount() || !_view->isVisible()) return;
    // The id is kept and not the row, so the highlight stays with its message if rows shift before
    // the timer ends.
    _highlightId = _model->messageAt(row).id;
    _view->jumpToRow(row, 0.6);
    _view->viewport()->update();
    // Starting a running timer restarts it, so a second jump within the 1.5 seconds gives the new
    // message its full time.
    _highlightTimer.start();
}

// Goes to the newest message of the conversation, not just the last one loaded: a model that is
// detached from the newest messages is reloaded first. Scrolling away before the deferred step
// turns following off again through onNearBottomChanged, which cancels the scroll.
void ConversationPane::jumpToBottom() {
    if (!_model->attached()) _model->reload();
    _model->setFollowing(true);
    QPointer<ConversationPane> self(this);
    // After the frame; a reader who scrolled away in between keeps their place.
    QTimer::singleShot(0, this, [self] {
        if (self && self->_model->following()) self->_view->scrollToNewest();
    });
}

void ConversationPane::jumpToStart() {
    // Turned off first, so that a jump to the bottom still waiting for its turn does not pull the
    // list back down.
    _model->setFollowing(false);
    if (_model->atHistoryStart()) {
        _view->scrollToTop();
        return;
    }
    // The start is not loaded yet. The model reports it with startLoaded, and the connection made
    // in build then scrolls to the top.
    _model->loadStart();
}

void ConversationPane::markNewestSeen() {
    if (const auto id = newestId()) markSeen(*id);
}

void ConversationPane::markSeenWhileReadingNewest() {
    // What a sync brought or a recount found while the user reads the newest message is read.
    if (unreadCount() < 1 || !_readable || _awayFromBottom || _model->heldBack() > 0 || !isVisible()) return;
    // The window has to be both visible and focused; one that is only in view behind another does
    // not count as being read.
    if (!_app.windowVisibleProvider().state() || !_app.windowFocusedProvider().state()) return;
    markNewestSeen();
}

void ConversationPane::onNearBottomChanged(bool near) {
    _app.chatAtBottomProvider().set(near);
    // The flag is the opposite of the argument, so the two being equal means the flag is out of
    // date. With away true and near true it flips to false and the pill is hidden; a repeated
    // signal changes nothing.
    if (_awayFromBottom == near) {
        _awayFromBottom = !near;
        refreshPill();
    }
    if (near) {
        // Back at the newest shown message: let held-back messages in and go to the real newest.
        if (_model->heldBack() > 0 || !_model->attached()) {
            jumpToBottom();
        } else {
            // Already at the real newest message, so following only has to be switched on and no
            // scroll is needed.
            _model->setFollowing(true);
        }
        markNewestSeen();
    } else {
        _model->setFollowing(false);
    }
}

// Runs after each change of position: the rail gets the visible indices, the players learn how
// much of them can be seen, and the subclass hook afterScroll comes last.
void ConversationPane::onPositions() {
    _rail->setPositions(_view->visibleListIndices());
    reportMediaVisibility();
    afterScroll();
}

// Tells the players how much of each audio message and of the active video is in view. Rows that
// are scrolled out are reported too, with 0, so a player learns that its message has left the
// screen.
void ConversationPane::reportMediaVisibility() {
    const QRect viewport = _view->viewport()->rect();
    const std::optional<QString> video = _video ? _video->activeFileId() : std::nullopt;
    for (int row = 0; row < _model->rowCount(); ++row) {
        const HistoryMessage& m = _model->messageAt(row);
        if (!m.attachment) continue;
        const bool playingVideo = video && m.attachment->fileId == *video;
        if (!m.attachment->isAudio() && !playingVideo) continue;
        const QRect box = _view->visualRect(_model->index(row, 0));
        const double area = double(box.width()) * box.height();
        const QRect shown = box.intersected(viewport);
        // The visible share by area: a box of 300 by 200 with 50 pixels of its height showing
        // gives 15000 / 60000 = 0.25. A box without area gives 0, which avoids a division by zero.
        const double fraction =
            area > 0 && !shown.isEmpty() ? double(shown.width()) * shown.height() / area : 0.0;
        if (playingVideo) {
            _video->setVisibleFraction(m.attachment->fileId, _view->isVisible() ? fraction : 0.0);
        } else {
            _audio->setVisibleFraction(m.attachment->fileId, _view->isVisible() ? fraction : 0.0);
        }
    }
}

// Reports whether the pointer is over the active video. The answer is sent even when it is no,
// since that is what ends the hover when the pointer moves to another row or to empty space.
void ConversationPane::hoverVideo(const QPoint& pos) {
    const std::optional<QString> video = _video ? _video->activeFileId() : std::nullopt;
    if (!video) return;
    const QModelIndex index = _view->indexAt(pos);
    bool over = false;
    if (index.isValid()) {
        const HistoryMessage& m = _model->messageAt(index.row());
        over = m.attachment && m.attachment->fileId == *video &&
               _delegate->bubbles()->attachmentBoxAt(index).contains(QPointF(pos));
    }
    _video->setHovering(*video, over);
}

void ConversationPane::startHistoryLoad() {
    // Lets the load run only once, whether it is still going or already done.
    if (_historyLoading || _historyLoaded) return;
    _historyLoading = true;
    // Marks the history as loaded ahead of time, so refreshEmpty can show the empty view at once.
    // The load itself still runs below.
    if (emptyWhileLoading()) _historyLoaded = true;
    refreshEmpty();
    QPointer<ConversationPane> self(this);
    startDetached([](QPointer<ConversationPane> self) -> QCoro::Task<void> {
        auto loading = self->loadHistory();
        co_await loading;
        // The pane can be destroyed during the wait; the guarded pointer is then null and nothing
        // more may be touched.
        if (!self) co_return;
        self->_historyLoading = false;
        self->_historyLoaded = true;
        self->refreshEmpty();
        self->jumpToBottom();
        self->markNewestSeen();
    }(self));
}

}  // namespace tarvex

#include "moc_conversation_pane.cpp"
