#include "conversation_pane.h"

#include <QClipboard>
#include <QCursor>
#include <QDebug>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/providers/app_state.h"
#include "app/detached_task.h"
#include "attachment_actions.h"
#include "ui/chat/audio_message_bubble.h"
#include "ui/chat/panes/media_viewer.h"
#include "ui/chat/panes/sticker_pack_cards.h"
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

// The line under the list that says who is typing, with the three dots on the shared phase.
class TypingLine : public QWidget {
  public:
    explicit TypingLine(QWidget* parent) : QWidget(parent) {
        setMinimumHeight(24);
        setVisible(false);
    }
    void setNames(const QStringList& names) {
        _text = names.isEmpty() ? QString() : typingLineText(names);
        const bool show = !names.isEmpty();
        if (show && _listener < 0) {
            _listener = SharedTickers::instance().typingDots().listen(this, [this](double t) {
                _phase = t;
                update();
            });
        } else if (!show && _listener >= 0) {
            SharedTickers::instance().typingDots().unlisten(_listener);
            _listener = -1;
        }
        setVisible(show);
        update();
    }
    QString text() const { return _text; }

  protected:
    void paintEvent(QPaintEvent*) override {
        const TarvexTheme& theme = TarvexTheme::of(this);
        QPainter p(this);
        p.fillRect(rect(), theme.surface);
        QFont font = TarvexTypography::caption().withSize(11).font();
        font.setItalic(true);
        p.setFont(font);
        p.setPen(theme.textSecondary);
        const QFontMetrics fm(font);
        const int dotsWidth = 4 + 3 * 6;
        const QString shown = fm.elidedText(_text, Qt::ElideRight, std::max(0, width() - 24 - dotsWidth));
        const int textWidth = fm.horizontalAdvance(shown);
        p.drawText(QRect(12, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        for (int i = 0; i < 3; ++i) {
            QColor c = theme.textSecondary;
            c.setAlphaF(float(typingDotOpacity(i, _phase)));
            p.setBrush(c);
            p.drawEllipse(QRectF(12 + textWidth + 4 + i * 6 + 1, height() / 2.0 - 2, 4, 4));
        }
    }

  private:
    QString _text;
    double _phase = 0;
    int _listener = -1;
};

// The editor that stands over a row while its message is edited: the text (one to five lines)
// and the hint. Escape cancels, Enter saves, Shift+Enter breaks the line.
class MessageEditBox : public QWidget {
  public:
    static constexpr int kHintHeight = 16;

    MessageEditBox(const QString& text, std::function<void(QString)> onSubmit, std::function<void()> onCancel,
                   QWidget* parent)
        : QWidget(parent), _onSubmit(std::move(onSubmit)), _onCancel(std::move(onCancel)) {
        const TarvexTheme& theme = TarvexTheme::of(parent);
        setAutoFillBackground(true);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, theme.background.lighter(108));
        setPalette(palette);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(12, 4, 12, 4);
        column->setSpacing(4);
        _field = new QPlainTextEdit(this);
        _field->setPlainText(text);
        _field->setTabChangesFocus(true);
        _field->setStyleSheet(
            QStringLiteral("QPlainTextEdit { background: %1; color: %2; border: 1.5px solid %3;"
                           " border-radius: 8px; padding: 8px; }")
                .arg(theme.surfaceAlt.name(), theme.textPrimary.name(), theme.accent.name()));
        _field->installEventFilter(this);
        column->addWidget(_field);
        auto* hint = new QLabel(
            QStringLiteral("escape to cancel  •  enter to save  •  shift+enter for new line"), this);
        hint->setFont(TarvexTypography::caption().withSize(10).font());
        QPalette hintPalette = hint->palette();
        QColor hintColor = theme.textSecondary;
        hintColor.setAlphaF(0.5f);
        hintPalette.setColor(QPalette::WindowText, hintColor);
        hint->setPalette(hintPalette);
        hint->setFixedHeight(kHintHeight);
        column->addWidget(hint);
        connect(_field->document(), &QTextDocument::contentsChanged, this, [this] { fit(); });
        fit();
    }
    QPlainTextEdit* field() const { return _field; }
    // One to five lines of the field, the hint and the padding.
    int wantedHeight() const {
        const QFontMetrics fm(_field->font());
        const int lines = std::clamp(int(_field->document()->size().height()), 1, 5);
        return lines * fm.lineSpacing() + 2 * 8 + 4 + 4 + 4 + kHintHeight + 4;
    }
    void focusAtEnd() {
        _field->setFocus();
        QTextCursor cursor = _field->textCursor();
        cursor.movePosition(QTextCursor::End);
        _field->setTextCursor(cursor);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != _field || event->type() != QEvent::KeyPress) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape) {
            _onCancel();
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (key->modifiers() & Qt::ShiftModifier) {
                _field->textCursor().insertText(QStringLiteral("\n"));
                return true;
            }
            _onSubmit(_field->toPlainText());
            return true;
        }
        return false;
    }

  private:
    void fit() {
        const QFontMetrics fm(_field->font());
        const int lines = std::clamp(int(_field->document()->size().height()), 1, 5);
        ZoomedMetrics::setMeasuredFixedHeight(_field, lines * fm.lineSpacing() + KitScale::ipx(2 * 8 + 4));
    }

    QPlainTextEdit* _field;
    std::function<void(QString)> _onSubmit;
    std::function<void()> _onCancel;
};

