#pragma once
// What the media methods of one engine host keep: renderers, key providers, cryptors and the
// frame-encryption elements the peer connections' chains hold, the remote video taps, the device
// monitor and the desktop source listing. Methods run on the engine thread; the taps' frames and
// the hooks arrive on GStreamer's threads, so the maps are guarded by one mutex.

#include "desktop_sources.h"
#include "frame_cryptor.h"
#include "frame_key_provider.h"
#include "media_devices.h"
#include "video_renderer_sink.h"

#include <QHash>
#include <QString>

#include <memory>
#include <mutex>

typedef struct _GstElement GstElement;

namespace tarvex::media {

class MediaEngineHost;
class MethodTable;

// A weak hold on a GStreamer element in someone else's pipeline.
class ElementRef {
  public:
    explicit ElementRef(GstElement* element);
    ~ElementRef();
    ElementRef(const ElementRef&) = delete;
    ElementRef& operator=(const ElementRef&) = delete;
    // A new reference, or null when the element is gone.
    GstElement* get() const;

  private:
    void* _ref;
};

struct RendererEntry {
    std::shared_ptr<VideoRendererSink> sink;
    GstElement* preview = nullptr;  // the pipeline of a bound local track (owned)
    QString remoteTrackId;          // the remote track whose tap feeds this renderer
};

struct CryptorEntry {
    std::shared_ptr<FrameCryptor> cryptor;
    QString keyProviderId;
    QString participantId;
};

struct MediaHostState {
    explicit MediaHostState(MediaEngineHost& host) : host(host) {}
    ~MediaHostState();

    MediaEngineHost& host;
    std::mutex mutex;
    QHash<qint64, RendererEntry> renderers;
    QHash<QString, std::shared_ptr<FrameKeyProvider>> keyProviders;
    QHash<QString, CryptorEntry> cryptors;
    // Frame-encryption elements of the chains, by peerConnectionId + "/" + senderId or receiverId.
    QHash<QString, std::shared_ptr<ElementRef>> transforms;
    // Cryptors made before their chain was built (a receiver's chain is built when media arrives).
    QHash<QString, std::shared_ptr<FrameCryptor>> pendingCryptors;
    std::unique_ptr<MediaDevices> devices;
    DesktopSources desktop;
    QString audioOutput;

    // The renderers fed by one remote track's tap.
    std::vector<std::shared_ptr<VideoRendererSink>> renderersOfTrack(const QString& trackId);
};

using MediaState = std::shared_ptr<MediaHostState>;

void registerVideoMethods(MediaEngineHost& host, const MediaState& state);
void registerDeviceMethods(MediaEngineHost& host, const MediaState& state);
void registerFrameCryptorMethods(MediaEngineHost& host, const MediaState& state);
void registerAudioControlMethods(MediaEngineHost& host, const MediaState& state);
void registerScreenRecordMethods(MediaEngineHost& host, const MediaState& state);

}  // namespace tarvex::media
