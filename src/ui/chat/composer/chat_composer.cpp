/*
 * Builds the message composer of a chat and carries its text, staged file, reply and link previews
 * to the channel or peer it is aimed at. Each edit goes from the field through the emote
 * controller, which turns pictures back into tokens, to the shared draft, the link stager and the
 * throttled typing signal. Sending runs as a coroutine that checks slow mode first, then takes
 * either the staged file with the text as caption or the text itself. State observers decide
 * whether the row, a recorder bar or a notice stands in the shell, and a clock-driven timer keeps
 * the slow mode pill current.
 */
#include "ui/chat/composer/chat_composer.h"

#include <QDebug>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include "bridge/api/network.h"
#include "app/models/moderation_text.h"
#include "app/models/channel_chat_message.h"
#include "app/providers/app_state.h"
#include "app/detached_task.h"
#include "theme/kit_scale.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/chat/chat_input_keys.h"
#include "ui/chat/composer/composer_bars.h"
#include "ui/chat/composer/composer_drafts.h"
#include "ui/chat/composer/composer_glyph.h"
#include "ui/chat/composer/composer_notices.h"
#include "ui/chat/composer/link_staging.h"
#include "ui/chat/composer/staged_link_area.h"
#include "ui/chat/composer/staging_rules.h"
#include "ui/chat/composer_controller.h"
#include "ui/chat/emote_composer_controller.h"
#include "ui/chat/text/send_rules.h"
#include "ui/components/confirm_large_file_share.h"
#include "ui/components/overlay_anchor.h"
#include "ui/components/tarvex_pressable.h"
#include "ui/components/tarvex_text_field.h"
#include "ui/components/tarvex_toast.h"
#include "tarvex/log_area.h"
#include "ui/components/tarvex_ui_scale.h"
#include "ui/components/file_dialogs.h"

namespace tarvex {
namespace {

const QString kFailedToSend = QStringLiteral("Failed to send message");
const QString kNoPermission = QStringLiteral("You don't have permission to send messages in this channel");
const QString kMediaOnlyText = QStringLiteral("This is a media-only channel. Attach an image, GIF, or video");
// The centred muted line that stands where the composer would be.
class NoticeLine : public QWidget {
  public:
    explicit NoticeLine(QWidget* parent) : QWidget(parent) {
        // One line box plus 16 scaled pixels, rounded up so that a fractional line height does not
        // lose its last pixel.
        ZoomedMetrics::setMeasuredFixedHeight(
            this, int(std::ceil(TarvexTypography::bodySmall().lineBox() + KitScale::px(16))));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    void setText(const QString& text) {
        _text = text;
        setAccessibleName(text);
        update();
    }
    QString text() const { return _text; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setFont(TarvexTypography::bodySmall().font());
        painter.setPen(TarvexTheme::of(this).textMuted);
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, _text);
    }

  private:
    QString _text;
};

// The countdown beside Send: a clock and "Ns" in the warning colour on its 15 % tint.
class SlowModePill : public QWidget {
  public:
    explicit SlowModePill(QWidget* parent) : QWidget(parent) {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // Hidden until recomputeSlowMode finds a wait to show.
        hide();
    }
    void setText(const QString& text) {
        // An equal text stops here, which spares the row a new layout and the pill a repaint when
        // a recompute leaves the count as it was.
        if (text == _text) return;
        _text = text;
        setAccessibleName(QStringLiteral("Slow mode ") + text);
        updateGeometry();
        update();
    }
    QString text() const { return _text; }
    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        // From left to right: 6 padding, the 12 px clock, a gap of 3, the text, 6 padding. A text
        // 20 px wide and 16 px high gives 47 x 22. paintEvent repeats these numbers, so a change
        // here must be made there too.
        return {6 + 12 + 3 + metrics.horizontalAdvance(_text) + 6, std::max(12, metrics.height()) + 6};
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        const TarvexTheme& theme = TarvexTheme::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        fillTint(painter, QRectF(rect()), theme.warning, 0.15, theme.radiusSm);
        // The half pixel offset and the 11 px diameter centre the outline inside the 12 px cell
        // that sizeHint reserves. At a height of 22 the circle's top is (22 - 12) / 2 + 0.5 = 5.5.
        const QRectF clock(6.5, (height() - 12) / 2.0 + 0.5, 11, 11);
        painter.setPen(QPen(theme.warning, 1.4));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(clock);
        painter.drawLine(clock.center(), clock.center() - QPointF(0, 3.5));
        painter.drawLine(clock.center(), clock.center() + QPointF(2.5, 0));
        painter.setFont(font());
        // 21 is the 6 + 12 + 3 before the text. The right padding is left inside the rectangle, so
        // a text slightly wider than measured is not cut at once.
        painter.drawText(QRectF(6 + 12 + 3, 0, width() - 21, height()), Qt::AlignLeft | Qt::AlignVCenter,
                         _text);
    }