namespace {

constexpr int kBarDismissMs = 60;

// The jump pill above the list's bottom edge.
class UnreadJumpPill : public QWidget {
  public:
    UnreadJumpPill(std::function<void()> onTap, QWidget* parent) : QWidget(parent), _onTap(std::move(onTap)) {
        setCursor(Qt::PointingHandCursor);
        setVisible(false);
    }
    void setCount(int count) {
        _text = unreadJumpPillText(count);
        setAccessibleName(_text);
        const QFontMetrics fm(font());
        resize(12 + 14 + 4 + fm.horizontalAdvance(_text) + 12, std::max(14, fm.height()) + 12);
        update();
    }
    QString text() const { return _text; }

  protected:
    void paintEvent(QPaintEvent*) override {
        const TarvexTheme& theme = TarvexTheme::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(theme.accent);
        p.drawRoundedRect(QRectF(rect()), std::min(20.0, height() / 2.0), std::min(20.0, height() / 2.0));
        QPen pen(theme.onAccent, 1.6);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        const double cx = 12 + 7, cy = height() / 2.0;
        p.drawLine(QPointF(cx, cy - 5), QPointF(cx, cy + 5));
        p.drawLine(QPointF(cx - 4, cy + 1), QPointF(cx, cy + 5));
        p.drawLine(QPointF(cx + 4, cy + 1), QPointF(cx, cy + 5));
        p.setFont(font());
        p.drawText(QRect(12 + 14 + 4, 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft, _text);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onTap)
            _onTap();
    }

  private:
    std::function<void()> _onTap;
    QString _text;
};

// The hovered row's tint: the primary text colour at 3 %.
class RowTint : public QWidget {
  public:
    explicit RowTint(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("rowHoverTint"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QColor color() const { return withAlpha(TarvexTheme::of(this).textPrimary, 0.03); }

  protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), color()); }
};

}  // namespace

