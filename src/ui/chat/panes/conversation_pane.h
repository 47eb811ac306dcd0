#pragma once
// What the direct-message and channel panes share: the column of header, message area (the
// history list with its rail, the empty view and the new-messages pill), typing line and the
// composer slot, and the rules of scrolling and reading. The list follows the newest message
// while it is in view; scrolled up, it holds arrivals back and the pill offers the jump; arriving
// back at the newest message lets them in. The pane marks its conversation read when its history
// load ends, when the list arrives at the newest message, when the window regains focus there
// and when the pill is tapped.

#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <optional>

#include "conversation_search_bar.h"
#include "history_list_model.h"
#include "message_actions.h"
#include "ui/archive/message_proof.h"
#include "ui/chat/composer/chat_composer.h"
#include "ui/chat/message_bubble_layout.h"

class QLabel;
class QPlainTextEdit;
class QStackedLayout;
class QVBoxLayout;

namespace tarvex {

class AppState;
class AttachmentActions;
class AudioMessageBubbles;
class StickerPackCards;
class VideoMessageBubbles;
class LinkPreviewVideos;
class PickerPopup;
class ChatScrollRail;
class HistoryListView;
class HistoryRowDelegate;
class MessageEditBox;
class TypingLine;

class ConversationPane : public QWidget {
    Q_OBJECT
  public:
    ~ConversationPane() override;
    // Asks for a web link's preview after an edit (the core's fetch; tests set their own).
    void setPreviewFetcher(std::function<QCoro::Task<wire::LinkPreviewRef>(QString url)> fetch) {
        _fetchPreview = std::move(fetch);
    }

    HistoryListModel& model() const { return *_model; }
    HistoryListView* listView() const { return _view; }
    // What the row's bubble draws.
    BubbleContent rowContent(int row) const { return contentFor(row); }
    ChatScrollRail* rail() const { return _rail; }
    QWidget* header() const { return _header; }
    QWidget* emptyView() const { return _empty; }
    QWidget* unreadPill() const { return _pill; }
    // The typing line's text; empty while nobody types.
    QString typingText() const;
    // Puts `line` (a layout's own look of the typing line) in the place of the pane's; the pane
    // owns it from then on and gives it the names of the people typing.
    void replaceTypingLine(TypingLine* line);
    bool historyLoaded() const { return _historyLoaded; }

    // Whether the user may read this conversation: when not, a notice stands in the message
    // area's place and nothing of the conversation shows (the typing line and composer stay).
    void setReadable(bool readable);
    bool isReadable() const { return _readable; }
    QWidget* noReadNotice() const { return _noRead; }

    // The composer goes below the message area; the pane owns it from then on. None (the
    // default) leaves the slot empty; a second call replaces the first composer.
    void setComposer(QWidget* composer);
    QWidget* composer() const { return _composer; }
    // The message area, typing line and composer as one widget; `placeBody` lays it into `host`
    // (the chat panel over a shared screen), or back below the header for none.
    QWidget* body() const { return _body; }
    void placeBody(QVBoxLayout* host);

    // Bring the list to the newest message (after a send, the rail's bottom button, the pill).
    void jumpToBottom();
    // Bring the list to the history's oldest message (the rail's top button), paging it in.
    void jumpToStart();
    // Scroll to a row and highlight it for 1.5 s (a tapped reply quote).
    void scrollToMessage(int row);
    std::optional<int> highlightedRow() const;

