/*
 * Draws what a user sees while waiting for a meeting, after being refused and during the call. The
 * views read conference and voice state from the shared AppState, and their buttons call back into
 * its providers, with asynchronous work started as detached tasks. The lobby rebuilds its content
 * on notification, while the denial reads the state once. In the call, a voice change runs
 * syncArea(), which swaps between participant tiles and the voice stage when needed and then lets
 * syncTiles() match the tiles to the participants. A tile follows speaking and mute changes by
 * itself, so those need no rebuild.
 */
#include "conference_views.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include "conference_dialogs.h"
#include "conference_parts.h"
#include "conference_rules.h"
#include "app/providers/app_state.h"
#include "app/detached_task.h"
#include "meeting_panel.h"
#include "vc_chat_overlay.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/components/active_call_bar.h"
#include "ui/components/flow_layout.h"
#include "ui/components/speaking_ring.h"
#include "ui/components/tarvex_avatar.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_toast.h"
#include "ui/voice/voice_channel_pane.h"
#include "ui/voice/voice_icon_button.h"
#include "tarvex/log_area.h"

namespace tarvex {

namespace {

// The colour is copied from the theme when this runs, so the widget keeps that shade until its
// palette is set again. Without auto-fill, a plain child widget would show its parent's
// background.
void paintBackground(QWidget* widget) {
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, TarvexTheme::applicationTheme().background);
    widget->setPalette(palette);
}

// The icon is returned without a parent. The callers add it to a layout that sits on a widget, and
// that widget then owns and deletes it.
QWidget* meetingIcon(int size, const QColor& color) {
    class Icon : public QWidget {
      public:
        Icon(int size, QColor color) : _color(std::move(color)) { setFixedSize(size, size); }

      protected:
        void paintEvent(QPaintEvent*) override {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            paintKitIcon(p, KitIcon::camera, rect(), _color);
        }

      private:
        QColor _color;
    };
    return new Icon(size, color);
}

// The lobby's 20 px ring, turning while the user waits.
class WaitingRing : public QWidget {
  public:
    WaitingRing() {
        setObjectName(QStringLiteral("lobbyProgress"));
        setFixedSize(20, 20);
        _turn.setStartValue(0);
        _turn.setEndValue(360);
        _turn.setDuration(1000);
        _turn.setLoopCount(-1);
        // An animation step only asks for a repaint; paintEvent() reads the angle from _turn
        // itself. The loop count of -1 keeps it turning until the ring is destroyed.
        QObject::connect(&_turn, &QVariantAnimation::valueChanged, this, [this] { update(); });
        _turn.start();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(TarvexTheme::applicationTheme().accent, 2, Qt::SolidLine, Qt::RoundCap));
        // Qt measures arc angles in sixteenths of a degree, counter-clockwise from three o'clock,
        // so the minus sign makes the ring turn clockwise. At a value of 90 the start is -1440,
        // which is six o'clock, and the arc spans 100 degrees from there. The 1 px inset keeps the
        // 2 px pen inside the widget.
        p.drawArc(QRectF(rect()).adjusted(1, 1, -1, -1), -_turn.currentValue().toInt() * 16, 100 * 16);
    }

  private:
    QVariantAnimation _turn;
};

// The muted mark at a tile's avatar: the muted microphone on the surface, outlined.
class MutedBadge : public QWidget {
  public:
    explicit MutedBadge(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("mutedBadge"));
        setFixedSize(16, 16);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        const TarvexTheme& theme = TarvexTheme::applicationTheme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(theme.border, 1));
        p.setBrush(theme.surface);
        // The half-pixel inset centres the 1 px outline on whole pixels and keeps it from being
        // cut off at the widget's edge.
        p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        paintKitIcon(p, KitIcon::microphoneOff, QRectF(3, 3, 10, 10), theme.danger);
    }
};

}  // namespace

// ---- lobby ----

ConferenceLobbyView::ConferenceLobbyView(AppState& state, QWidget* parent) : QWidget(parent), _state(state) {
    setObjectName(QStringLiteral("conferenceLobby"));
    paintBackground(this);
    _column = new QVBoxLayout(this);
    // _column has to be set before this, because sync() adds the content to it. The constructor
    // builds no content of its own.
    _state.conferenceProvider().observe(this, [this](const ConferenceState&) { sync(); });
}