ConversationPane::ConversationPane(AppState& app, std::unique_ptr<HistorySource> source, QWidget* parent)
    : QWidget(parent), _app(app), _source(std::move(source)) {
    _model = std::make_unique<HistoryListModel>(*_source);
    _highlightTimer.setSingleShot(true);
    _highlightTimer.setInterval(1500);
    connect(&_highlightTimer, &QTimer::timeout, this, [this] {
        const int row = _model->rowOf(_highlightId);
        _highlightId.clear();
        if (row >= 0) _view->update(_model->index(row));
    });
    _barDismiss.setSingleShot(true);
    _barDismiss.setInterval(kBarDismissMs);
    connect(&_barDismiss, &QTimer::timeout, this, [this] {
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
    _bar = nullptr;
    _editor = nullptr;
    if (_view) {
        _view->viewport()->removeEventFilter(this);
        disconnect(_view->verticalScrollBar(), nullptr, this, nullptr);
    }
    // The view and its delegate go before the model they read.
    delete _area;
    _view = nullptr;
}

void ConversationPane::insertBelowHeader(QWidget* widget) {
    widget->setParent(this);
    _column->insertWidget(_column->indexOf(_header) + 1, widget);
}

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

    _area = new QWidget(this);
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
    _delegate->bubbles()->setEmoteScope(
        {emoteServerId().value_or(QString()), emotePeerHint().value_or(QString())});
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
    areaLayout->addWidget(_empty, 1);
    _pill = new UnreadJumpPill(
        [this] {
            jumpToBottom();
            markNewestSeen();
        },
        _area);
    _pill->setFont(TarvexTypography::caption().withSize(12).withWeight(600).font());
    _column->addWidget(_area, 1);
    _typing = new TypingLine(this);
    _column->addWidget(_typing);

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
    connect(_audio, &AudioMessageBubbles::changed, _view->viewport(), qOverload<>(&QWidget::update));
    _video = new VideoMessageBubbles(
        _app, [this](const QString& path) { VideoPlayerView::show(this, path); }, this);
    connect(_video, &VideoMessageBubbles::changed, _view->viewport(), qOverload<>(&QWidget::update));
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
    connect(_model.get(), &HistoryListModel::startLoaded, this,
            [this] { QTimer::singleShot(0, _view, [view = _view] { view->scrollToTop(); }); });
    connect(_view, &HistoryListView::nearBottomChanged, this, &ConversationPane::onNearBottomChanged);
    connect(_view, &HistoryListView::positionsChanged, this, &ConversationPane::onPositions);
    // Rows that leave or change under the bar or the editor.
    auto rowsMoved = [this] {
        if (_bar && _model->rowOf(_barId) != _barRow) dismissBar();
        if (_editingId && _model->rowOf(*_editingId) < 0) cancelEdit();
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
    auto counts = [this] {
        _rail->setItemCount(_model->rowCount());
        refreshMarker();
        refreshEmpty();
    };
    connect(_model.get(), &QAbstractItemModel::rowsInserted, this, counts);
    connect(_model.get(), &QAbstractItemModel::rowsRemoved, this, counts);
    connect(_model.get(), &QAbstractItemModel::modelReset, this, counts);
    connect(_model.get(), &QAbstractItemModel::layoutChanged, this, counts);
    _app.windowFocusedProvider().observe(this,
                                         [this, was = std::optional<bool>()](const bool& focused) mutable {
                                             const bool gained = focused && was.has_value() && !*was;
                                             was = focused;
                                             if (gained && _view->isNearBottom() && _model->heldBack() == 0)
                                                 markNewestSeen();
                                         });
    // The chat text scale and the window zoom change every row's height.
    const auto relayout = [this] {
        _delegate->bubbles()->invalidateHeights();
        _view->doItemsLayout();
    };
    connect(&_app.chatTextScaleProvider(), &StateHolder::changed, this, relayout);
    connect(&KitScale::instance(), &KitScale::changed, this, relayout);
    counts();
    refreshTyping();
    refreshPill();
}

void ConversationPane::followConversation() {
    _app.typingProvider().observe(this, [this](const auto&) { refreshTyping(); });
    _app.unreadProvider().observe(this, [this](const auto&) { refreshPill(); });
    _app.unreadMarkerProvider().observe(this, [this](const auto&) { refreshMarker(); });
    // Names the user gave people head their rows and the typing line.
    _app.localNicknameProvider().observe(this, [this](const auto&) {
        scheduleRelayout();
        refreshTyping();
    });
    // A new pane opens with the search closed, at the bottom: the list says so only when it
    // moves, and the pane before may have left "not at bottom" behind.
    QTimer::singleShot(0, this, [this] { _app.chatSearchOpenProvider().set(false); });
    _app.chatAtBottomProvider().set(_view->isNearBottom());
    _search->setPlaceholder(searchPlaceholder());
    _app.chatSearchOpenProvider().observe(this, [this](const bool& open) { onSearchOpenChanged(open); });
    startHistoryLoad();
}

void ConversationPane::setComposer(QWidget* composer) {
    if (_composer == composer) return;
    delete _composer;
    _composer = composer;
    if (_composer) {
        _composer->setParent(this);
        _column->addWidget(_composer);
        _composer->show();
    }
}

QString ConversationPane::typingText() const {
    return _typing ? _typing->text() : QString();
}

void ConversationPane::refreshTyping() {
    if (_typing) _typing->setNames(typingNames());
}

void ConversationPane::refreshPill() {
    if (!_pill) return;
    const int count = unreadCount();
    auto* pill = static_cast<UnreadJumpPill*>(_pill);
    const bool show = _readable && count >= 1 && _awayFromBottom;
    if (show) {
        pill->setCount(count);
        pill->move((_area->width() - pill->width()) / 2, _area->height() - 12 - pill->height() - 8);
        pill->raise();
    }
    pill->setVisible(show);
}

std::optional<QString> ConversationPane::unreadMarker() const {
    const auto& markers = _app.unreadMarkerProvider().state();
    const auto it = markers.find(_markerKey);
    if (it == markers.end()) return std::nullopt;
    return it->second;
}

void ConversationPane::refreshMarker() {
    if (!_model) return;
    _model->setUnreadMarker(unreadMarker());
    const auto divider = _model->dividerRow();
    _rail->setUnreadIndex(divider ? std::optional<int>(_model->rowCount() - 1 - *divider) : std::nullopt);
}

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
    if (const int quoted = quotedRow(row); quoted >= 0) {
        const HistoryMessage& q = _model->messageAt(quoted);
        c.replySenderName = nameOf(senderOf(q));
        c.replySnippet = historyPreviewText(q);
    }
    c.highlighted = !m.id.isEmpty() && m.id == _highlightId;
    c.textScale = chatTextScaleFactor(_app.chatTextScaleProvider().state());
    c.reactions = m.reactions;
    c.ownReactorId = ownIdentity();
    c.minHeight = editorReserve(row);
    if (m.attachment) c.attachment = attachmentViewFor(*m.attachment);
    c.linkPreview = m.linkPreview;
    c.appLinks = appLinkCardsFor(m.text, _app.serverListProvider().state(), _app.shareTabProvider().state());
    return c;
}

AttachmentView ConversationPane::attachmentViewFor(const FileAttachment& file) const {
    const auto& transfers = _app.fileTransferProvider().state();
    const auto found = transfers.find(file.fileId);
    const FileTransferState* transfer = found == transfers.end() ? nullptr : &found->second;
    AttachmentView view = attachmentViewOf(file, transfer);
    if (view.kind == AttachmentKind::audio && _audio) _audio->decorate(view);
    if (view.kind == AttachmentKind::video && _video) _video->decorate(view);
    if (view.kind == AttachmentKind::stickerPack && _packs) _packs->decorate(view);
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
    if (_stillsAsked.contains(path)) return;
    _stillsAsked.insert(path);
    QPointer<const ConversationPane> self(this);
    startDetached([](QPointer<const ConversationPane> self, QString path) -> QCoro::Task<void> {
        auto making = VideoThumbnailService::ensureCachedThumb(path);
        const auto still = co_await making;
        if (self && still) self->scheduleRelayout();
    }(self, path));
}

void ConversationPane::scheduleRelayout() const {
    if (_relayoutPending) return;
    _relayoutPending = true;
    QTimer::singleShot(0, this, [this] {
        _relayoutPending = false;
        _view->doItemsLayout();
        _view->viewport()->update();
    });
}

void ConversationPane::onAttachmentClicked(int row, std::optional<QPointF> at) {
    if (row < 0 || row >= _model->rowCount()) return;
    const HistoryMessage& m = _model->messageAt(row);
    if (!m.attachment) return;
    const AttachmentView view = attachmentViewFor(*m.attachment);
    if (view.kind == AttachmentKind::audio) {
        const FileAttachment file = *m.attachment;
        _audio->tap(view, at, [this, file] { startDetached(_attachments->download(file)); });
        return;
    }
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
    if (view.offersDownload()) {
        startDetached(_attachments->download(*m.attachment));
    } else if (view.opensMedia() &&
               (view.kind == AttachmentKind::image || view.kind == AttachmentKind::video)) {
        _attachments->open(*m.attachment, view.path);
    }
}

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
    _highlightId = _model->messageAt(row).id;
    _view->jumpToRow(row, 0.6);
    _view->viewport()->update();
    _highlightTimer.start();
}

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
    _model->setFollowing(false);
    if (_model->atHistoryStart()) {
        _view->scrollToTop();
        return;
    }
    _model->loadStart();
}

