#pragma once
// What the parts of the data-channel transport have in common and nothing else includes: the
// engine types they name, a peer connection of a lane, and the reports nobody waits for. The
// parts: web_rtc_service.cpp (the common state, the lookups, the channels and closing),
// web_rtc_service_connecting.cpp (dialling and the signalling) and web_rtc_service_transfers.cpp
// (receiving and sending).

#include <qcoro/qcorotask.h>
#include <QString>
#include <QTimer>

#include <memory>
#include <utility>

#include "app/detached_task.h"
#include "app/media/transport/web_rtc_service.h"
#include "binding/rtc_data_channel_native.h"
#include "binding/rtc_peer_connection_native.h"
#include "binding/rtc_states.h"
#include "tarvex/log_area.h"

namespace tarvex {

namespace web_rtc_service_parts {

using media::DataChannelMessage;
using media::RTCDataChannelNative;
using media::RTCDataChannelState;
using media::RTCPeerConnectionNative;
using media::RTCPeerConnectionState;

// Reports that nobody waits for; their failures are the core's business, not the transport's.
template <typename T>
void report(QCoro::Task<T> task) {
    startDetached(std::move(task), logs::dc(u"report failed: "));
}

}  // namespace web_rtc_service_parts

struct WebRtcService::PeerConn {
    std::shared_ptr<media::RTCPeerConnectionNative> pc;
    std::shared_ptr<media::RTCDataChannelNative> channel;
    QString connectionId;
    QString peerId;
    std::unique_ptr<QTimer> idle;
    std::unique_ptr<QTimer> ping;
    std::unique_ptr<QTimer> connectTimeout;
    bool closing = false;
};

}  // namespace tarvex
