/*
 * Carries voice channel state into the shell's view and user actions back to the voice channel
 * holder. `fillVoiceView` rebuilds the sidebar rows, the stage flag and the voice panel from the
 * current provider states. `VoiceBinding` connects the controls, creates the hotkeys and installs
 * the callbacks and widget factories for screen sharing. Actions that run as tasks are started
 * detached, each with its own log prefix for failures.
 */
#include "shell/calls/voice_binding.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>

#include "shell/sidebar/channel_sidebar.h"
#include "app/providers/app_state.h"
#include "app/detached_task.h"
#include "app/providers/voice/vc_screen_share.h"
#include "shell/hotkey_controller.h"
#include "shell/tarvex_shell.h"
#include "ui/components/tarvex_toast.h"
#include "ui/screen_share/screen_share_picker.h"
#include "ui/screen_share/share_volume_button.h"
#include "ui/screen_share/vc_screen_share_view.h"
#include "ui/voice/voice_channel_pane.h"
#include "ui/voice/voice_controls_pill.h"
#include "shell/sidebar/user_bar.h"
#include "tarvex/log_area.h"

namespace tarvex {

VoiceBinding::~VoiceBinding() = default;

// Works on a view whose sidebar server, selected channel and visible channels are already filled
// in, since it reads those to decide what to write. Rows and panel are cleared first, so nothing
// from an earlier fill survives when the user leaves a channel or no server is selected.
void fillVoiceView(AppState& state, ShellViewState& view) {
    const VoiceChannelState& vc = state.voiceChannelProvider().state();
    const PeerSet& speaking = state.vcSpeakingProvider().state();
    const bool localSpeaking = state.vcLocalSpeakingProvider().state();
    const QString own = state.identityProvider().state().ownId();
    // The user's own row can be listed under the user id or under this local peer id, so both are
    // compared below.
    const QString device = state.voiceChannelProvider().localPeerId();
    ChannelSidebarState& sidebar = view.sidebar;
    sidebar.participants.clear();
    sidebar.joinedVoiceChannelId.reset();
    const std::optional<QString> server =
        sidebar.server ? std::optional(sidebar.server->serverId) : std::nullopt;
    if (server) {
        if (const auto* channels = vc.participants.find(*server)) {
            for (const auto& [channelId, members] : *channels) {
                QList<VoiceParticipant> rows;
                for (const QString& peer : members) {
                    VoiceParticipant row;
                    row.peerId = peer;
                    // While the local peer id is empty the second comparison is skipped, so it
                    // cannot match a member by accident.
                    row.own = peer == own || (!device.isEmpty() && peer == device);
                    const QString identity = state.peerDirectory().identityOf(peer);
                    row.name = row.own ? state.peerDirectory().displayNameFor(own)
                                       : state.peerDirectory().displayNameFor(identity);
                    // From here on the own row reads the local state and the other rows read what
                    // is kept per peer. A peer without an entry in the camera or sharing map
                    // counts as off.
                    row.speaking = row.own ? localSpeaking : speaking.contains(peer);
                    const PeerAudioState& audio = vc.getPeerAudioState(peer);
                    row.muted = row.own ? vc.isMuted : audio.muted;
                    row.deafened = row.own ? vc.isDeafened : audio.deafened;
                    row.cameraOn = row.own ? vc.isCameraOn : vc.peerCameraOn.value(peer, false);
                    row.sharingScreen =
                        row.own ? vc.isScreenSharing : vc.peerScreenSharing.value(peer, false);
                    const RecordingState& rec = state.recordingProvider().state();
                    // The own row is marked only for a recording whose scope is the voice channel;
                    // one running in another scope leaves it unmarked.
                    row.recording = row.own ? rec.isMyRecording && rec.scope == RecordingScope::voiceChannel
                                            : rec.remoteRecorders.contains(peer);
                    rows << row;
                }
                sidebar.participants.insert(channelId, rows);
            }
        }
        // `server` holds a value here, so a user who is in no channel, with an empty
        // `currentServerId`, does not match. Sitting in a channel of server A while B is shown
        // also leaves the joined channel unset.
        if (vc.currentServerId == server) sidebar.joinedVoiceChannelId = vc.currentChannelId;
    }
    // The member panel makes room while the selected voice channel, the one the user sits in,
    // shows a share or a camera on its stage.
    const std::optional<QString>& selectedChannel = sidebar.selectedChannelId;
    // Without a selected channel this is the end iterator, which the test below treats as not
    // listed.
    const auto listed = selectedChannel ? view.mainPane.visibleChannels.find(*selectedChannel)
                                        : view.mainPane.visibleChannels.end();
    // The end check has to come first, because the channel's type is read through the iterator.
    view.stageShowsVideo = listed != view.mainPane.visibleChannels.end() &&
                           listed->type == ChannelType::voice && vc.currentChannelId == selectedChannel &&
                           (vc.showsShareSurface() || vc.isCameraActive());
    VoicePanelState& panel = view.voicePanel;
    panel = VoicePanelState{};
    if (vc.isJoined()) {
        // The name as the selected server's channel list has it.
        const ChannelMap& listed = state.channelListProvider().state();
        // Reading the channel id relies on the `isJoined` check above. If the user sits in a
        // channel of server A while the list holds those of B, the lookup fails and the panel is
        // titled "Voice".
        const auto it = listed.find(*vc.currentChannelId);
        panel.channelName = it != listed.end() ? it->second.name : QStringLiteral("Voice");
        panel.muted = vc.isMuted;
        panel.deafened = vc.isDeafened;
        panel.cameraOn = vc.isCameraOn;
        panel.sharingScreen = vc.isScreenSharing;
        panel.recording = state.recordingProvider().state().isMyRecording;
        panel.ptt = state.pttStateProvider().state();
        // The fallback is used when the keybind provider has no value to give.
        panel.pttKeybind = QString::fromStdString(state.pttKeybindProvider().valueOr("ctrl+space"));
    }
}

// Installs the hotkeys and the share callbacks before the panels are bound, so `screenShareToggle`
// is already set when `bindPanel` starts to observe the state.
VoiceBinding::VoiceBinding(AppState& state, TarvexShell* shell, QObject* parent)
    : QObject(parent), _state(state) {
    VoiceChannelNotifier* vc = &state.voiceChannelProvider();
    // The callbacks below are stored in the voice channel holder, not in the shell, so they watch
    // the window through a weak pointer and do nothing visible once it is gone.
    QPointer<QWidget> window(shell);
    vc->toast = [window](const QString& text) {
        if (window) TarvexToast::show(window, text, TarvexToastType::info);
    };
    ChannelSidebar* sidebar = shell->channelSidebar();
    connect(sidebar, &ChannelSidebar::voiceJoinRequested, this, [this, vc](const QString& channelId) {
        // Read at the click, so the join goes to the server selected at that moment; with none
        // selected the click is ignored.
        const auto server = _state.selectedServerProvider().state();
        if (!server) return;
        startDetached(vc->joinChannel(*server, channelId), logs::vc(u"Join failed: "));
    });
    // Push-to-talk, mute and deafen: system-wide on X11, in the window elsewhere.
    _hotkeys = HotkeyController::create(state);
    // Answers whether the keyboard focus is in a field that accepts typing. A read-only field
    // counts as not editing, and so does the case where no window of the application is active.
    _hotkeys->isTextEditing = [] {
        QWidget* focus = QApplication::focusWidget();
        if (!focus || !QApplication::activeWindow()) return false;
        if (auto* line = qobject_cast<QLineEdit*>(focus)) return !line->isReadOnly();
        if (auto* text = qobject_cast<QTextEdit*>(focus)) return !text->isReadOnly();
        if (auto* plain = qobject_cast<QPlainTextEdit*>(focus)) return !plain->isReadOnly();
        return false;
    };
    // Sharing in the channel: the picker starts a share, a second press stops it; the stage shows
    // the shares and offers the members' shares the user does not watch.
    VcScreenShare* share = &vc->screenShare();
    // `sharing` is the state before the press: true stops the running share, false opens the
    // picker. Stopping comes before the window check, so a share can be ended even when the window
    // no longer exists.
    vc->screenShareToggle = [window, share, vc](bool sharing) {
        if (sharing) {
            startDetached(share->stopScreenShare(), logs::vc(u"Stop share failed: "));
            return;
        }
        if (!window) return;
        showScreenShareDialog(window, [share, vc](std::optional<ScreenShareSelection> chosen) {
            // An empty choice starts nothing. The state is checked again because a share may have
            // begun while the picker was open, and a second one must not be started on top of it.
            if (!chosen || vc->state().isScreenSharing) return;
            startDetached(share->startScreenShare(*chosen), logs::vc(u"Failed to start screen share: "));
        });
    };
    // The factories are static members, so one assignment serves every pane. They capture nothing
    // and take the state and the parent as arguments, which keeps them independent of this
    // binding's lifetime.
    VoiceChannelPane::shareViewFactory = [](AppState& app, QWidget* parent) -> QWidget* {
        auto* view = new VcScreenShareView(app, parent);
        // The switcher fades with the stage's overlays and holds them while the pointer rests on it;
        // the pointer moving over the view brings the overlays back.
        if (auto* pane = qobject_cast<VoiceChannelPane*>(parent)) {
            // The signal connected next reports later changes, so the current visibility is handed
            // over first; otherwise a view made while the overlays are hidden could start out of
            // step.
            view->setOverlaysVisible(pane->overlaysVisible());
            QObject::connect(pane, &VoiceChannelPane::overlaysVisibleChanged, view,
                             &VcScreenShareView::setOverlaysVisible);
            QObject::connect(view, &VcScreenShareView::pointerActivity, pane,
                             &VoiceChannelPane::resetOverlayTimer);
            // Entering the switcher pins the overlays, and leaving it hands them back to the
            // timer; without that second half they would stay pinned.
            QObject::connect(view, &VcScreenShareView::switcherHovered, pane, [pane](bool inside) {
                if (inside)
                    pane->pinOverlays();
                else
                    pane->resetOverlayTimer();
            });
        }
        return view;
    };
    VoiceControlsPill::shareVolumeFactory = [](AppState& app, QWidget* parent) -> QWidget* {
        return new ShareVolumeButton(app, 16, 4, parent);
    };
    VoiceChannelPane::shareBannerFactory = [](AppState& app, QWidget* parent) -> QWidget* {
        return new VcUnwatchedShareBanner(app, parent);
    };
    // The sidebar's panel and the one the dock layout shows under the main area work alike.
    for (VoiceChannelPanel* panel : {sidebar->voicePanel(), shell->dockVoicePanel()}) bindPanel(panel);
}

// Called once for each of the two panels. Both reach the same voice channel holder, so a press on
// either changes the one shared state.
void VoiceBinding::bindPanel(VoiceChannelPanel* panel) {
    VoiceChannelNotifier* vc = &_state.voiceChannelProvider();
    connect(panel, &VoiceChannelPanel::toggleMute, this, [vc] { vc->toggleMute(); });
    connect(panel, &VoiceChannelPanel::toggleDeafen, this, [vc] { vc->toggleDeafen(); });
    connect(panel, &VoiceChannelPanel::toggleCamera, this,
            [vc] { startDetached(vc->toggleCamera(), logs::vc(u"Camera toggle failed: ")); });
    connect(panel, &VoiceChannelPanel::screenShareToggled, this, [vc](bool sharing) {
        // Looked up at the press rather than at connection time, so the callback in place at that
        // moment is used and an empty one is not called.
        if (vc->screenShareToggle) vc->screenShareToggle(sharing);
    });
    // The recording of the channel; how it ended is announced by the call bar's recording state,
    // which follows the recording holder whether the bar shows or not.
    RecordingNotifier* recording = &_state.recordingProvider();
    // `running` is the state before the press: true stops the recording, false starts one.
    connect(panel, &VoiceChannelPanel::recordToggled, this, [recording](bool running) {
        if (running)
            startDetached(recording->stopRecording(), logs::rec(u"stop failed: "));
        else
            startDetached(recording->startRecording(), logs::rec(u"start failed: "));
    });
    connect(panel, &VoiceChannelPanel::disconnectClicked, this,
            [vc] { startDetached(vc->leaveChannel(), logs::vc(u"Leave failed: ")); });
    // The share control works once the share code is installed.
    vc->observe(panel, [vc, panel](const VoiceChannelState&) {
        // Reevaluated with each reported state; an empty callback hides the button, which matches
        // the check made at the press.
        panel->shareButton()->setVisible(static_cast<bool>(vc->screenShareToggle));
    });
}

}  // namespace tarvex

#include "moc_voice_binding.cpp"
