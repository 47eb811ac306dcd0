/*
 * Shows the running call with one peer above the conversation. The slider watches the call,
 * creates the panel when this peer's call is wanted, drives its height and opacity from one
 * animation value, and deletes it once it has slid shut. The panel keeps copies of the call and
 * recording state it last drew and builds its whole content anew when either differs; speaking
 * rings and the microphone button are updated in place. Its layout has no direct tie to the
 * slider's size, so changes of height have to be announced to the parent. `makeCallControls`
 * builds the buttons for any owner.
 */
#include "inline_call_panel.h"

#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>

#include "binding/video/rtc_video_view.h"
#include "app/providers/app_state.h"
#include "app/detached_task.h"
#include "app/providers/people/profile_provider.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/animations/animation_controller.h"
#include "ui/components/active_call_bar.h"
#include "ui/components/call_rules.h"
#include "ui/components/kit_icon_view.h"
#include "ui/components/recording_indicator.h"
#include "ui/components/speaking_border.h"
#include "ui/components/status_dot.h"
#include "ui/components/tarvex_avatar.h"
#include "ui/components/tarvex_pressable.h"
#include "ui/components/tarvex_tooltip.h"
#include "ui/screen_share/screen_share_picker.h"
#include "tarvex/log_area.h"

namespace tarvex {

namespace {

const QColor kRecordingRed(0xE5, 0x39, 0x35);

// The colour goes into the `WindowText` role because that is the one a `QLabel` draws its text
// with.
QLabel* smallText(const QString& text, const QColor& color, int size, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(TarvexTypography::caption().withSize(size).font());
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// An avatar with the muted badge at its bottom-left corner and the deafened badge at its
// bottom-right one.
class BadgedAvatar : public QWidget {
  public:
    BadgedAvatar(const QString& peerId, const QString& name, bool muted, bool deafened, QWidget* parent)
        : QWidget(parent), _muted(muted), _deafened(deafened) {
        setFixedSize(60, 60);
        auto* avatar = new TarvexAvatar({.peerId = peerId, .size = 60, .name = name}, this);
        avatar->setGeometry(0, 0, 60, 60);
        // A parent paints beneath its children, so badges drawn by this widget itself would vanish
        // under the avatar. They get a sibling widget of their own, raised above it.
        auto* badges = new Badges(this);
        badges->setGeometry(rect());
        badges->raise();
    }

  private:
    class Badges : public QWidget {
      public:
        explicit Badges(BadgedAvatar* owner) : QWidget(owner), _owner(owner) {
            // The overlay covers the whole avatar, so without this it would take the mouse events
            // meant for the avatar.
            setAttribute(Qt::WA_TransparentForMouseEvents);
        }

      protected:
        void paintEvent(QPaintEvent*) override {
            const TarvexTheme& theme = TarvexTheme::of(this);
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            // Both badges are 14 px squares on the bottom edge: in the 60 px avatar the muted one
            // starts at (0, 46) and the deafened one at (46, 46). The 2 px inset leaves a 10 px
            // icon.
            const auto badge = [&](QRectF box, KitIcon icon) {
                p.setPen(QPen(theme.background, 1.5));
                p.setBrush(theme.danger);
                p.drawRoundedRect(box, theme.radiusSm, theme.radiusSm);
                paintKitIcon(p, icon, box.adjusted(2, 2, -2, -2), Qt::white);
            };
            if (_owner->_muted) badge(QRectF(0, height() - 14, 14, 14), KitIcon::microphoneOff);
            if (_owner->_deafened) badge(QRectF(width() - 14, height() - 14, 14, 14), KitIcon::disconnected);
        }

      private:
        BadgedAvatar* _owner;
    };
    bool _muted;
    bool _deafened;
};

// A camera tile: the video when its side's camera runs and the renderer exists, else the avatar
// above a caption. A tap runs `onTap` when given.
class CallTile : public QWidget {
  public:
    CallTile(QWidget* content, std::function<void()> onTap, QWidget* parent)
        : QWidget(parent), _onTap(std::move(onTap)) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        // The callers create the content without a parent; adding it to the layout makes it this
        // tile's child, which also hands over its ownership.
        layout->addWidget(content);
        if (_onTap) setCursor(Qt::PointingHandCursor);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        const TarvexTheme& theme = TarvexTheme::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(theme.surfaceAlt);
        p.drawRoundedRect(QRectF(rect()), theme.radiusSm, theme.radiusSm);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (_onTap && event->button() == Qt::LeftButton) _onTap();
    }

  private:
    std::function<void()> _onTap;
};

// The strip under the camera tiles that changes their height. It passes on the distance since the
// previous mouse event, not since the press, and the panel adds these up. Positions are global
// because the strip itself moves as the area above it grows, which would distort local
// coordinates.
class ResizeHandle : public QWidget {
  public:
    explicit ResizeHandle(InlineCallPanel* panel) : QWidget(panel), _panel(panel) {
        setFixedHeight(8);
        setCursor(Qt::SizeVerCursor);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(TarvexTheme::of(this).border);
        p.drawRoundedRect(QRectF((width() - 32) / 2.0, (height() - 3) / 2.0, 32, 3), 2, 2);
    }
    void mousePressEvent(QMouseEvent* event) override { _last = event->globalPosition().y(); }
    void mouseMoveEvent(QMouseEvent* event) override {
        const double y = event->globalPosition().y();
        const double dy = y - _last;
        _last = y;
        _panel->dragCameraArea(dy);
    }

