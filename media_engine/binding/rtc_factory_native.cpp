/*
 * Asks the engine to create objects and wraps the ids it answers with in application handles. The
 * free functions at the end forward to the single factory instance, so callers need not name it.
 */
#include "binding/rtc_factory_native.h"

#include "binding/engine_error.h"
#include "binding/navigator_native.h"
#include "binding/web_rtc.h"

#include <stdexcept>

namespace tarvex::media {

namespace ev = engine_value;

RTCFactoryNative& RTCFactoryNative::instance() {
    static RTCFactoryNative factory;
    return factory;
}

QCoro::Task<std::unique_ptr<RTCPeerConnectionNative>> RTCFactoryNative::createPeerConnection(
    QVariantMap configuration) {
    // These constraints are the same for every connection; the caller controls only the
    // configuration, which is passed on as given.
    const QVariantMap constraints{
        {QStringLiteral("mandatory"), QVariantMap{}},
        {QStringLiteral("optional"),
         QVariantList{QVariantMap{{QStringLiteral("DtlsSrtpKeyAgreement"), true}}}}};
    const QVariantMap args{{QStringLiteral("configuration"), configuration},
                           {QStringLiteral("constraints"), constraints}};
    const QVariant answer = co_await WebRTC::invokeMethod(QStringLiteral("createPeerConnection"), args);
    // The handle subscribes to events in its constructor, so listening starts once the engine has
    // answered with the id.
    co_return std::make_unique<RTCPeerConnectionNative>(ev::text(
        ev::asMap(answer, QStringLiteral("createPeerConnection")), QStringLiteral("peerConnectionId")));
}

QCoro::Task<MediaStreamPtr> RTCFactoryNative::createLocalMediaStream(QString label) {
    const QVariant answer = co_await WebRTC::invokeMethod(QStringLiteral("createLocalMediaStream"));
    // Null is tested before the answer is read as a map, so this case fails with its own message.
    if (ev::isNull(answer)) throw std::runtime_error("createLocalMediaStream return null, something wrong");
    // The label is not sent to the engine; it goes only into the local wrapper, next to the
    // engine's stream id.
    co_return std::make_shared<MediaStreamNative>(
        ev::text(ev::asMap(answer, QStringLiteral("createLocalMediaStream")), QStringLiteral("streamId")),
        label);
}

QCoro::Task<QList<RTCRtpCodecCapability>> RTCFactoryNative::getRtpSenderCapabilities(QString kind) {
    const QVariantMap args{{QStringLiteral("kind"), kind}};
    const QVariant answer = co_await WebRTC::invokeMethod(QStringLiteral("getRtpSenderCapabilities"), args);
    const QVariantMap m = ev::asMap(answer, QStringLiteral("getRtpSenderCapabilities"));
    QList<RTCRtpCodecCapability> codecs;
    // A missing "codecs" key gives an empty list, but one malformed entry fails the whole call and
    // no partial list is returned.
    for (const QVariant& c : ev::optList(m, QStringLiteral("codecs")).value_or(QVariantList{}))
        codecs.push_back(RTCRtpCodecCapability::fromMap(ev::asMap(c, QStringLiteral("codecs"))));
    // Read so that a malformed answer fails the call; the application does not use them.
    for (const QVariant& h : ev::optList(m, QStringLiteral("headerExtensions")).value_or(QVariantList{}))
        ev::text(ev::asMap(h, QStringLiteral("headerExtensions")), QStringLiteral("uri"));
    co_return codecs;
}

NavigatorNative& RTCFactoryNative::navigator() {
    return NavigatorNative::instance();
}

// This is a plain function, not a coroutine: it returns the member's task directly. The
// configuration is moved into the member coroutine's own parameter, so nothing refers to this
// function's locals after it returns.
QCoro::Task<std::unique_ptr<RTCPeerConnectionNative>> createPeerConnection(QVariantMap configuration) {
    return RTCFactoryNative::instance().createPeerConnection(std::move(configuration));
}

QCoro::Task<MediaStreamPtr> createLocalMediaStream(QString label) {
    return RTCFactoryNative::instance().createLocalMediaStream(std::move(label));
}

QCoro::Task<QList<RTCRtpCodecCapability>> getRtpSenderCapabilities(QString kind) {
    return RTCFactoryNative::instance().getRtpSenderCapabilities(std::move(kind));
}

NavigatorNative& navigator() {
    return RTCFactoryNative::instance().navigator();
}

}  // namespace tarvex::media
