#include "binding/media_device_native.h"

#include "binding/engine_error.h"
#include "binding/media_engine_event_channel.h"
#include "binding/web_rtc.h"

#include <stdexcept>

namespace tarvex::media {

namespace ev = engine_value;

namespace {

// Capture calls: an engine failure reads "Unable to <method>: <message>"; a null answer fails with
// its own text, which is no engine failure and is not wrapped.
QCoro::Task<MediaStreamPtr> capture(QString method, QVariantMap constraints, bool requireTrackLists) {
    const QVariantMap args{{QStringLiteral("constraints"), constraints}};
    const QVariant answer = co_await invokeWrapped(method, method, args);
    if (ev::isNull(answer))
        throw std::runtime_error((method + QStringLiteral(" return null, something wrong")).toStdString());
    QVariantMap m = ev::asMap(answer, method);
    m.remove(QStringLiteral("ownerTag"));  // captured here: always "local"
    co_return MediaStreamNative::fromMap(m, requireTrackLists);
}

}  // namespace

MediaDeviceNative& MediaDeviceNative::instance() {
    static MediaDeviceNative* devices = new MediaDeviceNative();  // lives for the process
    return *devices;
}

MediaDeviceNative::MediaDeviceNative() {
    // "onDeviceChange" needs nothing: the device list is read afresh whenever it is needed.
    _globalEvents = MediaEngineEventChannel::instance().subscribe([](const QVariantMap&) {});
}

QCoro::Task<MediaStreamPtr> MediaDeviceNative::getUserMedia(QVariantMap constraints) {
    return capture(QStringLiteral("getUserMedia"), std::move(constraints), false);
}

QCoro::Task<MediaStreamPtr> MediaDeviceNative::getDisplayMedia(QVariantMap constraints) {
    return capture(QStringLiteral("getDisplayMedia"), std::move(constraints), true);
}

QCoro::Task<QVariantList> MediaDeviceNative::getSources() {
    const QVariant answer =
        co_await invokeWrapped(QStringLiteral("getSources"), QStringLiteral("getSources"), QVariantMap{});
    co_return ev::list(ev::asMap(answer, QStringLiteral("getSources")), QStringLiteral("sources"));
}

QCoro::Task<QList<MediaDeviceInfo>> MediaDeviceNative::enumerateDevices() {
    const QVariantList sources = co_await getSources();
    QList<MediaDeviceInfo> devices;
    for (const QVariant& s : sources) {
        const QVariantMap m = ev::asMap(s, QStringLiteral("sources"));
        devices.push_back(MediaDeviceInfo{ev::text(m, QStringLiteral("deviceId")),
                                          ev::optText(m, QStringLiteral("kind")),
                                          ev::optText(m, QStringLiteral("label")).value_or(QString())});
    }
    co_return devices;
}

QCoro::Task<void> MediaDeviceNative::selectAudioOutput(QString deviceId) {
    const QVariantMap args{{QStringLiteral("deviceId"), deviceId}};
    co_await WebRTC::invokeMethod(QStringLiteral("selectAudioOutput"), args);
}

}  // namespace tarvex::media
