#pragma once
// A call media session for tests of the call holder and its screens: every request is written
// down, offers and answers are fixed texts, and the test plays the session's reports
// (`onConnected`, `onConnectionLost`, ...) itself.

#include <vector>

#include "app/providers/calls/call_media.h"

namespace tarvex::testing {

class FakeMedia : public CallMedia {
  public:
    std::vector<QString> calls;
    QByteArray key;
    bool hasPc = false;
    bool video = false;
    bool cameraAvailable = true;
    std::optional<bool> gated;

    QCoro::Task<void> prepare() override {
        calls.push_back("prepare");
        co_return;
    }
    QCoro::Task<QString> createOffer(QString peerId, QString) override {
        calls.push_back("createOffer " + peerId);
        hasPc = true;
        co_return QStringLiteral("offer-sdp");
    }
    QCoro::Task<QString> handleOffer(QString peerId, QString, QString offer) override {
        calls.push_back("handleOffer " + peerId + " " + offer);
        hasPc = true;
        co_return QStringLiteral("answer-sdp");
    }
    QCoro::Task<void> handleAnswer(QString answer) override {
        calls.push_back("handleAnswer " + answer);
        co_return;
    }
    QCoro::Task<void> handleIceCandidate(QString, QString candidate, std::optional<QString>,
                                         std::optional<int>, QString) override {
        calls.push_back("ice " + candidate);
        co_return;
    }
    QCoro::Task<std::optional<QString>> createRenegotiationOffer() override {
        calls.push_back("renegOffer");
        co_return QStringLiteral("reneg-sdp");
    }
    QCoro::Task<std::optional<QString>> handleRenegotiationOffer(QString) override {
        calls.push_back("renegAnswer");
        co_return QStringLiteral("reneg-answer");
    }
    bool localOfferOpen() const override { return offerOpen; }
    QCoro::Task<QString> offerOnFreshConnection(QString) override {
        calls.push_back("freshOffer");
        offerOpen = true;
        co_return QStringLiteral("fresh-offer");
    }
    QCoro::Task<QString> answerOnFreshConnection(QString, QString offer) override {
        calls.push_back("freshAnswer " + offer);
        offerOpen = false;
        co_return QStringLiteral("fresh-answer");
    }
    bool offerOpen = false;  // an offer of this side waits for its answer
    QCoro::Task<void> endCall() override {
        calls.push_back("endCall");
        hasPc = false;
        co_return;
    }
    bool hasConnection() const override { return hasPc; }
    QCoro::Task<void> setSframeKey(QString, QByteArray bytes) override {
        key = QByteArray(bytes.constData(), bytes.size());  // a deep copy: the caller wipes its buffer
        co_return;
    }
    void setMuted(bool g) override { gated = g; }
    QCoro::Task<void> setRemoteAudioVolume(double v) override {
        calls.push_back("volume " + QString::number(v));
        co_return;
    }
    QCoro::Task<bool> toggleVideo() override {
        // Without a camera the camera stays off.
        video = !video && cameraAvailable;
        co_return video;
    }
    bool isFrontCamera() const override { return true; }
    void startSpeakingPoll() override {}
};

}  // namespace tarvex::testing
