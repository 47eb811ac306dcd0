#pragma once
// Hands a second start over to the instance already running. The running instance listens on a
// local socket in its lock folder (user-only access); a second start that lost the single-instance
// lock connects, asks for the window ("activate", with the desktop's activation token when it was
// given one) and writes its links one per line, then exits. Only well-formed "tarvex:" links are
// accepted from the socket, at most kMaxLinksPerConnection lines of them.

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
    static constexpr int kMaxTokenLength = 256;

    explicit LinkForwarder(QObject* parent = nullptr);

    // The socket of the instance whose lock lives in `folder`.
    static QString socketNameFor(const QString& folder);
    // The "tarvex:" links among the program arguments.
    static QStringList linksFromArguments(const QStringList& arguments);
    static bool isAcceptableLink(const QString& text);

    // In the lock's owner: start listening (a stale socket of a dead owner is removed first).
    bool listen(const QString& folder);
    // In a second start: ask for the window and deliver the links; false when no instance answered
    // in time. `activationToken` is the desktop's token for raising a window (XDG_ACTIVATION_TOKEN
    // or DESKTOP_STARTUP_ID of this start), passed on when it is well-formed.
    static bool forwardToRunningInstance(const QString& folder, const QStringList& links,
                                         const QString& activationToken = {}, int timeoutMs = 3000);
    // Printable ASCII without spaces, at most kMaxTokenLength characters.
    static bool isAcceptableToken(const QString& token);

  signals:
    void linkReceived(const QString& link);
    // A second start asks for the window; `token` is its activation token, or empty.
    void activationRequested(const QString& token);

  private:
    void onConnection();

    QLocalServer _server;
};

}  // namespace tarvex