  private:
    InlineCallPanel* _panel;
    double _last = 0;
};

}  // namespace

// ---- panel ----

InlineCallPanel::InlineCallPanel(AppState& state, QString peerId, QWidget* parent)
    : QWidget(parent), _state(state), _peerId(std::move(peerId)) {
    setObjectName(QStringLiteral("inlineCallPanel"));
    _column = new QVBoxLayout(this);
    // The 1 px at the bottom stays free for the border line that `paintEvent` draws; content laid
    // over it would hide the line.
    _column->setContentsMargins(0, 0, 0, 1);
    _column->setSpacing(0);
    // `_built` makes the first record count even when it equals the default `_drawn`; without it
    // the panel could stay empty.
    _state.callProvider().observe(this, [this](const CallState& call) {
        // Speaking changes and identical records redraw nothing.
        if (_built && call == _drawn) return;
        rebuild();
    });
    // Compares the fields the bar shows, so a recording update that changes none of them keeps the
    // current widgets.
    _state.recordingProvider().observe(this, [this](const RecordingState& recording) {
        if (!_built || (recording.isMyRecording == _drawnRecording.isMyRecording &&
                        recording.myStartedAt == _drawnRecording.myStartedAt &&
                        recording.remoteRecorders == _drawnRecording.remoteRecorders))
            return;
        rebuild();
    });
    _state.callSpeakingProvider().observe(this, [this](const CallSpeaking&) { onSpeaking(); });
    // Names are read while the avatars and tiles are built, so a changed profile shows after a
    // rebuild.
    connect(&_state.profileProvider(), &StateHolder::changed, this, &InlineCallPanel::rebuild);
    // The microphone button shows push-to-talk.
    connect(&_state.pttStateProvider(), &StateHolder::changed, this, &InlineCallPanel::refreshMic);
}

// Changes the icon and tooltip of the existing button, so a push-to-talk change doesn't replace
// widgets under the pointer. It relies on the microphone being slot 0 and does nothing before the
// first build. The muted state comes from `_drawn`, to match the rest of the bar.
void InlineCallPanel::refreshMic() {
    TarvexPressable* mic = _controls[0];
    auto* icon = mic ? dynamic_cast<KitIconView*>(mic->content()) : nullptr;
    if (!icon) return;
    const TarvexTheme& theme = TarvexTheme::of(this);
    const MicButtonVisual visual = micButtonVisual(theme, theme.textSecondary, _drawn.isMuted, _state);
    icon->set(visual.icon, visual.color);
    if (auto* tip = mic->findChild<TarvexTooltip*>()) tip->setMessage(visual.tooltip);
}

// Reads the text off the label on display. `buildControlBar` sets one of the two pointers and
// `rebuild` clears both first, so they don't compete; before the first build the result is empty.
QString InlineCallPanel::statusText() const {
    if (_duration) return _duration->text();
    return _status ? _status->text() : QString();
}

// A window 700 px high allows 560. One of 90 px would give 72 and is raised to 80, which keeps an
// upper bound that `dragCameraArea` can clamp to.
double InlineCallPanel::maxCameraHeight() const {
    const QWidget* top = window();
    const double h = top ? top->height() : 600;
    return std::clamp(h * 0.8, 80.0, 2000.0);
}

// Replaces the content as a whole instead of patching it. The order matters: the drawn state is
// stored first because the builders read `_drawnRecording`, then the old pointers are cleared,
// then the builders fill in those that apply, and the speaking state and size follow last.
void InlineCallPanel::rebuild() {
    const CallState call = _state.callProvider().state();
    _drawn = call;
    _drawnRecording = _state.recordingProvider().state();
    _built = true;
    // While a share runs the cameras are sources of the share's view: the panel is its bar alone.
    const bool sharing = call.isLive() && (call.isScreenSharing || call.remoteScreenSharing);
    const bool anyCamera = (call.remoteVideoEnabled || call.isVideoEnabled) && !sharing;
    // With no camera area there is nothing to enlarge. Forgetting the side here means that cameras
    // coming back later start as two tiles.
    if (!anyCamera) _fullscreenSide.reset();
    if (_content) {
        // A control's own tap may lead here, so the old content goes once the event is over.
        _content->hide();
        _content->deleteLater();
    }
    // These point into the old content, and a build sets just some of them: with cameras there are
    // no speaking rings, without cameras there is no camera area. Any left over would lead
    // `onSpeaking`, `refreshMic` or `dragCameraArea` to widgets about to be deleted.
    _speakingLocal = _speakingRemote = nullptr;
    _cameraArea = nullptr;
    _status = nullptr;
    _duration = nullptr;
    _recordingBadge = nullptr;
    for (auto*& c : _controls) c = nullptr;
    _content = new QWidget(this);
    auto* column = new QVBoxLayout(_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (anyCamera) {
        _cameraArea = buildCameraArea(call);
        column->addWidget(_cameraArea);
        column->addWidget(new ResizeHandle(this));
    }
    column->addWidget(buildControlBar(call, anyCamera));
    _column->addWidget(_content);
    // Shown now, not by the layout's queued show: the size the slider asks for at once is the
    // new content's, never a hidden one's single line.
    _content->show();
    // New rings start silent, so someone already speaking would lose the ring until the next
    // speaking change.
    onSpeaking();
    updateGeometry();
    // The slider places the panel by hand, without a layout, so the panel's own notice would stop
    // there. Its parent has to be told as well for the outer layout to ask for the new height.
    if (parentWidget()) parentWidget()->updateGeometry();
}

// Lays out the status on the left, the avatars in the middle when no camera tiles show them, and
// the recording badge and buttons on the right. Either `_status` or `_duration` is set, depending
// on how far the call has come.
QWidget* InlineCallPanel::buildControlBar(const CallState& call, bool anyCamera) {
    const TarvexTheme& theme = TarvexTheme::of(this);
    auto* bar = new QWidget(_content);
    auto* row = new QHBoxLayout(bar);
    const int v = anyCamera ? 8 : 12;
    row->setContentsMargins(16, v, 16, v);
    row->setSpacing(0);
    row->addWidget(new StatusDot(&TarvexTheme::success, 8, true, QString(), bar));
    row->addSpacing(8);
    if (call.isOutgoingRing() || call.status == CallStatus::connecting) {
        _status = smallText(callStatusText(call), theme.textSecondary, 12, bar);
        row->addWidget(_status);
    } else if (!call.startedAt) {
        // Covers a call that is past ringing and connecting but has no start time yet, so there is
        // nothing to count from.
        _status = smallText(QStringLiteral("Connecting..."), theme.textSecondary, 12, bar);
        row->addWidget(_status);
    } else {
        TextStyle style = TarvexTypography::caption().withSize(12).withColor(theme.textSecondary);
        _duration = new CallDurationText(*call.startedAt, style, bar);
        row->addWidget(_duration);
    }
    row->addStretch(1);
    if (!anyCamera) {
        row->addWidget(buildAvatars(call));
        row->addStretch(1);
    }
    auto* controls = new QHBoxLayout;
    controls->setSpacing(4);
    const RecordingState& recording = _drawnRecording;
    if (recording.isMyRecording || !recording.remoteRecorders.isEmpty()) {
        // The start time is passed for one's own recording. When just the other side records, the
        // indicator gets none.
        _recordingBadge = new RecordingIndicator(
            recording.isMyRecording ? recording.myStartedAt : std::nullopt, 8, 11, bar);
        _recordingBadge->setObjectName(QStringLiteral("callRecordingBadge"));
        controls->addWidget(_recordingBadge);
        controls->addSpacing(8);
    }
    buildControls(controls, call);
    row->addLayout(controls);
    return bar;
}

// Builds one's own avatar and the peer's, with their muted and deafened badges fixed at this
// build; a change in the call record brings a new pair. The rings are kept in members so that
// `onSpeaking` can switch them without a rebuild.
QWidget* InlineCallPanel::buildAvatars(const CallState& call) {
    auto* box = new QWidget(_content);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    const ProfileMap& profiles = _state.profileProvider().state();
    const QString own = _state.identityProvider().state().ownId();
    const auto nameOf = [&](const QString& id) {
        return QString::fromStdString(displayNameFor(profiles, id.toStdString()));
    };
    const SpeakingBorder::Options ring{.borderWidth = 2.5, .glowBlur = 12, .glowSpread = 1.5, .gap = 3};
    _speakingLocal = new SpeakingBorder(
        false, new BadgedAvatar(own, nameOf(own), call.isMuted, call.isDeafened, nullptr), ring, box);
    _speakingRemote = new SpeakingBorder(
        false, new BadgedAvatar(_peerId, nameOf(_peerId), call.remoteMuted, call.remoteDeafened, nullptr),
        ring, box);
    row->addWidget(_speakingLocal);
    row->addWidget(_speakingRemote);
    return box;
}

// Slot numbers follow the order in `makeCallControls`, and `refreshMic` depends on slot 0. All six
// are asked for, so none of them is null here.
void InlineCallPanel::buildControls(QHBoxLayout* row, const CallState& call) {
    const auto made = makeCallControls(_state, call, _drawnRecording.isMyRecording, _content, 20, 20,
                                       {true, true, true, true, true, true});
    for (int i = 0; i < 6; ++i) {
        // Sets the end button a little apart from the others, on top of the row's normal spacing.
        if (i == 5) row->addSpacing(4);
        row->addWidget(made[i]);
        _controls[i] = made[i];
    }
}

// Builds the call buttons as children of `owner`, in fixed slots: microphone, deafen, camera,
// screen share, record, end call. A slot not in `wanted` stays null, so callers that ask for fewer
// must check before use. Icons, labels and actions reflect `call` and `recording` at this moment,
// so a change in either needs new buttons.
std::array<TarvexPressable*, 6> makeCallControls(AppState& state, const CallState& call, bool recording,
                                                 QWidget* owner, int glyphPx, int endGlyphPx,
                                                 std::array<bool, 6> wanted) {
    const TarvexTheme& theme = TarvexTheme::of(owner);
    const CallControlsEnabled enabled = callControlsEnabled(call.status);
    CallNotifier* calls = &state.callProvider();
    const MicButtonVisual mic = micButtonVisual(theme, theme.textSecondary, call.isMuted, state);
    struct Spec {
        KitIcon icon;
        QColor color;
        QString label;
        QString tooltip;
        std::function<void()> action;
        bool wide = false;
    };
    // The owner can be replaced while a tap's work is still pending; this pointer turns null when
    // the owner is destroyed.
    QPointer<QWidget> anchor(owner);
    RecordingNotifier* rec = &state.recordingProvider();
    // An empty action marks a control that the call's status doesn't allow. Deafen, camera and
    // screen share can be empty; microphone, record and end call have an action in every status.
    const Spec specs[6] = {
        {mic.icon, mic.color, call.isMuted ? QStringLiteral("Unmute") : QStringLiteral("Mute"), mic.tooltip,
         [calls] { calls->toggleMute(); }},
        {KitIcon::disconnected, call.isDeafened ? theme.danger : theme.textSecondary,
         call.isDeafened ? QStringLiteral("Undeafen") : QStringLiteral("Deafen"), QString(),
         enabled.deafen ? std::function<void()>([calls] { calls->toggleDeafen(); })
                        : std::function<void()>()},
        {call.isVideoEnabled ? KitIcon::camera : KitIcon::cameraOff,
         call.isVideoEnabled ? theme.accent : theme.textSecondary,
         call.isVideoEnabled ? QStringLiteral("Turn off camera") : QStringLiteral("Turn on camera"),
         QString(),
         enabled.camera ? std::function<void()>([calls] {
             startDetached(calls->toggleVideo(), logs::call(u"Camera toggle failed: "));
         })
                        : std::function<void()>()},
        {KitIcon::screenShare, call.isScreenSharing ? theme.accent : theme.textSecondary,
         call.isScreenSharing ? QStringLiteral("Stop sharing") : QStringLiteral("Share your screen"),
         QString(),
         enabled.screenShare ? std::function<void()>([calls, anchor, sharing = call.isScreenSharing] {
             if (sharing) {
                 startDetached(calls->screenShare().stopScreenShare(), logs::call(u"Stop share failed: "));
                 return;
             }
             if (!anchor) return;
             showScreenShareDialog(anchor, [calls](std::optional<ScreenShareSelection> chosen) {
                 // The dialog answers later, when a share may already be running, so the live
                 // state is read again instead of the `sharing` captured with the button. No
                 // choice means the dialog was left without a source.
                 if (!chosen || calls->state().isScreenSharing) return;
                 startDetached(calls->screenShare().startScreenShare(*chosen),
                               logs::call(u"Failed to start screen share: "));
             });
         })
                             : std::function<void()>()},
        {recording ? KitIcon::recordActive : KitIcon::record, recording ? kRecordingRed : theme.textSecondary,
         recording ? QStringLiteral("Stop recording") : QStringLiteral("Record this call"), QString(),
         recording ? std::function<void()>(
                         [rec] { startDetached(rec->stopRecording(), logs::rec(u"stop failed: ")); })
                   : std::function<void()>(
                         [rec] { startDetached(rec->startRecording(), logs::rec(u"start failed: ")); })},
        {KitIcon::hangUp, theme.danger, QStringLiteral("End call"), QString(),
         [calls] { startDetached(calls->endCall(), logs::call(u"End call failed: ")); }, true},
    };
    std::array<TarvexPressable*, 6> made{};
    for (int i = 0; i < 6; ++i) {
        if (!wanted[i]) continue;
        const Spec& spec = specs[i];
        TarvexPressable::Options options;
        options.onTap = spec.action;
        options.cornerRadius = theme.radiusSm;
        options.padding = spec.wide ? QMargins(12, 6, 12, 6) : QMargins(6, 6, 6, 6);
        if (spec.wide) {
            QColor fill = theme.danger;
            fill.setAlphaF(0.15);
            options.restColor = fill;
        }
        options.semanticLabel = spec.label;
        auto* control = new TarvexPressable(
            new KitIconView(spec.icon, spec.color, spec.wide ? endGlyphPx : glyphPx), options, owner);
        // The button stays visible without an action; the plain arrow shows that a tap does
        // nothing.
        if (!spec.action) control->setCursor(Qt::ArrowCursor);
        // Only the microphone brings a tooltip of its own; the others show their label.
        // `refreshMic` looks for this object among the button's children.
        new TarvexTooltip(control, spec.tooltip.isEmpty() ? spec.label : spec.tooltip);
        made[i] = control;
    }
    return made;
}

// One side of the camera area. The video needs both a running camera and a renderer, and there is
// no renderer without a voice service, so a camera that is on before its renderer exists shows the
// avatar with a caption.
QWidget* InlineCallPanel::buildTile(const CallState& call, bool local) {
    CallMedia* media = _state.callProvider().voiceService();
    media::RTCVideoRenderer* renderer =
        media ? (local ? media->localRenderer() : media->remoteRenderer()) : nullptr;
    const bool cameraOn = local ? call.isVideoEnabled : call.remoteVideoEnabled;
    QWidget* content = nullptr;
    if (cameraOn && renderer) {
        content = new media::RTCVideoView(renderer, media::VideoObjectFit::Contain, local, nullptr);
    } else {
        content = new QWidget;
        auto* column = new QVBoxLayout(content);
        column->addStretch(1);
        const QString id = local ? _state.identityProvider().state().ownId() : _peerId;
        const QString name =
            QString::fromStdString(displayNameFor(_state.profileProvider().state(), id.toStdString()));
        auto* avatar = new TarvexAvatar({.peerId = id, .size = 48, .name = name}, content);
        column->addWidget(avatar, 0, Qt::AlignHCenter);
        column->addWidget(
            smallText(local ? QStringLiteral("You") : name, TarvexTheme::of(this).textSecondary, 11, content),
            0, Qt::AlignHCenter);
        column->addStretch(1);
    }
    std::function<void()> tap;
    // An empty `tap` leaves the tile without a hand cursor or a reaction. The test is the camera,
    // not the renderer, so a tile still showing its avatar can already be enlarged.
    if (cameraOn)
        tap = [this, local] { pickSide(local ? QStringLiteral("local") : QStringLiteral("remote")); };
    return new CallTile(content, tap, nullptr);
}

// Shows both sides at equal width, or the picked side alone. The height comes from
// `_cameraAreaHeight`, so a dragged size outlives the rebuild that replaces this widget.
QWidget* InlineCallPanel::buildCameraArea(const CallState& call) {
    auto* area = new QWidget(_content);
    area->setObjectName(QStringLiteral("inlineCallCameraArea"));
    area->setFixedHeight(int(_cameraAreaHeight));
    auto* row = new QHBoxLayout(area);
    row->setContentsMargins(4, 4, 4, 4);
    row->setSpacing(4);
    if (!_fullscreenSide) {
        row->addWidget(buildTile(call, true), 1);
        row->addWidget(buildTile(call, false), 1);
        return area;
    }
    const bool local = *_fullscreenSide == QLatin1String("local");
    CallMedia* media = _state.callProvider().voiceService();
    media::RTCVideoRenderer* renderer =
        media ? (local ? media->localRenderer() : media->remoteRenderer()) : nullptr;
    // Without a renderer an empty widget takes the place of the video, so the exit label and the
    // tap that leads back still work.
    QWidget* big = renderer ? static_cast<QWidget*>(new media::RTCVideoView(
                                  renderer, media::VideoObjectFit::Contain, local, nullptr))
                            : new QWidget;
    auto* badge = smallText(QStringLiteral("Click to exit"), QColor(255, 255, 255, 178), 10, big);
    badge->move(8, 8);
    row->addWidget(new CallTile(
                       big, [this] { pickSide(QString()); }, nullptr),
                   1);
    return area;
}

// An empty side returns to two tiles; `local` or `remote` enlarges that one. The tiles are made
// anew through `rebuild`, which puts off deleting the tile whose tap is still running.
void InlineCallPanel::pickSide(const QString& side) {
    if (side.isEmpty()) {
        _fullscreenSide.reset();
    } else {
        _fullscreenSide = side;
    }
    rebuild();
}

// The height is kept as a double so that fractions of a pixel add up over a slow drag. In a 500 px
// window the limit is 400: from 200, a drag of 250 stops at 400, and the next move up by 10 gives
// 390 at once, as the excess isn't kept. `std::clamp` needs `kMinCameraHeight` to be at most 80,
// the lowest limit `maxCameraHeight` returns.
void InlineCallPanel::dragCameraArea(double dy) {
    _cameraAreaHeight = std::clamp(_cameraAreaHeight + dy, kMinCameraHeight, maxCameraHeight());
    if (_cameraArea) _cameraArea->setFixedHeight(int(_cameraAreaHeight));
    updateGeometry();
    if (parentWidget()) parentWidget()->updateGeometry();
}

void InlineCallPanel::onSpeaking() {
    const CallSpeaking& speaking = _state.callSpeakingProvider().state();
    if (_speakingLocal) _speakingLocal->setSpeaking(speaking.local);
    if (_speakingRemote) _speakingRemote->setSpeaking(speaking.remote);
}

// Qt passes on presses that child widgets ignore, so a right press on the labels or free space of
// the bar arrives here too.
void InlineCallPanel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton && _drawn.status == CallStatus::active) {
        openVolumePopup(event->pos());
        return;
    }
    QWidget::mousePressEvent(event);
}

