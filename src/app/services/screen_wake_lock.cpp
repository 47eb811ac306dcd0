/*
 * Reduces a set of holders to one wish and carries it to the screen saver. hold() forwards only
 * the change between no holder and some through the replaceable request, and sendOverBus()
 * reconciles the latest wish with an answer that arrives later, using _wanted, _pending and
 * _cookie.
 */
#include "screen_wake_lock.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace tarvex {

namespace {

constexpr const char* kWakeService = "org.freedesktop.ScreenSaver";
constexpr const char* kWakePath = "/org/freedesktop/ScreenSaver";
constexpr const char* kWakeInterface = "org.freedesktop.ScreenSaver";

}  // namespace

ScreenWakeLock& ScreenWakeLock::instance() {
    // Never destroyed, like the process's other holders.
    static auto* lock = new ScreenWakeLock;
    return *lock;
}

ScreenWakeLock::ScreenWakeLock() {
    request = [this](bool keepAwake) { sendOverBus(keepAwake); };
}

void ScreenWakeLock::hold(const void* holder, bool wanted) {
    const bool before = held();
    if (wanted)
        _holders.insert(holder);
    else
        _holders.remove(holder);
    // A second holder, or a repeated release by the same one, leaves held() as it was and sends
    // nothing.
    if (held() != before && request) request(held());
}

void ScreenWakeLock::sendOverBus(bool keepAwake) {
    _wanted = keepAwake;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    if (!keepAwake) {
        // Without a cookie there is nothing to lift yet; an Inhibit still under way is released
        // when its answer comes.
        if (!_cookie) return;
        auto message = QDBusMessage::createMethodCall(kWakeService, kWakePath, kWakeInterface, "UnInhibit");
        message << *_cookie;
        _cookie.reset();
        bus.asyncCall(message);
        return;
    }
    // One request at a time; its answer settles what is wanted by then.
    if (_cookie || _pending) return;
    _pending = true;
    auto message = QDBusMessage::createMethodCall(kWakeService, kWakePath, kWakeInterface, "Inhibit");
    message << QCoreApplication::applicationName() << QStringLiteral("A call shows video");
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        _pending = false;
        const QDBusPendingReply<uint> reply = *call;
        if (reply.isError()) return;
        _cookie = reply.value();
        // Hold, then release before the answer: the cookie arrives with _wanted false and is given
        // back at once.
        if (!_wanted) sendOverBus(false);
    });
}

}  // namespace tarvex

#include "moc_screen_wake_lock.cpp"
