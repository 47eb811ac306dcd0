/*
 * Carries method calls to one replaceable handler and events to listeners by channel name. A call
 * runs the handler directly, or first waits for methodHandlerSet when a handler has been
 * announced. An event is queued to this object's thread, and its listeners are looked up on
 * delivery. A subscription and its list entry share one flag, through which either side sees that
 * listening has ended.
 */
#include "tarvex/media/engine_channels.h"

#include <QMetaObject>
#include <QPointer>
#include <qcoro/qcorosignal.h>

namespace tarvex::media {

// The base is built first, so the text is composed before code and message are moved from. Code
// "bad-arguments" without a message reads "bad-arguments: null".
EngineFailure::EngineFailure(QString code, std::optional<QString> message, QVariant details)
    : std::runtime_error(
          (code + QStringLiteral(": ") + message.value_or(QStringLiteral("null"))).toStdString()),
      _code(std::move(code)),
      _message(std::move(message)),
      _details(std::move(details)) {}

MissingHandlerFailure::MissingHandlerFailure(const QString& channelName)
    : std::runtime_error(("no handler is present on channel " + channelName).toStdString()) {}

EventSubscription& EventSubscription::operator=(EventSubscription&& other) noexcept {
    if (this != &other) {
        // The subscription held so far ends here; without the self check, assigning an object to
        // itself would end its own.
        cancel();
        _alive = std::move(other._alive);
    }
    return *this;
}

void EventSubscription::cancel() {
    // Only the flag changes; the list entry stays until the next listen() on that channel removes
    // it.
    if (_alive) *_alive = false;
    _alive.reset();
}

EngineChannels::EngineChannels(QObject* parent) : QObject(parent) {}

EngineChannels::~EngineChannels() = default;

EngineChannels& EngineChannels::instance() {
    static EngineChannels* channels = new EngineChannels();  // lives for the process
    return *channels;
}

void EngineChannels::setMethodHandler(MethodHandler handler) {
    _handler = std::move(handler);
    if (_handler) {
        _handlerComing = false;
        Q_EMIT methodHandlerSet();
    }
}

void EngineChannels::handlerWillNotCome() {
    if (_handler || !_handlerComing) return;
    // Lowered before the signal: the waiting calls resume, find no handler and throw, and later
    // calls fail at once.
    _handlerComing = false;
    Q_EMIT methodHandlerSet();
}

QCoro::Task<QVariant> EngineChannels::invokeMethod(QString method, QVariant arguments) {
    if (!_handler && _handlerComing) co_await qCoro(this, &EngineChannels::methodHandlerSet);
    if (!_handler) throw MissingHandlerFailure(kMethodChannelName);
    // Copy the handler so that replacing it during the call cannot destroy the running one.
    MethodHandler handler = _handler;
    co_return co_await handler(std::move(method), std::move(arguments));
}

EventSubscription EngineChannels::listen(const QString& channelName, EventListener listener) {
    auto alive = std::make_shared<bool>(true);
    auto& list = _listeners[channelName];
    std::erase_if(list, [](const Listener& l) { return !*l.alive; });
    list.push_back(Listener{alive, std::move(listener)});
    return EventSubscription(alive);
}

void EngineChannels::postEvent(const QString& channelName, QVariantMap event) {
    QMetaObject::invokeMethod(
        this, [this, channelName, event = std::move(event)] { deliver(channelName, event); },
        Qt::QueuedConnection);
}

int EngineChannels::listenerCount(const QString& channelName) const {
    auto it = _listeners.find(channelName);
    if (it == _listeners.end()) return 0;
    int n = 0;
    for (const auto& l : *it) n += *l.alive ? 1 : 0;
    return n;
}

void EngineChannels::deliver(const QString& channelName, const QVariantMap& event) {
    auto it = _listeners.find(channelName);
    if (it == _listeners.end()) return;
    // A listener may subscribe or cancel while it runs: walk a copy, and skip any that ended.
    const std::vector<Listener> current = *it;
    for (const auto& l : current) {
        // The flag is read just before each callback, so a listener cancelled by an earlier one
        // misses this same event.
        if (*l.alive) l.callback(event);
    }
}

}  // namespace tarvex::media
