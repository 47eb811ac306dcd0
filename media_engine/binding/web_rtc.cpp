/*
 * Carries application calls to the media engine over one process-wide set of channels.
 * invokeMethod makes sure the engine is initialised, forwards the call and, if an observer is set,
 * times it. The channels, the initialised flag, the observer and the clock share one static
 * record, so replacing any of them affects all callers.
 */
#include "binding/web_rtc.h"

#include "binding/media_engine_event_channel.h"
#include "binding/native_logs_listener.h"
#include "tarvex/media/engine_channels.h"

#include <QElapsedTimer>

namespace tarvex::media {

namespace {

struct CallPath {
    EngineChannels* channels = nullptr;
    bool engineInitialized = false;
    WebRTC::SlowCallObserver observer;
    WebRTC::Clock clock;
};

CallPath& path() {
    static CallPath p;
    return p;
}

qint64 steadyNowMs() {
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}

}  // namespace

EngineChannels& WebRTC::channels() {
    auto& p = path();
    return p.channels ? *p.channels : EngineChannels::instance();
}

void WebRTC::useChannels(EngineChannels& channels) {
    auto& p = path();
    // Only the address is kept, so the channels must outlive their use here.
    p.channels = &channels;
    p.engineInitialized = false;
    MediaEngineEventChannel::reattach();
}

bool WebRTC::engineInitialized() {
    return path().engineInitialized;
}

void WebRTC::setSlowCallObserver(SlowCallObserver observer) {
    path().observer = std::move(observer);
}

void WebRTC::setClock(Clock clock) {
    path().clock = std::move(clock);
}

QCoro::Task<void> WebRTC::initialize(QVariantMap options) {
    if (path().engineInitialized) co_return;
    const QVariantMap args{{QStringLiteral("options"), options}};
    co_await channels().invokeMethod(QStringLiteral("initialize"), args);
    // Set after the answer: if the call throws, the flag stays false and the next call tries
    // again.
    path().engineInitialized = true;
}

QCoro::Task<QVariant> WebRTC::invokeMethod(QString method, QVariant arguments) {
    NativeLogsListener::instance();
    const QVariantMap args{{QStringLiteral("logSeverity"), QStringLiteral("none")}};
    co_await initialize(args);
    if (!path().observer) co_return co_await channels().invokeMethod(std::move(method), std::move(arguments));

    // Copied, so a clock replaced during the call cannot mix two time bases in one measurement.
    const Clock clock = path().clock ? path().clock : Clock(steadyNowMs);
    const qint64 started = clock();
    auto report = [&] {
        // A call of 49 ms goes unreported, one of 50 ms is reported.
        const qint64 elapsed = clock() - started;
        // Re-read: the observer is process-wide and may have been replaced during the call.
        if (elapsed >= 50 && path().observer) path().observer(method, elapsed);
    };
    QVariant answer;
    try {
        // The name is copied here, not moved, because report still reads it afterwards.
        answer = co_await channels().invokeMethod(method, std::move(arguments));
    } catch (...) {
        report();
        throw;
    }
    report();
    co_return answer;
}

}  // namespace tarvex::media
