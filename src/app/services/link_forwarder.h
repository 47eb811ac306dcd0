#pragma once
// Hands a link from a second start to the instance already running. The running instance listens
// on a local socket in its lock folder (user-only access); a second start that lost the
// single-instance lock connects, writes its links one per line and exits. Only well-formed
// "tarvex:" links are accepted from the socket, at most kMaxLinksPerConnection of them.

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QStringList>

namespace tarvex {

class LinkForwarder : public QObject {
    Q_OBJECT
  public:
    static constexpr int kMaxLinkLength = 4096;
    // A second start hands over the links it was given; a connection that writes more is cut off
    // after this many lines (so one connection reads at most this many links' bytes).
    static constexpr int kMaxLinksPerConnection = 16;

    explicit LinkForwarder(QObject* parent = nullptr);

    // The socket of the instance whose lock lives in `folder`.
    static QString socketNameFor(const QString& folder);
    // The "tarvex:" links among the program arguments.
    static QStringList linksFromArguments(const QStringList& arguments);
    static bool isAcceptableLink(const QString& text);

    // In the lock's owner: start listening (a stale socket of a dead owner is removed first).
    bool listen(const QString& folder);
    // In a second start: deliver the links; false when no instance answered in time.
    static bool forwardToRunningInstance(const QString& folder, const QStringList& links,
                                         int timeoutMs = 3000);

  signals:
    void linkReceived(const QString& link);

  private:
    void onConnection();

    QLocalServer _server;
};

}  // namespace tarvex
