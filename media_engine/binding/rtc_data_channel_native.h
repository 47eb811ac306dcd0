#pragma once
// The application's handle on one data channel of an engine peer connection.

#include "binding/data_channel_message.h"
#include "binding/rtc_states.h"
#include "tarvex/media/engine_channels.h"

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace tarvex::media {

class RTCDataChannelNative : public QObject {
  public:
    // Subscribes at once to the channel's events. A channel the remote side opened starts open; one
    // created here has no state until the engine reports one.
    RTCDataChannelNative(QString peerConnectionId, QString label, QString dataChannelId,
                         std::optional<RTCDataChannelState> state = std::nullopt);

    static QString eventChannelName(const QString& peerConnectionId, const QString& dataChannelId);

    const QString& peerConnectionId() const { return _peerConnectionId; }
    const QString& label() const { return _label; }
    const QString& dataChannelId() const { return _dataChannelId; }
    std::optional<RTCDataChannelState> state() const { return _state; }
    qint64 bufferedAmount() const { return _bufferedAmount; }

    // Completes once the engine has queued the message; engine failures pass through unchanged.
    QCoro::Task<void> send(DataChannelMessage message);
    QCoro::Task<qint64> getBufferedAmount();
    // Stops the events first: neither callback fires afterwards, not even for the final state.
    QCoro::Task<void> close();

    std::function<void(RTCDataChannelState)> onStateChange;
    std::function<void(const DataChannelMessage&)> onMessage;

  private:
    void handleEvent(const QVariantMap& event);

    QString _peerConnectionId;
    QString _label;
    QString _dataChannelId;
    std::optional<RTCDataChannelState> _state;
    qint64 _bufferedAmount = 0;
    EventSubscription _events;
};

}  // namespace tarvex::media
