#pragma once
// A muted member of a server, as the core reports it.

#include <QString>
#include <QtGlobal>

namespace tarvex {

struct MuteRecord {
    QString peerId{};
    // Milliseconds since the epoch; not used for a permanent mute.
    qint64 endsAtMs = 0;
    bool permanent = false;

    bool operator==(const MuteRecord&) const = default;
};

}  // namespace tarvex
