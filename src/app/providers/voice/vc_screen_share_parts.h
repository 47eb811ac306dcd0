#pragma once
// What the parts of a voice channel's screen share have in common and nothing else includes: the
// channel's log area, the media kind of a share, and a flag, a leg's candidate and an origin as
// signal text. The parts: vc_screen_share.cpp (the common state, sending, sealing the legs,
// reading the signals, clean-up and the share's sound), vc_screen_share_sharer.cpp (the own share
// and its direct legs), vc_screen_share_forwarders.cpp (placing viewers on direct legs or forwarder
// branches, the branches' ingest, registration and feeders) and vc_screen_share_viewer.cpp
// (watching a share: its offers, assignments, fallbacks and routes).

#include <QString>

#include <optional>

#include "app/media/screen_share/screen_share_leg.h"
#include "tarvex/log_area.h"
#include "app/models/vc_share_signals.h"

namespace tarvex::vc_screen_share_parts {

inline constexpr const LogArea& kLog = logs::vc;
inline const QString kScreen = QStringLiteral("screen");

QString flagText(bool value);

// {"candidate", "sdpMid", "sdpMLineIndex", "role"} and the share's origin when there is one.
QString candidateJson(const LegCandidate& c, const QString& role, const std::optional<SignalOrigin>& origin);

QString originOnly(const SignalOrigin& origin);

}  // namespace tarvex::vc_screen_share_parts