void ConversationPane::markNewestSeen() {
    if (const auto id = newestId()) markSeen(*id);
}

void ConversationPane::onNearBottomChanged(bool near) {
    _app.chatAtBottomProvider().set(near);
    if (_awayFromBottom == near) {
        _awayFromBottom = !near;
        refreshPill();
    }
    if (near) {
        // Back at the newest shown message: let held-back messages in and go to the real newest.
        if (_model->heldBack() > 0 || !_model->attached()) {
            jumpToBottom();
        } else {
            _model->setFollowing(true);
        }
        markNewestSeen();
    } else {
        _model->setFollowing(false);
    }
}

void ConversationPane::onPositions() {
    _rail->setPositions(_view->visibleListIndices());
    reportMediaVisibility();
    afterScroll();
}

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
        const double fraction =
            area > 0 && !shown.isEmpty() ? double(shown.width()) * shown.height() / area : 0.0;
        if (playingVideo) {
            _video->setVisibleFraction(m.attachment->fileId, _view->isVisible() ? fraction : 0.0);
        } else {
            _audio->setVisibleFraction(m.attachment->fileId, _view->isVisible() ? fraction : 0.0);
        }
    }
}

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
    if (_historyLoading || _historyLoaded) return;
    _historyLoading = true;
    if (emptyWhileLoading()) _historyLoaded = true;
    refreshEmpty();
    QPointer<ConversationPane> self(this);
    startDetached([](QPointer<ConversationPane> self) -> QCoro::Task<void> {
        auto loading = self->loadHistory();
        co_await loading;
        if (!self) co_return;
        self->_historyLoading = false;
        self->_historyLoaded = true;
        self->refreshEmpty();
        self->jumpToBottom();
        self->markNewestSeen();
    }(self));
}

