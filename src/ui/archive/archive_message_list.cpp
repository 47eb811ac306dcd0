/*
 * Shows a fixed list of archived messages in a list view, with search, long press, hover tools and
 * a context menu. buildRows() turns the messages into row data once, index for index, so a row
 * number addresses _inputs.messages, the model and the search matches alike. Search state lives in
 * the archive area's providers: the controls set it there and each change returns through
 * syncSearch(), which recomputes the matches and the highlight. The hover bar and the menu both
 * draw on actionsFor(). With no messages neither view nor model is made.
 */
#include "archive_message_list.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "app/detached_task.h"
#include "app/providers/app_state.h"
#include "archive_file_dialogs.h"
#include "archive_rows.h"
#include "archive_rules.h"
#include "archive_view_rules.h"
#include "edit_history_dialog.h"
#include "message_proof_dialog.h"
#include "tarvex/log_area.h"
#include "theme/kit_scale.h"
#include "theme/tarvex_theme.h"
#include "ui/chat/attachment_view.h"
#include "ui/chat/attachment_saving.h"
#include "ui/chat/chat_input_keys.h"
#include "ui/chat/message_bubble_delegate.h"
#include "ui/chat/panes/message_actions.h"
#include "ui/chat/saved_file_copy.h"
#include "ui/chat/text/message_list_rules.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_menu.h"
#include "ui/components/tarvex_text_field.h"
#include "ui/components/tarvex_toast.h"
#include "ui/components/tarvex_ui_scale.h"

namespace tarvex {

namespace {

// The reply quote's line: a picture or file mark for a message that carries one, else its text.
QString replyPreviewOf(const ArchiveMessage& m) {
    if (m.fileAttachment && m.fileAttachment->isImage) return QStringLiteral("📷 Image");
    if (m.fileAttachment) return QStringLiteral("📎 ") + m.fileAttachment->fileName;
    return m.text;
}

QDateTime localTimeOf(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms).toLocalTime();
}

// The suggested name of a saved file: a picture as PNG (a GIF stays a GIF), any other file as it
// is named.
QString archiveSaveName(const FileAttachment& file) {
    if (!file.isImage) return file.fileName;
    // The name's last extension is replaced, going by the extension field and not the name:
    // photo.webp becomes photo.png, a.b.gif with extension GIF stays a.b.gif, and a picture named
    // photo, without a dot, becomes photo.png.
    const qsizetype dot = file.fileName.lastIndexOf(u'.');
    const QString base = dot < 0 ? file.fileName : file.fileName.left(dot);
    return base + (file.extension.compare(QLatin1String("gif"), Qt::CaseInsensitive) == 0
                       ? QStringLiteral(".gif")
                       : QStringLiteral(".png"));
}

}  // namespace

