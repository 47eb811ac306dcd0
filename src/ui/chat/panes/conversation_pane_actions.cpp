// The message actions of a conversation pane (the hovered row's bar and tint, the menu, reactions,
// the in-place edit) and its search; the rest of the pane is in conversation_pane.cpp.

#include "conversation_pane.h"

#include <QClipboard>
#include <QCursor>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QPointer>
#include <QScrollBar>

#include "app/providers/app_state.h"
#include "app/detached_task.h"
#include "attachment_actions.h"
#include "conversation_pane_widgets.h"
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

// --- Message actions ---

QString ConversationPane::ownIdentity() const {
    // An empty local id is answered at once, without asking the peer directory. toggleReaction
    // passes the result on to decide whether the user already holds a reaction.
    const QString own = _app.identityProvider().state().ownId();
    return own.isEmpty() ? QString() : _app.peerDirectory().identityOf(own);
}

// Fills in what the message alone tells; the method is virtual so that a pane can add its own
// facts. The row is not checked here: actionsFor has done that before it calls.
MessageActionContext ConversationPane::actionContext(int row) const {
    const HistoryMessage& m = _model->messageAt(row);
    MessageActionContext c;
    c.isOwn = m.isOwn;
    c.hasId = !m.id.isEmpty();
    c.text = m.text;
    c.hasAttachment = m.hasAttachment;
    // The disk is asked on each call, so a recorded path whose file has since been removed no
    // longer counts as present. imageOnDisk builds on this result and so needs the file too.
    c.fileOnDisk = m.hasAttachment && !m.diskPath.isEmpty() && QFileInfo::exists(m.diskPath);
    c.imageOnDisk = c.fileOnDisk && m.isImage;
    return c;
}

// The bar, the menu and runAction share this one answer, so an action shown and an action carried
// out are judged by the same rule. It is worked out anew on each call.
MessageActionSet ConversationPane::actionsFor(int row) const {
    if (row < 0 || row >= _model->rowCount()) return {};
    return messageActionsFor(actionContext(row));
}

// The default completes at once without an error, so runAsync shows no failure toast for a pane
// that does not override it.
QCoro::Task<void> ConversationPane::setPinned(QString, bool) {
    co_return;
}

std::optional<int> ConversationPane::actionBarRow() const {
    if (!_bar) return std::nullopt;
    // The row is found by the message id rather than read from _barRow, because a message's row
    // changes when the window of loaded messages moves.
    const int row = _model->rowOf(_barId);
    return row >= 0 ? std::optional<int>(row) : std::nullopt;
}

std::optional<int> ConversationPane::tintedRow() const {
    if (!_tint) return std::nullopt;
    const int row = _model->rowOf(_tintId);
    return row >= 0 ? std::optional<int>(row) : std::nullopt;
}

// Runs inside the bar's own signals (triggered, moreRequested), so the bar must outlive this call:
// deleting it directly would destroy the object that is still emitting.
void ConversationPane::dismissBar() {
    _barDismiss.stop();
    // Both overlays go, hidden at once and deleted once their events are done.
    for (QWidget* overlay : {static_cast<QWidget*>(_bar), _tint}) {
        if (!overlay) continue;
        overlay->hide();
        overlay->deleteLater();
    }
    // The pointers go to null now, not when the deferred deletion happens, so that the next
    // hoverRow builds new overlays and nothing touches the dying ones.
    _bar = nullptr;
    _tint = nullptr;
    _barId.clear();
    _barRow = -1;
    _tintId.clear();
    _tintRow = -1;
}