// --- Message actions ---

QString ConversationPane::ownIdentity() const {
    const QString own = _app.identityProvider().state().ownId();
    return own.isEmpty() ? QString() : _app.peerDirectory().identityOf(own);
}

MessageActionContext ConversationPane::actionContext(int row) const {
    const HistoryMessage& m = _model->messageAt(row);
    MessageActionContext c;
    c.isOwn = m.isOwn;
    c.hasId = !m.id.isEmpty();
    c.text = m.text;
    c.hasAttachment = m.hasAttachment;
    c.fileOnDisk = m.hasAttachment && !m.diskPath.isEmpty() && QFileInfo::exists(m.diskPath);
    c.imageOnDisk = c.fileOnDisk && m.isImage;
    return c;
}

MessageActionSet ConversationPane::actionsFor(int row) const {
    if (row < 0 || row >= _model->rowCount()) return {};
    return messageActionsFor(actionContext(row));
}

QCoro::Task<void> ConversationPane::setPinned(QString, bool) {
    co_return;
}

std::optional<int> ConversationPane::actionBarRow() const {
    if (!_bar) return std::nullopt;
    const int row = _model->rowOf(_barId);
    return row >= 0 ? std::optional<int>(row) : std::nullopt;
}

std::optional<int> ConversationPane::tintedRow() const {
    if (!_tint) return std::nullopt;
    const int row = _model->rowOf(_tintId);
    return row >= 0 ? std::optional<int>(row) : std::nullopt;
}

void ConversationPane::dismissBar() {
    _barDismiss.stop();
    // Both overlays go, hidden at once and deleted once their events are done.
    for (QWidget* overlay : {static_cast<QWidget*>(_bar), _tint}) {
        if (!overlay) continue;
        overlay->hide();
        overlay->deleteLater();
    }
    _bar = nullptr;
    _tint = nullptr;
    _barId.clear();
    _barRow = -1;
    _tintId.clear();
    _tintRow = -1;
}

void ConversationPane::scheduleBarDismiss() {
    _barDismiss.start();
}

void ConversationPane::hoverRow(int row) {
    if (row < 0 || row >= _model->rowCount() || _model->isHidden(row)) {
        if (_bar) scheduleBarDismiss();
        return;
    }
    _barDismiss.stop();
    const HistoryMessage& m = _model->messageAt(row);
    if (_tint && _tintRow == row && _tintId == m.id) return;
    if (_editingId && m.id == *_editingId) return;
    dismissBar();
    const QRect rect = _view->visualRect(_model->index(row));
    const int bubbleTop = rect.top() + _delegate->decorationHeight(row);
    // The tint lies over the message (not its date line), and lets every pointer event through.
    _tint = new RowTint(_view->viewport());
    _tint->setGeometry(rect.left(), bubbleTop, rect.width(), rect.bottom() + 1 - bubbleTop);
    _tint->show();
    _tintId = m.id;
    _tintRow = row;
    const MessageActionSet actions = actionsFor(row);
    if (!messageBarShows(actions, m.isOwn, !m.id.isEmpty())) return;
    _bar = new MessageActionBar(actions, _view->viewport());
    _barId = m.id;
    _barRow = row;
    connect(_bar, &MessageActionBar::triggered, this, [this](MessageAction action, QPoint anchor) {
        const int at = _barRow;
        dismissBar();
        runAction(at, action, anchor);
    });
    connect(_bar, &MessageActionBar::moreRequested, this, [this](QPoint anchor) {
        const int at = _barRow;
        dismissBar();
        openMessageMenu(at, anchor);
    });
    connect(_bar, &MessageActionBar::hoverChanged, this, [this](bool hovered) {
        if (hovered) {
            _barDismiss.stop();
        } else {
            scheduleBarDismiss();
        }
    });
    const int centre = (bubbleTop + rect.bottom()) / 2;
    _bar->adjustSize();
    _bar->move(rect.right() - 12 - _bar->width(), std::max(0, centre - MessageActionBar::kHeight / 2));
    _bar->show();
    _bar->raise();
}

void ConversationPane::runAsync(QCoro::Task<void> task, QString failure) {
    QPointer<ConversationPane> self(this);
    startDetached(
        [](QPointer<ConversationPane> self, QCoro::Task<void> task, QString failure) -> QCoro::Task<void> {
            try {
                co_await task;
            } catch (const std::exception& e) {
                logs::app.warning() << "" + failure + ": " + QString::fromUtf8(e.what());
                if (self) TarvexToast::show(self, failure, TarvexToastType::error);
            }
        }(self, std::move(task), std::move(failure)));
}