// Rebuilds the whole lobby content instead of updating labels, since the host's id and name may
// arrive later and change the picture, the heading and the detail line.
void ConferenceLobbyView::sync() {
    const ConferenceState& conf = _state.conferenceProvider().state();
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    // _content is a QPointer, so it is null on the first run and the delete does nothing. Deleting
    // the old content also removes it from _column, which leaves room for the new one.
    delete _content;
    auto* content = new QWidget(this);
    auto* lines = new QVBoxLayout(content);
    lines->setSpacing(12);
    // This stretch and the equal one at the end keep the block vertically centred at any height.
    lines->addStretch(1);
    // A name that is present but empty counts as unknown, so the detail line then promises joining
    // once the meeting begins instead of speaking of a host.
    const bool named = conf.hostName && !conf.hostName->isEmpty();
    if (!conf.hostPeerId)
        lines->addWidget(meetingIcon(48, theme.accent), 0, Qt::AlignHCenter);
    else
        lines->addWidget(conferenceAvatar(_state, *conf.hostPeerId, 64,
                                          conf.hostName.value_or(QStringLiteral("Meeting host"))),
                         0, Qt::AlignHCenter);
    auto* heading = conferenceText(
        lobbyHeading(conf).value_or(QStringLiteral("Waiting for the host to start the meeting")),
        TarvexTypography::heading(), theme.textPrimary);
    heading->setObjectName(QStringLiteral("lobbyHeading"));
    heading->setAlignment(Qt::AlignCenter);
    lines->addWidget(heading);
    auto* detail = conferenceText(named ? QStringLiteral("Waiting for the host to let you in") + QChar(0x2026)
                                        : QStringLiteral("You'll join automatically once it begins."),
                                  TarvexTypography::bodySmall(), theme.textSecondary);
    detail->setAlignment(Qt::AlignCenter);
    lines->addWidget(detail);
    lines->addWidget(new WaitingRing, 0, Qt::AlignHCenter);
    // The button's callback holds the app state and not this view, so it depends on nothing that
    // sync() replaces.
    AppState* s = &_state;
    auto* cancel = new TarvexButton(QStringLiteral("Cancel"), TarvexButtonVariant::ghost, [s] {
        startDetached(s->conferenceProvider().leaveMeeting(), logs::conf(u"leave failed: "));
    });
    cancel->setObjectName(QStringLiteral("lobbyCancel"));
    lines->addWidget(cancel, 0, Qt::AlignHCenter);
    lines->addStretch(1);
    _column->addWidget(content);
    _content = content;
}

// ---- denial ----

ConferenceDeniedView::ConferenceDeniedView(AppState& state, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("conferenceDenied"));
    paintBackground(this);
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    // The reason is read once, here, and not observed: another reason needs a new view.
    const ConferenceState& conf = state.conferenceProvider().state();
    auto* lines = new QVBoxLayout(this);
    lines->setSpacing(12);
    lines->addStretch(1);
    lines->addWidget(meetingIcon(48, withAlpha(theme.textSecondary, 0.5)), 0, Qt::AlignHCenter);
    auto* heading =
        conferenceText(denyHeading(conf.denyReason), TarvexTypography::heading(), theme.textPrimary);
    heading->setObjectName(QStringLiteral("deniedHeading"));
    heading->setAlignment(Qt::AlignCenter);
    lines->addWidget(heading);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    AppState* s = &state;
    auto* back = new TarvexButton(QStringLiteral("Back"), TarvexButtonVariant::ghost, [s] {
        startDetached(s->conferenceProvider().leaveMeeting(), logs::conf(u"leave failed: "));
    });
    back->setObjectName(QStringLiteral("deniedBack"));
    buttons->addWidget(back);
    // The retry is offered just for the reasons that the rule accepts; for others, Back is the
    // sole button.
    if (denialOffersAccessCode(conf.denyReason)) {
        QPointer<QWidget> self(this);
        auto* retry =
            new TarvexButton(QStringLiteral("Enter access code"), TarvexButtonVariant::filled, [s, self] {
                // The meeting is looked up when the button is clicked, not when the view is built.
                // With no active meeting, or with the view already gone, no prompt opens.
                const auto confId = s->conferenceProvider().state().activeConfId;
                if (!confId || !self) return;
                // The id is copied into the callback, so the join goes to the meeting the prompt
                // was opened for, even if the active one changes while the user types. A result
                // without a value sends no request.
                promptConferenceAccessCode(self, [s, id = *confId](std::optional<QString> code) {
                    if (code)
                        startDetached(s->conferenceProvider().requestJoin(id, code),
                                      logs::conf(u"join failed: "));
                });
            });
        retry->setObjectName(QStringLiteral("enterAccessCode"));
        buttons->addWidget(retry);
    }
    buttons->addStretch(1);
    lines->addLayout(buttons);
    lines->addStretch(1);
}