  private:
    QString _text;
};

// The face is a bare glyph without text, so the label is what names the button to assistive
// technology. The corner radius is read from the application theme once, when the button is built.
TarvexPressable* iconButton(GlyphView* face, const QString& label, std::function<void()> onTap,
                            QWidget* parent) {
    TarvexPressable::Options options;
    options.onTap = std::move(onTap);
    options.cornerRadius = TarvexTheme::applicationTheme().radiusMd;
    options.padding = QMargins(6, 6, 6, 6);
    options.semanticLabel = label;
    return new TarvexPressable(face, options, parent);
}

// The typing signal is best effort: a failure (or a bridge not yet up) is dropped.
QCoro::Task<void> sendTypingSignal(QString serverId, QString target) {
    // Both ids are taken by value, so the coroutine frame owns them while the request is
    // suspended. The caller starts this detached and does not wait for it.
    try {
        auto signalling = api::sendTypingIndicator(serverId.toStdString(), target.toStdString());
        co_await signalling;
    } catch (const std::exception&) {
    }
}

}  // namespace

using composer_notices::kMediaOnlyFile;

// The order of the steps matters. The row comes first because editor() reads the field it creates;
// the controller needs that editor; the ticker must exist before the observers that can reach
// recomputeSlowMode; and the draft is adopted last, once the controller can turn its tokens into
// pictures.
ChatComposer::ChatComposer(AppState& state, ComposerTarget target, QWidget* parent)
    : QWidget(parent), _state(state), _target(std::move(target)) {
    _confirmLargeFile = [this](QString name, qint64 size) { return confirmLargeFileShare(this, name, size); };

    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(0);

    _row = buildComposerRow();
    _notice = new NoticeLine(this);
    _notice->hide();
    _shell = new ChatInputBarShell(_row, this);
    buildLinkStaging();
    _column->addWidget(_linkArea);
    _column->addWidget(_shell);

    // The chat text size is the messages' and the typed text's alike.
    connect(&_state.chatTextScaleProvider(), &StateHolder::changed, this, [this] {
        _field->setTextStyle(typedTextStyle());
        fitPlaceholder();
    });
    _controller = std::make_unique<EmoteComposerController>(editor());
    // A channel fills the server id and leaves the peer empty; a direct chat does the reverse.
    _controller->setScope(_target.isChannel() ? EmoteScope{_target.serverId, {}}
                                              : EmoteScope{{}, _target.peerId});
    connect(this, &ChatComposer::voiceRecordingRequested, this, &ChatComposer::openRecorderBar);
    // Key presses are delivered to the editor itself, while the width the placeholder has to fit
    // is that of its viewport, so both are watched.
    editor()->installEventFilter(this);
    editor()->viewport()->installEventFilter(this);
    // The user's formatting bindings; the built-in ones while they load or when they failed to.
    _state.appShortcutsProvider().observe(this, [this](const AsyncValue<AppShortcutTable>& table) {
        setFormattingShortcuts(table.hasData() ? std::optional(FormattingShortcuts::fromTable(*table.value))
                                               : std::nullopt);
    });

    _slowTicker = new QTimer(this);
    // Single shot, because every tick works out its next delay from the clock and so does not
    // drift. The precise type keeps the timer from firing clearly ahead of the moment the count
    // drops, which a coarse timer's tolerance would permit.
    _slowTicker->setSingleShot(true);
    _slowTicker->setTimerType(Qt::PreciseTimer);
    connect(_slowTicker, &QTimer::timeout, this, &ChatComposer::onSlowModeTick);
    if (_target.isChannel()) {
        // The channel's name, its posting flag, its media-only flag and its slow mode interval all
        // come from this one list, so a change to it refreshes everything derived from them.
        _state.channelListProvider().observe(this, [this](const ChannelMap&) {
            refreshPlaceholder();
            refreshPosting();
            recomputeSlowMode();
        });
        if (!_target.isMeetingChat()) {
            // The user's own mute record in the server takes the composer's place while it lasts;
            // it is read again when the mute ends or the server's moderation changes.
            _muteStatus = _state.myMuteStatusProvider().watch(_target.serverId);
            _muteStatus->observe(this, [this](const AsyncValue<std::optional<wire::MutedMemberFfi>>& value) {
                std::optional<MuteRecord> mute;
                // The outer test asks whether a value is loaded, the inner one whether it holds a
                // mute record. In both other cases an empty record is passed on, which clears an
                // earlier mute.
                if (value.value && *value.value) {
                    const wire::MutedMemberFfi& m = **value.value;
                    mute = MuteRecord{QString::fromStdString(m.peerId), m.mutedUntilMs, m.permanent};
                }
                setMuteRecord(std::move(mute));
            });
            // Watched so that the end of a grant reloads the channel list and its posting flag.
            _grant = _state.myChannelGrantProvider().watch({_target.channelId, _target.serverId});
            _role = _state.myRoleProvider().watch(_target.serverId);
            _role->observe(this, [this](const auto&) { recomputeSlowMode(); });
            const QString key = ChannelChatNotifier::key(_target.serverId, _target.channelId);
            _state.channelChatProvider().observe(this, [this, key, last = std::shared_ptr<const void>()](
                                                           const ChannelChatState& state) mutable {
                // Only a change of this conversation can change the wait.
                std::shared_ptr<const void> now = state.shared(key);
                // Pointers are compared, not messages. Keeping the last entry in the closure also
                // keeps it alive, so a new entry cannot appear at the old address and pass for the
                // same one. While the conversation has no entry both are null and nothing is
                // recomputed.
                if (now == last) return;
                last = std::move(now);
                recomputeSlowMode();
            });
        }
        // Only requests made from now on are for this composer.
        if (const auto& current = _state.composerInsertProvider().state())
            _lastInsertSerial = current->serial;
        connect(&_state.composerInsertProvider(), &StateHolder::changed, this,
                [this] { onComposerInsert(_state.composerInsertProvider().state()); });
    }
    refreshPlaceholder();
    refreshPosting();
    recomputeSlowMode();
    // The conversation's draft, kept in step with its other composers (the other layout's).
    const QString draftKey = ComposerDrafts::keyOf(_target);
    // Two composers of one conversation settle through the equality test: A's edit reaches B, B's
    // own change handler stores the same text again with B as its source, and A then finds its
    // text equal and stops. The flag keeps adopted text from sending a typing signal, since the
    // user did not type it here.
    const auto adopt = [this, draftKey] {
        const QString draft = ComposerDrafts::of(_state).text(draftKey);
        if (text() == draft) return;
        _adoptingDraft = true;
        _controller->setExpandedText(draft);
        editor()->moveCursor(QTextCursor::End);
        _adoptingDraft = false;
    };
    adopt();
    connect(&ComposerDrafts::of(_state), &ComposerDrafts::changed, this,
            [this, draftKey, adopt](const QString& key, const QObject* source) {
                if (key == draftKey && source != this) adopt();
            });
}

