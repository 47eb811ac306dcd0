/*
 * Stores the advertised media forwarder as the notifier's state first, then logs it without
 * waiting, so a log call that throws or fails later leaves the new state in place.
 */
#include "forwarder_info_notifier.h"

#include "bridge/api/network.h"
#include "core/providers/base/detached_task.h"

namespace tarvex {

void ForwarderInfoNotifier::setInfo(bool online, const QString& peerId) {
    setState(ForwarderInfo{peerId, online});
    const std::string line =
        std::string("[TARVEX-FWD] Media forwarder advertised: online=") + (online ? "true" : "false");
    try {
        startDetached(api::logFromApp(line), QStringLiteral("[TARVEX-FWD] log failed: "));
    } catch (const std::exception&) {
        // No core to log to yet.
    }
}

}  // namespace tarvex
