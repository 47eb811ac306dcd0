#include "link_forwarder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalSocket>
#include <QPointer>
#include <QUrl>
#include <memory>

#include "tarvex/log_area.h"

namespace tarvex {

namespace {

// A Unix socket path has room for about 107 bytes; longer folders use a hashed name in the
// runtime folder instead.
constexpr int kMaxSocketPathBytes = 100;

}  // namespace

LinkForwarder::LinkForwarder(QObject* parent) : QObject(parent) {
    _server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&_server, &QLocalServer::newConnection, this, &LinkForwarder::onConnection);
}

QString LinkForwarder::socketNameFor(const QString& folder) {
    const QString path = QDir(folder).absoluteFilePath("tarvex_links.sock");
    if (QFile::encodeName(path).size() <= kMaxSocketPathBytes) return path;
    return "tarvex-links-" +
           QString::fromLatin1(
               QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex().left(24));
}

bool LinkForwarder::isAcceptableLink(const QString& text) {
    if (text.isEmpty() || text.size() > kMaxLinkLength) return false;
    if (!text.startsWith("tarvex:", Qt::CaseInsensitive)) return false;
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control) return false;
    }
    return QUrl(text, QUrl::StrictMode).isValid();
}

QStringList LinkForwarder::linksFromArguments(const QStringList& arguments) {
    QStringList links;
    for (const QString& argument : arguments) {
        if (isAcceptableLink(argument)) links << argument;
    }
    return links;
}

bool LinkForwarder::listen(const QString& folder) {
    const QString name = socketNameFor(folder);
    // Safe only because the caller holds the single-instance lock: any socket left is a dead owner's.
    QLocalServer::removeServer(name);
    return _server.listen(name);
}

bool LinkForwarder::isAcceptableToken(const QString& token) {
    if (token.isEmpty() || token.size() > kMaxTokenLength) return false;
    for (const QChar c : token) {
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7F) return false;
    }
    return true;
}

bool LinkForwarder::forwardToRunningInstance(const QString& folder, const QStringList& links,
                                             const QString& activationToken, int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(socketNameFor(folder));
    if (!socket.waitForConnected(timeoutMs)) return false;
    // An older instance reads this line as a link that is not acceptable and skips it.
    socket.write(isAcceptableToken(activationToken) ? "activate " + activationToken.toLatin1() + '\n'
                                                    : QByteArray("activate\n"));
    for (const QString& link : links) {
        if (isAcceptableLink(link)) socket.write(link.toUtf8() + '\n');
    }
    socket.flush();
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(timeoutMs)) return false;
    }
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(timeoutMs);
    return true;
}

void LinkForwarder::onConnection() {
    while (QLocalSocket* socket = _server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // The lines read so far and, of them, the links: the window's request is taken only as
        // the first line and counts beside the links.
        auto lines = std::make_shared<int>(0);
        auto links = std::make_shared<int>(0);
        auto drain = [this, socket, lines, links] {
            while (socket->canReadLine()) {
                const QString line = QString::fromUtf8(socket->readLine(kMaxLinkLength + 2)).trimmed();
                const bool first = (*lines)++ == 0;
                if (first && line == QStringLiteral("activate")) {
                    emit activationRequested({});
                    continue;
                }
                if (first && line.startsWith(QStringLiteral("activate ")) && isAcceptableToken(line.mid(9))) {
                    emit activationRequested(line.mid(9));
                    continue;
                }
                if (++*links > kMaxLinksPerConnection) {
                    logs::app.warning() << QStringLiteral(
                                               "link socket: a sender wrote more than %1 links; "
                                               "the rest is not read")
                                               .arg(kMaxLinksPerConnection);
                    socket->abort();
                    return;
                }
                if (isAcceptableLink(line)) emit linkReceived(line);
            }
            // A sender that never ends its line gets no more room than one link.
            if (socket->bytesAvailable() > kMaxLinkLength + 1) {
                logs::app.warning() << QStringLiteral(
                    "link socket: a line longer than a link; the sender is cut off");
                socket->abort();
            }
        };
        connect(socket, &QLocalSocket::readyRead, this, drain);
        connect(socket, &QLocalSocket::disconnected, this, drain);
        drain();
    }
}

}  // namespace tarvex

#include "moc_link_forwarder.cpp"
