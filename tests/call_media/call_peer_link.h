#pragma once
// Two call media services in two processes, each on its own media engine (the engine is one per
// process): the test is one side, a child process of the same test program the other. Their
// signalling travels as JSON lines over the child's standard input and output, the media over
// ICE on 127.0.0.1 only, with a test tone for each microphone and a test pattern for each camera.

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <vector>

namespace tarvex {
class VoiceService;
}

namespace tarvex::testing {

// The media engine of this process, started once, answering on the binding's channels.
void startLoopbackMediaEngine();

// What one side reports about the audio and video it receives.
struct ReceivedMedia {
    double audioLevel = 0;  // of the first received audio track, 0 to 1
    qint64 audioBytes = 0;  // bytes received on audio
    qint64 videoFramesDecoded = 0;
    bool remoteRenderer = false;
    // The candidate types of the selected pair ("host", "relay", ...), empty before one is.
    QString localCandidate;
    QString remoteCandidate;
    QJsonObject toJson() const;
    static ReceivedMedia fromJson(const QJsonObject& json);
};

// Reads the side's connection statistics.
ReceivedMedia receivedMedia(VoiceService& service);

// One side's end of the signalling: the messages the other side sent it are handled here with
// the service's operations, and the service's candidates, answers and reports go out.
class CallPeerLink : public QObject {
    Q_OBJECT
  public:
    using Writer = std::function<void(const QByteArray& line)>;
    CallPeerLink(VoiceService& service, Writer writer, QObject* parent = nullptr);

    void send(const QString& type, QJsonObject body = {});
    void receive(const QByteArray& line);

    // Messages that arrived, in order, and the side's own reports.
    std::vector<QJsonObject> received;
    bool connected = false;
    bool ended = false;
    bool localSpeaking = false;
    bool remoteSpeaking = false;
    int remoteVideoReady = 0;
    QStringList failures;

    // Two offers crossed: the side that yields offers on a new connection ("fresh_offer"), which
    // the other answers on a new connection of its own, as the call holder does; both then apply
    // `key` to the new connection, the call's (`peer`, `callId`).
    bool yieldsOnCrossing = false;
    // The side that offers a new connection when its route drops (the lower peer id, as the
    // call holder does); the other answers it as a "fresh_offer".
    bool offersNewConnections = false;
    int routeDrops = 0;
    QByteArray key;
    QString peer;
    QString callId;

    // Offers a new connection of the call, as a route repair does.
    void offerNewConnection();

    // The last message of this type, or an empty object.
    QJsonObject last(const QString& type) const;
    int count(const QString& type) const;

  private:
    void handle(QJsonObject message);

    VoiceService& _service;
    Writer _writer;
};

// The other side: a child process serving one link on its standard streams.
class CallPeerProcess : public QObject {
    Q_OBJECT
  public:
    // `filter` selects the child's serving case in this program; the child's call media is made
    // with `iceConfiguration`.
    explicit CallPeerProcess(const QString& filter, const QVariantMap& iceConfiguration = {},
                             QObject* parent = nullptr);
    ~CallPeerProcess() override;

    void send(const QString& type, QJsonObject body = {});
    void write(const QByteArray& line) { _process.write(line); }
    std::function<void(const QByteArray& line)> onLine;
    bool waitStarted();
    qint64 processId() const { return _process.processId(); }

  private:
    QProcess _process;
    QByteArray _buffer;
};

// Serves one side in the child: reads its standard input until "quit" or its end. Returns the
// exit code.
int serveCallPeer();

// Whether this process is the child side.
bool isCallPeerChild();

}  // namespace tarvex::testing
