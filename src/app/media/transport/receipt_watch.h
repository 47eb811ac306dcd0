#pragma once
// Whether a connection still hears its other end. The engine counts every packet a connection's
// transport receives (media, RTCP, DTLS, the data link) on its selected candidate pair; a live
// other end keeps that count moving, a program that ended stops it at once. ICE notices much
// later, if at all (libnice keeps a dead pair selected), so the legs watch the count themselves.

#include <QList>
#include <QVariant>

#include <optional>

#include "binding/rtc_peer_connection_native.h"

namespace tarvex {

// The packets the connection's transport received, from its selected candidate pair; none when
// the statistics hold no such count.
inline std::optional<qint64> transportPacketsReceived(const QList<media::StatsEntry>& stats) {
    for (const auto& entry : stats) {
        if (entry.type != QLatin1String("candidate-pair")) continue;
        const QVariant v = entry.values.value(QStringLiteral("packetsReceived"));
        if (v.isValid() && v.typeId() != QMetaType::QString && v.canConvert<qint64>()) return v.toLongLong();
    }
    return std::nullopt;
}

// How long a count has stood still, from the readings it is given.
class ReceiptWatch {
  public:
    // Notes the count read at `nowMs` and answers for how many milliseconds it has not moved
    // (0 when it just moved or is read for the first time).
    qint64 note(qint64 count, qint64 nowMs) {
        if (!_count || count != *_count) {
            _count = count;
            _movedMs = nowMs;
            return 0;
        }
        return nowMs - _movedMs;
    }
    void reset() { _count.reset(); }

  private:
    std::optional<qint64> _count;
    qint64 _movedMs = 0;
};

}  // namespace tarvex
