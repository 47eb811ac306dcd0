/*
 * Publishes the advertised forwarder as the new state first, then hands a log line to the core as
 * a detached task; an exception from starting that task is swallowed, so setInfo still returns
 * normally.
 */
#include "forwarder_info_notifier.h"

#include "bridge/api/network.h"
#include "app/detached_task.h"
#include "tarvex/log_area.h"

namespace tarvex {

void ForwarderInfoNotifier::setInfo(bool online, const QString& peerId) {
    setState(ForwarderInfo{peerId, online});
    const std::string line =
        logs::fwd(u"Media forwarder advertised: online=").toStdString() + (online ? "true" : "false");
    try {
        startDetached(api::logFromApp(line), logs::fwd(u"log failed: "));
    } catch (const std::exception&) {
        // No core to log to yet.
    }
}

}  // namespace tarvex

#include "moc_forwarder_info_notifier.cpp"
