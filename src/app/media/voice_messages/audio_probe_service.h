#pragma once
// The length of an audio file, read from the external media tool's report while it decodes the
// file to nothing (at most 5 s); remembered per path for the life of the process.

#include <qcoro/qcorotask.h>

#include <QString>
#include <optional>

namespace tarvex {

class AudioProbeService {
  public:
    // Milliseconds, or none when the tool or the file is missing, the report has no duration or
    // it is below 1 ms.
    static QCoro::Task<std::optional<qint64>> probeDurationMs(QString path);
    // Forgets every remembered duration (tests).
    static void clearCache();
};

}  // namespace tarvex
