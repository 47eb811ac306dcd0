#pragma once
// Two engines behind one set of channels, for code that talks to the process's one engine (the
// application's binding) and should reach two installations' engines as if they were apart. A
// connection is made on the engine its configuration names (member "loopbackEngine": 0 or 1, taken
// out before the engine sees the configuration); every later call goes to the engine that holds
// the connection it names, and the events of both engines reach the front channels in the order
// each engine posted them. Both engines gather on 127.0.0.1 only (see loopback_pair.h).

#include "loopback_pair.h"

#include <QString>
#include <QVariantMap>

#include <map>
#include <vector>

namespace tarvex::media::testing {

class RoutedEngines {
  public:
    static inline const QString kEngineMember = QStringLiteral("loopbackEngine");

    RoutedEngines();
    ~RoutedEngines();
    RoutedEngines(const RoutedEngines&) = delete;
    RoutedEngines& operator=(const RoutedEngines&) = delete;

    // The channels to hand to the code under test (WebRTC::useChannels for the binding).
    EngineChannels& channels() { return _front; }
    EngineEndpoint& engine(int index) { return _engines[index]; }

    // A configuration map that makes its connection on engine `index`.
    static QVariantMap onEngine(int index, QVariantMap configuration = {});

    // The data channels of one engine, in the order they appeared (made here or opened by the
    // remote side).
    struct Channel {
        QString peerConnectionId;
        QString dataChannelId;
    };
    const std::vector<Channel>& dataChannels(int index) const { return _channels[index]; }
    // The highest send-buffer level any channel of the engine reported in its events.
    qint64 highestBufferedAmount(int index) const { return _highestBuffered[index]; }
    // How many buffer-level events the engine posted.
    int bufferedAmountEvents(int index) const { return _bufferedEvents[index]; }

    // Sends raw bytes on a data channel of engine `index`, past any transport above it.
    void sendRaw(int index, const Channel& channel, const QByteArray& bytes);

  private:
    QCoro::Task<QVariant> handle(QString method, QVariant arguments);
    void forward(int index, const QString& channelName);
    void forwardDataChannel(int index, const QString& peerConnectionId, const QString& dataChannelId);
    void onEvent(int index, const QString& channelName, const QVariantMap& event);

    EngineChannels _front;
    EngineEndpoint _engines[2];
    std::map<QString, int> _engineOfConnection;
    std::vector<Channel> _channels[2];
    qint64 _highestBuffered[2] = {0, 0};
    int _bufferedEvents[2] = {0, 0};
    std::vector<EventSubscription> _subscriptions;
};

}  // namespace tarvex::media::testing
