/*
 * Asks the engine to create an object, then wraps the id from the answer in a proxy that the
 * caller owns. A key provider has to come first, because its id is part of every cryptor request
 * here. The sender and receiver variants build their own arguments and share createCryptor() for
 * the call and the reading of the answer. An engine failure surfaces as EngineCallError, an answer
 * without a text id as MalformedEngineValue.
 */
#include "binding/frame_cryptor_factory_impl.h"

#include "binding/engine_error.h"

namespace tarvex::media {

namespace ev = engine_value;

namespace {

// Takes its arguments by value because the callers return while the call is still pending; the
// coroutine frame keeps them alive.
QCoro::Task<std::unique_ptr<FrameCryptorImpl>> createCryptor(QString label, QVariantMap arguments) {
    const QVariant answer = co_await invokeWrapped(
        std::move(label), QStringLiteral("frameCryptorFactoryCreateFrameCryptor"), arguments);
    // The proxy is built only after the id has been read. Its constructor subscribes to that id's
    // events, so listening starts here, after the engine's answer.
    co_return std::make_unique<FrameCryptorImpl>(
        ev::text(ev::asMap(answer, QStringLiteral("frameCryptorFactoryCreateFrameCryptor")),
                 QStringLiteral("frameCryptorId")));
}

}  // namespace

FrameCryptorFactoryImpl& FrameCryptorFactoryImpl::instance() {
    static FrameCryptorFactoryImpl factory;
    return factory;
}

QCoro::Task<std::unique_ptr<KeyProviderImpl>> FrameCryptorFactoryImpl::createDefaultKeyProvider(
    KeyProviderOptions options) {
    const QVariantMap args{{QStringLiteral("keyProviderOptions"), options.toMap()}};
    const QVariant answer =
        co_await invokeWrapped(QStringLiteral("FrameCryptorFactory::createKeyProvider"),
                               QStringLiteral("frameCryptorFactoryCreateKeyProvider"), args);
    // The id is all that is kept from the answer; createFrameCryptorForRtpSender() and its
    // receiver twin send it back as "keyProviderId".
    co_return std::make_unique<KeyProviderImpl>(
        ev::text(ev::asMap(answer, QStringLiteral("frameCryptorFactoryCreateKeyProvider")),
                 QStringLiteral("keyProviderId")));
}

QCoro::Task<std::unique_ptr<FrameCryptorImpl>> FrameCryptorFactoryImpl::createFrameCryptorForRtpSender(
    QString participantId, RTCRtpSenderPtr sender, FrameCryptorAlgorithm algorithm,
    const KeyProviderImpl& keyProvider) {
    // This is no coroutine itself: the map is filled before the function returns, so `keyProvider`
    // need not outlive the call. `sender` is dereferenced at once and must not be null.
    return createCryptor(QStringLiteral("FrameCryptorFactory::createFrameCryptorForRtpSender"),
                         QVariantMap{{QStringLiteral("peerConnectionId"), sender->peerConnectionId()},
                                     {QStringLiteral("rtpSenderId"), sender->senderId()},
                                     {QStringLiteral("participantId"), participantId},
                                     {QStringLiteral("keyProviderId"), keyProvider.keyProviderId()},
                                     {QStringLiteral("algorithm"), static_cast<int>(algorithm)},
                                     {QStringLiteral("type"), QStringLiteral("sender")}});
}

QCoro::Task<std::unique_ptr<FrameCryptorImpl>> FrameCryptorFactoryImpl::createFrameCryptorForRtpReceiver(
    QString participantId, RTCRtpReceiverNative receiver, FrameCryptorAlgorithm algorithm,
    const KeyProviderImpl& keyProvider) {
    // Same request with "rtpReceiverId" in place of "rtpSenderId"; "type" tells the engine which
    // of the two it got.
    return createCryptor(QStringLiteral("FrameCryptorFactory::createFrameCryptorForRtpReceiver"),
                         QVariantMap{{QStringLiteral("peerConnectionId"), receiver.peerConnectionId},
                                     {QStringLiteral("rtpReceiverId"), receiver.receiverId},
                                     {QStringLiteral("participantId"), participantId},
                                     {QStringLiteral("keyProviderId"), keyProvider.keyProviderId()},
                                     {QStringLiteral("algorithm"), static_cast<int>(algorithm)},
                                     {QStringLiteral("type"), QStringLiteral("receiver")}});
}

}  // namespace tarvex::media
