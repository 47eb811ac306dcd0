#pragma once
// Audio received on one connection, sent on to others: the decoded audio of a remote track is
// handed, block by block, to every sender that forwards it, each of which encodes it anew (and
// seals it with its own connection's cryptor, as any sender). A forwarded track is the sending
// side's local track for the peer connection: "addTrack" takes a remote audio track's id and makes
// one, with the remote track's id.

#include "tarvex/media/engine/local_track.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

typedef struct _GstBuffer GstBuffer;
typedef struct _GstCaps GstCaps;

namespace tarvex::media {

// The media of one remote track at one point of its receiving chain (its decoded audio, or its
// encoded frames as they arrived), fanned out to the forwarding senders' sources.
class MediaTap {
  public:
    MediaTap() = default;
    ~MediaTap();
    MediaTap(const MediaTap&) = delete;
    MediaTap& operator=(const MediaTap&) = delete;

    // Enters a source (an appsrc) that takes every block from now on; held weakly, so a source
    // whose sender went is left out.
    void attach(GstElement* appsrc);
    // One block with its caps; called on the receiving chain's streaming thread.
    void push(GstBuffer* buffer, GstCaps* caps);
    bool hasConsumers() const { return _consumers.load() > 0; }
    // Asks the track's sender for a key frame (encoded video; a forwarding sender's viewer needs
    // one to start). Set by the receiving chain; at most one request every 300 ms goes out.
    void setKeyFrameRequester(std::function<void()> request);
    void requestKeyFrame();

  private:
    std::mutex _mutex;
    std::vector<void*> _sources;  // GWeakRef*
    std::atomic<int> _consumers{0};
    std::function<void()> _requestKeyFrame;
    std::int64_t _lastRequestUs = 0;
};

class ForwardedAudioTrack : public LocalTrack {
  public:
    ForwardedAudioTrack(QString remoteTrackId, std::shared_ptr<MediaTap> tap);
    QVariantMap settings() const override;

  protected:
    GstElement* createSource(QString* error) override;

  private:
    std::shared_ptr<MediaTap> _tap;
};

}  // namespace tarvex::media
