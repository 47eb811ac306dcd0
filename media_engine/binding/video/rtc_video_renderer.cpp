#include "rtc_video_renderer.h"
#include "tarvex/log_area.h"

#include <qcoro/qcorosignal.h>
#include <QDebug>
#include <QPointer>

namespace tarvex::media {
namespace {
// Named here: GCC 12 fails on literals and initialiser lists inside a coroutine's body.
const QString kTextureChannel = QStringLiteral("MediaEngine/Texture");
const QString kCreate = QStringLiteral("createVideoRenderer");
const QString kSetSrcObject = QStringLiteral("videoRendererSetSrcObject");
const QString kDispose = QStringLiteral("videoRendererDispose");
const QString kTextureId = QStringLiteral("textureId");
const QString kSetSrcObjectFailed = QStringLiteral("Got exception for RTCVideoRenderer::setSrcObject: ");
const QString kBindFailed = logs::video(u"binding a stream failed: ");
const QString kDisposeFailed = QStringLiteral("Failed to RTCVideoRenderer::dispose: ");
const QString kNoTexture = QStringLiteral("createVideoRenderer answered without a textureId");

[[noreturn]] void throwRendererError(const QString& text) {
    throw RendererError(text);
}

QString failureMessage(const EngineFailure& failure) {
    return failure.message().value_or(QStringLiteral("null"));
}
}  // namespace

double VideoValue::aspectRatio() const {
    if (width == 0 || height == 0) return 1.0;
    return (rotation == 90 || rotation == 270) ? height / width : width / height;
}

std::shared_ptr<const VideoValue> RTCVideoRenderer::emptyValue() {
    static const auto empty = std::make_shared<const VideoValue>();
    return empty;
}

RTCVideoRenderer::RTCVideoRenderer(Invoke invoke, EngineChannels& channels, QObject* parent)
    : QObject(parent), _invoke(std::move(invoke)), _channels(channels), _value(emptyValue()) {}

RTCVideoRenderer::~RTCVideoRenderer() = default;

void RTCVideoRenderer::setValue(std::shared_ptr<const VideoValue> value) {
    if (value == emptyValue() && _value == emptyValue()) return;
    _value = std::move(value);
    emit valueChanged();
}

QCoro::Task<void> RTCVideoRenderer::initialize() {
    QPointer<RTCVideoRenderer> self(this);
    if (_init == Init::Running) {
        // Later callers wait for the first one; a failed first call leaves them free to try anew.
        co_await qCoro(this, &RTCVideoRenderer::initializationEnded);
        co_return;
    }
    if (_init == Init::Done) co_return;
    _init = Init::Running;
    QVariant answer;
    try {
        answer = co_await _invoke(kCreate, QVariantMap{});
    } catch (...) {
        if (self) {
            _init = Init::Failed;
            emit initializationEnded();
        }
        throw;
    }
    if (!self) co_return;
    const QVariant id = answer.toMap().value(kTextureId);
    bool ok = false;
    const qint64 textureId = id.toLongLong(&ok);
    if (!ok) {
        _init = Init::Failed;
        emit initializationEnded();
        throwRendererError(kNoTexture);
    }
    _textureId = textureId;
    _subscription = _channels.listen(kTextureChannel + QString::number(textureId),
                                     [this](const QVariantMap& event) { onEvent(event); });
    _init = Init::Done;
    emit initializationEnded();
}

void RTCVideoRenderer::setSrcObject(std::optional<RendererStream> stream) {
    if (_disposed)
        throw RendererError(QStringLiteral("Can't set srcObject: The RTCVideoRenderer is disposed"));
    if (!_textureId) throw RendererError(QStringLiteral("Call initialize before setting the stream"));
    _stream = stream;
    const bool unbinding = !stream.has_value();
    QVariantMap args{{QStringLiteral("textureId"), *_textureId},
                     {QStringLiteral("streamId"), stream ? stream->streamId : QString()},
                     {QStringLiteral("ownerTag"), stream ? stream->ownerTag : QString()}};
    // Sent without waiting: the caller goes on, the value follows the engine's answer.
    [](QPointer<RTCVideoRenderer> self, Invoke invoke, QVariantMap args,
       bool unbinding) -> QCoro::Task<void> {
        try {
            co_await invoke(kSetSrcObject, std::move(args));
        } catch (const EngineFailure& failure) {
            qDebug().noquote() << kSetSrcObjectFailed + failureMessage(failure);
            co_return;
        } catch (const std::exception& e) {
            qWarning().noquote() << kBindFailed + QString::fromUtf8(e.what());
            co_return;
        }
        if (!self || self->_disposed) co_return;
        self->setValue(unbinding ? emptyValue() : std::make_shared<const VideoValue>(*self->_value));
    }(QPointer<RTCVideoRenderer>(this), _invoke, std::move(args), unbinding);
}

QCoro::Task<void> RTCVideoRenderer::dispose() {
    if (_disposed) co_return;
    QPointer<RTCVideoRenderer> self(this);
    _subscription.cancel();
    if (_textureId) {
        std::optional<QString> failed;
        QVariantMap args;
        args.insert(kTextureId, *_textureId);
        try {
            co_await _invoke(kDispose, std::move(args));
        } catch (const EngineFailure& failure) {
            failed = kDisposeFailed + failureMessage(failure);
        }
        if (failed) throwRendererError(*failed);
        if (!self) co_return;
        _textureId.reset();
        _disposed = true;
    }
    releaseListeners();
}

QCoro::Task<void> RTCVideoRenderer::release(std::unique_ptr<RTCVideoRenderer> renderer) {
    if (!renderer) co_return;
    if (!renderer->disposed() && renderer->textureId()) renderer->setSrcObject(std::nullopt);
    co_await renderer->dispose();
}

void RTCVideoRenderer::releaseListeners() {
    // Nothing hears this renderer any more.
    disconnect(this, &RTCVideoRenderer::valueChanged, nullptr, nullptr);
}

void RTCVideoRenderer::onEvent(const QVariantMap& event) {
    if (_disposed) return;
    const QString name = event.value(QStringLiteral("event")).toString();
    const VideoValue current = *_value;
    bool ok = true;
    if (name == QLatin1String("didTextureChangeRotation")) {
        const int rotation = event.value(QStringLiteral("rotation")).toInt(&ok);
        if (ok)
            setValue(std::make_shared<const VideoValue>(VideoValue{current.width, current.height, rotation}));
    } else if (name == QLatin1String("didTextureChangeVideoSize")) {
        bool okH = true;
        const double width = event.value(QStringLiteral("width")).toDouble(&ok);
        const double height = event.value(QStringLiteral("height")).toDouble(&okH);
        if (ok && okH)
            setValue(std::make_shared<const VideoValue>(VideoValue{width, height, current.rotation}));
    } else if (name == QLatin1String("didFirstFrameRendered")) {
        setValue(std::make_shared<const VideoValue>(current));
    }
}

}  // namespace tarvex::media

#include "moc_rtc_video_renderer.cpp"
