#pragma once
// Where a service's field-log lines go; the default hands them to the core's debug log.

#include <QString>
#include <functional>

namespace tarvex {

using ReportSink = std::function<void(const QString& line)>;

// Sends one line to the core's debug log without waiting; a core that is not loaded or that
// refuses the line drops it.
void sendToCoreLog(const QString& line);

}  // namespace tarvex
