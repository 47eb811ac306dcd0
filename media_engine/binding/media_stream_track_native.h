#pragma once
// One engine track: its ids and the few values the engine reports with it.

#include <qcoro/qcorotask.h>
#include <QString>
#include <QVariantMap>

#include <memory>

namespace tarvex::media {

class MediaStreamTrackNative;
using MediaStreamTrackPtr = std::shared_ptr<MediaStreamTrackNative>;

class MediaStreamTrackNative {
  public:
    MediaStreamTrackNative(QString id, QString label, QString kind, bool enabled, QString peerConnectionId,
                           QVariantMap settings = {});

    // Reads a track map {"id", "label", "kind", "enabled", "settings"}; throws MalformedEngineValue.
    static MediaStreamTrackPtr fromMap(const QVariantMap& map, const QString& peerConnectionId);

    const QString& id() const { return _id; }
    const QString& label() const { return _label; }
    const QString& kind() const { return _kind; }
    const QString& peerConnectionId() const { return _peerConnectionId; }
    bool enabled() const { return _enabled; }
    bool muted() const { return _muted; }

    // Takes effect at once; the engine is told without waiting. An audio track is muted while disabled.
    void setEnabled(bool enabled);

    // The engine's capture settings with text keys ("width", "height" of a screen capture).
    QVariantMap getSettings() const { return _settings; }

    QCoro::Task<void> stop();

    // "Track(id: ..., kind: ..., label: ..., enabled: ..., muted: ...)"
    QString toString() const;

  private:
    QString _id;
    QString _label;
    QString _kind;
    bool _enabled;
    bool _muted = false;
    QString _peerConnectionId;
    QVariantMap _settings;
};

}  // namespace tarvex::media
