/*
 * Keeps the tray in step with the application state and carries its voice commands back. The voice
 * hooks choose their target in one order, a joined voice channel first and an active call second,
 * so the menu's state and its actions agree. The binding pushes the tooltip and the icon's unread
 * variant whenever the state they are computed from changes. The hooks and the binding hold
 * references to the state, and the binding also to the tray, so both must outlive them.
 */
#include "shell/tray_binding.h"

#include <QPointer>
#include <QTimer>

#include "app/providers/app_state.h"
#include "app/services/tray_service.h"
#include "app/providers/calls/call_notifier.h"
#include "app/providers/voice/voice_channel_notifier.h"
#include "app/providers/chat/tray_unread.h"

namespace tarvex {

TrayVoiceState trayVoiceState(AppState& state) {
    TrayVoiceState voice;
    voice.identityLoaded = !state.identityProvider().state().ownId().isEmpty();
    const VoiceChannelState& channel = state.voiceChannelProvider().state();
    const CallState& call = state.callProvider().state();
    voice.inVoiceChannel = channel.isJoined();
    // A call in any status but active counts as no call here, yet its mute and deafen flags are
    // still copied below when no channel is joined.
    voice.inActiveCall = call.status == CallStatus::active;
    // A voice channel takes precedence over a call.
    voice.muted = voice.inVoiceChannel ? channel.isMuted : call.isMuted;
    voice.deafened = voice.inVoiceChannel ? channel.isDeafened : call.isDeafened;
    return voice;
}

void bindTrayVoice(TrayHooks& hooks, AppState& state) {
    // Each hook reads the state when it is called, not when it is bound, so a click acts on the
    // channel or call of that moment and does nothing if neither is left.
    hooks.voiceState = [&state] { return trayVoiceState(state); };
    hooks.toggleMute = [&state] {
        if (state.voiceChannelProvider().state().isJoined())
            state.voiceChannelProvider().toggleMute();
        else if (state.callProvider().state().status == CallStatus::active)
            state.callProvider().toggleMute();
    };
    hooks.toggleDeafen = [&state] {
        if (state.voiceChannelProvider().state().isJoined())
            state.voiceChannelProvider().toggleDeafen();
        else if (state.callProvider().state().status == CallStatus::active)
            state.callProvider().toggleDeafen();
    };
    // The task finishes only once leaving or hanging up has finished; with neither to leave it
    // completes at once.
    hooks.leaveVoice = [&state]() -> QCoro::Task<void> {
        if (state.voiceChannelProvider().state().isJoined()) {
            auto leaving = state.voiceChannelProvider().leaveChannel();
            co_await leaving;
        } else if (state.callProvider().state().status == CallStatus::active) {
            auto ending = state.callProvider().endCall();
            co_await ending;
        }
    };
}

TrayBinding::TrayBinding(AppState& state, TrayService& tray, QObject* parent)
    : QObject(parent), _unread({&state.unreadProvider(), &state.notificationSettingsProvider()}, [&state] {
          return trayUnread(state.unreadProvider().state(), state.notificationSettingsProvider().state());
      }) {
    // With this object as the timer's context, the setup is dropped if the binding is destroyed
    // before the event loop runs it.
    QTimer::singleShot(0, this, [this, &state, &tray] {
        const auto tooltip = [&state, &tray] {
            const OverallConnection connection = state.overallConnectionProvider().state();
            tray.updateTooltip(TrayStatus{overallConnectionLabel(connection),
                                          connection == OverallConnection::loading,
                                          !state.identityProvider().state().ownId().isEmpty(),
                                          trayUnreadCount(state.unreadProvider().state(),
                                                          state.notificationSettingsProvider().state())});
        };
        // These are the four holders the tooltip reads; a further input to it must be listed here
        // too, or its changes would not show.
        for (StateHolder* holder : std::initializer_list<StateHolder*>{
                 &state.overallConnectionProvider(), &state.identityProvider(), &state.unreadProvider(),
                 &state.notificationSettingsProvider()})
            connect(holder, &StateHolder::changed, this, tooltip);
        // The connections report only later changes, so the first text is set by hand.
        tooltip();
        _unread.observe(this, [&tray](const bool& unread) { tray.updateIcon(unread); });
    });
}

}  // namespace tarvex
