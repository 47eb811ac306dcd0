/*
 * Signals move on the Qt event loop: a send call records the type and payload, completes without
 * waiting, and a zero-delay timer later starts handleSignal on the receiver. Reports are lines in
 * one vector, which tests search while they spin the loop. A test has to put a transport into
 * endpoints before signals can reach it; a signal to an unlisted peer is recorded and goes no
 * further.
 */
#pragma once
// The core's side of two (or more) data-channel transports in one process: each transport's
// outgoing signals are handed to the transport of the named peer as signals from the sender, and
// every report is written down as "operation peer [detail]".

#include <QTimer>
#include <map>
#include <string>
#include <vector>

#include "app/detached_task.h"
#include "app/media/transport/web_rtc_service.h"
#include "fake_core_api.h"

namespace tarvex::testing {

class LinkCore : public FakeCoreApi {
  public:
    // Not owned. A pointer here must still be alive whenever a signal is sent to that peer,
    // because the QPointer guard is made at that moment and not earlier.
    std::map<std::string, WebRtcService*> endpoints;  // own peer id -> transport
    std::vector<std::string> reports;
    // Filled in step with signalPayloads, so the same index in both describes one signal,
    // including signals that were not delivered.
    std::vector<std::string> signalTypes;
    std::vector<std::string> signalPayloads;
    bool deliverSignals = true;

    bool reported(const std::string& line) const {
        return std::find(reports.begin(), reports.end(), line) != reports.end();
    }
    // Matches by prefix, so "webrtcTransferComplete f1" would also count a line for f10; end the
    // prefix with a space to count one id.
    int count(const std::string& prefix) const {
        return int(std::count_if(reports.begin(), reports.end(),
                                 [&](const std::string& r) { return r.starts_with(prefix); }));
    }

    // The report line of a received transfer of `kind` from `sender`.
    static std::string completion(const std::string& transferId, const std::string& sender,
                                  const std::string& kind, std::uint16_t shard, std::uint32_t chunk) {
        // Must stay in the format of the two completion reports below, since tests compare whole
        // lines. A file "f10" from bravo with shard 0 gives "webrtcTransferComplete f10 bravo file
        // 0"; the chunk is used for share_chunk alone.
        return kind == "share_chunk"
                   ? "webrtcShareChunkComplete " + transferId + " " + sender + " " + std::to_string(chunk)
                   : "webrtcTransferComplete " + transferId + " " + sender + " " + kind + " " +
                         std::to_string(shard);
    }

    using Unit = wire::Unit;
    template <typename T>
    static QCoro::Task<T> done(T value = {}) {
        co_return value;
    }

    std::vector<std::string> logs;
    ApiResult<wire::ops::LogFromApp> coreApiNetworkLogFromApp(wire::ops::LogFromApp::Args a) override {
        logs.push_back(a.line);
        return done<Unit>();
    }

    ApiResult<wire::ops::WebrtcSendSignal> coreApiNetworkWebrtcSendSignal(
        wire::ops::WebrtcSendSignal::Args a) override {
        signalTypes.push_back(a.signalType);
        signalPayloads.push_back(a.payload);
        // The arguments name the target but not the sender. With two endpoints the sender is the
        // entry that is not the target: a signal to alpha comes from bravo.
        const auto target = endpoints.find(a.peerId);
        std::string sender;
        for (const auto& [id, service] : endpoints)
            if (id != a.peerId) sender = id;
        if (deliverSignals && target != endpoints.end()) {
            // The receiver may be destroyed before the timer fires, so it is both guarded and the
            // timer's context. The arguments are captured by value because this call has ended by
            // then.
            QPointer<WebRtcService> to(target->second);
            QTimer::singleShot(0, to, [to, sender, a] {
                if (to)
                    startDetached(to->handleSignal(
                        QString::fromStdString(sender), QString::fromStdString(a.signalType),
                        QString::fromStdString(a.payload), QString::fromStdString(a.connectionId)));
            });
        }
        return done<Unit>();
    }

// The detail is pasted into the method body, where it can read the arguments as a. It starts with
// a space to part it from the operation name.
#define TARVEX_LINK_REPORT(Name, detail)                                                \
    ApiResult<wire::ops::Name> coreApiNetwork##Name(wire::ops::Name::Args a) override { \
        reports.push_back(std::string(wire::ops::Name::kName) + detail);                \
        return done<Unit>();                                                            \
    }
    TARVEX_LINK_REPORT(WebrtcPeerConnected, " " + a.peerId)
    TARVEX_LINK_REPORT(WebrtcPeerDisconnected, " " + a.peerId)
    TARVEX_LINK_REPORT(WebrtcSharePeerConnected, " " + a.peerId)
    TARVEX_LINK_REPORT(WebrtcSharePeerDisconnected, " " + a.peerId)
    TARVEX_LINK_REPORT(WebrtcPingReport, " " + a.peerId)
    TARVEX_LINK_REPORT(WebrtcRouteReport, " " + a.peerId)
    TARVEX_LINK_REPORT(WebrtcSendComplete, " " + a.transferId)
    TARVEX_LINK_REPORT(WebrtcTransferComplete, " " + a.transferId + " " + a.peerId + " " + a.kind + " " +
                                                   std::to_string(a.shardIndex))
    TARVEX_LINK_REPORT(WebrtcShareChunkComplete,
                       " " + a.transferId + " " + a.peerId + " " + std::to_string(a.chunkIndex))
    TARVEX_LINK_REPORT(WebrtcTransferFailed, " " + a.transferId + " " + a.peerId + ": " + a.error)
    TARVEX_LINK_REPORT(WebrtcShareTransferFailed, " " + a.transferId + " " + a.peerId + ": " + a.error)
    TARVEX_LINK_REPORT(WebrtcGossipOpReceived,
                       " " + a.peerId + " " +
                           std::string(a.operation.items().begin(), a.operation.items().end()))
#undef TARVEX_LINK_REPORT
};

}  // namespace tarvex::testing
