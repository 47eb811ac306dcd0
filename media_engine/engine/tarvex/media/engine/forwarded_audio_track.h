#pragma once
// Audio received on one connection, sent on to others: the decoded audio of a remote track is
// handed, block by block, to every sender that forwards it, each of which encodes it anew (and
// seals it with its own connection's cryptor, as any sender). A forwarded track is the sending
// side's local track for the peer connection: "addTrack" takes a remote audio track's id and makes
// one, with the remote track's id.

#include "tarvex/media/engine/local_track.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

typedef struct _GstBuffer GstBuffer;
typedef struct _GstCaps GstCaps;

namespace tarvex::media {

// The decoded audio of one remote track, fanned out to the forwarding senders' sources.
class DecodedAudioTap {
  public:
    DecodedAudioTap() = default;
    ~DecodedAudioTap();
    DecodedAudioTap(const DecodedAudioTap&) = delete;
    DecodedAudioTap& operator=(const DecodedAudioTap&) = delete;

    // Enters a source (an appsrc) that takes every block from now on; held weakly, so a source
    // whose sender went is left out.
    void attach(GstElement* appsrc);
    // One decoded block with its caps; called on the receiving chain's streaming thread.
    void push(GstBuffer* buffer, GstCaps* caps);
    bool hasConsumers() const { return _consumers.load() > 0; }

  private:
    std::mutex _mutex;
    std::vector<void*> _sources;  // GWeakRef*
    std::atomic<int> _consumers{0};
};

class ForwardedAudioTrack : public LocalTrack {
  public:
    ForwardedAudioTrack(QString remoteTrackId, std::shared_ptr<DecodedAudioTap> tap);
    QVariantMap settings() const override;

  protected:
    GstElement* createSource(QString* error) override;

  private:
    std::shared_ptr<DecodedAudioTap> _tap;
};

}  // namespace tarvex::media