// Starting a timer that is already running begins its full interval again. hoverRow on a valid row
// and the pointer entering the bar both stop it.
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
    // Runs on every mouse move, so staying on the same message ends here without new widgets. Both
    // row and id are compared: a row number may now hold another message, and a message may have
    // moved to another row.
    if (_tint && _tintRow == row && _tintId == m.id) return;
    if (_editingId && m.id == *_editingId) return;
    dismissBar();
    const QRect rect = _view->visualRect(_model->index(row));
    const int bubbleTop = rect.top() + _delegate->decorationHeight(row);
    // The tint lies over the message (not its date line), and lets every pointer event through.
    _tint = new RowTint(_view->viewport());
    // QRect::bottom() is the last pixel inside the rectangle, hence the + 1. With a row top of
    // 100, a height of 80 and a date line of 30, bubbleTop is 130 and bottom 179, giving a tint
    // height of 179 + 1 - 130 = 50.
    _tint->setGeometry(rect.left(), bubbleTop, rect.width(), rect.bottom() + 1 - bubbleTop);
    _tint->show();
    _tintId = m.id;
    _tintRow = row;
    const MessageActionSet actions = actionsFor(row);
    // The tint is already up at this point and stays without a bar, both when a menu opener is set
    // and when the row has nothing to show in a bar.
    if (_menuOpener || !messageBarShows(actions, m.isOwn, !m.id.isEmpty())) return;
    _bar = new MessageActionBar(actions, _view->viewport());
    _barId = m.id;
    _barRow = row;
    connect(_bar, &MessageActionBar::triggered, this, [this](MessageAction action, QPoint anchor) {
        // Copied before dismissBar, which sets _barRow to -1; runAction would then reject the row.
        // The moreRequested handler below depends on the same order.
        const int at = _barRow;
        dismissBar();
        runAction(at, action, anchor);
    });
    connect(_bar, &MessageActionBar::moreRequested, this, [this](QPoint anchor) {
        const int at = _barRow;
        dismissBar();
        openMessageMenu(at, anchor);
    });
    // The bar keeps itself open while the pointer is on it and hands over to the dismiss timer
    // when the pointer leaves.
    connect(_bar, &MessageActionBar::hoverChanged, this, [this](bool hovered) {
        if (hovered) {
            _barDismiss.stop();
        } else {
            scheduleBarDismiss();
        }
    });
    const int centre = (bubbleTop + rect.bottom()) / 2;
    // The size must be settled before the next line uses the bar's width to set its right edge 12
    // pixels in from the row's. The top is held at 0 or more, so a row partly scrolled off above
    // still has its bar inside the viewport.
    _bar->adjustSize();
    _bar->move(rect.right() - 12 - _bar->width(), std::max(0, centre - MessageActionBar::kHeight / 2));
    _bar->show();
    _bar->raise();
}

void ConversationPane::runAsync(QCoro::Task<void> task, QString failure) {
    // The task may outlast the pane. The failure is logged in either case, but the toast needs a
    // living parent, hence the guarded pointer.
    QPointer<ConversationPane> self(this);
    // The coroutine lambda captures nothing and takes all it needs as parameters by value: these
    // are kept in the coroutine's frame, while captures would be gone with the temporary lambda at
    // the first suspension.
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
    // Also drops a pick whose message has left the window: callers pass the result of rowOf, which
    // is negative then.
    if (row < 0 || row >= _model->rowCount() || key.isEmpty()) return;
    const HistoryMessage& m = _model->messageAt(row);
    if (m.id.isEmpty() || !actionsFor(row).react) return;
    // Add or remove is decided from the reactions the message holds now, so the same key sent
    // twice adds and then removes once the first change has reached the model.
    const bool remove = reactionToggleRemoves(m.reactions, key, ownIdentity());
    runAsync(setReaction(m.id, key, !remove), QStringLiteral("Failed to update reaction"));
}

