#pragma once
// The composer the conversation panes put at their bottom: the reply and staged-file bars, the
// input bar with its buttons and text field, and the sending of text and staged files through
// the conversation holders. One composer writes to one conversation (`ComposerTarget`).

#include <qcoro/qcorotask.h>
#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "app/models/mute_record.h"
#include "app/providers/base/expiring_future_notifier.h"
#include "tarvex/wire/records.h"
#include "theme/text_style.h"
#include "ui/chat/chat_input_keys.h"
#include "ui/chat/composer/chat_drop_zone.h"
#include "ui/chat/composer/composer_target.h"
#include "ui/chat/emote_composer_controller.h"

class QKeyEvent;
class QPlainTextEdit;
class QTimer;
class QVBoxLayout;

namespace tarvex {

class AppState;
class ChatInputBarShell;
class ChatReplyPreviewBar;
class GlyphView;
class LinkStager;
class StagedLinkArea;
class StagedFilePreviewBar;
class TarvexPressable;
class TarvexTextField;
struct ComposerInsert;

struct ComposerReply {
    QString messageId;
    std::optional<QString> previewText;
    std::optional<QString> authorName;
    std::optional<QString> imagePath;
    bool operator==(const ComposerReply&) const = default;
};

struct StagedFile {
    QString path;
    QString name;
    bool isImage = false;
    bool operator==(const StagedFile&) const = default;
};

// A staged file on its way out, after its own message was added to the conversation.
struct FileSendRequest {
    QString path;
    bool isVoice = false;
    QString fileId;
    QString caption;
    ComposerTarget target;
};
// Carries the file to the peer or the channel; records its own failures, never throws.
using FileSender = std::function<QCoro::Task<void>(FileSendRequest)>;
// Asks whether a file over the large-file threshold may go out as a share.
using LargeFileConfirm = std::function<QCoro::Task<bool>(QString fileName, qint64 sizeBytes)>;

class ChatComposer : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kMaxLength = 4000;
    static constexpr std::chrono::seconds kTypingInterval{3};

    ChatComposer(AppState& state, ComposerTarget target, QWidget* parent = nullptr);
    ~ChatComposer() override;

    const ComposerTarget& target() const { return _target; }
    // The text with pictures as placeholders; `text()` is the same with their tokens.
    EmoteComposerController& controller() { return *_controller; }
    QPlainTextEdit* editor() const;
    // The typed text's style: the body text at the chat text size.
    TextStyle typedTextStyle() const;
    QString text() const;
    QString placeholderText() const;

    // Sends the staged file, or else the text (Send button, Enter).
    QCoro::Task<void> send(bool refocus = true);
    QCoro::Task<void> sendStagedFile();
    // A sticker or GIF token from a picker: inserted at the caret and sent with the text.
    QCoro::Task<void> sendAsset(QString token);
    // An emoji from the picker replaces the selection (appended without one).
    void insertAtCursor(const QString& text, bool refocus = true);
    // An insert request: one space between old text and new unless the old ends in a space.
    void appendToComposer(const QString& text);
    bool isSending() const { return _sending; }

    void setReply(ComposerReply reply);
    void cancelReply();
    const std::optional<ComposerReply>& reply() const { return _reply; }

    void stageFile(StagedFile file);
    void removeStagedFile();
    const std::optional<StagedFile>& stagedFile() const { return _staged; }
    void stageClipboardImage(const QString& path, const QString& fileName);
    QCoro::Task<void> handleDroppedFile(QString path, QString name, qint64 size);
    // The action to give the pane's `ChatDropZone`.
    FileDroppedAction dropAction();
    // Picks a file (pictures only when `imagesOnly`) and stages it.
    QCoro::Task<void> pickAndStageFile(bool imagesOnly = false);
    // The phone layout's skin: a plus that asks for the attach sheet, the field with the emoji
    // button at its end, then the voice button and send; stickers and GIFs are reached through
    // the attach sheet, and the emoji button asks for the emoji sheet. Off, the desktop's row.
    void setPhoneSkin(bool phone);
    bool phoneSkin() const { return _phoneSkin; }

    // Channels: the user's mute record in the server. A channel composer follows the server's
    // record of the user by itself; this sets it directly.
    void setMuteRecord(std::optional<MuteRecord> mute);
    bool isPostingAllowed() const;
    // The text shown in the composer's place while posting is not allowed; empty otherwise.
    QString postingNotice() const;
    bool isMediaOnly() const;

    // Slow mode (server channels): the channel's interval (0 for none), and the moment from which
    // the user may post again by the rule the core checks (`slowModeReadyAt`: owners, admins and
    // moderators never wait), from the user's latest own message here. While it lies ahead the
    // pill beside Send counts down once a second and a send is refused with a toast; both count as
    // the core does (`slowModeWaitSeconds`), from the time the core gave the own post.
    static constexpr int kSlowModePillMax = 3600;
    int slowModeIntervalSecs() const;
    const std::optional<QDateTime>& slowModeReadyAt() const { return _slowReadyAt; }
    // The pill's text ("10s"), empty while not waiting.
    QString slowModePillText() const;
    QWidget* slowModePill() const { return _slowPill; }
    // Brings the wait up to date (the pane's messages, the channel's interval or the role changed).
    void recomputeSlowMode();

    // While a voice message is recorded its bar stands in the composer row's place; the composer
    // owns it from then on. None puts the row back and deletes the bar.
    void setRecorderBar(QWidget* bar);
    QWidget* recorderBar() const { return _recorderBar; }
    bool isRecording() const { return _recorderBar != nullptr; }
    // The record button's effect: the recorder bar opens and records at once.
    void openRecorderBar();
    // A finished recording: staged as "Voice message.ogg" and sent (a recording over the
    // large-file threshold only when the user agrees; otherwise it is deleted).
    QCoro::Task<void> stageVoiceMessage(QString recordingPath);

