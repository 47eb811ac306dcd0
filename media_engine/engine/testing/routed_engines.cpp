/*
 * Puts two engines behind one front set of channels: a call made on the front goes to one engine,
 * and the events of both come back out on it. handle() picks the engine, from the configuration
 * when a connection is made and afterwards from the map which that creation fills, so a connection
 * has to be made through the front before other calls can name it. Listening grows as connections
 * and data channels appear. Answers and events both pass through the front's event queue, which
 * keeps them in order.
 */
#include "routed_engines.h"

#include <QMetaObject>

#include <coroutine>

namespace tarvex::media::testing {

namespace {

const QString kPcEvents = QStringLiteral("MediaEngine/peerConnectionEvent");
const QString kDcEvents = QStringLiteral("MediaEngine/dataChannelEvent");

// Resumes the caller from the event queue of `context`, after everything already posted there:
// an answer then reaches the caller behind the events its engine posted before it, as it would
// straight from the engine.
struct QueuedHop {
    QObject* context;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter) const {
        QMetaObject::invokeMethod(
            context, [waiter] { waiter.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}
};

}  // namespace

RoutedEngines::RoutedEngines() {
    // The global channel has the same name on both engines, so their events merge under it on the
    // front.
    for (int index : {0, 1}) forward(index, kGlobalEventChannelName);
    _front.setMethodHandler([this](QString method, QVariant arguments) {
        return handle(std::move(method), std::move(arguments));
    });
}

RoutedEngines::~RoutedEngines() {
    // The handler and the listeners hold this object's address, so both are dropped before its
    // members go.
    _front.setMethodHandler({});
    _subscriptions.clear();
}

QVariantMap RoutedEngines::onEngine(int index, QVariantMap configuration) {
    configuration.insert(kEngineMember, index);
    return configuration;
}

void RoutedEngines::forward(int index, const QString& channelName) {
    _subscriptions.push_back(_engines[index].channels().listen(
        channelName,
        [this, index, channelName](const QVariantMap& event) { onEvent(index, channelName, event); }));
}

void RoutedEngines::forwardDataChannel(int index, const QString& peerConnectionId,
                                       const QString& dataChannelId) {
    _channels[index].push_back({peerConnectionId, dataChannelId});
    // The ids follow the prefix without a separator: connection "pc1" and channel "7" give
    // "MediaEngine/dataChannelEventpc17".
    forward(index, kDcEvents + peerConnectionId + dataChannelId);
}

void RoutedEngines::onEvent(int index, const QString& channelName, const QVariantMap& event) {
    const QString name = event.value(QStringLiteral("event")).toString();
    if (name == QLatin1String("didOpenDataChannel")) {
        // Listen before the announcement goes on: the channel's own events follow it at once.
        forwardDataChannel(index, channelName.mid(kPcEvents.size()),
                           event.value(QStringLiteral("dataChannelId")).toString());
    } else if (name == QLatin1String("dataChannelBufferedAmountChange")) {
        // Reports of 10, 50 and 30 bytes leave a count of 3 and a highest level of 50.
        ++_bufferedEvents[index];
        _highestBuffered[index] =
            std::max(_highestBuffered[index], event.value(QStringLiteral("bufferedAmount")).toLongLong());
    }
    _front.postEvent(channelName, event);
}

QCoro::Task<QVariant> RoutedEngines::handle(QString method, QVariant arguments) {
    QVariantMap args = arguments.toMap();
    int index = -1;
    if (method == QLatin1String("initialize")) {
        // Both engines were set up for loopback when they were made; the caller's options go to both.
        auto other = _engines[1].channels().invokeMethod(method, arguments);
        co_await other;
        // Engine 1 has answered by now; engine 0 goes through the common path below, and its
        // answer is the one the caller gets. A failure of engine 1 ends the call before engine 0
        // is asked.
        index = 0;
    } else if (method == QLatin1String("createPeerConnection")) {
        QVariantMap configuration = args.value(QStringLiteral("configuration")).toMap();
        const QVariant chosen = configuration.take(kEngineMember);
        // A missing member becomes -1 and is refused below like any number other than 0 and 1, so
        // no connection lands on an engine by default.
        index = chosen.isValid() ? chosen.toInt() : -1;
        if (index != 0 && index != 1)
            throw EngineFailure(
                QStringLiteral("bad-arguments"),
                QStringLiteral("the configuration names no engine (\"%1\")").arg(kEngineMember));
        args.insert(QStringLiteral("configuration"), configuration);
    } else {
        const auto found =
            _engineOfConnection.find(args.value(QStringLiteral("peerConnectionId")).toString());
        if (found == _engineOfConnection.end())
            throw EngineFailure(QStringLiteral("unknown-object"),
                                QStringLiteral("no engine holds the connection of ") + method);
        index = found->second;
    }
    EngineChannels& engine = _engines[index].channels();
    auto calling = engine.invokeMethod(method, args);
    const QVariant answer = co_await calling;
    if (method == QLatin1String("createPeerConnection")) {
        const QString pcId = answer.toMap().value(QStringLiteral("peerConnectionId")).toString();
        // Recorded before the caller learns the id, so its first call on the connection already
        // finds the engine.
        _engineOfConnection[pcId] = index;
        forward(index, kPcEvents + pcId);
    } else if (method == QLatin1String("createDataChannel")) {
        forwardDataChannel(index, args.value(QStringLiteral("peerConnectionId")).toString(),
                           answer.toMap().value(QStringLiteral("dataChannelId")).toString());
    }
    // The hop queues on the same object as postEvent() does, so events forwarded up to here are
    // delivered before the caller resumes.
    QueuedHop hop{&_front};
    co_await hop;
    co_return answer;
}

void RoutedEngines::sendRaw(int index, const Channel& channel, const QByteArray& bytes) {
    _engines[index].call(QStringLiteral("dataChannelSend"),
                         QVariantMap{{QStringLiteral("peerConnectionId"), channel.peerConnectionId},
                                     {QStringLiteral("dataChannelId"), channel.dataChannelId},
                                     {QStringLiteral("type"), QStringLiteral("binary")},
                                     {QStringLiteral("data"), bytes}});
}

}  // namespace tarvex::media::testing
