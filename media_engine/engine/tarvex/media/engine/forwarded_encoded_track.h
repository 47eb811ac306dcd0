#pragma once
// Media received on one connection, sent on to others as it came: the encoded frames of a remote
// track (VP8 video or Opus audio, still sealed by the sender's frame cryptor when it had one) are
// handed, frame by frame, to every sender that forwards them, which only packs them into RTP
// anew. Nothing is decoded, encoded or decrypted, so a forwarder needs no key for what it
// forwards. A forwarding sender's key frame requests (its viewer's, or the one the sender makes
// when its section opens) go to the remote track's sender.
//
// "addTrack" makes one for the id of a remote video track, and for a remote audio track when it
// is asked with "forwardEncoded": true (else the audio is decoded and encoded anew, see
// forwarded_audio_track.h).

#include "tarvex/media/engine/forwarded_audio_track.h"
#include "tarvex/media/engine/local_track.h"

#include <memory>

namespace tarvex::media {

class ForwardedEncodedTrack : public LocalTrack {
  public:
    ForwardedEncodedTrack(QString remoteTrackId, QString kind, std::shared_ptr<MediaTap> tap);
    QVariantMap settings() const override;
    const std::shared_ptr<MediaTap>& tap() const { return _tap; }

  protected:
    GstElement* createSource(QString* error) override;

  private:
    std::shared_ptr<MediaTap> _tap;
};

}  // namespace tarvex::media