    // Message actions. The bar of the row under the pointer (none while no row is hovered).
    MessageActionBar* actionBar() const { return _bar; }
    std::optional<int> actionBarRow() const;
    // The faint tint over the hovered row (also where no bar shows), and the row it covers.
    QWidget* hoverTint() const { return _tint; }
    std::optional<int> tintedRow() const;
    // What a row offers, in the bar and in its menu.
    MessageActionSet actionsFor(int row) const;
    // Tints a row and shows its bar as the pointer entering it does; closes both for -1.
    void hoverRow(int row);
    void runAction(int row, MessageAction action, QPoint anchor = {});
    // The row's menu at a global position.
    void openMessageMenu(int row, QPoint global);
    // Where a row's menu opens instead (the phone layout's actions sheet): a secondary click and
    // a held press on a row reach it, and no action bar follows the pointer. None restores the
    // menu and the bar.
    void setMessageMenuOpener(std::function<void(int row)> open);
    // The server whose emotes the reaction picker offers (none in a direct conversation).
    std::optional<QString> reactionServerId() const { return emoteServerId(); }
    // Adds the user's reaction, or removes it when they hold it.
    void toggleReaction(int row, const QString& key);
    // The emoji picker the react action opened (none once it closed); its pick reacts.
    PickerPopup* reactionPicker() const;
    // What the message proof of a row shows: the message's own fields here, its sender and
    // context from the pane.
    virtual MessageProofData proofDataOf(int row) const;
    // The row being edited in place, none when no row is.
    std::optional<QString> editingId() const { return _editingId; }
    QPlainTextEdit* editField() const;
    // The height the editor needs in a row: none unless the row is being edited.
    int editorReserve(int row) const;
    void startEdit(int row);
    // The editor's touch form (the phone's page): "Cancel" and "Save" under the field, and
    // Return breaks the line.
    void setEditorButtons(bool on) { _editorButtons = on; }
    // The inline editor's Enter or Save: a trimmed, changed, non-empty text is saved; anything
    // else cancels.
    void submitEdit(const QString& text);
    void cancelEdit();
    ConversationSearchBar* searchBar() const { return _search; }
    // A chosen search match: closes the search and goes to the message when it is loaded.
    void jumpToSearchResult(const SearchHit& hit);
    // What a row's file does on a tap at `at` in its card (none: the card's main control):
    // download it, open the image or video that is here, play, pause or seek an audio file, or
    // add a sticker pack to the user's stickers.
    void onAttachmentClicked(int row, std::optional<QPointF> at = std::nullopt);
    AudioMessageBubbles* audioCards() const { return _audio; }
    VideoMessageBubbles* videoCards() const { return _video; }
    LinkPreviewVideos* previewVideos() const { return _previewVideos; }
    StickerPackCards* stickerPackCards() const { return _packs; }
    AttachmentActions* attachmentActions() const { return _attachments; }

  signals:
    // The reply action: the composer takes it as its pending reply.
    void replyRequested(const ComposerReply& reply);
    // A tap on a sender's avatar or name: the person (an identity id) and where the card opens.
    void profileRequested(const QString& peerId, const QPoint& global);
    // A secondary click on a sender's avatar or name: the person's menu.
    void profileMenuRequested(const QString& peerId, const QPoint& global);

  protected:
    ConversationPane(AppState& app, std::unique_ptr<HistorySource> source, QWidget* parent);

    // Called by the subclass constructor once its members exist; `markerKey` names the
    // conversation's unread marker in the marker holder.
    void build(QWidget* header, QString markerKey);
    // Places `widget` between the header and the message area; the pane owns it from then on.
    void insertBelowHeader(QWidget* widget);
    // Called at the end of the subclass constructor: follows typing, unread counts and the unread
    // marker, closes the search for the new pane and starts the history load.
    void followConversation();
    AppState& app() const { return _app; }

    // The conversation's newest message id in the holder, none when it is empty.
    virtual std::optional<QString> newestId() const = 0;
    virtual void markSeen(const QString& messageId) = 0;
    virtual int unreadCount() const = 0;
    virtual QStringList typingNames() const = 0;
    virtual BubbleContent contentFor(int row) const = 0;
    virtual QCoro::Task<void> loadHistory() = 0;
    virtual QWidget* makeEmptyView() = 0;
    virtual void afterScroll() {}
    // Whether the empty view stands while the first load runs.
    virtual bool emptyWhileLoading() const = 0;
    // What decides a row's actions beyond the message itself (channel, meeting chat, pins, rights).
    virtual MessageActionContext actionContext(int row) const;
    // The user's identity id as reactions name it; empty when there is none.
    QString ownIdentity() const;
    // The holder calls of the actions; each throws the core's error.
    virtual QCoro::Task<void> setReaction(QString messageId, QString key, bool add) = 0;
    virtual QCoro::Task<void> saveEdit(QString messageId, QString text) = 0;
    virtual QCoro::Task<void> removeMessage(QString messageId) = 0;
    // Attaches a link preview to a message of this conversation (none removes it).
    virtual QCoro::Task<void> attachPreview(QString messageId, std::optional<wire::LinkPreviewRef> preview);
    virtual QCoro::Task<void> setPinned(QString messageId, bool pinned);
    // The name shown for a row's sender (the reply bar, the menu).
    virtual QString senderNameOf(int row) const = 0;
    virtual QCoro::Task<std::vector<SearchHit>> search(QString query) = 0;
    virtual QString searchPlaceholder() const = 0;
    // The conversation's emote scope: the server whose emotes and assets it shows and the
    // reaction picker offers (none in a direct conversation).
    virtual std::optional<QString> emoteServerId() const { return std::nullopt; }
    // Who most likely holds a missing picture (a direct conversation's peer).
    virtual std::optional<QString> emotePeerHint() const { return std::nullopt; }

