/*
 * Stands for one engine frame cryptor, addressed by its id. Commands go out as method calls
 * carrying the id, and the engine's result flag comes back to the caller. State changes arrive on
 * a channel named after the same id, are translated through kStates and passed to onStateChanged.
 * The subscription begins in the constructor and is cancelled by dispose() before the engine is
 * told.
 */
#include "binding/frame_cryptor_impl.h"

#include "binding/engine_error.h"
#include "binding/web_rtc.h"

#include <QDebug>

#include <array>
#include <utility>

namespace tarvex::media {

namespace ev = engine_value;

namespace {
// Serves both directions of translation. A new state needs a row here and a higher count; without
// the row toText() gives an empty string for it and its word is refused as unknown.
constexpr std::array<std::pair<const char*, CryptorState>, 7> kStates{{
    {"new", CryptorState::New},
    {"ok", CryptorState::Ok},
    {"decryptionFailed", CryptorState::DecryptionFailed},
    {"encryptionFailed", CryptorState::EncryptionFailed},
    {"internalError", CryptorState::InternalError},
    {"keyRatcheted", CryptorState::KeyRatcheted},
    {"missingKey", CryptorState::MissingKey},
}};
}  // namespace

// The match is exact and case-sensitive: "ok" gives Ok, "OK" gives nullopt.
std::optional<CryptorState> cryptorStateFromText(const QString& text) {
    for (const auto& [word, state] : kStates) {
        if (text == QLatin1String(word)) return state;
    }
    return std::nullopt;
}

QString toText(CryptorState state) {
    for (const auto& [word, s] : kStates) {
        if (s == state) return QString::fromLatin1(word);
    }
    return {};
}

FrameCryptorImpl::FrameCryptorImpl(QString frameCryptorId) : _frameCryptorId(std::move(frameCryptorId)) {
    // The parameter has been moved from by now, so the channel name is built from the member. The
    // handler captures `this`, which ties the subscription to this object's lifetime.
    _events = WebRTC::channels().listen(eventChannelName(_frameCryptorId),
                                        [this](const QVariantMap& e) { handleEvent(e); });
}

QString FrameCryptorImpl::eventChannelName(const QString& frameCryptorId) {
    // The id follows without a separator: "7" gives "MediaEngine/frameCryptorEvent7".
    return QStringLiteral("MediaEngine/frameCryptorEvent") + frameCryptorId;
}

void FrameCryptorImpl::handleEvent(const QVariantMap& e) {
    try {
        // An event without a name compares unequal and is skipped silently, like one with another
        // name; a name that is not text throws and is logged below.
        if (ev::optText(e, QStringLiteral("event")) != QStringLiteral("frameCryptionStateChanged")) return;
        const QString text = ev::text(e, QStringLiteral("state"));
        const auto state = cryptorStateFromText(text);
        if (!state) {
            // Reported even without a callback, and never applied.
            qWarning().noquote() << QStringLiteral("Unknown FrameCryptorState: ") + text;
            return;
        }
        // Read before the callback is tested, so a missing participant id is logged even when
        // nobody listens.
        const QString participantId = ev::text(e, QStringLiteral("participantId"));
        if (onStateChanged) onStateChanged(participantId, *state);
    } catch (const MalformedEngineValue& error) {
        qWarning().noquote() << QStringLiteral("frame cryptor %1: event dropped: %2")
                                    .arg(_frameCryptorId, QString::fromUtf8(error.what()));
    }
}

QCoro::Task<bool> FrameCryptorImpl::setEnabled(bool enabled) {
    const QVariantMap args{{QStringLiteral("frameCryptorId"), _frameCryptorId},
                           {QStringLiteral("enabled"), enabled}};
    // The label only shapes the failure text, which starts "Unable to
    // RTCRtpSenderNative::setEnabled: ".
    const QVariant answer = co_await invokeWrapped(QStringLiteral("RTCRtpSenderNative::setEnabled"),
                                                   QStringLiteral("frameCryptorSetEnabled"), args);
    co_return ev::boolean(ev::asMap(answer, QStringLiteral("frameCryptorSetEnabled")),
                          QStringLiteral("result"));
}

QCoro::Task<bool> FrameCryptorImpl::setKeyIndex(qint64 keyIndex) {
    const QVariantMap args{{QStringLiteral("frameCryptorId"), _frameCryptorId},
                           {QStringLiteral("keyIndex"), keyIndex}};
    const QVariant answer = co_await invokeWrapped(QStringLiteral("RTCRtpSenderNative::setKeyIndex"),
                                                   QStringLiteral("frameCryptorSetKeyIndex"), args);
    // False is the engine's own answer; a reply without a boolean "result" throws
    // MalformedEngineValue instead.
    co_return ev::boolean(ev::asMap(answer, QStringLiteral("frameCryptorSetKeyIndex")),
                          QStringLiteral("result"));
}

QCoro::Task<void> FrameCryptorImpl::dispose() {
    // Runs before the first wait and is not undone, so the events stay off even if the engine call
    // then fails.
    _events.cancel();
    const QVariantMap args{{QStringLiteral("frameCryptorId"), _frameCryptorId}};
    const QVariant answer = co_await invokeWrapped(QStringLiteral("RTCRtpSenderNative::dispose"),
                                                   QStringLiteral("frameCryptorDispose"), args);
    // The reply is only logged, so one that is not a map is passed over rather than treated as an
    // error.
    if (answer.metaType().id() == QMetaType::QVariantMap)
        qDebug().noquote() << QStringLiteral("res ") +
                                  answer.toMap().value(QStringLiteral("result")).toString();
}

}  // namespace tarvex::media