// Defaulted here, where the included header makes EmoteComposerController a complete type, as its
// unique_ptr needs in order to delete it.
ChatComposer::~ChatComposer() = default;

// The hooks are the stager's way to the settings, the current text and the right chat provider.
// They capture this, which holds because the stager is a child of the composer. It must be created
// before the area that displays it.
void ChatComposer::buildLinkStaging() {
    LinkStager::Hooks hooks;
    hooks.previewsEnabled = [this] { return _state.linkPreviewsEnabledProvider().state(); };
    hooks.currentText = [this] { return text(); };
    hooks.fetch = corePreviewFetcher();
    hooks.attach = [this](QString messageId, std::optional<wire::LinkPreviewRef> preview) {
        if (_target.isChannel())
            return _state.channelChatProvider().attachLinkPreview(_target.serverId, _target.channelId,
                                                                  messageId, std::move(preview));
        return _state.chatProvider().attachLinkPreview(_target.peerId, messageId, std::move(preview));
    };
    _links = new LinkStager(std::move(hooks), this);
    _linkArea = new StagedLinkArea(_state, *_links, this);
    // The staged link area can appear or vanish with this change, and with it the shell's flush
    // top edge.
    connect(_links, &LinkStager::changed, this, [this] { refreshFlushTop(); });
}

// The body size times the user's chat text factor: a size of 14 with a factor of 1.5 gives 21.
TextStyle ChatComposer::typedTextStyle() const {
    const TextStyle body = TarvexTypography::body();
    return body.withSize(body.size * chatTextScaleFactor(_state.chatTextScaleProvider().state()))
        .withColor(TarvexTheme::of(this).textPrimary);
}

