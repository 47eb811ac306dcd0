/*
 * Derives the source switch of a call from its flags and the gate's choice, and carries out a
 * selection made in it. The list follows what is turned on, while the selection follows what the
 * gate shows, so a source can be listed before its picture is ready. Choosing writes the focus
 * that the gate reads as its preference.
 */
#include "ui/components/call_source_switch.h"

#include "app/detached_task.h"
#include "app/providers/app_state.h"
#include "tarvex/log_area.h"

namespace tarvex {

CallSourceSwitch callSourceSwitch(const CallState& call, VideoGateChoice choice, const QString& own,
                                  const QString& peer) {
    const QString screen = QStringLiteral("screen"), camera = QStringLiteral("camera");
    CallSourceSwitch out;
    // With both cameras on and no share, the list is own camera, then peer's camera, which is
    // enough for the switch to show.
    if (call.remoteScreenSharing) out.sources << VideoSource{peer, screen};
    if (call.isVideoEnabled) out.sources << VideoSource{own, camera};
    if (call.remoteVideoEnabled) out.sources << VideoSource{peer, camera};
    switch (choice) {
        case VideoGateChoice::screen:
            out.selected = VideoSource{peer, screen};
            break;
        case VideoGateChoice::remoteCam:
            out.selected = VideoSource{peer, camera};
            break;
        case VideoGateChoice::localCam:
            out.selected = VideoSource{own, camera};
            break;
        case VideoGateChoice::none:
            break;
    }
    if (call.remoteScreenSharing && !call.watchingRemoteShare) out.unwatched << peer;
    return out;
}

void chooseCallSource(AppState& state, const VideoSource& source) {
    const CallState now = state.callProvider().state();
    const bool own = source.peerId == state.identityProvider().state().ownId();
    // A share that is already watched is not requested again. The watch is not awaited: the focus
    // is set at once, and the gate falls back to another ready picture until the share has a
    // stream.
    if (source.kind == QLatin1String("screen") && !own && now.remoteScreenSharing && !now.watchingRemoteShare)
        startDetached(state.callProvider().screenShare().watchRemoteScreenShare(),
                      logs::call(u"Watch failed: "));
    state.focusedDmSourceProvider().set(DmFocusedSource{source.peerId, source.kind});
}

}  // namespace tarvex