void ConversationPane::runAction(int row, MessageAction action, QPoint anchor) {
    // The action is checked again although the bar or menu offered it: a menu entry runs some time
    // after the menu was built, and the message may have changed or gone by then.
    if (row < 0 || row >= _model->rowCount() || !actionsFor(row).has(action)) return;
    // A copy, so the fields stay valid whatever the called code or the receivers of replyRequested
    // do to the model.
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
            // Menu entries call runAction without an anchor, which leaves a null point; the picker
            // then opens at the pointer. The bar passes its own anchor.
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
            // Read when the action runs, so the request reverses the present state and the failure
            // text names the matching direction.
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

// Expects a valid row, as runAction has checked before it calls.
MessageProofData ConversationPane::proofDataOf(int row) const {
    const HistoryMessage& m = _model->messageAt(row);
    MessageProofData d;
    d.text = m.text;
    // For an edited message the time of the edit stands in place of the time of sending: sent at
    // 1000 ms and edited at 5000 ms gives 5000.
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
    // At most one picker of this pane is open: the earlier one closes before its pointer is
    // overwritten.
    if (_reactionPicker) _reactionPicker->close();
    // The row is found again by its id when the pick arrives: the window may have moved.
    _reactionPicker = showEmojiPicker(
        overlayPositionOf(this, global), this, _app,
        [self, id](const QString& key) {
            if (self) self->toggleReaction(self->_model->rowOf(id), key);
        },
        emoteServerId());
}

void ConversationPane::setMessageMenuOpener(std::function<void(int row)> open) {
    _menuOpener = std::move(open);
    // A press being held under the former opener must not fire into the new one, and a bar left
    // from the hover mode must not stay once a sheet takes its place.
    _hold.stop();
    dismissBar();
}

void ConversationPane::openMessageMenu(int row, QPoint global) {
    if (row < 0 || row >= _model->rowCount()) return;
    // The row being edited has the editor lying over it and opens no menu, neither the pane's own
    // nor the opener's.
    if (_editingId && _model->messageAt(row).id == *_editingId) return;
    if (_menuOpener) {
        dismissBar();
        _menuOpener(row);
        return;
    }
    const QString id = _model->messageAt(row).id;
    QPointer<ConversationPane> self(this);
    // The row is found again by its id when an entry runs: the window may have moved meanwhile.
    auto rowNow = [self, id, row]() -> int {
        if (!self) return -1;
        // A message without an id cannot be looked up, so the row it had when the menu opened is
        // used. A result of -1 is refused by the methods that receive it.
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
        // Keeps the menu's position, so the picker opens where the menu stood rather than wherever
        // the pointer is by then.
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
        // The id is held by value, so copying works even when the pane is gone; just the toast
        // depends on the pane.
        copyId.action = [self, id] {
            QGuiApplication::clipboard()->setText(id);
            if (self) TarvexToast::show(self, QStringLiteral("Message ID copied"), TarvexToastType::success);
        };
        last << copyId;
    }
    if (!last.isEmpty()) groups << last;
    if (groups.isEmpty()) return;
    QList<TarvexMenuEntry> entries;
    // Empty groups were not added above, so a divider stands between two filled groups and not at
    // either end: three groups give two dividers.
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
    // One edit runs at a time. Starting another discards the earlier field with its unsaved text.
    if (_editor) {
        _editor->hide();
        _editor->deleteLater();
        _editor = nullptr;
    }
    const QString id = m.id;
    // Set, together with _editor, before the layout below: editorReserve needs both to report the
    // height for this row, otherwise the row would keep its plain message height.
    _editingId = id;
    _editor = new MessageEditBox(
        m.text, [this](QString text) { submitEdit(text); }, [this] { cancelEdit(); }, _editorButtons,
        _view->viewport());
    _editor->controller().setScope(_delegate->bubbles()->emoteScope());
    // A field that grows by a line (up to five) makes its row grow with it, so that what stands
    // under the field (the hint, or Cancel and Save) keeps its place below it.
    _editorWanted = _editor->wantedHeight();
    connect(_editor->field()->document(), &QTextDocument::contentsChanged, _editor, [this] {
        // Most keystrokes leave the height as it is and stop here, so the list is laid out again
        // just when the field gains or loses a line.
        if (!_editor || _editor->wantedHeight() == _editorWanted) return;
        _editorWanted = _editor->wantedHeight();
        _delegate->bubbles()->invalidateHeights();
        _view->doItemsLayout();
        if (_editingId)
            _view->scrollTo(_model->index(_model->rowOf(*_editingId)), QAbstractItemView::EnsureVisible);
        placeEditor();
    });
    // The row keeps its place on screen while it grows to the editor's height.
    const QRect before = _view->visualRect(_model->index(row));
    // The order matters: measure, drop the cached heights, lay out, measure again. Without the
    // invalidation the layout would reuse the height from before the edit.
    _delegate->bubbles()->invalidateHeights();
    _view->doItemsLayout();
    const QRect after = _view->visualRect(_model->index(row));
    // Scrolls by as much as the row moved: a top that went from 200 to 240 adds 40 to the scroll
    // value, which brings the row back to 200. An invalid earlier rectangle gives no place to
    // return to.
    if (after.top() != before.top() && before.isValid()) {
        _view->verticalScrollBar()->setValue(_view->verticalScrollBar()->value() + after.top() -
                                             before.top());
    }
    // The whole editor in view: its buttons too, under a message at the list's bottom.
    _view->scrollTo(_model->index(row), QAbstractItemView::EnsureVisible);
    // Comes after all scrolling, because the editor is placed by the row's rectangle in the
    // viewport. It is shown once placed, so it does not appear first at a wrong spot.
    placeEditor();
    _editor->show();
    _editor->focusAtEnd();
}

void ConversationPane::submitEdit(const QString& text) {
    if (!_editingId) return;
    // Id, row and comparison are all taken before cancelEdit, which clears _editingId.
    const QString id = *_editingId;
    const int row = _model->rowOf(id);
    const QString trimmed = text.trimmed();
    // Surrounding blanks do not count as a change: " hi " over the message "hi" saves nothing.
    // Neither does a text of blanks alone, or a message that is no longer in the window.
    const bool changed = row >= 0 && !trimmed.isEmpty() && trimmed != _model->messageAt(row).text;
    cancelEdit();
    if (changed) runAsync(saveEditAndResync(id, trimmed), QStringLiteral("Failed to save changes"));
}

// A failed save throws out of the await to runAsync, which shows the toast; the preview step is
// then skipped, so the preview is not matched to a text that was not saved.
QCoro::Task<void> ConversationPane::saveEditAndResync(QString messageId, QString text) {
    QPointer<ConversationPane> self(this);
    auto saving = saveEdit(messageId, text);
    co_await saving;
    // The pane may have been closed during the save. The preview work runs detached, so a slow
    // fetch does not hold up the end of the save.
    if (self) startDetached(self->resyncPreviewAfterEdit(messageId, text));
}

QCoro::Task<void> ConversationPane::attachPreview(QString, std::optional<wire::LinkPreviewRef>) {
    co_return;
}

QCoro::Task<void> ConversationPane::resyncPreviewAfterEdit(QString messageId, QString text) {
    if (!_app.linkPreviewsEnabledProvider().state()) co_return;
    // A message that is not in the window counts as having no preview.
    const int row = _model->rowOf(messageId);
    std::optional<QString> current;
    if (row >= 0 && _model->messageAt(row).linkPreview)
        current = QString::fromStdString(_model->messageAt(row).linkPreview->url);
    const std::optional<QString> next = firstLinkIn(text);
    // Covers an unchanged link as well as no link before and after, so correcting a word beside a
    // link causes no new fetch.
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
        // A fetcher given through setPreviewFetcher takes precedence over the core's.
        auto fetch = _fetchPreview ? _fetchPreview : corePreviewFetcher();
        auto fetching = fetch(*next);
        wire::LinkPreviewRef preview = co_await fetching;
        // The fetch may take longer than the pane lives, and the attach below is a call on the
        // pane.
        if (!self) co_return;
        auto attaching = self->attachPreview(messageId, std::move(preview));
        co_await attaching;
    } catch (const std::exception& e) {
        // A failed fetch or attach after an edit leaves the message as it is.
        logs::app.debug() << "Link preview after an edit: " + QString::fromUtf8(e.what());
    }
}

