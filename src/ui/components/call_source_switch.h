#pragma once
// The source switch of a one-to-one call's video area, without widgets: which sources it lists,
// which one is selected, which shares are offered but not watched, and what choosing one does.
// The phone's call page draws it as its switch pill; the desktop's share view takes the same
// choice from its own source pill.

#include <QList>
#include <QSet>
#include <QString>
#include <optional>

#include "ui/components/call_rules.h"

namespace tarvex {

class AppState;

// A video source of a call or a voice channel: a peer's "screen" or "camera".
struct VideoSource {
    QString peerId;
    QString kind;  // "screen" or "camera"
    bool operator==(const VideoSource&) const = default;
};

struct CallSourceSwitch {
    // By their flags, not by readiness: the peer's screen, the own camera, the peer's camera.
    QList<VideoSource> sources;
    // What the video gate shows: the peer's screen or camera, or the own camera; none for none.
    std::optional<VideoSource> selected;
    // The peer while its share is offered and not watched.
    QSet<QString> unwatched;
    // The switch shows from two sources on.
    bool shown() const { return sources.size() >= 2; }
};
CallSourceSwitch callSourceSwitch(const CallState& call, VideoGateChoice choice, const QString& ownPeerId,
                                  const QString& callPeerId);

// The user chose a source: the peer's offered share is watched first; the focus moves to the
// source in every case, and the gate shows it once it is ready.
void chooseCallSource(AppState& state, const VideoSource& source);

}  // namespace tarvex
