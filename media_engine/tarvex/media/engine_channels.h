#pragma once
// The channels between the application and the media engine: one method channel that takes named
// calls with one argument value, and event channels by name that carry maps. The engine and the
// application live in one process; the engine registers its method handler here and posts its
// events from any thread, and the application's side receives them on the thread this object lives on.

#include <QHash>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace tarvex::media {

inline const QString kMethodChannelName = QStringLiteral("MediaEngine.Method");
inline const QString kGlobalEventChannelName = QStringLiteral("MediaEngine.Event");

// A call the engine refused: a code, a message (absent when the engine gave none) and details.
class EngineFailure : public std::runtime_error {
  public:
    EngineFailure(QString code, std::optional<QString> message, QVariant details = {});

    const QString& code() const { return _code; }
    const std::optional<QString>& message() const { return _message; }
    const QVariant& details() const { return _details; }

  private:
    QString _code;
    std::optional<QString> _message;
    QVariant _details;
};

// A call on a channel that has no handler.
class MissingHandlerFailure : public std::runtime_error {
  public:
    explicit MissingHandlerFailure(const QString& channelName);
};

// Values on the channels: null (an invalid QVariant), bool, qint64, double, QString, QByteArray,
// QVariantList and QVariantMap with string keys.
using MethodHandler = std::function<QCoro::Task<QVariant>(QString method, QVariant arguments)>;
using EventListener = std::function<void(const QVariantMap& event)>;

// A listener's hold on one event channel; ends with cancel() or when destroyed. After it ends no
// event reaches the listener, not even one already queued.
class EventSubscription {
  public:
    EventSubscription() = default;
    explicit EventSubscription(std::shared_ptr<bool> alive) : _alive(std::move(alive)) {}
    EventSubscription(EventSubscription&&) noexcept = default;
    EventSubscription& operator=(EventSubscription&& other) noexcept;
    EventSubscription(const EventSubscription&) = delete;
    EventSubscription& operator=(const EventSubscription&) = delete;
    ~EventSubscription() { cancel(); }

    void cancel();
    bool active() const { return _alive && *_alive; }

  private:
    std::shared_ptr<bool> _alive;
};

class EngineChannels : public QObject {
    Q_OBJECT
  public:
    explicit EngineChannels(QObject* parent = nullptr);
    ~EngineChannels() override;

    // The process's channels, the ones the application's binding uses.
    static EngineChannels& instance();

    // The engine's side of the method channel; an empty handler removes it.
    void setMethodHandler(MethodHandler handler);
    bool hasMethodHandler() const { return static_cast<bool>(_handler); }
    // The engine is on its way (a program that starts it after its first frame): calls made
    // before its handler is set wait for it instead of failing.
    void awaitHandler() { _handlerComing = true; }
    // The awaited engine could not start: the calls that wait for it fail as without an engine.
    void handlerWillNotCome();

    // The application's side: sends one call and returns the engine's answer, or fails with
    // EngineFailure (the engine refused) or MissingHandlerFailure (no engine is attached).
    QCoro::Task<QVariant> invokeMethod(QString method, QVariant arguments = {});

    // Listens on one event channel; events arrive on this object's thread in the order posted.
    EventSubscription listen(const QString& channelName, EventListener listener);

    // Callable from any thread: queues the event for the channel's listeners. Events posted from
    // one thread keep their order.
    void postEvent(const QString& channelName, QVariantMap event);

    // The number of live listeners of a channel (engines skip work nobody listens to).
    int listenerCount(const QString& channelName) const;

  Q_SIGNALS:
    // The engine's handler is in place (or the awaited engine will not come).
    void methodHandlerSet();

  private:
    struct Listener {
        std::shared_ptr<bool> alive;
        EventListener callback;
    };
    void deliver(const QString& channelName, const QVariantMap& event);

    MethodHandler _handler;
    bool _handlerComing = false;
    QHash<QString, std::vector<Listener>> _listeners;
};

}  // namespace tarvex::media