// ---- controls ----

ConferenceControls::ConferenceControls(AppState& state, QWidget* parent) : QWidget(parent), _state(state) {
    setObjectName(QStringLiteral("conferenceControls"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 8, 0, 8);
    row->setSpacing(8);
    row->addStretch(1);
    // The click handlers keep a pointer to the notifier and change no button themselves. The look
    // follows in sync() once the state has changed.
    VoiceChannelNotifier* vc = &state.voiceChannelProvider();
    _mic = new VoiceIconButton(this);
    _mic->setObjectName(QStringLiteral("confMic"));
    connect(_mic, &VoiceIconButton::clicked, this, [vc] { vc->toggleMute(); });
    _deafen = new VoiceIconButton(this);
    _deafen->setObjectName(QStringLiteral("confDeafen"));
    connect(_deafen, &VoiceIconButton::clicked, this, [vc] { vc->toggleDeafen(); });
    _camera = new VoiceIconButton(this);
    _camera->setObjectName(QStringLiteral("confCamera"));
    // A camera that fails to start keeps showing what the state says.
    connect(_camera, &VoiceIconButton::clicked, this,
            [vc] { startDetached(vc->toggleCamera(), logs::conf(u"camera: ")); });
    _share = new VoiceIconButton(this);
    _share->setObjectName(QStringLiteral("confShare"));
    // screenShareToggle is a callable that may be unset, hence the test before the call. It is
    // given the sharing flag as it stands at the click, so the same button can start and stop
    // sharing.
    connect(_share, &VoiceIconButton::clicked, this, [vc] {
        if (vc->screenShareToggle) vc->screenShareToggle(vc->state().isScreenSharing);
    });
    for (VoiceIconButton* b : {_mic, _deafen, _camera, _share}) row->addWidget(b);
    row->addStretch(1);
    // The four buttons must exist before this, since sync() dereferences them all.
    state.voiceChannelProvider().observe(this, [this](const VoiceChannelState&) { sync(); });
    // Push-to-talk lives in other providers than the voice state, and micButtonVisual() takes the
    // whole app state, so changes of the key binding and of the talk state have to refresh the bar
    // too.
    connect(&state.pttKeybindProvider(), &StateHolder::changed, this, &ConferenceControls::sync);
    connect(&state.pttStateProvider(), &StateHolder::changed, this, &ConferenceControls::sync);
}

void ConferenceControls::sync() {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    const VoiceChannelState& vc = _state.voiceChannelProvider().state();
    // Icon and tooltip come from the shared helper, but the colour is set below from the mute flag
    // alone.
    const MicButtonVisual mic = micButtonVisual(theme, theme.textPrimary, vc.isMuted, _state);
    _mic->setIcon(mic.icon);
    _mic->setColor(vc.isMuted ? theme.danger : theme.textPrimary);
    _mic->setTooltip(mic.tooltip);
    _mic->setAccessibleName(mic.tooltip);
    // The glyph shows the present state while the tooltip and the accessible name give the action
    // a click would take: when deafened, the deafened glyph goes with "Undeafen". Camera and
    // screen share name their action in the same way.
    _deafen->setGlyph(vc.isDeafened ? VoiceGlyph::deafen : VoiceGlyph::undeafened);
    _deafen->setColor(vc.isDeafened ? theme.danger : theme.textPrimary);
    const QString deafen = vc.isDeafened ? QStringLiteral("Undeafen") : QStringLiteral("Deafen");
    _deafen->setTooltip(deafen);
    _deafen->setAccessibleName(deafen);
    _camera->setIcon(vc.isCameraOn ? KitIcon::camera : KitIcon::cameraOff);
    _camera->setColor(vc.isCameraOn ? theme.danger : theme.textPrimary);
    const QString camera =
        vc.isCameraOn ? QStringLiteral("Turn camera off") : QStringLiteral("Turn camera on");
    _camera->setTooltip(camera);
    _camera->setAccessibleName(camera);
    _share->setIcon(KitIcon::screenShare);
    _share->setColor(vc.isScreenSharing ? theme.danger : theme.textPrimary);
    const QString share =
        vc.isScreenSharing ? QStringLiteral("Stop sharing") : QStringLiteral("Share your screen");
    _share->setTooltip(share);
    _share->setAccessibleName(share);
    // Without an installed toggle a click could do nothing, so the button is hidden. This is
    // checked again whenever sync() runs.
    _share->setVisible(static_cast<bool>(_state.voiceChannelProvider().screenShareToggle));
}

// ---- participant tile ----

ConferenceParticipantTile::ConferenceParticipantTile(AppState& state, QString peerId, bool isSelf,
                                                     QWidget* parent)
    : QWidget(parent), _state(state), _peerId(std::move(peerId)), _isSelf(isSelf) {
    // The name and the avatar are fixed when the tile is built; sync() updates the ring and the
    // muted badge and nothing else. The fixed width lets the flow layout place tiles in even
    // columns.
    setObjectName(QStringLiteral("participantTile"));
    setFixedWidth(96);
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    const QString name = _isSelf ? QStringLiteral("You") : conferenceDisplayName(state, _peerId);
    setAccessibleName(name);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* holder = new QWidget(this);
    // The 60 px ring and the 2 px the muted badge reaches beyond it.
    holder->setFixedSize(62, 62);
    auto* avatar = conferenceAvatar(state, _peerId, 56, name);
    // The avatar is placed by hand inside the holder, so it needs the parent set explicitly. At
    // offset 2 its 56 px run from 2 to 58, which leaves 2 px on each side within the 60 px ring.
    avatar->setParent(holder);
    avatar->move(2, 2);
    _ring = new SpeakingRing(false, 10, 2, holder);
    _ring->setGeometry(0, 0, 60, 60);
    _mutedBadge = new MutedBadge(holder);
    // The 16 px badge at 46 ends at 62, the holder's edge. It is created after the avatar and the
    // ring and is therefore drawn above them.
    _mutedBadge->move(46, 46);
    column->addWidget(holder, 0, Qt::AlignHCenter);
    auto* label = conferenceText(name, TarvexTypography::caption(), theme.textPrimary, this);
    label->setAlignment(Qt::AlignCenter);
    label->setObjectName(QStringLiteral("participantName"));
    column->addWidget(label);
    // The user's own speaking state comes from a different provider than that of the others, so a
    // tile listens to the one that sync() will read for it.
    if (_isSelf)
        connect(&state.vcLocalSpeakingProvider(), &StateHolder::changed, this,
                &ConferenceParticipantTile::sync);
    else
        connect(&state.vcSpeakingProvider(), &StateHolder::changed, this, &ConferenceParticipantTile::sync);
    connect(&state.voiceChannelProvider(), &StateHolder::changed, this, &ConferenceParticipantTile::sync);
    // The connections report later changes only, so the first state has to be applied here.
    sync();
}

void ConferenceParticipantTile::sync() {
    const VoiceChannelState& vc = _state.voiceChannelProvider().state();
    // The local provider holds a plain flag, while the other holds a collection of the ids that
    // are speaking now.
    const bool speaking = _isSelf ? _state.vcLocalSpeakingProvider().state()
                                  : _state.vcSpeakingProvider().state().contains(_peerId);
    _ring->setSpeaking(speaking);
    // A peer with no entry yet gets the default audio state. The user's own mute flag is kept in
    // the voice state itself, not under a peer id.
    const bool muted = _isSelf ? vc.isMuted : vc.peerAudioStates.value(_peerId, kDefaultPeerAudioState).muted;
    _mutedBadge->setVisible(muted);
}

// ---- call ----

ConferenceCallView::ConferenceCallView(AppState& state, QWidget* parent) : QWidget(parent), _state(state) {
    setObjectName(QStringLiteral("conferenceCall"));
    paintBackground(this);
    const ConferenceState& conf = state.conferenceProvider().state();
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    // Both ids, the title and the host's or guest's buttons are taken from the state at
    // construction and not refreshed, so this view stands for one meeting and one role. A missing
    // meeting id becomes an empty string.
    _confId = conf.activeConfId.value_or(QString());
    _serverId = conf.activeServerId();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(10);
    row->addWidget(meetingIcon(18, theme.accent));
    auto* title = conferenceText(meetingTitle(conf), TarvexTypography::heading(), theme.textPrimary);
    title->setObjectName(QStringLiteral("meetingTitle"));
    title->setMinimumWidth(40);
    row->addWidget(title, 1);
    AppState* s = &state;
    // The host gets a button that ends the meeting, where others get one that leaves it.
    if (conf.isHost) {
        QPointer<QWidget> self(this);
        // The link is copied even if the view has gone, because the id is held by value. The guard
        // covers the toast, which needs a living widget to appear on.
        auto* copy =
            new TarvexButton(QStringLiteral("Copy link"), TarvexButtonVariant::ghost, [self, id = _confId] {
                QApplication::clipboard()->setText(webConferenceInviteLink(id));
                if (self)
                    TarvexToast::show(self, QStringLiteral("Invite link copied"), TarvexToastType::success);
            });
        copy->setIcon(KitIcon::copy);
        copy->setObjectName(QStringLiteral("callCopyLink"));
        row->addWidget(copy);
        auto* end = new TarvexButton(QStringLiteral("End meeting"), TarvexButtonVariant::danger, [s] {
            startDetached(s->conferenceProvider().endMeeting(), logs::conf(u"end failed: "));
        });
        end->setObjectName(QStringLiteral("endMeeting"));
        row->addWidget(end);
    } else {
        auto* leave = new TarvexButton(QStringLiteral("Leave"), TarvexButtonVariant::ghost, [s] {
            startDetached(s->conferenceProvider().leaveMeeting(), logs::conf(u"leave failed: "));
        });
        leave->setIcon(KitIcon::hangUp);
        leave->setObjectName(QStringLiteral("leaveMeeting"));
        row->addWidget(leave);
    }
    column->addWidget(header);
    column->addWidget(conferenceRule(this));
    _body = new QWidget(this);
    _bodyColumn = new QVBoxLayout(_body);
    _bodyColumn->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_body, 1);
    // The drawer is a child of _body but not part of its layout, so it floats over the area
    // instead of taking space from it. It places itself when _body is resized.
    _drawer = new MeetingDrawer(state, _body);
    // This must follow the creation of the drawer and the body column: syncArea() adds to the
    // column and ends a rebuild in placeDrawer(), which dereferences the drawer.
    state.voiceChannelProvider().observe(this, [this](const VoiceChannelState&) { syncArea(); });
    // The own id helps decide which participant is the user, so a change of identity can alter the
    // tiles but not the choice of area.
    connect(&state.identityProvider(), &StateHolder::changed, this, &ConferenceCallView::syncTiles);
}

