#pragma once
// One leg of a screen share as its owners drive it: the offer from a captured stream or the
// answer to an offer, candidates, the viewer's cap, the sound capture and the close. The
// application's leg is `ScreenShareService`; holder tests drive a fake.

#include <qcoro/qcorotask.h>
#include <QByteArrayView>
#include <QString>
#include <atomic>
#include <functional>
#include <optional>

#include "binding/media_stream_native.h"
#include "app/media/screen_share/screen_share_quality.h"

namespace tarvex::media {
class RTCPeerConnectionNative;
class RTCVideoRenderer;
}  // namespace tarvex::media

namespace tarvex {

struct LegCandidate {
    QString candidate;
    std::optional<QString> sdpMid;
    std::optional<qint64> sdpMLineIndex;
};

class ScreenShareLeg {
  public:
    virtual ~ScreenShareLeg() = default;

    // Tells this leg apart from every other one made in this process, also from a leg made later
    // at the same address.
    const quint64 serial = nextSerial();

    virtual QCoro::Task<QString> createOfferFromStream(media::MediaStreamPtr stream, int width, int height,
                                                       int frameRate, ScreenContentProfile profile,
                                                       bool simulcast = false) = 0;
    virtual QCoro::Task<QString> handleOffer(QString offer) = 0;
    virtual QCoro::Task<void> handleAnswer(QString answer) = 0;
    virtual QCoro::Task<void> handleIceCandidate(QString candidate, std::optional<QString> sdpMid,
                                                 std::optional<qint64> sdpMLineIndex) = 0;
    virtual QCoro::Task<bool> updateResolutionCap(int width, int height) = 0;
    virtual QCoro::Task<bool> startScreenAudioCapture(qint64 excludePid,
                                                      std::function<void(QByteArrayView)> onPacket,
                                                      qint64 windowPid, qint64 windowHandle) = 0;
    virtual QCoro::Task<void> close() = 0;
    // The local description once its candidates are gathered; none without a connection.
    virtual QCoro::Task<std::optional<QString>> gatheredLocalSdp() { co_return std::nullopt; }

    virtual media::RTCPeerConnectionNative* connection() const { return nullptr; }
    virtual media::RTCVideoRenderer* remoteRenderer() const { return nullptr; }
    virtual bool capturingAudio() const { return false; }

    std::function<void(const LegCandidate&)> onIceCandidate;
    std::function<void()> onLegDown;
    std::function<void()> onRemoteStream;
    std::optional<QString> audioOutputDeviceId;

  private:
    static quint64 nextSerial() {
        static std::atomic<quint64> last{0};
        return ++last;
    }
};

}  // namespace tarvex