// Ends every edit, including one being saved, since submitEdit calls it first. Without an edit it
// does nothing, so calling it twice does no harm.
void ConversationPane::cancelEdit() {
    if (!_editingId) return;
    // Cleared before the layout, so that editorReserve answers 0 and the row returns to its
    // message's height.
    _editingId.reset();
    if (_editor) {
        _editor->hide();
        // Deferred because the call can come from the editor's own submit or cancel callback,
        // which is still running.
        _editor->deleteLater();
        _editor = nullptr;
    }
    _delegate->bubbles()->invalidateHeights();
    _view->doItemsLayout();
}

// Gives the height the field wants at this moment, not the stored _editorWanted, so a layout
// during typing sees the new line.
int ConversationPane::editorReserve(int row) const {
    if (!_editingId || !_editor || row < 0 || row >= _model->rowCount()) return 0;
    return _model->messageAt(row).id == *_editingId ? _editor->wantedHeight() : 0;
}

void ConversationPane::placeEditor() {
    if (!_editor || !_editingId) return;
    const int row = _model->rowOf(*_editingId);
    // With the message out of the window there is no rectangle to follow, and the editor keeps its
    // last geometry.
    if (row < 0) return;
    const QRect rect = _view->visualRect(_model->index(row));
    const int top = rect.top() + _delegate->decorationHeight(row);
    // The field fills the row below its date line, and takes at least the height it wants: a row
    // from 100 to 179 with a date line of 20 leaves 60, so a wanted height of 48 gives 60 and one
    // of 75 gives 75.
    _editor->setGeometry(rect.left(), top, rect.width(),
                         std::max(_editor->wantedHeight(), rect.bottom() + 1 - top));
}