void ConversationPane::toggleReaction(int row, const QString& key) {
    if (row < 0 || row >= _model->rowCount() || key.isEmpty()) return;
    const HistoryMessage& m = _model->messageAt(row);
    if (m.id.isEmpty() || !actionsFor(row).react) return;
    const bool remove = reactionToggleRemoves(m.reactions, key, ownIdentity());
    runAsync(setReaction(m.id, key, !remove), QStringLiteral("Failed to update reaction"));
}

void ConversationPane::runAction(int row, MessageAction action, QPoint anchor) {
    if (row < 0 || row >= _model->rowCount() || !actionsFor(row).has(action)) return;
    const HistoryMessage m = _model->messageAt(row);
    switch (action) {
        case MessageAction::copy:
            QGuiApplication::clipboard()->setText(m.text);
            TarvexToast::show(this, QStringLiteral("Copied to clipboard"), TarvexToastType::success);
            return;
        case MessageAction::copyImage:
            if (copyImageToClipboard(m.diskPath)) {
                TarvexToast::show(this, QStringLiteral("Image copied to clipboard"),
                                  TarvexToastType::success);
            } else {
                TarvexToast::show(this, QStringLiteral("Failed to copy image"), TarvexToastType::error);
            }
            return;
        case MessageAction::download:
            if (m.attachment) startDetached(_attachments->downloadOrSave(*m.attachment));
            return;
        case MessageAction::react:
            openReactionPicker(row, anchor.isNull() ? QCursor::pos() : anchor);
            return;
        case MessageAction::reply: {
            ComposerReply reply;
            reply.messageId = m.id;
            reply.previewText = historyPreviewText(m);
            reply.authorName = senderNameOf(row);
            if (m.hasAttachment && m.isImage && !m.diskPath.isEmpty()) reply.imagePath = m.diskPath;
            emit replyRequested(reply);
            return;
        }
        case MessageAction::edit:
            startEdit(row);
            return;
        case MessageAction::remove:
            runAsync(removeMessage(m.id), QStringLiteral("Failed to delete message"));
            return;
        case MessageAction::pin: {
            const bool pinned = actionsFor(row).pinned;
            runAsync(setPinned(m.id, !pinned), pinned ? QStringLiteral("Failed to unpin message")
                                                      : QStringLiteral("Failed to pin message"));
            return;
        }
        case MessageAction::proof:
            showMessageProofDialog(this, _app, proofDataOf(row));
            return;
    }
}

PickerPopup* ConversationPane::reactionPicker() const {
    return _reactionPicker.data();
}

MessageProofData ConversationPane::proofDataOf(int row) const {
    const HistoryMessage& m = _model->messageAt(row);
    MessageProofData d;
    d.text = m.text;
    d.timestampMs = (m.editedAt ? *m.editedAt : m.timestamp).toMSecsSinceEpoch();
    d.signature = m.signature;
    d.publicKey = m.publicKey;
    if (!m.id.isEmpty()) d.messageId = m.id;
    d.fileAttachment = m.attachment;
    return d;
}

void ConversationPane::openReactionPicker(int row, QPoint global) {
    if (row < 0 || row >= _model->rowCount()) return;
    const QString id = _model->messageAt(row).id;
    QPointer<ConversationPane> self(this);
    if (_reactionPicker) _reactionPicker->close();
    // The row is found again by its id when the pick arrives: the window may have moved.
    _reactionPicker = showEmojiPicker(
        overlayPositionOf(this, global), this, _app,
        [self, id](const QString& key) {
            if (self) self->toggleReaction(self->_model->rowOf(id), key);
        },
        emoteServerId());
}

