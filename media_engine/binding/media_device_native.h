/*
 * Offers one process-wide object through which streams are captured and devices listed; each call
 * goes to the engine, and no device list is cached.
 */
#pragma once
// Microphone, camera and display capture, and the engine's device list.

#include "binding/media_stream_native.h"
#include "tarvex/media/engine_channels.h"

#include <qcoro/qcorotask.h>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace tarvex::media {

struct MediaDeviceInfo {
    QString deviceId;
    std::optional<QString> kind;  // "audioinput", "audiooutput", "videoinput"
    QString label;
    bool operator==(const MediaDeviceInfo&) const = default;
};

class MediaDeviceNative {
  public:
    static MediaDeviceNative& instance();

    QCoro::Task<MediaStreamPtr> getUserMedia(QVariantMap constraints);
    // Stricter than getUserMedia: the engine's answer must carry both track lists, even if one is
    // empty.
    QCoro::Task<MediaStreamPtr> getDisplayMedia(QVariantMap constraints);
    QCoro::Task<QVariantList> getSources();
    // Built on getSources; a missing label becomes empty text, a missing kind stays unset.
    QCoro::Task<QList<MediaDeviceInfo>> enumerateDevices();
    QCoro::Task<void> selectAudioOutput(QString deviceId);

  private:
    MediaDeviceNative();
    EventSubscription _globalEvents;
};

}  // namespace tarvex::media