// The order of items here is relied on by setPhoneSkin. Outside a meeting chat the layout holds
// attach, space, record, space, field, space, GIF, sticker, space, emoji, space, pill, gap, send,
// at indices 0 to 13. A meeting chat has neither the attach nor the record button, so their
// pointers have to be tested before use.
QWidget* ChatComposer::buildComposerRow() {
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    if (!_target.isMeetingChat()) {
        _attachGlyph = new GlyphView(ComposerGlyph::attach, 20, &TarvexTheme::textSecondary);
        _attachButton = iconButton(
            _attachGlyph, QStringLiteral("Attach file"),
            [this] {
                // The skin is asked at the moment of the tap, so the same button serves both
                // layouts without being rebuilt.
                if (_phoneSkin) {
                    emit attachSheetRequested(assetServerId());
                    return;
                }
                startDetached(pickAndStageFile(), logs::app(u"Attaching a file failed: "));
            },
            row);
        layout->addWidget(_attachButton);
        layout->addSpacing(4);
        _recordGlyph = new GlyphView(KitIcon::microphone, 20, &TarvexTheme::textSecondary);
        _recordButton = iconButton(
            _recordGlyph, QStringLiteral("Record voice message"), [this] { startRecording(); }, row);
        layout->addWidget(_recordButton);
        layout->addSpacing(4);
    }

    TarvexTextField::Options field;
    // The field's own text holds pictures as object characters; the tokens are what is kept.
    field.onChanged = [this](const QString&) { onTextChanged(text()); };
    // Set at construction for the first display; the text scale observer in the constructor
    // replaces it later.
    field.textStyle = typedTextStyle();
    field.cornerRadius = TarvexTheme::of(this).radiusLg;
    field.maxLines = 5;
    field.maxLength = kMaxLength;
    field.showCounter = false;
    field.autofocus = true;
    _field = new TarvexTextField(field, row);
    layout->addWidget(_field, 1);

    layout->addSpacing(4);
    _gifButton = composerGifButton(
        [this](QWidget* button) { emit gifPickerRequested(anchorOf(button), assetServerId()); }, row);
    layout->addWidget(_gifButton);
    _stickerButton = composerStickerButton(
        [this](QWidget* button) { emit stickerPickerRequested(anchorOf(button), assetServerId()); }, row);
    layout->addWidget(_stickerButton);
    layout->addSpacing(4);
    _emojiButton = composerEmojiButton(
        [this](QWidget* button) {
            // The emoji picker knows a meeting's server id too (its emotes); stickers and GIFs do not.
            const std::optional<QString> server =
                _target.isChannel() ? std::optional(_target.serverId) : std::nullopt;
            if (_phoneSkin) {
                emit emojiSheetRequested(server);
                return;
            }
            emit emojiPickerRequested(anchorOf(button), server);
        },
        row);
    layout->addWidget(_emojiButton);
    layout->addSpacing(8);
    auto* pill = new SlowModePill(row);
    QFont pillFont = TarvexTypography::caption().font();
    pillFont.setWeight(QFont::DemiBold);
    pill->setFont(pillFont);
    _slowPill = pill;
    layout->addWidget(_slowPill, 0, Qt::AlignVCenter);
    // A widget rather than layout spacing, because a hidden widget takes no room in the layout,
    // and the gap has to disappear together with the pill.
    _slowGap = new QWidget(row);
    _slowGap->setFixedWidth(4);
    _slowGap->hide();
    layout->addWidget(_slowGap);
    _sendButton = iconButton(
        new GlyphView(ComposerGlyph::send, 20, &TarvexTheme::accentText), QStringLiteral("Send message"),
        [this] { startDetached(send(), logs::app(u"Send failed: ")); }, row);
    layout->addWidget(_sendButton);
    return row;
}

void ChatComposer::setPhoneSkin(bool phone) {
    // More than a shortcut: the moves below assume the opposite arrangement. Run twice for the
    // phone, indexOf would no longer find the emoji button in the row and would give -1 as the
    // slot.
    if (_phoneSkin == phone) return;
    _phoneSkin = phone;
    for (QWidget* asset : {static_cast<QWidget*>(_gifButton), static_cast<QWidget*>(_stickerButton)})
        if (asset) asset->setVisible(!phone);
    if (_attachButton) {
        _attachGlyph->setFace(phone ? GlyphView::Face(KitIcon::plus)
                                    : GlyphView::Face(ComposerGlyph::attach));
        _attachButton->setAccessibleName(phone ? QStringLiteral("Attach photo or file")
                                               : QStringLiteral("Attach file"));
    }
    // On the phone the emoji button stands inside the field at its end and the voice button in
    // its place after the field; on the desktop the emoji button follows the sticker button and
    // the voice button stands beside the attach button.
    auto* layout = qobject_cast<QHBoxLayout*>(_row->layout());
    if (!layout) return;
    if (phone) {
        if (_recordButton) layout->removeWidget(_recordButton);
        // Read after the record button has been taken out, because that shifts what follows. Emoji
        // stands at 9 at first, at 8 once record has left index 2, and 8 is where record is then
        // put back.
        const int slot = layout->indexOf(_emojiButton);
        layout->removeWidget(_emojiButton);
        // A 22 px smiley in a button of at least 40 x 40.
        if (auto* glyph = _emojiButton->findChild<GlyphView*>()) glyph->setFixedSize(22, 22);
        _emojiButton->setMinimumSize(40, 40);
        _emojiButton->setAccessibleName(QStringLiteral("Emoji"));
        // The row's layout no longer sizes the button once it has left it, so it is given its size
        // directly, at least the 40 x 40 minimum.
        _emojiButton->resize(_emojiButton->sizeHint().expandedTo(_emojiButton->minimumSize()));
        _field->setTrailing(_emojiButton);
        if (_recordButton) layout->insertWidget(slot, _recordButton);
    } else {
        _field->setTrailing(nullptr);
        // Changing the parent hides a widget in Qt, which is why show() follows once the button is
        // back in the layout.
        _emojiButton->setParent(_row);
        if (auto* glyph = _emojiButton->findChild<GlyphView*>()) glyph->setFixedSize(20, 20);
        _emojiButton->setMinimumSize(0, 0);
        _emojiButton->setAccessibleName(QStringLiteral("Insert emoji"));
        // The record button marks the place the emoji button left. Without one, in a meeting chat,
        // the place is two after the sticker button: the button itself, then the spacing of 4.
        const int slot = _recordButton ? layout->indexOf(_recordButton) : layout->indexOf(_stickerButton) + 2;
        if (_recordButton) layout->removeWidget(_recordButton);
        layout->insertWidget(slot, _emojiButton);
        _emojiButton->show();
        // Two after the attach button is again just past its spacing. The index is looked up only
        // now, after the emoji button has been inserted, and the original order of the row is
        // restored.
        if (_recordButton) layout->insertWidget(layout->indexOf(_attachButton) + 2, _recordButton);
    }
    _sendButton->setAccessibleName(phone ? QStringLiteral("Send") : QStringLiteral("Send message"));
}