void ConversationPane::openMessageMenu(int row, QPoint global) {
    if (row < 0 || row >= _model->rowCount()) return;
    if (_editingId && _model->messageAt(row).id == *_editingId) return;
    const QString id = _model->messageAt(row).id;
    QPointer<ConversationPane> self(this);
    // The row is found again by its id when an entry runs: the window may have moved meanwhile.
    auto rowNow = [self, id, row]() -> int {
        if (!self) return -1;
        return id.isEmpty() ? row : self->_model->rowOf(id);
    };
    const MessageActionSet actions = actionsFor(row);
    auto item = [&](const QString& label, MessageAction action, bool danger = false) {
        TarvexMenuItem entry;
        entry.label = label;
        entry.danger = danger;
        entry.action = [self, rowNow, action] {
            if (self) self->runAction(rowNow(), action);
        };
        return entry;
    };
    QList<QList<TarvexMenuEntry>> groups;
    if (actions.react) {
        QList<TarvexMenuEntry> group;
        for (const QString& emoji : quickReactions()) {
            TarvexMenuItem entry;
            entry.label = QStringLiteral("React ") + emoji;
            entry.action = [self, rowNow, emoji] {
                if (self) self->toggleReaction(rowNow(), emoji);
            };
            group << entry;
        }
        TarvexMenuItem more;
        more.label = QStringLiteral("Add reaction");
        more.action = [self, rowNow, global] {
            if (self) self->openReactionPicker(rowNow(), global);
        };
        group << more;
        groups << group;
    }
    if (actions.reply) groups << QList<TarvexMenuEntry>{item(QStringLiteral("Reply"), MessageAction::reply)};
    {
        QList<TarvexMenuEntry> group;
        if (actions.copy) group << item(QStringLiteral("Copy text"), MessageAction::copy);
        if (actions.copyImage) group << item(QStringLiteral("Copy image"), MessageAction::copyImage);
        if (actions.download) group << item(QStringLiteral("Download"), MessageAction::download);
        if (actions.pin) {
            group << item(actions.pinned ? QStringLiteral("Unpin message") : QStringLiteral("Pin message"),
                          MessageAction::pin);
        }
        if (actions.edit) group << item(QStringLiteral("Edit message"), MessageAction::edit);
        if (!group.isEmpty()) groups << group;
    }
    if (actions.remove)
        groups << QList<TarvexMenuEntry>{item(QStringLiteral("Delete message"), MessageAction::remove, true)};
    QList<TarvexMenuEntry> last;
    if (actions.proof) last << item(QStringLiteral("Message proof"), MessageAction::proof);
    if (!id.isEmpty()) {
        TarvexMenuItem copyId;
        copyId.label = QStringLiteral("Copy message ID");
        copyId.action = [self, id] {
            QGuiApplication::clipboard()->setText(id);
            if (self) TarvexToast::show(self, QStringLiteral("Message ID copied"), TarvexToastType::success);
        };
        last << copyId;
    }
    if (!last.isEmpty()) groups << last;
    if (groups.isEmpty()) return;
    QList<TarvexMenuEntry> entries;
    for (int i = 0; i < groups.size(); ++i) {
        if (i > 0) entries << TarvexMenuDivider{};
        entries << groups[i];
    }
    dismissBar();
    showTarvexMenu(
        QPointF(overlayPositionOf(this, global)), [entries] { return entries; }, this);
}

QPlainTextEdit* ConversationPane::editField() const {
    return _editor ? _editor->field() : nullptr;
}

void ConversationPane::startEdit(int row) {
    if (row < 0 || row >= _model->rowCount() || !actionsFor(row).edit) return;
    const HistoryMessage& m = _model->messageAt(row);
    dismissBar();
    if (_editor) {
        _editor->hide();
        _editor->deleteLater();
        _editor = nullptr;
    }
    const QString id = m.id;
    _editingId = id;
    _editor = new MessageEditBox(
        m.text, [this](QString text) { submitEdit(text); }, [this] { cancelEdit(); }, _view->viewport());
    // The row keeps its place on screen while it grows to the editor's height.
    const QRect before = _view->visualRect(_model->index(row));
    _delegate->bubbles()->invalidateHeights();
    _view->doItemsLayout();
    const QRect after = _view->visualRect(_model->index(row));
    if (after.top() != before.top() && before.isValid()) {
        _view->verticalScrollBar()->setValue(_view->verticalScrollBar()->value() + after.top() -
                                             before.top());
    }
    placeEditor();
    _editor->show();
    _editor->focusAtEnd();
}

void ConversationPane::submitEdit(const QString& text) {
    if (!_editingId) return;
    const QString id = *_editingId;
    const int row = _model->rowOf(id);
    const QString trimmed = text.trimmed();
    const bool changed = row >= 0 && !trimmed.isEmpty() && trimmed != _model->messageAt(row).text;
    cancelEdit();
    if (changed) runAsync(saveEditAndResync(id, trimmed), QStringLiteral("Failed to save changes"));
}

QCoro::Task<void> ConversationPane::saveEditAndResync(QString messageId, QString text) {
    QPointer<ConversationPane> self(this);
    auto saving = saveEdit(messageId, text);
    co_await saving;
    if (self) startDetached(self->resyncPreviewAfterEdit(messageId, text));
}

QCoro::Task<void> ConversationPane::attachPreview(QString, std::optional<wire::LinkPreviewRef>) {
    co_return;
}

