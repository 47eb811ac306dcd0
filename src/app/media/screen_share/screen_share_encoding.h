#pragma once
// The sender's encoding a screen share starts every layer from, for its set-up and its cap.

#include <QString>
#include <optional>
#include <utility>

#include "binding/web_rtc.h"

namespace tarvex::screen_share_parts {

inline media::RTCRtpEncoding baseEncoding(std::optional<QString> rid) {
    media::RTCRtpEncoding e;
    e.active = true;
    e.rid = std::move(rid);
    e.scaleResolutionDownBy = 1.0;
    e.priority = QStringLiteral("low");
    return e;
}

}  // namespace tarvex::screen_share_parts