bool ConversationPane::eventFilter(QObject* watched, QEvent* event) {
    if (_view && watched == _view->viewport()) {
        switch (event->type()) {
            case QEvent::MouseMove: {
                const auto* mouse = static_cast<QMouseEvent*>(event);
                // A small tremble does not end a held press. The distance is across plus down: 6
                // and 4 make 10 and the hold goes on, 6 and 5 make 11 and it stops.
                if (_hold.isActive() && (mouse->position().toPoint() - _holdAt).manhattanLength() > 10)
                    _hold.stop();
                const QModelIndex index = _view->indexAt(mouse->position().toPoint());
                // Between or below the rows the index is invalid, and -1 tells hoverRow that the
                // pointer is on no message.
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
                // Comes before the row lookups below, since ending the edit lays the list out
                // again and the row under the pointer may be another one afterwards. The press
                // then goes on to its usual effect.
                if (_editor && !_editor->geometry().contains(mouse->position().toPoint())) cancelEdit();
                if (mouse->button() == Qt::LeftButton && _menuOpener) {
                    const QModelIndex index = _view->indexAt(mouse->position().toPoint());
                    // Cleared at each new left press, so a mark left from an earlier hold cannot
                    // swallow this press's release.
                    _holdFired = false;
                    if (index.isValid()) {
                        _holdRow = index.row();
                        _holdAt = mouse->position().toPoint();
                        _hold.start();
                    }
                }
                if (mouse->button() == Qt::RightButton) {
                    const QPoint at = mouse->position().toPoint();
                    const QModelIndex index = _view->indexAt(at);
                    if (index.isValid() && _delegate->profileAt(index.row(), _view->visualRect(index), at)) {
                        const QString sender = contentFor(index.row()).senderId;
                        // Without a sender id there is no person to open a menu for, and the press
                        // falls through to the message's menu.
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
            case QEvent::MouseButtonRelease:
                // A release before the hold time is up ends the hold, and the press stays an
                // ordinary tap.
                _hold.stop();
                // The release that ends a held press opened the sheet; it taps nothing else.
                if (_holdFired) {
                    _holdFired = false;
                    return true;
                }
                break;
            case QEvent::Resize:
                // The filter sees the event before the view has handled it, so the row rectangles
                // still belong to the old width. Waiting for the next turn of the event loop
                // places the editor by the new layout.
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
    // Comparing with the earlier state means a repeated notice of the same value neither takes the
    // focus again nor clears the search.
    const bool was = _searchWasOpen;
    _searchWasOpen = open;
    _search->setVisible(open);
    if (open && !was) {
        QPointer<ConversationPane> self(this);
        // The search may have been closed again by the time this runs, hence the second look at
        // its visibility.
        QTimer::singleShot(0, this, [self] {
            if (self && self->_search->isVisible()) self->_search->field()->setFocus();
        });
    } else if (!open && was) {
        _search->clear();
    }
}

void ConversationPane::jumpToSearchResult(const SearchHit& hit) {
    // Looked up before the search is closed and cleared, so `hit` is not needed after that point.
    const int row = _model->rowOf(hit.messageId);
    _app.chatSearchOpenProvider().set(false);
    _search->clear();
    // A match that is hidden or not in the window just closes the search; the list stays where it
    // is.
    if (row >= 0 && !_model->isHidden(row)) scrollToMessage(row);
}

}  // namespace tarvex