QCoro::Task<void> ConversationPane::resyncPreviewAfterEdit(QString messageId, QString text) {
    if (!_app.linkPreviewsEnabledProvider().state()) co_return;
    const int row = _model->rowOf(messageId);
    std::optional<QString> current;
    if (row >= 0 && _model->messageAt(row).linkPreview)
        current = QString::fromStdString(_model->messageAt(row).linkPreview->url);
    const std::optional<QString> next = firstLinkIn(text);
    if (next == current) co_return;
    QPointer<ConversationPane> self(this);
    try {
        if (!next || !extractTarvexLinks(*next).isEmpty()) {
            // No link any more, or an application link (shown as its card): the preview goes.
            if (!current) co_return;
            auto detaching = attachPreview(messageId, std::nullopt);
            co_await detaching;
            co_return;
        }
        auto fetch = _fetchPreview ? _fetchPreview : corePreviewFetcher();
        auto fetching = fetch(*next);
        wire::LinkPreviewRef preview = co_await fetching;
        if (!self) co_return;
        auto attaching = self->attachPreview(messageId, std::move(preview));
        co_await attaching;
    } catch (const std::exception& e) {
        // A failed fetch or attach after an edit leaves the message as it is.
        logs::app.debug() << "Link preview after an edit: " + QString::fromUtf8(e.what());
    }
}

void ConversationPane::cancelEdit() {
    if (!_editingId) return;
    _editingId.reset();
    if (_editor) {
        _editor->hide();
        _editor->deleteLater();
        _editor = nullptr;
    }
    _delegate->bubbles()->invalidateHeights();
    _view->doItemsLayout();
}

int ConversationPane::editorReserve(int row) const {
    if (!_editingId || !_editor || row < 0 || row >= _model->rowCount()) return 0;
    return _model->messageAt(row).id == *_editingId ? _editor->wantedHeight() : 0;
}

void ConversationPane::placeEditor() {
    if (!_editor || !_editingId) return;
    const int row = _model->rowOf(*_editingId);
    if (row < 0) return;
    const QRect rect = _view->visualRect(_model->index(row));
    const int top = rect.top() + _delegate->decorationHeight(row);
    _editor->setGeometry(rect.left(), top, rect.width(),
                         std::max(_editor->wantedHeight(), rect.bottom() + 1 - top));
}

bool ConversationPane::eventFilter(QObject* watched, QEvent* event) {
    if (_view && watched == _view->viewport()) {
        switch (event->type()) {
            case QEvent::MouseMove: {
                const auto* mouse = static_cast<QMouseEvent*>(event);
                const QModelIndex index = _view->indexAt(mouse->position().toPoint());
                hoverRow(index.isValid() ? index.row() : -1);
                hoverVideo(mouse->position().toPoint());
                break;
            }
            case QEvent::Leave:
                scheduleBarDismiss();
                if (const auto video = _video ? _video->activeFileId() : std::nullopt)
                    _video->setHovering(*video, false);
                break;
            case QEvent::MouseButtonPress: {
                const auto* mouse = static_cast<QMouseEvent*>(event);
                if (_editor && !_editor->geometry().contains(mouse->position().toPoint())) cancelEdit();
                if (mouse->button() == Qt::RightButton) {
                    const QPoint at = mouse->position().toPoint();
                    const QModelIndex index = _view->indexAt(at);
                    if (index.isValid() && _delegate->profileAt(index.row(), _view->visualRect(index), at)) {
                        const QString sender = contentFor(index.row()).senderId;
                        if (!sender.isEmpty()) {
                            emit profileMenuRequested(sender, mouse->globalPosition().toPoint());
                            return true;
                        }
                    }
                    if (index.isValid()) {
                        openMessageMenu(index.row(), mouse->globalPosition().toPoint());
                        return true;
                    }
                }
                break;
            }
            case QEvent::Resize:
                QTimer::singleShot(0, this, [this] { placeEditor(); });
                break;
            default:
                break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// --- Search ---

void ConversationPane::onSearchOpenChanged(bool open) {
    const bool was = _searchWasOpen;
    _searchWasOpen = open;
    _search->setVisible(open);
    if (open && !was) {
        QPointer<ConversationPane> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self && self->_search->isVisible()) self->_search->field()->setFocus();
        });
    } else if (!open && was) {
        _search->clear();
    }
}

void ConversationPane::jumpToSearchResult(const SearchHit& hit) {
    const int row = _model->rowOf(hit.messageId);
    _app.chatSearchOpenProvider().set(false);
    _search->clear();
    if (row >= 0 && !_model->isHidden(row)) scrollToMessage(row);
}

}  // namespace tarvex

#include "moc_conversation_pane.cpp"
