#include "report_sink.h"

#include <exception>

#include "bridge/api/network.h"
#include "bridge/core_bridge.h"

namespace tarvex {

void sendToCoreLog(const QString& line) {
    if (!CoreBridge::instance().isInitialised()) return;
    try {
        auto sending = api::logFromApp(line.toStdString());
        (void)sending;
    } catch (const std::exception&) {
        // A log line is never worth a failure.
    }
}

}  // namespace tarvex