QPlainTextEdit* ChatComposer::editor() const {
    // The cast gives null for any other editor class, and the callers use the result unchecked, so
    // the field has to be built on a QPlainTextEdit.
    return qobject_cast<QPlainTextEdit*>(_field->editor());
}

QString ChatComposer::text() const {
    // The plain field text stands in while the controller does not exist yet, during construction.
    // Afterwards the text has its pictures expanded to tokens, which is the form that is sent and
    // stored as the draft.
    return _controller ? _controller->expandedText() : _field->text();
}

QString ChatComposer::placeholderText() const {
    return _placeholder;
}

// The hint on one line and whole: where the field is narrower than it (a phone, the chat beside
// a call's stage) the shorter "Message..." or "Message" in its place, the pane's header naming the
// channel; cut with an ellipsis only where not even that fits.
void ChatComposer::fitPlaceholder() {
    QPlainTextEdit* field = editor();
    // The document margin lies on both sides of the text: a viewport of 200 with a margin of 4
    // leaves 192.
    const int room = field->viewport()->width() - 2 * int(field->document()->documentMargin());
    // Before the first layout there is no width to measure against. The full hint is set for now,
    // and the viewport's resize event brings the fitting back here.
    if (room <= 0) {
        field->setPlaceholderText(_placeholder);
        return;
    }
    const QFontMetrics metrics = field->fontMetrics();
    for (const QString& hint : {_placeholder, QStringLiteral("Message..."), QStringLiteral("Message")}) {
        if (metrics.horizontalAdvance(hint) <= room) {
            field->setPlaceholderText(hint);
            return;
        }
    }
    field->setPlaceholderText(metrics.elidedText(_placeholder, Qt::ElideRight, room));
}

void ChatComposer::refreshPlaceholder() {
    QString hint = QStringLiteral("Type a message...");
    if (_target.isMeetingChat()) {
        // The meeting's own words, not its title: a host's name made it too long for the
        // chat beside the call.
        hint = QStringLiteral("Message...");
    } else if (_target.isChannel()) {
        const ChannelMap& channels = _state.channelListProvider().state();
        const auto it = channels.find(_target.channelId);
        // Until the list contains the channel, its id stands in for the name; the list's observer
        // calls this again when it changes.
        hint = QStringLiteral("Message #") + (it != channels.end() ? it->second.name : _target.channelId);
    }
    _placeholder = hint;
    fitPlaceholder();
}

bool ChatComposer::isMediaOnly() const {
    if (!_target.isChannel() || _target.isMeetingChat()) return false;
    const ChannelMap& channels = _state.channelListProvider().state();
    const auto it = channels.find(_target.channelId);
    // A channel that is not in the list counts as an ordinary one, so text is not refused on its
    // account.
    return it != channels.end() && it->second.mediaOnly;
}

bool ChatComposer::isPostingAllowed() const {
    // A meeting chat is no channel of the selected server: its "main" is never looked up there.
    if (!_target.isChannel() || _target.isMeetingChat()) return true;
    const ChannelMap& channels = _state.channelListProvider().state();
    const auto it = channels.find(_target.channelId);
    // An unknown channel counts as open for posting, so the composer is not replaced by a notice
    // merely because the list has yet to load.
    const bool canPost = it == channels.end() || it->second.canPost;
    // A timed mute that has already run out no longer keeps the user from posting.
    return canPost && !muteBannerText(_mute).has_value();
}

QString ChatComposer::postingNotice() const {
    if (isPostingAllowed()) return {};
    // A mute is named before the general lack of permission, as it is the more specific reason
    // when both apply.
    return muteBannerText(_mute).value_or(kNoPermission);
}

void ChatComposer::setMuteRecord(std::optional<MuteRecord> mute) {
    _mute = std::move(mute);
    refreshPosting();
}

// 0 stands for no slow mode. Direct chats, meeting chats, unknown channels and intervals of 0 or
// below all end there, so callers need one test.
int ChatComposer::slowModeIntervalSecs() const {
    if (!_target.isChannel() || _target.isMeetingChat()) return 0;
    const ChannelMap& channels = _state.channelListProvider().state();
    const auto it = channels.find(_target.channelId);
    if (it == channels.end() || it->second.slowModeSecs <= 0) return 0;
    return it->second.slowModeSecs;
}