    // Subclasses call these when what they observe changes.
    void refreshTyping();
    void refreshPill();
    void refreshMarker();
    void refreshEmpty();
    // What both bubbles show of a row: its fields, its sender (`senderOf` the message) and their
    // name (`nameOf` the sender), the quoted message's sender name and snippet, and the highlight
    // of a tapped reply quote. The panes add what only they show.
    BubbleContent baseContent(int row, const std::function<QString(const HistoryMessage&)>& senderOf,
                              const std::function<QString(const QString&)>& nameOf) const;
    // Reply quote of a row: the quoted message's row in the window, or -1.
    int quotedRow(int row) const;
    void startHistoryLoad();
    // Lays the rows out again once the current work is done (what they show has changed).
    void scheduleRelayout() const;

  private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dismissBar();
    void scheduleBarDismiss();
    void placeEditor();
    void onSearchOpenChanged(bool open);
    void runAsync(QCoro::Task<void> task, QString failure);
    void openReactionPicker(int row, QPoint global);
    // A saved edit, then the link preview brought in line with the new text.
    QCoro::Task<void> saveEditAndResync(QString messageId, QString text);
    QCoro::Task<void> resyncPreviewAfterEdit(QString messageId, QString text);
    AttachmentView attachmentViewFor(const FileAttachment& file) const;
    // A received video's still, made once per path; the rows show it when it is there.
    void makeVideoStill(const QString& path) const;
    void onNearBottomChanged(bool near);
    void onPositions();
    // Tells the audio cards how much of each is on screen.
    void reportMediaVisibility();
    // Tells the video cards whether the pointer at `pos` (viewport coordinates) is over the playing one.
    void hoverVideo(const QPoint& pos);
    void markNewestSeen();
    // Marks the newest message seen when messages count as unread while the user reads it.
    void markSeenWhileReadingNewest();
    std::optional<QString> unreadMarker() const;

    AppState& _app;
    QString _markerKey;
    std::unique_ptr<HistorySource> _source;
    std::unique_ptr<HistoryListModel> _model;
    HistoryListView* _view = nullptr;
    HistoryRowDelegate* _delegate = nullptr;
    ChatScrollRail* _rail = nullptr;
    QWidget* _header = nullptr;
    QWidget* _empty = nullptr;
    QWidget* _noRead = nullptr;
    bool _readable = true;
    QWidget* _listBox = nullptr;
    QWidget* _area = nullptr;
    QWidget* _body = nullptr;
    QVBoxLayout* _bodyColumn = nullptr;
    QWidget* _pill = nullptr;
    TypingLine* _typing = nullptr;
    QVBoxLayout* _column = nullptr;
    QWidget* _composer = nullptr;
    QString _highlightId;
    QTimer _highlightTimer;
    bool _historyLoaded = false;
    bool _historyLoading = false;
    bool _awayFromBottom = false;
    MessageActionBar* _bar = nullptr;
    QString _barId;  // the message whose bar is shown
    int _barRow = -1;
    QWidget* _tint = nullptr;
    QString _tintId;  // the message the tint covers
    int _tintRow = -1;
    QTimer _barDismiss;
    std::function<void(int row)> _menuOpener;
    QTimer _hold;  // a held press on a row, while a menu opener is set
    QPoint _holdAt;
    int _holdRow = -1;
    bool _holdFired = false;
    std::optional<QString> _editingId;
    MessageEditBox* _editor = nullptr;
    bool _editorButtons = false;
    int _editorWanted = 0;  // the editor's height when its row was last laid out
    QPointer<PickerPopup> _reactionPicker;
    std::function<QCoro::Task<wire::LinkPreviewRef>(QString url)> _fetchPreview;
    ConversationSearchBar* _search = nullptr;
    bool _searchWasOpen = false;
    AttachmentActions* _attachments = nullptr;
    AudioMessageBubbles* _audio = nullptr;
    VideoMessageBubbles* _video = nullptr;
    LinkPreviewVideos* _previewVideos = nullptr;
    StickerPackCards* _packs = nullptr;
    mutable QSet<QString> _stillsAsked;
    mutable bool _relayoutPending = false;
};

}  // namespace tarvex
