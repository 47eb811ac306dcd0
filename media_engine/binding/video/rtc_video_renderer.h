#pragma once
// The application's video renderer: one engine texture, the stream bound to it, and the video's
// size and rotation as the engine reports them. Listeners hear every replacement of the value.

#include "tarvex/media/engine_channels.h"

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace tarvex::media {

struct VideoValue {
    double width = 0;
    double height = 0;
    int rotation = 0;

    // width / height, or height / width when turned by 90 or 270 degrees; 1 while a side is 0.
    double aspectRatio() const;
};

// The two ids of a stream that the engine needs to find it.
struct RendererStream {
    QString streamId;
    QString ownerTag;
};

class RendererError : public std::runtime_error {
  public:
    explicit RendererError(const QString& text) : std::runtime_error(text.toStdString()), _text(text) {}
    const QString& text() const { return _text; }

  private:
    QString _text;
};

class RTCVideoRenderer : public QObject {
    Q_OBJECT
  public:
    using Invoke = std::function<QCoro::Task<QVariant>(QString method, QVariant arguments)>;

    // Calls go through `invoke` (the binding's engine call path); events come from `channels`.
    explicit RTCVideoRenderer(Invoke invoke, EngineChannels& channels = EngineChannels::instance(),
                              QObject* parent = nullptr);
    ~RTCVideoRenderer() override;

    // The one shared empty value; a renderer that holds it and is reset to it notifies nobody.
    static std::shared_ptr<const VideoValue> emptyValue();

    std::shared_ptr<const VideoValue> value() const { return _value; }
    std::optional<qint64> textureId() const { return _textureId; }
    const std::optional<RendererStream>& srcObject() const { return _stream; }
    bool disposed() const { return _disposed; }

    QCoro::Task<void> initialize();

    // Fails at once when disposed or not initialised; the engine is told without waiting.
    void setSrcObject(std::optional<RendererStream> stream);

    QCoro::Task<void> dispose();

    // Unbinds a renderer from its stream and disposes it; nothing for none. The one way the
    // services and holders let go of a renderer they own.
    static QCoro::Task<void> release(std::unique_ptr<RTCVideoRenderer> renderer);

  signals:
    void valueChanged();
    void initializationEnded();

  private:
    void setValue(std::shared_ptr<const VideoValue> value);
    void onEvent(const QVariantMap& event);
    void releaseListeners();

    Invoke _invoke;
    EngineChannels& _channels;
    std::shared_ptr<const VideoValue> _value;
    std::optional<qint64> _textureId;
    std::optional<RendererStream> _stream;
    bool _disposed = false;
    enum class Init { NotStarted, Running, Done, Failed } _init = Init::NotStarted;
    EventSubscription _subscription;
};

}  // namespace tarvex::media
