/*
 * Works out drag positions, layouts and picture choices for the phone's call pages from plain
 * values and state records, without keeping state of its own. The voice functions build on one
 * another: the sharers are narrowed to the watched shares, those give the focused share, and
 * sharers and cameras together form the source list. The choice of the large picture draws on all
 * of these. Ids are compared through `VoiceSelf::is`, since the user may be listed under either
 * the identity's or the device's id.
 */
#include "ui/phone/calls/call_page_rules.h"

#include <algorithm>
#include <cmath>

#include "app/providers/calls/call_state.h"
#include "app/providers/voice/voice_channel_state.h"

namespace tarvex {

double minimiseDragValue(double value, double deltaY, double height) {
    // Written as a negation so that a NaN height is caught along with zero and negative ones.
    if (!(height > 0)) return value;
    // On a page 800 high, a drag 200 down takes 1.0 to 0.75; an upward drag has a negative
    // `deltaY` and raises the value.
    return std::clamp(value - deltaY / height, 0.0, 1.0);
}

DragRelease minimiseDragRelease(double velocityY, double value) {
    if (velocityY > 700) return DragRelease::close;
    // Downward velocity is positive. At 0.6 a release at -300 still closes the page, while -301
    // springs back.
    if (value < 0.7 && velocityY >= -300) return DragRelease::close;
    return DragRelease::springBack;
}

QPointF clampPillOffset(QPointF offset, QSizeF screen, double topInset, double pillWidth) {
    // The tighter of two limits wins. On a screen 400 wide the centre may move 120, but a pill 200
    // wide only 100 before its end meets the edge. The outer maximum keeps the limit from going
    // negative on a narrow screen, where the clamp's bounds would be reversed.
    const double side =
        std::max(0.0, std::min(screen.width() / 2 - 80, (screen.width() - std::max(0.0, pillWidth)) / 2));
    // Upward offsets are negative. A screen 800 high without an inset allows 800 - 80 - 48 - 8 =
    // 664 up.
    const double up = std::max(0.0, screen.height() - kPillBottomGap - kPillHeight - topInset - 8);
    return {std::clamp(offset.x(), -side, side), std::clamp(offset.y(), -up, 0.0)};
}

QPointF dragOwnPicture(QPointF rightBottom, QPointF delta, QSizeF screen) {
    // These are distances from the right and bottom edges, so a drag to the right or down makes
    // them smaller: 16 from the right becomes 6 after a drag of 10 to the right.
    return {std::clamp(rightBottom.x() - delta.x(), 0.0, std::max(0.0, screen.width() - 110)),
            std::clamp(rightBottom.y() - delta.y(), 0.0, std::max(0.0, screen.height() - 260))};
}

QList<int> avatarClusterRows(int count) {
    switch (count) {
        case 0:
            return {};
        case 1:
            return {1};
        case 2:
            return {2};
        case 3:
            return {2, 1};
        case 4:
            return {2, 2};
        case 5:
            return {2, 1, 2};
        default:
            break;
    }
    if (count < 0) return {};
    // Seven avatars give two full rows and a remainder: 3, 3, 1.
    QList<int> rows(count / 3, 3);
    if (count % 3) rows << count % 3;
    return rows;
}

double avatarClusterSize(int count) {
    if (count <= 2) return 96;
    if (count <= 4) return 80;
    return 64;
}

QString sourceChipLabel(const VideoSource& source, bool own, bool unwatched, const QString& name) {
    if (unwatched && source.kind == QLatin1String("screen"))
        return QStringLiteral("Watch screen share from ") + (own ? QStringLiteral("you") : name);
    const QString kind =
        source.kind == QLatin1String("screen") ? QStringLiteral("Screen") : QStringLiteral("Camera");
    return kind + QStringLiteral(": ") + (own ? QStringLiteral("You") : name);
}

CameraGrid cameraGridFor(int cameras) {
    if (cameras <= 0) return {1, 0};
    const int columns = cameras > 2 ? 2 : 1;
    // Rounds up so that an odd camera gets its own row: five cameras in two columns need (5 + 1) /
    // 2 = 3 rows.
    return {columns, (cameras + columns - 1) / columns};
}

QStringList voiceSharers(const VoiceChannelState& vc, const VoiceSelf& self) {
    QStringList out;
    for (const auto& [peer, sharing] : vc.peerScreenSharing)
        if (sharing && !self.is(peer)) out << peer;
    return out;
}

QStringList voiceWatchedShares(const VoiceChannelState& vc, const VoiceSelf& self) {
    QStringList out;
    for (const QString& peer : voiceSharers(vc, self))
        if (vc.watchingScreenShares.contains(peer)) out << peer;
    return out;
}

std::optional<QString> voiceFocusedShare(const VoiceChannelState& vc, const VoiceSelf& self) {
    const QStringList watched = voiceWatchedShares(vc, self);
    // The focused id may belong to a camera or to a share that is not watched, so it counts only
    // when it is in the watched list.
    if (vc.focusedScreenSharePeerId && watched.contains(*vc.focusedScreenSharePeerId))
        return vc.focusedScreenSharePeerId;
    if (!watched.isEmpty()) return watched.first();
    return std::nullopt;
}

bool voiceHasVideo(const VoiceChannelState& vc, const VoiceSelf& self) {
    if (!voiceWatchedShares(vc, self).isEmpty() || vc.isCameraOn) return true;
    return std::any_of(vc.peerCameraOn.begin(), vc.peerCameraOn.end(),
                       [](const auto& entry) { return entry.second; });
}

QStringList voiceCameras(const VoiceChannelState& vc, const VoiceSelf& self) {
    QStringList out;
    if (vc.isCameraOn) out << self.ownPeerId;
    for (const auto& [peer, on] : vc.peerCameraOn)
        if (on && !self.is(peer)) out << peer;
    return out;
}

QList<VideoSource> voiceVideoSources(const VoiceChannelState& vc, const VoiceSelf& self) {
    QList<VideoSource> out;
    for (const QString& peer : voiceSharers(vc, self)) out << VideoSource{peer, QStringLiteral("screen")};
    for (const QString& peer : voiceCameras(vc, self)) out << VideoSource{peer, QStringLiteral("camera")};
    return out;
}

VoiceLargePicture voiceLargePicture(const VoiceChannelState& vc, const VoiceSelf& self,
                                    const std::function<bool(const QString&)>& hasCamera,
                                    const std::function<bool(const QString&)>& hasShare) {
    using Kind = VoiceLargePicture::Kind;
    const QStringList watched = voiceWatchedShares(vc, self);
    // Unwatched shares count too. A lone sharer without any camera on is one source and gets no
    // switch; turning on the own camera makes two.
    const bool switcher = !voiceSharers(vc, self).isEmpty() && voiceVideoSources(vc, self).size() >= 2;
    if (!watched.isEmpty()) {
        const std::optional<QString>& focused = vc.focusedScreenSharePeerId;
        // A focused camera is considered only while some share is watched. Without one, the choice
        // is between the single camera and the grid.
        if (vc.focusedSourceType == QLatin1String("camera") && focused) {
            const bool own = self.is(*focused);
            const bool on = own ? vc.isCameraOn : vc.peerCameraOn.value(*focused, false);
            // The focus may name this device's id, but the own camera is looked up under the
            // identity's id, as `voiceCameras` lists it.
            const QString camera = own ? self.ownPeerId : *focused;
            if (on && hasCamera(camera))
                return {Kind::focusedCamera, camera, vc.isCameraOn && !own, switcher};
        }
        const QString share = voiceFocusedShare(vc, self).value_or(QString());
        // Without a renderer for the share, the choice falls through to the cameras rather than
        // naming a picture that cannot be drawn.
        if (hasShare(share)) return {Kind::screen, share, vc.isCameraOn, switcher};
    }
    const QStringList cameras = voiceCameras(vc, self);
    if (cameras.size() == 1 && hasCamera(cameras.first()))
        return {Kind::singleCamera, cameras.first(), false, false};
    return {Kind::grid, QString(), false, false};
}

QStringList voiceParticipants(const VoiceChannelState& vc, const QString& serverId, const QString& channelId,
                              const VoiceSelf& self, QString* ownEntry) {
    QStringList list = vc.getParticipants(serverId, channelId).ids();
    // An empty device id is passed as no id, so it is not looked for among the participants.
    const std::optional<QString> own = vc.selfParticipantId(
        serverId, channelId, self.devicePeerId.isEmpty() ? std::nullopt : std::optional(self.devicePeerId),
        self.ownPeerId);
    if (!own) list.prepend(self.ownPeerId);
    if (ownEntry) *ownEntry = own.value_or(self.ownPeerId);
    return list;
}

bool callAnsweredHere(const CallState& before, const CallState& now) {
    // The check that an id is present matters: two absent ids would compare equal and pass for the
    // same call.
    return before.isIncomingRing() && now.isLive() && now.callId && now.callId == before.callId;
}

QString voicePillTitle(const std::optional<QString>& channelName) {
    return QStringLiteral("# ") + (channelName ? *channelName : QStringLiteral("Voice"));
}

}  // namespace tarvex
