#pragma once
// The one call path from the application to the media engine: every proxy sends its calls through
// WebRTC::invokeMethod, which initialises the engine once and reports slow calls.

#include <qcoro/qcorotask.h>
#include <QString>
#include <QVariant>

#include <functional>

namespace tarvex::media {

class EngineChannels;

class WebRTC {
  public:
    using SlowCallObserver = std::function<void(const QString& method, qint64 elapsedMs)>;
    using Clock = std::function<qint64()>;  // monotonic milliseconds

    // Sends one call and returns the engine's answer; the engine's failure passes through unchanged.
    static QCoro::Task<QVariant> invokeMethod(QString method, QVariant arguments = {});

    // Sends "initialize" with {"options": options} unless the engine has already answered it.
    static QCoro::Task<void> initialize(QVariantMap options);

    static bool engineInitialized();

    // Installed once at start-up by the performance sentinel; calls of 50 ms or more are reported.
    static void setSlowCallObserver(SlowCallObserver observer);
    static void setClock(Clock clock);

    // The channels every proxy talks on: the process's own unless another engine is attached
    // (a test's scripted engine). Attaching other channels starts from an uninitialised engine.
    static EngineChannels& channels();
    static void useChannels(EngineChannels& channels);
};

}  // namespace tarvex::media
