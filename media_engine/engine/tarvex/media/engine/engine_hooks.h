#pragma once
// Places where other engine code plugs into the media paths the peer connection builds. Set them
// from an engine extension (engine_extensions.h), which runs before the host takes its first call;
// each hook is consulted when a sender's or receiver's chain is built and its element stays in
// that chain for the chain's life (an element that must switch on later, such as a frame
// encryptor, is inserted passing through and configured afterwards).

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

typedef struct _GstElement GstElement;

namespace tarvex::media {

class LocalTrack;

struct SenderInfo {
    QString peerConnectionId;
    QString senderId;
    QString trackId;
    QString kind;                     // "audio" or "video"
    bool encryptionRequired = false;  // the connection sends and accepts only encrypted frames
};

struct ReceiverInfo {
    QString peerConnectionId;
    QString receiverId;
    QString trackId;
    QString kind;
    bool encryptionRequired = false;
};

struct EngineHooks {
    // An element placed between a sender's encoder and its payloader (encoded frames), or null.
    std::function<GstElement*(const SenderInfo&)> senderTransform;
    // An element placed between a receiver's depayloader and its decoder (encoded frames), or null.
    std::function<GstElement*(const ReceiverInfo&)> receiverTransform;
    // The sink of a decoded remote video track (raw video after videoconvert, off a tee); an
    // appsink here takes the frames. Null, or a hook that answers null, gives a fakesink.
    std::function<GstElement*(const ReceiverInfo&)> remoteVideoSink;
    // Makes the video track of "getUserMedia" from the "video" constraints map; without it a
    // video request fails as not supported.
    std::function<std::shared_ptr<LocalTrack>(const QVariantMap& videoConstraints)> videoCapture;
};

}  // namespace tarvex::media