std::optional<QDateTime> ChatComposer::derivedSlowModeReadyAt() const {
    const int interval = slowModeIntervalSecs();
    if (interval == 0) return std::nullopt;
    const auto entry = _state.channelChatProvider().state().shared(
        ChannelChatNotifier::key(_target.serverId, _target.channelId));
    if (!entry) return std::nullopt;
    // A role not loaded yet counts as a member's.
    const QString role = _role && _role->state().value ? *_role->state().value : QStringLiteral("member");
    return tarvex::slowModeReadyAt(role, interval, entry->messages());
}

void ChatComposer::recomputeSlowMode() {
    const std::optional<QDateTime> readyAt = derivedSlowModeReadyAt();
    // Stored before anything else, because both the tick and the pill text read it. The running
    // timer is stopped first as well, so a wait that has ended leaves no tick behind.
    _slowReadyAt = readyAt;
    _slowTicker->stop();
    if (readyAt) scheduleSlowModeTick();
    auto* pill = static_cast<SlowModePill*>(_slowPill);
    pill->setText(slowModePillText());
    pill->setVisible(readyAt.has_value());
    _slowGap->setVisible(readyAt.has_value());
}

QString ChatComposer::slowModePillText() const {
    if (!_slowReadyAt) return {};
    // The cap limits the number shown, and so the pill's width; the wait itself is not shortened.
    const qint64 n =
        std::min<qint64>(slowModeWaitSeconds(*_slowReadyAt, QDateTime::currentDateTime()), kSlowModePillMax);
    return QString::number(n) + QStringLiteral("s");
}

// The next tick falls just after the count drops, so the pill never shows a second the refusal
// no longer counts.
void ChatComposer::scheduleSlowModeTick() {
    const qint64 left = QDateTime::currentDateTime().msecsTo(*_slowReadyAt);
    // Gives the milliseconds to the next whole second of the remaining time, from 1 to 1000. With
    // 2500 left it is 2499 % 1000 + 1 = 500; with exactly 3000 left it is 1000, not 0, which would
    // tick again at once.
    _slowTicker->start(int(left <= 0 ? 0 : (left - 1) % 1000 + 1));
}

void ChatComposer::onSlowModeTick() {
    if (_slowReadyAt && QDateTime::currentDateTime() < *_slowReadyAt) {
        static_cast<SlowModePill*>(_slowPill)->setText(slowModePillText());
        scheduleSlowModeTick();
        return;
    }
    // The stored time has passed, so the wait is derived again from the messages; the pill goes if
    // none remains.
    recomputeSlowMode();
}

bool ChatComposer::blockedBySlowMode() {
    // Derived afresh, from the messages as they are now.
    const std::optional<QDateTime> readyAt = derivedSlowModeReadyAt();
    if (!readyAt) return false;
    showToast(slowModeWaitText(*readyAt, QDateTime::currentDateTime()), false);
    return true;
}

void ChatComposer::refreshPosting() {
    auto* notice = static_cast<NoticeLine*>(_notice);
    if (isPostingAllowed()) {
        // An open recorder bar keeps its place here, so a refresh caused by some unrelated channel
        // change does not interrupt a recording.
        _shell->setContent(_recorderBar ? _recorderBar.data() : _row);
    } else {
        // Posting ended while recording: the bar goes, and its recording with it.
        if (QWidget* bar = _recorderBar.data()) {
            _recorderBar = nullptr;
            bar->hide();
            // Deletion waits for the event loop, so any code of the bar still on the stack can
            // finish.
            bar->deleteLater();
        }
        notice->setText(postingNotice());
        _shell->setContent(notice);
    }
}

void ChatComposer::rebuildBars() {
    delete _replyBar;
    _replyBar = nullptr;
    delete _stagedBar;
    _stagedBar = nullptr;
    // Counts the bars inserted so far, which keeps the reply above the staged file and both above
    // the link area and the shell. With both present they take 0 and 1; a staged file alone takes
    // 0.
    int at = 0;
    if (_reply) {
        _replyBar = new ChatReplyPreviewBar(
            {_reply->authorName, _reply->previewText, _reply->imagePath}, [this] { cancelReply(); }, this);
        _column->insertWidget(at++, _replyBar);
    }
    if (_staged) {
        _stagedBar = new StagedFilePreviewBar(
            {_staged->path, _staged->name, _staged->isImage}, [this] { removeStagedFile(); }, this);
        _column->insertWidget(at++, _stagedBar);
    }
    refreshFlushTop();
    if (_recordGlyph) _recordGlyph->setOpacity(_staged ? 0.4 : 1.0);
}

void ChatComposer::refreshFlushTop() {
    // isVisibleTo asks whether the area would show if the composer did. Plain visibility would be
    // false while the window is still hidden and give the wrong edge.
    _shell->setFlushTop(_reply.has_value() || _staged.has_value() || _linkArea->isVisibleTo(this));
}