void ConferenceCallView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeDrawer();
}

// Sets the stacking order and no geometry. A newly added area would otherwise lie above the
// drawer, as later children are stacked on top of earlier ones.
void ConferenceCallView::placeDrawer() {
    _drawer->raise();
}

// Chooses between tiles and stage and rebuilds the area when that choice changes. Other voice
// changes, such as someone joining, keep the area and just reach syncTiles().
void ConferenceCallView::syncArea() {
    const VoiceChannelState& vc = _state.voiceChannelProvider().state();
    // A share or camera counts only while the voice connection is in this meeting's own channel;
    // activity in another voice channel leaves the tiles in place.
    const bool live = vc.currentServerId == _serverId && vc.currentChannelId == kConferenceChannelId;
    const bool stage = live && (vc.isScreenSharing || vc.isWatchingAnyShare() || vc.isCameraActive());
    const ConferenceState& conf = _state.conferenceProvider().state();
    // _shownStage starts at -1, which equals neither 0 nor 1, so the first run builds an area in
    // either case.
    if (int(stage) != _shownStage) {
        _shownStage = int(stage);
        // A control of the old area may be the one whose signal brought this change.
        if (_area) {
            // Deletion waits for the event loop, so the old area is taken out of the layout and
            // hidden now; otherwise both areas would share the space until then.
            _bodyColumn->removeWidget(_area);
            _area->hide();
            _area->deleteLater();
        }
        // The QPointer would not be null yet, as the old tiles live until the deferred deletion.
        // Clearing it by hand keeps syncTiles() from filling a container that is about to go.
        _tiles = nullptr;
        // The new container starts empty. If the list were kept, going from tiles to stage and
        // back with the same two people would compare as equal, and no tile would be created.
        _shownIds.clear();
        auto* area = new QWidget;
        auto* column = new QVBoxLayout(area);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        if (stage) {
            auto* pane =
                new VoiceChannelPane(_state, _serverId, kConferenceChannelId, meetingTitle(conf), true);
            pane->setObjectName(QStringLiteral("conf-vc:") + _serverId);
            column->addWidget(pane, 1);
        } else {
            auto* row = new QHBoxLayout;
            row->setSpacing(0);
            auto* left = new QVBoxLayout;
            auto* scroll = new QScrollArea;
            scroll->setFrameShape(QFrame::NoFrame);
            scroll->setWidgetResizable(true);
            auto* tiles = new QWidget;
            tiles->setObjectName(QStringLiteral("participantTiles"));
            // The layout installs itself on the container, and syncTiles() fetches it from there
            // through layout().
            new FlowLayout(tiles, 16, 16, Qt::AlignCenter);
            scroll->setWidget(tiles);
            _tiles = tiles;
            left->addWidget(scroll, 1);
            left->addWidget(conferenceRule());
            left->addWidget(new ConferenceControls(_state));
            row->addLayout(left, 1);
            // The meeting chat at the right edge over the full height; it lives only in memory.
            row->addWidget(new VcChatOverlay(_state, _serverId, kConferenceChannelId, meetingTitle(conf)));
            column->addLayout(row, 1);
        }
        // On the stage the controls span the full width under the pane. In the tile area they sit
        // in the left column instead, so that the chat can reach the bottom edge.
        if (stage) {
            column->addWidget(conferenceRule());
            column->addWidget(new ConferenceControls(_state));
        }
        _bodyColumn->addWidget(area);
        _area = area;
        placeDrawer();
    }
    syncTiles();
}

void ConferenceCallView::syncTiles() {
    // On the stage there are no tiles, as the pane fills the area.
    if (!_tiles) return;
    const VoiceChannelState& vc = _state.voiceChannelProvider().state();
    const QString own = _state.identityProvider().state().ownId();
    const QString device = _state.voiceChannelProvider().localPeerId();
    // An empty device id means that there is none, and it is passed on as no value instead of as
    // an id that matches nobody.
    const QString self =
        selfParticipantId(vc, _serverId, device.isEmpty() ? std::nullopt : std::optional(device), own);
    const QStringList ids = participantList(vc, _serverId, self);
    // Voice changes are frequent and mostly leave the participants alone. With the same ids in the
    // same order the tiles are kept, and each goes on updating itself.
    if (ids == _shownIds) return;
    _shownIds = ids;
    QLayout* layout = _tiles->layout();
    // takeAt() hands the item to the caller but does not delete the widget it holds, so both are
    // deleted. The loop ends when the layout is empty and returns null.
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const QString& id : ids)
        layout->addWidget(new ConferenceParticipantTile(_state, id, id == self, _tiles));
}

}  // namespace tarvex

#include "moc_conference_views.cpp"