    void setFileSender(FileSender sender) { _fileSender = std::move(sender); }
    // Suggestion lists (mentions, emote shortcodes) see each key first; `handled` keeps it from
    // the composer's own key rules.
    void setKeyInterceptor(std::function<KeyHandling(const QKeyEvent&)> interceptor) {
        _keyInterceptor = std::move(interceptor);
    }
    // The one installed, so that a second list can pass on what it does not take.
    const std::function<KeyHandling(const QKeyEvent&)>& keyInterceptor() const { return _keyInterceptor; }
    // The user's formatting bindings; none uses the built-in ones.
    void setFormattingShortcuts(std::optional<FormattingShortcuts> shortcuts) {
        _shortcuts = std::move(shortcuts);
    }
    void setLargeFileConfirm(LargeFileConfirm confirm) { _confirmLargeFile = std::move(confirm); }

    // Views, for the pane's layout and for tests.
    ChatReplyPreviewBar* replyBar() const { return _replyBar; }
    StagedFilePreviewBar* stagedFileBar() const { return _stagedBar; }
    ChatInputBarShell* inputBar() const { return _shell; }
    TarvexPressable* sendButton() const { return _sendButton; }
    TarvexPressable* attachButton() const { return _attachButton; }
    TarvexPressable* recordButton() const { return _recordButton; }
    TarvexPressable* emojiButton() const { return _emojiButton; }
    TarvexPressable* stickerButton() const { return _stickerButton; }
    TarvexPressable* gifButton() const { return _gifButton; }
    // The link staged above the input and the card that shows it.
    LinkStager& linkStager() const { return *_links; }
    StagedLinkArea* linkArea() const { return _linkArea; }

  signals:
    // A message or file went out; the pane jumps to the newest message.
    void messageSent(const QString& messageId);
    // The pickers open at `anchor` (overlay coordinates) for the given server's emotes or assets.
    void emojiPickerRequested(QPoint anchor, const std::optional<QString>& serverId);
    void stickerPickerRequested(QPoint anchor, const std::optional<QString>& serverId);
    void gifPickerRequested(QPoint anchor, const std::optional<QString>& serverId);
    // The record button: the voice recorder bar takes the composer row's place.
    void voiceRecordingRequested();
    // The phone skin's attach and emoji buttons: the sheets open for the given server's assets.
    void attachSheetRequested(const std::optional<QString>& assetServerId);
    void emojiSheetRequested(const std::optional<QString>& serverId);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void fitPlaceholder();
    QString _placeholder;  // the whole hint; the field shows it cut to its width
    QWidget* buildComposerRow();
    void buildLinkStaging();
    void refreshFlushTop();
    void rebuildBars();
    void refreshPosting();
    void refreshPlaceholder();
    void onTextChanged(const QString& text);
    void onComposerInsert(const std::optional<ComposerInsert>& request);
    void startRecording();
    std::optional<QDateTime> derivedSlowModeReadyAt() const;
    bool blockedBySlowMode();
    void onSlowModeTick();
    void scheduleSlowModeTick();
    void showToast(const QString& message, bool error);
    QPoint anchorOf(QWidget* button) const;
    std::optional<QString> assetServerId() const;
    void focusComposer();

    AppState& _state;
    ComposerTarget _target;
    TarvexTextField* _field = nullptr;
    std::unique_ptr<EmoteComposerController> _controller;
    QVBoxLayout* _column = nullptr;
    ChatReplyPreviewBar* _replyBar = nullptr;
    StagedFilePreviewBar* _stagedBar = nullptr;
    ChatInputBarShell* _shell = nullptr;
    QWidget* _row = nullptr;
    QWidget* _notice = nullptr;
    QPointer<QWidget> _recorderBar;
    TarvexPressable* _sendButton = nullptr;
    TarvexPressable* _attachButton = nullptr;
    TarvexPressable* _recordButton = nullptr;
    GlyphView* _recordGlyph = nullptr;
    GlyphView* _attachGlyph = nullptr;
    bool _phoneSkin = false;
    TarvexPressable* _emojiButton = nullptr;
    TarvexPressable* _stickerButton = nullptr;
    TarvexPressable* _gifButton = nullptr;
    LinkStager* _links = nullptr;
    StagedLinkArea* _linkArea = nullptr;

    std::optional<ComposerReply> _reply;
    std::optional<StagedFile> _staged;
    std::optional<std::chrono::steady_clock::time_point> _lastTypingSent;
    std::optional<MuteRecord> _mute;
    // The user's role, own mute record and channel grant in the server, followed while shown.
    std::shared_ptr<FutureNotifier<QString>> _role;
    std::shared_ptr<ExpiringFutureNotifier<std::optional<wire::MutedMemberFfi>>> _muteStatus;
    std::shared_ptr<ExpiringFutureNotifier<std::optional<wire::ChannelGrantFfi>>> _grant;
    std::optional<QDateTime> _slowReadyAt;
    QTimer* _slowTicker = nullptr;
    QWidget* _slowPill = nullptr;
    QWidget* _slowGap = nullptr;
    long long _lastInsertSerial = 0;
    bool _sending = false;
    // The text being set is another composer's draft of this conversation: no typing signal.
    bool _adoptingDraft = false;
    bool _pickingFile = false;
    FileSender _fileSender;
    std::function<KeyHandling(const QKeyEvent&)> _keyInterceptor;
    std::optional<FormattingShortcuts> _shortcuts;
    LargeFileConfirm _confirmLargeFile;
};

}  // namespace tarvex