void ChatComposer::focusComposer() {
    // The composer of a layout that is not shown (the desktop's beside the phone's, holding the
    // same draft) takes no focus: it would take the keys typed into the shown one.
    if (!isVisibleTo(window())) return;
    editor()->setFocus(Qt::OtherFocusReason);
}

void ChatComposer::showToast(const QString& message, bool error) {
    TarvexToast::show(this, message, error ? TarvexToastType::error : TarvexToastType::info);
}

QPoint ChatComposer::anchorOf(QWidget* button) const {
    // A button without width has not been laid out, so a null point is returned in place of a
    // position. Otherwise the anchor is its top right corner.
    if (!button || button->width() <= 0) return {};
    return overlayAnchorOf(button, QPoint(button->width(), 0));
}

std::optional<QString> ChatComposer::assetServerId() const {
    if (!_target.isChannel() || _target.isMeetingChat()) return std::nullopt;
    return _target.serverId;
}

bool ChatComposer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == editor()->viewport() && event->type() == QEvent::Resize) fitPlaceholder();
    if (watched == editor() && event->type() == QEvent::KeyPress) {
        const auto& key = *static_cast<QKeyEvent*>(event);
        // The interceptor is asked before the Send and formatting keys, so whoever installed it
        // can claim a key such as Enter. Returning true keeps the event from the editor; a key
        // nobody handles falls through and is typed as usual.
        if (_keyInterceptor && _keyInterceptor(key) == KeyHandling::handled) return true;
        // The image callback may outlive this event, so it holds a guarded pointer and does
        // nothing once the composer is gone.
        QPointer<ChatComposer> self(this);
        const KeyHandling handling = handleChatInputKey(
            key, *_controller, [this] { startDetached(send(), logs::app(u"Send failed: ")); }, _shortcuts,
            [self](const QString& path, const QString& fileName) {
                if (self) self->stageClipboardImage(path, fileName);
            });
        if (handling == KeyHandling::handled) return true;
    }
    return QWidget::eventFilter(watched, event);
}

void ChatComposer::onTextChanged(const QString& text) {
    _links->textEdited();
    // Stored ahead of the tests below, so that emptied text and text written in invisible mode
    // also reach the draft. Passing this as the source keeps the change from being adopted back
    // here.
    ComposerDrafts::of(_state).setText(ComposerDrafts::keyOf(_target), text, this);
    if (_adoptingDraft || text.isEmpty() || _state.invisibleModeProvider().state()) return;
    const auto now = std::chrono::steady_clock::now();
    // The cast drops fractions, so 2.9 seconds count as 2. An empty time, at the start or after a
    // send has reset it, lets the signal out at once.
    if (_lastTypingSent &&
        std::chrono::duration_cast<std::chrono::seconds>(now - *_lastTypingSent) < kTypingInterval)
        return;
    _lastTypingSent = now;
    startDetached(sendTypingSignal(_target.typingServerId(), _target.typingTarget()));
}

QCoro::Task<void> ChatComposer::send(bool refocus) {
    // Checked before the branch, so the wait holds for staged files as well as for text.
    if (blockedBySlowMode()) co_return;
    if (_staged) {
        auto sending = sendStagedFile();
        co_await sending;
        co_return;
    }
    // The untrimmed text is kept beside the trimmed body, since it is what the composer's content
    // is compared with after the send.
    const QString raw = text();
    const QString body = raw.trimmed();
    if (body.isEmpty()) co_return;
    if (isMediaOnly()) {
        showToast(kMediaOnlyText, false);
        co_return;
    }
    if (exceedsAssetLimit(body)) {
        showToast(QString::fromUtf8(kAssetLimitText), true);
        co_return;
    }
    // The text stays in the composer until the holder has it; a second Send meanwhile does nothing.
    if (_sending) co_return;
    _sending = true;
    _lastTypingSent.reset();
    if (refocus) focusComposer();
    // A snapshot: the user may pick another reply during the wait, and comparing with it
    // afterwards cancels just the one that was sent.
    const std::optional<ComposerReply> reply = _reply;
    const std::optional<QString> replyId = reply ? std::optional(reply->messageId) : std::nullopt;

    QPointer<ChatComposer> self(this);
    // The staged card goes at once; a fetched preview travels with the message.
    const LinkStager::SendPlan links = _links->takeForSend(body);
    QString id;
    bool failed = false;
    try {
        if (_target.isChannel()) {
            auto sending = _state.channelChatProvider().sendMessage(_target.serverId, _target.channelId, body,
                                                                    links.preview, replyId);
            id = co_await sending;
        } else {
            auto sending = _state.chatProvider().sendMessage(_target.peerId, body, replyId, links.preview);
            id = co_await sending;
        }
    } catch (const std::exception& e) {
        // The composer may have been destroyed during the wait, so this handler touches no member
        // and leaves the rest to the code after the check of self.
        logs::app.warning() << "Failed to send message: " + QString::fromUtf8(e.what());
        failed = true;
    }
    if (!self) co_return;
    _sending = false;
    if (failed) {
        // The draft and the reply stay, so the user can send them again; its link is staged again.
        showToast(kFailedToSend, true);
        _links->textEdited();
        co_return;
    }
    _links->afterSend(id, links);
    // Edits made while the send was under way are the user's next message; keep them.
    if (text() == raw) _controller->clear();
    // A reply chosen while the message was on its way differs from the snapshot and stays for the
    // next message.
    if (_reply == reply) cancelReply();
    recomputeSlowMode();
    emit messageSent(id);
}

