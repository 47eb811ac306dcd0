#pragma once
// The numbers and choices of the phone's call pages and pills that need no widget: how a drag
// pulls a page down and whether its release closes it, where the floating pills and the own-camera
// picture may be dragged, how the speaking avatars fall into rows, what the voice channel page
// shows from the voice-channel record, and when an answered call opens its page.

#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "ui/components/call_source_switch.h"

namespace tarvex {

struct CallState;
struct VoiceChannelState;

// ---- opening the call page ----

// The user answered the call here: it rang towards the user and now connects or runs, the same
// call. The phone layout then opens the call page by itself.
bool callAnsweredHere(const CallState& before, const CallState& now);

// ---- drag to minimise ----

// A downward drag by `deltaY` pixels on a page `height` high moves its route from `value` toward
// hidden (0); clamped to 0..1. A page without a height does not move.
double minimiseDragValue(double value, double deltaY, double height);

// A release closes the page when flung down faster than 700 px/s, or when it stands below 0.7
// and was not flung up faster than 300 px/s; otherwise it springs back.
enum class DragRelease { close, springBack };
DragRelease minimiseDragRelease(double velocityY, double value);

// ---- floating pills and pictures ----

inline constexpr double kPillHeight = 48;
inline constexpr double kPillBottomGap = 80;

// A pill's offset from its resting place (centred, 80 above the bottom): its centre stays 80 from
// either side, and a pill wider than 160 stays whole on screen (its controls are at its ends); it
// never goes below its rest, and its top stays 8 below the top inset.
QPointF clampPillOffset(QPointF offset, QSizeF screen, double topInset, double pillWidth = 0);

// The own-camera picture's distances from the right and bottom edges after a drag by `delta`:
// right within 0..width - 110, bottom within 0..height - 260.
QPointF dragOwnPicture(QPointF rightBottom, QPointF delta, QSizeF screen);

// ---- speaking avatars ----

// Avatars per row, top to bottom: 1; 2; 2,1; 2,2; 2,1,2; then rows of 3 with the remainder last.
QList<int> avatarClusterRows(int count);
// 96 up to two avatars, 80 for three or four, 64 from five.
double avatarClusterSize(int count);

// ---- video sources ----

// A source chip's spoken label: "Watch screen share from Ada" for an offered share, else
// "Screen: Ada" or "Camera: You".
QString sourceChipLabel(const VideoSource& source, bool own, bool unwatched, const QString& name);

// ---- the voice channel page ----

// Who the user is in a voice channel: the identity's id, and this device's id as the channel may
// list it instead.
struct VoiceSelf {
    QString ownPeerId;
    QString devicePeerId;
    bool is(const QString& peerId) const {
        return peerId == ownPeerId || (!devicePeerId.isEmpty() && peerId == devicePeerId);
    }
};

// The channel's cameras fill a grid of one column up to two cameras, two columns from three.
struct CameraGrid {
    int columns = 1;
    int rows = 0;
    bool operator==(const CameraGrid&) const = default;
};
CameraGrid cameraGridFor(int cameras);

// Peers other than the user who share, in the record's order, and of those the ones this device
// receives.
QStringList voiceSharers(const VoiceChannelState& vc, const VoiceSelf& self);
QStringList voiceWatchedShares(const VoiceChannelState& vc, const VoiceSelf& self);
// The focused share if it is watched, else the first watched one.
std::optional<QString> voiceFocusedShare(const VoiceChannelState& vc, const VoiceSelf& self);
// A watched share of someone else, the own camera or any member's camera.
bool voiceHasVideo(const VoiceChannelState& vc, const VoiceSelf& self);
// Every sharer's screen, then the own camera, then the members' cameras.
QList<VideoSource> voiceVideoSources(const VoiceChannelState& vc, const VoiceSelf& self);
// The own id while its camera runs, then every other member whose camera runs.
QStringList voiceCameras(const VoiceChannelState& vc, const VoiceSelf& self);

// What fills the voice page's video area. `hasCamera` and `hasShare` say whether a renderer is
// there for a peer's camera or share.
struct VoiceLargePicture {
    enum class Kind { focusedCamera, screen, singleCamera, grid };
    Kind kind = Kind::grid;
    QString peerId;           // the camera or share shown large; empty for the grid
    bool ownPicture = false;  // the own camera as a small picture in the corner
    bool switcher = false;    // the source switch pill over the picture
};
VoiceLargePicture voiceLargePicture(const VoiceChannelState& vc, const VoiceSelf& self,
                                    const std::function<bool(const QString&)>& hasCamera,
                                    const std::function<bool(const QString&)>& hasShare);

// The participants of the page's channel with the own entry first when the set holds neither
// the own nor this device's id; `ownEntry` receives the id that stands for the user.
QStringList voiceParticipants(const VoiceChannelState& vc, const QString& serverId, const QString& channelId,
                              const VoiceSelf& self, QString* ownEntry);

// "# " and the channel's name, "# Voice" without one.
QString voicePillTitle(const std::optional<QString>& channelName);

}  // namespace tarvex
