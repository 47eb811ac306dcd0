/*
 * Plays a voice channel session without any media: calls append a line of text to a shared list,
 * so a test can check both what was asked and in which order. Joins, leaves and gossip settings
 * also update the peer sets from which the connected peers are reported, while the flags keep the
 * latest key, mute and close state. No coroutine here waits for anything, so its effects are
 * complete when the call returns. Tests may set the public fields directly to steer later answers.
 */
#pragma once
// A voice channel session that records what the holder asks of it and answers at once.

#include <QStringList>

#include <memory>

#include "app/media/voice_channels/voice_channel_session.h"

namespace tarvex::testing {

class FakeVoiceSession : public VoiceChannelSession {
  public:
    // `log` outlives the session, which the holder drops on leave.
    FakeVoiceSession(QString self, std::shared_ptr<QStringList> log)
        : calls(*log), _log(std::move(log)), _self(std::move(self)) {}

    QString selfPeerId() const override { return _self; }
    // Leaves no line in the list, like the audio settings, device and microphone gain setters, so
    // tests comparing lines need not allow for them.
    void setIceConfiguration(QVariantMap) override {}
    void setAudioSettings(const VoiceAudioSettings&) override {}
    QCoro::Task<void> startAudio(QString serverId, QString channelId) override {
        calls << QStringLiteral("startAudio %1/%2").arg(serverId, channelId);
        co_return;
    }
    // The dial is recorded in every case, but under gossip only a neighbour becomes connected:
    // with gossip on and neighbours {b}, dialling c adds "dial c" and leaves the connected set as
    // it was.
    QCoro::Task<void> onPeerJoinedMyChannel(QString peerId) override {
        calls << QStringLiteral("dial ") + peerId;
        if (!gossip || neighbours.contains(peerId)) connected.insert(peerId);
        co_return;
    }
    QCoro::Task<void> onPeerLeftMyChannel(QString peerId) override {
        calls << QStringLiteral("close ") + peerId;
        connected.remove(peerId);
        co_return;
    }
    // Writes the same "close" line as a peer leaving, so the list can't tell the two apart.
    QCoro::Task<void> closePeer(QString peerId) override { return onPeerLeftMyChannel(peerId); }
    QCoro::Task<void> handleSignal(QString from, QString type, QString, QString, QString) override {
        calls << QStringLiteral("signal %1 %2").arg(type, from);
        co_return;
    }
    PeerSet connectedPeerIds() const override { return connected; }
    // Affects later dials only; peers already connected stay so even if they are not in the new
    // set.
    void setGossip(bool on, PeerSet set) override {
        gossip = on;
        neighbours = set;
        calls << QStringLiteral("gossip %1").arg(on ? "on" : "off");
    }
    QCoro::Task<void> setSframeKey(std::int64_t epoch, QByteArray key) override {
        // The key is written one character per byte, so tests should use keys of readable
        // characters.
        calls << QStringLiteral("key %1 %2").arg(epoch).arg(QString::fromLatin1(key));
        keyed = true;
        co_return;
    }
    QCoro::Task<void> rebindReceiversFor(QString peerId) override {
        calls << QStringLiteral("rebind ") + peerId;
        co_return;
    }
    bool hasFrameKey() const override { return keyed; }
    void setMuted(bool gated) override {
        // The parameter hides the field of the same name, hence the explicit this.
        this->gated = gated;
        calls << QStringLiteral("gate %1").arg(gated ? "on" : "off");
    }
    QCoro::Task<void> setDeafened(bool deafened) override {
        calls << QStringLiteral("deafen %1").arg(deafened ? "on" : "off");
        co_return;
    }
    QCoro::Task<void> setRemoteVolume(QString peerId, double volume) override {
        calls << QStringLiteral("volume %1 %2").arg(peerId).arg(volume);
        co_return;
    }
    QCoro::Task<void> setAudioInputDevice(std::optional<QString>) override { co_return; }
    QCoro::Task<void> setAudioOutputDevice(std::optional<QString>) override { co_return; }
    QCoro::Task<void> updateMicGain(double) override { co_return; }
    QCoro::Task<bool> startCamera() override {
        calls << QStringLiteral("camera on");
        // A test sets this to false to play a camera that won't start; "camera on" is recorded
        // either way.
        co_return cameraAvailable;
    }
    QCoro::Task<void> stopCamera() override {
        calls << QStringLiteral("camera off");
        co_return;
    }
    QCoro::Task<void> setCameraDevice(std::optional<QString>) override { co_return; }
    bool isFrontCamera() const override { return true; }
    media::RTCVideoRenderer* localCameraRenderer() const override { return nullptr; }
    QCoro::Task<void> closeAll() override {
        calls << QStringLiteral("closeAll");
        closed = true;
        co_return;
    }

    // Refers to the list that _log owns. It must stay declared before _log: members are
    // initialised in declaration order, and the constructor has to read the pointer before moving
    // it away.
    QStringList& calls;
    PeerSet connected;
    PeerSet neighbours;
    bool gossip = false;
    bool keyed = false;
    bool gated = false;
    bool closed = false;
    bool cameraAvailable = true;

  private:
    std::shared_ptr<QStringList> _log;
    QString _self;
};

}  // namespace tarvex::testing