QCoro::Task<void> ChatComposer::sendStagedFile() {
    if (!_staged || _staged->name.isEmpty()) co_return;
    // A copy, because removeStagedFile below clears the member while the name and path are still
    // needed.
    const StagedFile file = *_staged;
    const QString caption = text().trimmed();
    const QString extension = stagedFileExtension(file.name);
    if (isMediaOnly() && !isMediaExtension(extension)) {
        showToast(kMediaOnlyFile, false);
        co_return;
    }
    if (!_fileSender) {
        logs::app.warning() << "No file transfer is connected; the file stays staged";
        co_return;
    }
    const QFileInfo info(file.path);
    if (!info.isFile()) {
        // Nothing is added for a file that is gone; the user sees why nothing went out.
        showToast(kFailedToSend, true);
        co_return;
    }
    // The same id goes into the chat entry, the signal and the transfer request, which ties the
    // file being sent to the message already shown.
    const QString fileId = generateMessageId();
    const auto size = quint64(std::max<qint64>(0, info.size()));
    // Every refusal lies above this line, so the staged file and its caption are still there after
    // one. From here the entry is added before the transfer starts, and a failed transfer is
    // logged without taking it back.
    removeStagedFile();
    _controller->clear();
    if (_target.isChannel())
        _state.channelChatProvider().addFileMessage(_target.serverId, _target.channelId, fileId, file.name,
                                                    size, extension, file.isImage, file.path, caption);
    else
        _state.chatProvider().addFileMessage(_target.peerId, fileId, file.name, size, extension, file.isImage,
                                             file.path, caption);
    recomputeSlowMode();
    emit messageSent(fileId);
    FileSendRequest request{file.path, file.name == QLatin1String(kVoiceMessageFileName), fileId, caption,
                            _target};
    // The local copy keeps the callable alive for the whole transfer even if the composer is
    // destroyed meanwhile. No member is used after the wait for the same reason.
    FileSender sender = _fileSender;
    try {
        auto sending = sender(std::move(request));
        co_await sending;
    } catch (const std::exception& e) {
        logs::app.warning() << "File send failed: " + QString::fromUtf8(e.what());
    }
}

QCoro::Task<void> ChatComposer::sendAsset(QString token) {
    // The token joins the text at the cursor, so a draft already typed goes out in the same
    // message. Focus is left alone in both steps.
    insertAtCursor(token, false);
    auto sending = send(false);
    co_await sending;
}

void ChatComposer::insertAtCursor(const QString& text, bool refocus) {
    // Emote and asset tokens are shown as their pictures; the tokens go out with the text.
    const QString shown = _controller->displayTextFor(text);
    ComposerValue value = _controller->value();
    const auto length = int(value.text.size());
    // The selection may run backwards or reach past the text. A start of 7 and an end of 3 in a
    // text of length 5 become low 3 and high 5.
    const int low = std::clamp(std::min(value.selectionStart, value.selectionEnd), 0, length);
    const int high = std::clamp(std::max(value.selectionStart, value.selectionEnd), 0, length);
    _controller->setValue(replaceSelection({value.text, low, high}, shown));
    if (refocus) focusComposer();
}

void ChatComposer::appendToComposer(const QString& text) {
    QString next = _controller->value().text;
    // One space separates the addition from existing text: "hi" becomes "hi " first, while an
    // empty text or one already ending in a space is left as it is.
    if (!next.isEmpty() && !next.endsWith(u' ')) next += u' ';
    next += _controller->displayTextOf(text);
    const auto end = int(next.size());
    // Start and end are equal, so the cursor stands after the added text with nothing selected.
    _controller->setValue({next, end, end});
    focusComposer();
}

void ChatComposer::onComposerInsert(const std::optional<ComposerInsert>& request) {
    if (!request) return;
    if (request->scope !=
        ComposerInsert::channelScope(_target.serverId.toStdString(), _target.channelId.toStdString()))
        return;
    // The holder can announce the same request more than once, and the serial lets it through a
    // single time. It is recorded after the scope test, so requests for other channels leave it
    // unchanged.
    if (request->serial == _lastInsertSerial) return;
    _lastInsertSerial = request->serial;
    appendToComposer(QString::fromStdString(request->text));
}

}  // namespace tarvex

#include "moc_chat_composer.cpp"