void InlineCallPanel::openVolumePopup(const QPoint& at) {
    if (_drawn.status != CallStatus::active) return;
    if (_popup) _popup->close();
    const TarvexTheme& theme = TarvexTheme::of(this);
    auto* popup = new QWidget(this, Qt::Popup | Qt::FramelessWindowHint);
    // A `Qt::Popup` closes on a press outside it, and this attribute then deletes it together with
    // its slider and the connection below.
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setObjectName(QStringLiteral("callVolumePopup"));
    popup->setAutoFillBackground(true);
    QPalette palette = popup->palette();
    palette.setColor(QPalette::Window, theme.surfaceAlt);
    popup->setPalette(palette);
    auto* row = new QHBoxLayout(popup);
    row->setContentsMargins(8, 4, 8, 4);
    row->addWidget(new KitIconView(KitIcon::microphone, &TarvexTheme::textSecondary, 12, popup));
    auto* slider = new QSlider(Qt::Horizontal, popup);
    slider->setObjectName(QStringLiteral("callVolumeSlider"));
    slider->setRange(0, 200);
    // Rounding is needed because 29 is stored as 0.29, and 0.29 * 100 comes out just under 29;
    // plain truncation would open the slider at 28.
    slider->setValue(int(std::lround(_remoteVolume * 100)));
    slider->setFixedSize(110, 24);
    row->addWidget(slider);
    auto* percent =
        smallText(QString::number(slider->value()) + QStringLiteral("%"), theme.textSecondary, 10, popup);
    // A fixed width keeps the row steady while the text goes from `5%` to `200%`.
    percent->setFixedWidth(28);
    percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(percent);
    CallNotifier* calls = &_state.callProvider();
    // Connected after `setValue`, so opening the popup sends no volume. Slider steps are percent:
    // 0 mutes, 100 gives 1.0 and 200 gives 2.0. The value stays in the panel for the next popup.
    connect(slider, &QSlider::valueChanged, popup, [this, percent, calls](int value) {
        _remoteVolume = value / 100.0;
        percent->setText(QString::number(value) + QStringLiteral("%"));
        startDetached(calls->setRemoteVolume(_remoteVolume), logs::call(u"Volume change failed: "));
    });
    popup->move(mapToGlobal(at));
    popup->show();
    _popup = popup;
}