ArchiveMessageList::ArchiveMessageList(AppState& state, ArchiveListInputs inputs, QWidget* parent)
    : QWidget(parent), _state(state), _inputs(std::move(inputs)) {
    setObjectName(QStringLiteral("archiveMessageList"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    auto& area = _state.archiveArea();

    // An empty archive gets a label alone. Returning here leaves out the search row and the
    // provider connections, so other methods test _model or _view before using them.
    if (_inputs.messages.empty()) {
        auto* empty = new QLabel(QStringLiteral("No messages"), this);
        empty->setObjectName(QStringLiteral("noMessages"));
        empty->setAlignment(Qt::AlignCenter);
        QPalette pal = empty->palette();
        pal.setColor(QPalette::WindowText, theme.textSecondary);
        empty->setPalette(pal);
        column->addWidget(empty, 1);
        return;
    }

    _searchRow = new QWidget(this);
    _searchRow->setObjectName(QStringLiteral("archiveSearchRow"));
    auto* search = new QHBoxLayout(_searchRow);
    search->setContentsMargins(12, 6, 12, 6);
    TarvexTextField::Options options;
    options.placeholder = QStringLiteral("Search messages...");
    options.autofocus = true;
    options.onSubmitted = [this](const QString&) { step(1); };
    options.prefixIcon = KitIcon::search;
    options.dense = true;
    options.showCounter = false;
    options.onChanged = [&area](const QString& text) {
        // An index counts within the matches of one query, so each new query starts again at the
        // first match.
        area.archiveMessageSearchQueryProvider().set(text);
        area.archiveSearchMatchIndexProvider().set(0);
    };
    _searchField = new TarvexTextField(options, _searchRow);
    _searchField->setObjectName(QStringLiteral("archiveSearchField"));
    _searchField->setText(area.archiveMessageSearchQueryProvider().state());
    search->addWidget(_searchField, 1);
    _searchCount = new QLabel(_searchRow);
    _searchCount->setObjectName(QStringLiteral("archiveSearchCount"));
    search->addWidget(_searchCount);
    auto* previous = new TarvexButton(QString(), TarvexButtonVariant::ghost, [this] { step(-1); });
    previous->setCompact(true);
    previous->setIcon(KitIcon::chevronLeft);
    previous->setAccessibleName(QStringLiteral("Previous match"));
    previous->setObjectName(QStringLiteral("archiveSearchPrevious"));
    auto* next = new TarvexButton(QString(), TarvexButtonVariant::ghost, [this] { step(1); });
    next->setCompact(true);
    next->setIcon(KitIcon::chevronRight);
    next->setAccessibleName(QStringLiteral("Next match"));
    next->setObjectName(QStringLiteral("archiveSearchNext"));
    _previous = previous;
    _next = next;
    auto* close = new TarvexButton(QString(), TarvexButtonVariant::ghost, [&area] {
        area.archiveMessageSearchOpenProvider().set(false);
        area.archiveMessageSearchQueryProvider().set(QString());
        area.archiveSearchMatchIndexProvider().set(0);
    });
    close->setCompact(true);
    close->setIcon(KitIcon::close);
    close->setAccessibleName(QStringLiteral("Close search"));
    search->addWidget(previous);
    search->addWidget(next);
    search->addWidget(close);
    column->addWidget(_searchRow);

    // Has to precede the connections and syncSearch() below, since they work on the model and view
    // it creates.
    buildRows();
    column->addWidget(_view, 1);

    for (auto* cell : std::initializer_list<StateHolder*>{&area.archiveMessageSearchOpenProvider(),
                                                          &area.archiveMessageSearchQueryProvider(),
                                                          &area.archiveSearchMatchIndexProvider()})
        connect(cell, &StateHolder::changed, this, &ArchiveMessageList::syncSearch);
    connect(&area.archiveJumpToDateProvider(), &StateHolder::changed, this, [this, &area] {
        const auto date = area.archiveJumpToDateProvider().state();
        // The date is a one-time request. Clearing it below changes the provider again, and this
        // test ends that second round; once cleared, the same day can be asked for again.
        if (!date) return;
        jumpToDate(*date);
        area.archiveJumpToDateProvider().set(std::nullopt);
    });
    syncSearch();
}

// Works out what a row shows ahead of time, except the text scale. rows and contents grow
// together, one entry for each message, so the same index fits both.
void ArchiveMessageList::buildRows() {
    // Quotes are looked up in allMessages, which may hold more than the rows shown. When the
    // caller gives none, the shown messages serve.
    if (_inputs.allMessages.empty()) _inputs.allMessages = _inputs.messages;
    std::map<QString, std::size_t> byId;
    // Messages without an id cannot be found as quotes and are left out; emplace keeps the first
    // of two with the same id.
    for (std::size_t i = 0; i < _inputs.allMessages.size(); ++i)
        if (const auto& id = _inputs.allMessages[i].messageId) byId.emplace(*id, i);
    const QString own = _state.identityProvider().state().ownId();
    std::vector<ArchiveRowInfo> rows;
    auto contents = std::make_shared<std::vector<BubbleContent>>();
    const auto& messages = _inputs.messages;
    rows.reserve(messages.size());
    contents->reserve(messages.size());
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const ArchiveMessage& m = messages[i];
        const ArchiveMessage* p = i > 0 ? &messages[i - 1] : nullptr;
        const QDateTime time = localTimeOf(m.timestampMs);
        const QString sender = _inputs.senderOf(m);
        ArchiveRowInfo info;
        info.separator =
            shouldShowDateSeparator(time, p ? std::optional(localTimeOf(p->timestampMs)) : std::nullopt);
        const auto senderKey = [this](const ArchiveMessage& x) {
            return _inputs.channel ? std::optional(_inputs.senderOf(x)) : std::nullopt;
        };
        // A sender header opens the first row, a row after a date separator, and one that does not
        // group with its predecessor. The !p test must stay in front, as the last operand reads
        // through p.
        info.header =
            !p || info.separator ||
            !shouldGroup(m.isOwn, time, p->isOwn, localTimeOf(p->timestampMs), senderKey(m), senderKey(*p));
        if (m.hiddenAtMs)
            info.deletedCaption =
                QStringLiteral("Deleted at ") + localTimeOf(*m.hiddenAtMs).toString(QStringLiteral("HH:mm"));
        if (m.messageId)
            if (const auto it = _inputs.edits.find(*m.messageId); it != _inputs.edits.end())
                info.edits = static_cast<int>(it->second.size());

        BubbleContent c;
        // A message without an id is keyed by its index. The header flag is part of the key: row 4
        // without an id gets #4|h with a header and #4|- without, so the two forms of a bubble
        // have different keys.
        c.key = m.messageId.value_or(QStringLiteral("#%1").arg(i)) + (info.header ? "|h" : "|-");
        c.text = m.text;
        c.isOwn = m.isOwn;
        c.timestamp = time;
        c.edited = m.editedAtMs.has_value();
        c.hasAttachment = m.fileAttachment.has_value();
        c.senderId = sender;
        c.senderName = _inputs.nameOf(sender);
        c.showHeader = info.header;
        c.channel = _inputs.channel;
        // Set even when the quoted message is not found; the quote's name and snippet then keep
        // their defaults.
        c.hasReplyRef = m.replyToMid.has_value();
        if (m.replyToMid)
            if (const auto it = byId.find(*m.replyToMid); it != byId.end()) {
                const ArchiveMessage& quoted = _inputs.allMessages[it->second];
                c.replySenderName = _inputs.nameOf(_inputs.senderOf(quoted));
                c.replySnippet = replyPreviewOf(quoted);
            }
        QList<ReactionMap::Entry> reactions;
        for (const auto& [reaction, reactors] : m.reactions) reactions.append({reaction, reactors});
        c.reactions = ReactionMap(reactions);
        c.ownReactorId = own;
        if (m.fileAttachment) c.attachment = attachmentViewOf(*m.fileAttachment, nullptr);
        rows.push_back(std::move(info));
        contents->push_back(std::move(c));
    }
    AppState* state = &_state;
    _model = new ArchiveRowModel(
        std::move(rows),
        [contents, state](int row) {
            // The stored content is copied and given the text scale of this moment, so a change of
            // scale needs a new layout but no rebuilt rows. The lambda shares ownership of
            // contents, which would otherwise end with buildRows().
            BubbleContent c = (*contents)[std::size_t(row)];
            c.textScale = chatTextScaleFactor(state->chatTextScaleProvider().state());
            return c;
        },
        this);
    _view = new QListView(this);
    _view->setObjectName(QStringLiteral("archiveMessages"));
    _view->setModel(_model);
    _delegate = new ArchiveRowDelegate(_view, *_model, _view);
    _delegate->bubbles()->setEmoteScope(_inputs.emoteScope);
    _view->setItemDelegate(_delegate);
    _view->setFrameShape(QFrame::NoFrame);
    _view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _view->setResizeMode(QListView::Adjust);
    _view->setSelectionMode(QAbstractItemView::NoSelection);
    _view->setContextMenuPolicy(Qt::CustomContextMenu);
    _view->setMouseTracking(true);
    _view->setAutoFillBackground(false);
    _view->viewport()->setAutoFillBackground(false);
    _view->viewport()->installEventFilter(this);
    connect(_view, &QListView::customContextMenuRequested, this, &ArchiveMessageList::openMenu);
    if (_inputs.onLongPress) {
        _hold = new QTimer(this);
        _hold->setSingleShot(true);
        _hold->setInterval(kLongPressMs);
        connect(_hold, &QTimer::timeout, this, [this] {
            if (_holdRow >= 0 && _holdRow < rowCount()) _inputs.onLongPress(_holdRow);
            _holdRow = -1;
        });
    }
    // The bar is placed at fixed viewport coordinates, so scrolling would leave it beside the
    // wrong message.
    connect(_view->verticalScrollBar(), &QScrollBar::valueChanged, this, &ArchiveMessageList::dismissBar);
    connect(_view, &QListView::clicked, this, [this](const QModelIndex& index) {
        // A click on an edited message's marker opens its earlier versions.
        const QPoint at = _view->viewport()->mapFromGlobal(QCursor::pos());
        if (!_delegate->editMarkerRect(index).contains(at)) return;
        const auto& m = _inputs.messages[index.row()];
        const auto it = _inputs.edits.find(*m.messageId);
        if (it != _inputs.edits.end()) showEditHistoryDialog(this, _state, m, it->second, _inputs.proofOf(m));
    });
    connect(_delegate, &ArchiveRowDelegate::replyQuoteClicked, this, [this](int row) {
        const auto& reply = _inputs.messages[std::size_t(row)].replyToMid;
        // The test of reply ends the loop for a message that quotes nothing; an empty id would
        // otherwise equal that of the first row without one. A quoted message outside the shown
        // rows leaves the view where it is.
        for (int i = 0; reply && i < rowCount(); ++i)
            if (_inputs.messages[std::size_t(i)].messageId == reply) {
                scrollToRow(i, 0.3);
                return;
            }
    });
    // Bubble heights depend on the scale, so the remembered ones are dropped before the view lays
    // out its items again.
    const auto relayout = [this] {
        _delegate->bubbles()->invalidateHeights();
        _view->doItemsLayout();
    };
    connect(&_state.chatTextScaleProvider(), &StateHolder::changed, this, relayout);
    connect(&KitScale::instance(), &KitScale::changed, this, relayout);
}

int ArchiveMessageList::rowCount() const {
    return static_cast<int>(_inputs.messages.size());
}

BubbleContent ArchiveMessageList::contentFor(int row) const {
    return _model && row >= 0 && row < rowCount() ? _model->contentAt(row) : BubbleContent();
}

std::optional<QString> ArchiveMessageList::deletedCaptionOf(int row) const {
    return _model && row >= 0 && row < rowCount() ? _model->infoAt(row).deletedCaption : std::nullopt;
}

std::optional<int> ArchiveMessageList::highlightedRow() const {
    return _model ? _model->highlight() : std::nullopt;
}

// Watches the viewport for two features that can be on independently: holding a row when _hold
// exists, and the hover bar when embeddedTools is set. Events are observed and passed on to the
// base class, so the view goes on handling clicks itself.
bool ArchiveMessageList::eventFilter(QObject* watched, QEvent* event) {
    if (_view && watched == _view->viewport() && _hold) {
        // A press held in place long enough is a long press on its row.
        if (event->type() == QEvent::MouseButtonPress) {
            const auto* press = static_cast<QMouseEvent*>(event);
            const QModelIndex index = _view->indexAt(press->position().toPoint());
            // Any other button, or a press beside the rows, gives -1; the timeout tests for that,
            // so a timer still running then does nothing.
            _holdRow = press->button() == Qt::LeftButton && index.isValid() ? index.row() : -1;
            _holdFrom = press->position().toPoint();
            if (_holdRow >= 0) _hold->start();
        } else if (event->type() == QEvent::MouseButtonRelease ||
                   (event->type() == QEvent::MouseMove &&
                    (static_cast<QMouseEvent*>(event)->position().toPoint() - _holdFrom).manhattanLength() >
                        QApplication::startDragDistance())) {
            _hold->stop();
            _holdRow = -1;
        }
    }
    if (_view && watched == _view->viewport() && _inputs.embeddedTools) {
        if (event->type() == QEvent::MouseMove) {
            const QModelIndex index = _view->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
            hoverRow(index.isValid() ? index.row() : -1);
        } else if (event->type() == QEvent::Leave) {
            if (!_bar || !_bar->isHovered()) dismissBar();
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Moves the bar to a row by building a new one; -1 takes it away. Mouse moves within the same row
// return at once, so the bar is not rebuilt under the pointer.
void ArchiveMessageList::hoverRow(int row) {
    if (row == _barRow && (row < 0 || _bar)) return;
    // dismissBar() resets _barRow and the model's hovered row, so it must run before either is set
    // for the new row.
    dismissBar();
    if (row < 0 || row >= rowCount()) return;
    _model->setHovered(row);
    const ArchiveMessage& m = _inputs.messages[std::size_t(row)];
    const ArchiveMessageOffers offers = archiveMessageOffers(m);
    MessageActionSet actions;
    actions.download = offers.save;
    actions.copy = offers.copy;
    actions.copyImage = offers.copyImage;
    actions.proof = true;
    _bar = new MessageActionBar(actions, _view->viewport());
    _bar->setObjectName(QStringLiteral("archiveActionBar"));
    _barRow = row;
    connect(_bar, &MessageActionBar::triggered, this, [this](MessageAction action, QPoint anchor) {
        // dismissBar() sets _barRow to -1, so the row is taken first.
        const int at = _barRow;
        dismissBar();
        runAction(at, int(action), anchor);
    });
    connect(_bar, &MessageActionBar::moreRequested, this, [this](QPoint anchor) {
        const int at = _barRow;
        dismissBar();
        QList<TarvexMenuEntry> entries;
        for (const auto& item : actionsFor(at)) entries << item;
        showTarvexMenu(
            QPointF(window()->mapFromGlobal(anchor)), [entries] { return entries; }, this);
    });
    connect(_bar, &MessageActionBar::hoverChanged, this, [this](bool hovered) {
        if (!hovered && !_view->viewport()->underMouse()) dismissBar();
    });
    const QRect bubble = _delegate->bubbleRect(_model->index(row));
    _bar->adjustSize();
    // Sits inside the bubble's right edge: a right edge of 500 and a bar 120 wide give x = 368.
    // For a bubble too narrow for the bar, x stops at 0. The width is right only after
    // adjustSize().
    _bar->move(std::max(0, bubble.right() - 12 - _bar->width()), std::max(0, bubble.top() + 2));
    _bar->show();
    _bar->raise();
}

void ArchiveMessageList::dismissBar() {
    if (_bar) {
        _bar->hide();
        // Deleted later and not at once, because the bar's own signals call this function.
        _bar->deleteLater();
    }
    _bar = nullptr;
    _barRow = -1;
    if (_model) _model->setHovered(-1);
}

// Finds the bar's action among the row's menu items by its label, so both ways run the same code.
// The texts for copy and proof are written out here and must match those in actionsFor(); with no
// match the press does nothing.
void ArchiveMessageList::runAction(int row, int action, const QPoint&) {
    if (row < 0 || row >= rowCount()) return;
    const QString label = messageActionLabel(MessageAction(action));
    const QString wanted = MessageAction(action) == MessageAction::copy    ? QStringLiteral("Copy text")
                           : MessageAction(action) == MessageAction::proof ? QStringLiteral("Message proof")
                                                                           : label;
    for (const auto& item : actionsFor(row))
        if (item.label == wanted && item.action) item.action();
}

void ArchiveMessageList::copyImage(const QString& path) {
    const bool copied = copyImageToClipboard(path);
    TarvexToast::show(this, copied ? _inputs.imageCopiedText : QStringLiteral("Failed to copy image"),
                      copied ? TarvexToastType::success : TarvexToastType::error);
}

// Brings the search row, the matches and the highlight in line with the providers. It can be run
// again whenever one of them changes, since it derives everything from the current query, match
// index and _flashRow.
void ArchiveMessageList::syncSearch() {
    if (!_model) return;
    auto& area = _state.archiveArea();
    _searchRow->setVisible(area.archiveMessageSearchOpenProvider().state());
    const QString query = area.archiveMessageSearchQueryProvider().state();
    if (_searchField->text() != query) _searchField->setText(query);
    QStringList texts;
    for (const auto& m : _inputs.messages) texts << m.text;
    _matches = searchMatchIndices(texts, query);
    const int current = area.archiveSearchMatchIndexProvider().state();
    _searchCount->setText(query.isEmpty() ? QString()
                          : _matches.empty()
                              ? QStringLiteral("0 results")
                              : QStringLiteral("%1 of %2").arg(current + 1).arg(_matches.size()));
    // Without a match there is nothing to step to.
    for (TarvexButton* b : {_previous.data(), _next.data()}) {
        if (!b) continue;
        b->setOnPress(_matches.empty()
                          ? std::function<void()>()
                          : std::function<void()>([this, d = b == _previous ? -1 : 1] { step(d); }));
        auto* fade = qobject_cast<QGraphicsOpacityEffect*>(b->graphicsEffect());
        if (!fade) b->setGraphicsEffect(fade = new QGraphicsOpacityEffect(b));
        fade->setOpacity(_matches.empty() ? 0.3 : 1.0);
    }
    // A row just stepped to keeps the highlight until its time is up, ahead of the current match.
    // The bounds test covers an index that the matches of a new query no longer reach.
    std::optional<int> marked = _flashRow;
    if (!marked && current >= 0 && current < static_cast<int>(_matches.size())) marked = _matches[current];
    _model->setHighlight(marked);
}

// Goes to the next or previous match and wraps at both ends. Stepping back from 0 with 3 matches
// gives (-1 % 3 + 3) % 3 = 2; the added n is needed because C++ keeps the sign in a remainder.
void ArchiveMessageList::step(int delta) {
    if (_matches.empty()) return;
    auto& area = _state.archiveArea();
    const int n = static_cast<int>(_matches.size());
    const int next = ((area.archiveSearchMatchIndexProvider().state() + delta) % n + n) % n;
    area.archiveSearchMatchIndexProvider().set(next);
    const int row = _matches[next];
    _flashRow = row;
    scrollToRow(row, 0.3);
    // _flashRow is a plain field whose change raises no signal, so the highlight is renewed by
    // hand, here and when the timer clears it.
    syncSearch();
    QPointer<ArchiveMessageList> self(this);
    QTimer::singleShot(kHighlightMs, this, [self] {
        if (!self) return;
        self->_flashRow.reset();
        self->syncSearch();
    });
}

// Brings the row to the top, then scrolls back by a share of the viewport: 0.3 of 600 pixels
// leaves the row 180 below the top. The subtraction works in pixels because of the ScrollPerPixel
// mode, and the scroll bar stops it at its minimum near the first rows.
void ArchiveMessageList::scrollToRow(int row, double alignment) {
    if (!_view || row < 0 || row >= rowCount()) return;
    const QModelIndex index = _model->index(row);
    _view->scrollTo(index, QAbstractItemView::PositionAtTop);
    const int offset = static_cast<int>(alignment * _view->viewport()->height());
    _view->verticalScrollBar()->setValue(_view->verticalScrollBar()->value() - offset);
}

// Finds the first message at or after local midnight of the given day by halving the range, which
// needs messages in ascending order of time. With messages on days 3, 5 and 9, day 6 leads to that
// of day 9; a day after the last message leaves the view still.
void ArchiveMessageList::jumpToDate(const QDateTime& date) {
    const QDateTime target(date.toLocalTime().date(), QTime(0, 0));
    const qint64 targetMs = target.toMSecsSinceEpoch();
    std::size_t low = 0;
    std::size_t high = _inputs.messages.size();
    while (low < high) {
        const std::size_t mid = (low + high) / 2;
        if (_inputs.messages[mid].timestampMs < targetMs)
            low = mid + 1;
        else
            high = mid;
    }
    if (low == _inputs.messages.size()) return;
    scrollToRow(static_cast<int>(low), 0.1);
}

QList<TarvexMenuItem> ArchiveMessageList::actionsFor(int row) {
    QList<TarvexMenuItem> items;
    if (row < 0 || row >= rowCount()) return items;
    // Copied, and captured in copies below, since a menu may run an action later. self is tested
    // at that moment: a text still reaches the clipboard when the list is gone, only the toast is
    // left out.
    const ArchiveMessage m = _inputs.messages[row];
    QPointer<ArchiveMessageList> self(this);
    auto add = [&items](const QString& label, std::function<void()> action) {
        TarvexMenuItem item;
        item.label = label;
        item.action = std::move(action);
        items << item;
    };
    const ArchiveMessageOffers offers = archiveMessageOffers(m);
    if (offers.save) {
        // The attachment is read without a test, so offers.save must imply that there is one, as
        // offers.copyImage must imply one with a disk path.
        add(QStringLiteral("Download"), [self, file = *m.fileAttachment] {
            if (self) self->saveFile(file);
        });
    }
    if (offers.copy) {
        add(QStringLiteral("Copy text"), [self, text = m.text] {
            QApplication::clipboard()->setText(text);
            if (self)
                TarvexToast::show(self, QStringLiteral("Copied to clipboard"), TarvexToastType::success);
        });
    }
    if (offers.copyImage) {
        add(QStringLiteral("Copy image"), [self, path = *m.fileAttachment->diskPath] {
            if (self) self->copyImage(path);
        });
    }
    if (m.messageId) {
        add(QStringLiteral("Copy message ID"), [self, id = *m.messageId] {
            QApplication::clipboard()->setText(id);
            if (self)
                TarvexToast::show(self, QStringLiteral("Copied to clipboard"), TarvexToastType::success);
        });
    }
    add(QStringLiteral("Message proof"), [self, m] {
        if (self) showMessageProofDialog(self, self->_state, self->_inputs.proofOf(m));
    });
    return items;
}

void ArchiveMessageList::openMenu(const QPoint& pos) {
    const QModelIndex index = _view->indexAt(pos);
    if (!index.isValid()) return;
    // With a long-press callback a right click means the same as holding the row, and no menu
    // opens.
    if (_inputs.onLongPress) {
        _inputs.onLongPress(index.row());
        return;
    }
    QList<TarvexMenuEntry> entries;
    for (const auto& item : actionsFor(index.row())) entries << item;
    showTarvexMenu(
        QPointF(_view->viewport()->mapTo(window(), pos)), [entries] { return entries; }, this);
}

// One save at a time; a file without a disk path has no source to copy from. While the list lives,
// runSave() clears _saving after a cancelled dialog, a reported failure or a success.
void ArchiveMessageList::saveFile(const FileAttachment& file) {
    if (_saving || !file.diskPath) return;
    _saving = true;
    startDetached(runSave(file), logs::app());
}

// file is a copy, as the coroutine can outlive the call. state is fetched before the dialog opens,
// because the list may be gone afterwards and its members with it.
QCoro::Task<void> ArchiveMessageList::runSave(FileAttachment file) {
    QPointer<ArchiveMessageList> self(this);
    AppState* state = &_state;
    const QString path =
        ArchiveFileDialogs::save()(this, QStringLiteral("Save file"), archiveSaveName(file), QString());
    if (!self) co_return;
    if (path.isEmpty()) {
        _saving = false;
        co_return;
    }
    // The chat's own write: a WebP picture saved under another image name is converted, and the
    // saved file goes in the downloads list.
    try {
        // Kept apart, since file is moved into the same call that uses the source path twice.
        const QString source = *file.diskPath;
        auto writing = writeSavedCopy(*state, std::move(file), source, realExtensionOf(source), path);
        co_await writing;
        if (self) TarvexToast::show(self, QStringLiteral("File saved"), TarvexToastType::success);
    } catch (const std::exception& e) {
        if (self)
            TarvexToast::show(self, QStringLiteral("Save failed: ") + QString::fromUtf8(e.what()),
                              TarvexToastType::error);
    }
    if (self) self->_saving = false;
}

}  // namespace tarvex

#include "moc_archive_message_list.cpp"
