#include "conversation_pane.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "core/providers/app_state.h"
#include "core/providers/detached_task.h"
#include "core/providers/unread_marker_notifier.h"
#include "core/shared_tickers.h"
#include "history_list_view.h"
#include "history_row_delegate.h"
#include "theme/kit_scale.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/chat/chat_scroll_rail.h"
#include "ui/chat/message_bubble_delegate.h"
#include "ui/chat/text/message_list_rules.h"
#include "ui/components/tarvex_ui_scale.h"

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

namespace {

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
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onTap) _onTap();
    }

  private:
    std::function<void()> _onTap;
    QString _text;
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
}

ConversationPane::~ConversationPane() {
    // The view and its delegate go before the model they read.
    delete _area;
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

    _area = new QWidget(this);
    auto* areaLayout = new QVBoxLayout(_area);
    areaLayout->setContentsMargins(0, 0, 0, 0);
    _listBox = new QWidget(_area);
    auto* listRow = new QHBoxLayout(_listBox);
    listRow->setContentsMargins(0, 8, 0, 8);
    listRow->setSpacing(0);
    _view = new HistoryListView(*_model, _listBox);
    _delegate = new HistoryRowDelegate(_view, *_model, [this](int row) { return contentFor(row); }, _view);
    _view->setItemDelegate(_delegate);
    ChatItemScroller scroller{[this](int index, double alignment) { _view->jumpToListIndex(index, alignment); },
                              [this] { return _model->rowCount() > 0 && _view->isVisible(); }};
    _rail = new ChatScrollRail(scroller, [this] { jumpToBottom(); }, _listBox);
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

    connect(_view, &HistoryListView::nearBottomChanged, this, &ConversationPane::onNearBottomChanged);
    connect(_view, &HistoryListView::positionsChanged, this, &ConversationPane::onPositions);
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
    _app.windowFocusedProvider().observe(this, [this, was = std::optional<bool>()](const bool& focused) mutable {
        const bool gained = focused && was.has_value() && !*was;
        was = focused;
        if (gained && _view->isNearBottom() && _model->heldBack() == 0) markNewestSeen();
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
    // A new pane opens with the search closed.
    QTimer::singleShot(0, this, [this] { _app.chatSearchOpenProvider().set(false); });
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

QString ConversationPane::typingText() const { return _typing ? _typing->text() : QString(); }

void ConversationPane::refreshTyping() {
    if (_typing) _typing->setNames(typingNames());
}

void ConversationPane::refreshPill() {
    if (!_pill) return;
    const int count = unreadCount();
    auto* pill = static_cast<UnreadJumpPill*>(_pill);
    const bool show = count >= 1 && _awayFromBottom;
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
    _empty->setVisible(empty && (_historyLoaded || emptyWhileLoading()));
    _listBox->setVisible(!empty);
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
    return c;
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
    afterScroll();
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

}  // namespace tarvex