void InlineCallPanel::paintEvent(QPaintEvent*) {
    const TarvexTheme& theme = TarvexTheme::of(this);
    QPainter p(this);
    p.fillRect(rect(), theme.surface);
    p.fillRect(QRect(0, height() - 1, width(), 1), theme.border);
}

// ---- slider ----

InlineCallPanelSlider::InlineCallPanelSlider(AppState& state, QString peerId, QWidget* parent)
    : QWidget(parent),
      _state(state),
      _peerId(std::move(peerId)),
      _slide(new AnimationController(kSlideMs, this)) {
    setObjectName(QStringLiteral("inlineCallSlider"));
    // With a fixed vertical policy the layout gives exactly the height of `sizeHint`, which is
    // what makes the slide visible.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(_slide, &AnimationController::valueChanged, this, [this](double) { apply(); });
    _state.callProvider().observe(this, [this](const CallState& call) { onCall(call); });
}

double InlineCallPanelSlider::value() const {
    return _slide->value();
}

void InlineCallPanelSlider::onCall(const CallState& call) {
    // The caller has the panel from the first ring, so the call can be hung up while it rings; it
    // stays while a screen share runs, with the share below it.
    const bool wanted = call.peerId == _peerId && (call.isLive() || call.isOutgoingRing());
    // Every change of the call record comes here, mute and camera included. Only a change between
    // wanted and not wanted may start the slide.
    if (wanted == _wanted) return;
    _wanted = wanted;
    if (wanted) {
        // A call that returns while the panel is still sliding away finds the old panel and uses
        // it again, with its camera height and volume.
        if (!_panel) {
            _panel = new InlineCallPanel(_state, _peerId, this);
            auto* fade = new QGraphicsOpacityEffect(_panel);
            fade->setOpacity(0);
            _panel->setGraphicsEffect(fade);
            _panel->show();
        }
        _slide->forward();
    } else {
        _slide->reverse();
    }
    // Places a new panel at once, without waiting for the animation's first value.
    apply();
}

