/*
 * Wraps the engine's audio methods as static calls without any state of their own. Commands go
 * through send, which lets failures reach the awaiting caller, while queries and the voice
 * redirect go through ask, which turns the two engine failures into a null answer. What comes back
 * is checked for its type before use, so an unexpected answer ends as an empty map, 0 or false.
 */
#include "binding/native_audio_management.h"

#include "binding/engine_error.h"
#include "binding/web_rtc.h"
#include "tarvex/media/engine_channels.h"

namespace tarvex::media {

namespace {

// Takes its arguments by value, so they live in this coroutine's frame. That is what lets the
// setters below return the task directly from temporaries.
QCoro::Task<void> send(QString method, QVariant arguments = {}) {
    co_await WebRTC::invokeMethod(std::move(method), std::move(arguments));
}

// An engine failure or a missing engine gives null; other failures pass on.
QCoro::Task<QVariant> ask(QString method, QVariant arguments = {}) {
    // Only these two failure types are swallowed, and both fall through to the null answer at the
    // end. The co_await must stay inside the try for the handlers to see them.
    try {
        co_return co_await WebRTC::invokeMethod(std::move(method), std::move(arguments));
    } catch (const EngineFailure&) {
    } catch (const MissingHandlerFailure&) {
    }
    co_return QVariant();
}

QCoro::Task<QVariantMap> askMap(QString method) {
    const QVariant answer = co_await ask(std::move(method));
    // The entries are copied with their keys as text.
    co_return answer.metaType().id() == QMetaType::QVariantMap ? answer.toMap() : QVariantMap{};
}

}  // namespace

QCoro::Task<void> NativeAudioManagement::setCaptureMuted(bool muted) {
    return send(QStringLiteral("setCaptureMuted"), QVariantMap{{QStringLiteral("muted"), muted}});
}

QCoro::Task<void> NativeAudioManagement::setCaptureServoHold(bool hold) {
    return send(QStringLiteral("setCaptureServoHold"), QVariantMap{{QStringLiteral("hold"), hold}});
}

QCoro::Task<void> NativeAudioManagement::setCaptureGain(double gain) {
    return send(QStringLiteral("setCaptureGain"), QVariantMap{{QStringLiteral("gain"), gain}});
}

QCoro::Task<void> NativeAudioManagement::setVoiceEnhance(bool enabled, bool dynamic, double makeupDb) {
    // The map is keyed by name, so the order here need not match the parameters. Callers must
    // watch theirs: enabled and dynamic are neighbouring bools, and swapping them compiles.
    return send(QStringLiteral("setVoiceEnhance"), QVariantMap{{QStringLiteral("enabled"), enabled},
                                                               {QStringLiteral("makeupDb"), makeupDb},
                                                               {QStringLiteral("dynamic"), dynamic}});
}

QCoro::Task<void> NativeAudioManagement::setNoiseSuppressAi(bool enabled, qint64 engine) {
    // The last two entries are fixed; callers choose only the switch and the engine number, which
    // is passed on unchecked.
    return send(QStringLiteral("setNoiseSuppressAi"), QVariantMap{{QStringLiteral("enabled"), enabled},
                                                                  {QStringLiteral("engine"), engine},
                                                                  {QStringLiteral("attenLimDb"), 100.0},
                                                                  {QStringLiteral("postFilterBeta"), 0.0}});
}

QCoro::Task<QVariantMap> NativeAudioManagement::getNoiseSuppressAiActive() {
    return askMap(QStringLiteral("getNoiseSuppressAiActive"));
}

QCoro::Task<QVariantMap> NativeAudioManagement::getCaptureLevel() {
    return askMap(QStringLiteral("getCaptureLevel"));
}

QCoro::Task<void> NativeAudioManagement::selectAudioInput(QString deviceId) {
    return send(QStringLiteral("selectAudioInput"), QVariantMap{{QStringLiteral("deviceId"), deviceId}});
}

QCoro::Task<void> NativeAudioManagement::switchAudioDevice(MediaStreamTrackPtr track,
                                                           std::optional<QString> deviceId) {
    // The "deviceId" entry is sent in every case, as empty text when no device is chosen. The
    // track must not be null.
    const QVariantMap args{{QStringLiteral("trackId"), track->id()},
                           {QStringLiteral("deviceId"), deviceId.value_or(QString())}};
    co_await send(QStringLiteral("mediaStreamTrackSwitchAudioDevice"), args);
}

QCoro::Task<void> NativeAudioManagement::setVolume(MediaStreamTrackPtr track, double volume) {
    // Returns normally without an engine call, so a caller may run this over a mixed track list.
    if (track->kind() != QLatin1String("audio")) co_return;
    // The connection id goes along with the track id; for a track read as part of a stream it is
    // the stream's owner tag, "local" for a capture. The volume is sent without a range check.
    const QVariantMap args{{QStringLiteral("trackId"), track->id()},
                           {QStringLiteral("volume"), volume},
                           {QStringLiteral("peerConnectionId"), track->peerConnectionId()}};
    co_await send(QStringLiteral("setVolume"), args);
}

QCoro::Task<qint64> NativeAudioManagement::voiceRedirectStart(QStringList trackIds) {
    QVariantList ids;
    // Each id becomes a variant of its own, so the engine receives a general list and not a
    // QStringList inside one variant.
    for (const QString& id : trackIds) ids.push_back(id);
    const QVariantMap args{{QStringLiteral("trackIds"), ids}};
    const QVariant answer = co_await ask(QStringLiteral("voiceRedirectStart"), args);
    // Covers a failed call too, since the null answer from ask is no map.
    if (answer.metaType().id() != QMetaType::QVariantMap) co_return 0;
    const QVariant pid = answer.toMap().value(QStringLiteral("pid"));
    // Integers are tested first so that they are not sent through a double, which is exact only up
    // to 2^53. A pid that arrives as 4242.0 takes the next branch and gives 4242; text or a
    // missing entry gives 0.
    if (engine_value::isInteger(pid)) co_return pid.toLongLong();
    if (engine_value::isNumber(pid)) co_return static_cast<qint64>(pid.toDouble());
    co_return 0;
}

QCoro::Task<void> NativeAudioManagement::voiceRedirectStop() {
    // The answer is dropped, and an engine that fails or is missing goes unnoticed, so stopping
    // can be part of a cleanup path.
    co_await ask(QStringLiteral("voiceRedirectStop"));
}

QCoro::Task<bool> NativeAudioManagement::renderVoiceWav(QString inPath, QString outPath, double gain,
                                                        bool enhance, double makeupDb, bool dynamic,
                                                        bool aiNs, qint64 engine) {
    const QVariantMap args{{QStringLiteral("inPath"), inPath},     {QStringLiteral("outPath"), outPath},
                           {QStringLiteral("gain"), gain},         {QStringLiteral("enhance"), enhance},
                           {QStringLiteral("makeupDb"), makeupDb}, {QStringLiteral("dynamic"), dynamic},
                           {QStringLiteral("aiNs"), aiNs},         {QStringLiteral("engine"), engine}};
    // Calls the engine directly instead of through ask, so a failure is thrown to the caller.
    const QVariant answer = co_await WebRTC::invokeMethod(QStringLiteral("tarvexRenderVoiceWav"), args);
    // False means the engine answered false or something other than a bool, and does not stand for
    // a failed call.
    co_return (answer.metaType().id() == QMetaType::Bool && answer.toBool());
}

}  // namespace tarvex::media
