#pragma once
// Members of one voice channel in one process, each with the channel holder, a real frame cryptor
// service and real share legs on this process's media engine (the channel session a fake that
// hands the channel's key to the cryptor service); the tests route their signals.

#include <QCoreApplication>
#include <QSize>

#include "await_task.h"
#include "binding/rtc_peer_connection_native.h"
#include "app/providers/voice/vc_screen_share.h"
#include "app/providers/voice/voice_channel_notifier.h"
#include "app/media/transport/frame_cryptor_service.h"
#include "app/media/screen_share/screen_share_service.h"
#include "app/media/screen_share/share_leg_seal.h"
#include "binding/media_device_native.h"
#include "fake_voice_session.h"

namespace tarvex::testing {

inline const QString kServer = QStringLiteral("srv");
inline const QString kRoom = QStringLiteral("room");

// The channel session of a member, whose key goes into the member's cryptor service as the real
// session's does.
class KeyedSession : public FakeVoiceSession {
  public:
    KeyedSession(QString self, std::shared_ptr<QStringList> log, FrameCryptorService& cryptors)
        : FakeVoiceSession(std::move(self), std::move(log)), _cryptors(cryptors) {}
    QCoro::Task<void> setSframeKey(std::int64_t epoch, QByteArray key) override {
        co_await _cryptors.rotateKey(int(epoch & 15), std::move(key));
        keyed = true;
    }
    bool hasFrameKey() const override { return _cryptors.keyActive(); }

  private:
    FrameCryptorService& _cryptors;
};

struct Member {
    explicit Member(QString peerId) : id(std::move(peerId)) {
        awaitTask(cryptors.init());
        vc.ownPeerId = [this] { return id; };
        vc.listedChannelName = [](const QString&) -> std::optional<QString> {
            return QStringLiteral("Room");
        };
        vc.makeSession = [this](QVariantMap, QString self) {
            auto s = std::make_unique<KeyedSession>(self, log, cryptors);
            session = s.get();
            return std::unique_ptr<VoiceChannelSession>(std::move(s));
        };
        VcScreenShare& share = vc.screenShare();
        share.log = [](const QString&) {};
        share.makeLeg = [](QVariantMap ice, bool forwarderLeg) -> std::unique_ptr<ScreenShareLeg> {
            auto leg = std::make_unique<ScreenShareService>(std::move(ice), forwarderLeg);
            leg->log = [](const QString&) {};
            return leg;
        };
        share.releaseStream = [](media::MediaStreamPtr stream) -> QCoro::Task<void> {
            for (const auto& track : stream->getTracks()) co_await track->stop();
            co_await stream->dispose();
        };
        share.probeRoute = [](QString) -> QCoro::Task<QString> { co_return QStringLiteral("direct"); };
        share.largestDisplay = [] { return QSize(640, 480); };
        share.sealLeg = [this](ScreenShareLeg* leg, QString participant, bool sender) {
            return sealShareLeg(&cryptors, leg->connection(), std::move(participant), sender);
        };
        share.unsealLeg = [this](QString participant, bool sender) {
            return unsealShareLeg(&cryptors, std::move(participant), sender);
        };
    }
    // A channel key of this member's, as the core reports it.
    void key(std::int64_t epoch, char fill) {
        awaitTask(vc.onEpochChanged(kServer, epoch, QByteArray(32, fill), std::nullopt));
    }

    QString id;
    FrameCryptorService cryptors;
    std::shared_ptr<QStringList> log = std::make_shared<QStringList>();
    KeyedSession* session = nullptr;
    VoiceChannelNotifier vc;
};

// One statistic of one kind of RTP entry of a connection, summed over its entries that are not
// audio.
inline qint64 videoStat(media::RTCPeerConnectionNative* pc, const char* type, const char* name) {
    if (!pc) return 0;
    qint64 sum = 0;
    for (const auto& e : awaitTask(pc->getStats()))
        if (e.type == QLatin1String(type) && e.values.value(QStringLiteral("kind")).toString() != "audio")
            sum += e.values.value(QLatin1String(name)).toLongLong();
    return sum;
}

// A share's capture of the window `xid` of the private X server.
inline std::function<QCoro::Task<media::MediaStreamPtr>(QString, int, int, int)> windowCapture(
    unsigned long xid) {
    return [xid](QString, int w, int h, int fps) -> QCoro::Task<media::MediaStreamPtr> {
        QVariantMap video;
        video.insert(QStringLiteral("deviceId"),
                     QVariantMap{{QStringLiteral("exact"), QStringLiteral("window:%1").arg(xid)}});
        video.insert(QStringLiteral("mandatory"), QVariantMap{{QStringLiteral("frameRate"), double(fps)},
                                                              {QStringLiteral("width"), w},
                                                              {QStringLiteral("height"), h}});
        QVariantMap constraints{{QStringLiteral("video"), video}, {QStringLiteral("audio"), false}};
        co_return co_await media::MediaDeviceNative::instance().getDisplayMedia(constraints);
    };
}

}  // namespace tarvex::testing