// Brings the panel in line with the animation value: its existence, opacity, place and the height
// asked from the layout. It runs on every animation step and after each change of `_wanted`.
void InlineCallPanelSlider::apply() {
    const double v = _slide->value();
    // The value is 0 both before opening and after closing. `_wanted` tells them apart; without it
    // the panel just created by `onCall` would be deleted at once.
    if (v <= 0.0 && !_wanted) {
        delete _panel;
        _panel = nullptr;
    }
    if (_panel) {
        // The fade is there only while the panel slides: a shown panel carries no effect, so the
        // fades of the overlays inside it (the share view's source pill) draw as they should.
        auto* fade = qobject_cast<QGraphicsOpacityEffect*>(_panel->graphicsEffect());
        if (v >= 1.0 && fade) {
            // The widget owns its effect, so setting null also deletes it. The next slide out
            // makes a new one.
            _panel->setGraphicsEffect(nullptr);
        } else if (v < 1.0) {
            if (!fade) {
                fade = new QGraphicsOpacityEffect(_panel);
                _panel->setGraphicsEffect(fade);
            }
            fade->setOpacity(v);
        }
        // The panel keeps its full height from the start and the lower slider clips it, so it is
        // uncovered from the top down and its content isn't squeezed.
        _panel->setGeometry(0, 0, width(), _panel->sizeHint().height());
    }
    updateGeometry();
}

QSize InlineCallPanelSlider::sizeHint() const {
    if (!_panel) return {0, 0};
    // Rounded up so that a slide barely begun already takes a pixel: a panel 85 px high at 0.5
    // gives 42.5, so 43, and at 0.001 gives 1.
    return {_panel->sizeHint().width(), int(std::ceil(_panel->sizeHint().height() * _slide->value()))};
}

void InlineCallPanelSlider::resizeEvent(QResizeEvent*) {
    // No layout manages the panel, so a new window width reaches it through this line.
    if (_panel) _panel->setGeometry(0, 0, width(), _panel->sizeHint().height());
}

}  // namespace tarvex

#include "moc_inline_call_panel.cpp"
