#pragma once
// A coturn TURN server on 127.0.0.1 for a test that runs in a network namespace of its own
// (`own_network_namespace.h`): a long-term credential user, relayed peers on loopback allowed,
// and the ICE configurations the application composes with it.

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <QVariantMap>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>

namespace tarvex::testing {

class TurnServer {
  public:
    static constexpr quint16 kPort = 3478;
    static constexpr std::pair<int, int> kRelayPorts{49152, 49200};

    // Why no server can run here, or empty.
    static QString missing() {
        if (QStandardPaths::findExecutable(QStringLiteral("turnserver")).isEmpty())
            return QStringLiteral(
                "coturn is not installed (turnserver is missing; scripts/install-deps installs it)");
        if (QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty())
            return QStringLiteral("unshare is missing: no network namespace for the TURN server");
        return {};
    }

    // Starts the server; `started()` says whether it answers.
    TurnServer() {
        if (!_folder.isValid()) return;
        QFile config(_folder.filePath(QStringLiteral("turnserver.conf")));
        if (!config.open(QIODevice::WriteOnly)) return;
        config.write(configuration(_folder.path()));
        config.close();
        _process.setProcessChannelMode(QProcess::MergedChannels);
        _process.start(QStringLiteral("turnserver"), {QStringLiteral("-c"), config.fileName()});
        _started = _process.waitForStarted() && answersStun();
    }
    ~TurnServer() {
        _process.terminate();
        if (!_process.waitForFinished(5000)) _process.kill();
        _process.waitForFinished(5000);
    }
    TurnServer(const TurnServer&) = delete;
    TurnServer& operator=(const TurnServer&) = delete;

    bool started() const { return _started; }
    QString output() { return QString::fromUtf8(_process.readAll()); }

    // The server as the application names it: {"urls", "username", "credential"}.
    static QVariantMap entry() {
        return {{QStringLiteral("urls"), QStringLiteral("turn:127.0.0.1:%1").arg(kPort)},
                {QStringLiteral("username"), QStringLiteral("tarvex")},
                {QStringLiteral("credential"), QStringLiteral("s3cret")}};
    }
    // The main ICE configuration while every connection must be relayed.
    static QVariantMap relayOnly() {
        return {{QStringLiteral("iceServers"), QVariantList{entry()}},
                {QStringLiteral("iceTransportPolicy"), QStringLiteral("relay")}};
    }
    // The main ICE configuration of a side that names no TURN server (and no STUN server reached).
    static QVariantMap noServer() { return {{QStringLiteral("iceServers"), QVariantList{}}}; }

  private:
    // The lines of the README's coturn configuration, with the test's own user, and what a server
    // on loopback needs: relayed peers on 127.0.0.1 are refused unless allowed.
    static QByteArray configuration(const QString& folder) {
        return QStringLiteral(
                   "listening-ip=127.0.0.1\n"
                   "relay-ip=127.0.0.1\n"
                   "listening-port=%1\n"
                   "min-port=%3\n"
                   "max-port=%4\n"
                   "lt-cred-mech\n"
                   "fingerprint\n"
                   "realm=tarvex.test\n"
                   "user=tarvex:s3cret\n"
                   "no-tls\n"
                   "no-dtls\n"
                   "no-cli\n"
                   "relay-threads=1\n"
                   "allow-loopback-peers\n"
                   "userdb=%2/turndb\n"
                   "pidfile=%2/turnserver.pid\n"
                   "log-file=stdout\n"
                   "simple-log\n")
            .arg(kPort)
            .arg(folder)
            .arg(kRelayPorts.first)
            .arg(kRelayPorts.second)
            .toUtf8();
    }

    // Whether the server answers a STUN binding request (RFC 5389) on its port; blocks in poll.
    static bool answersStun() {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        if (fd < 0) return false;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(kPort);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const QByteArray request = QByteArray::fromHex("000100002112a442") + QByteArray("tarvexturn01");
        bool answered = false;
        for (int attempt = 0; attempt < 50 && !answered; ++attempt) {
            ::sendto(fd, request.constData(), size_t(request.size()), 0, reinterpret_cast<sockaddr*>(&to),
                     sizeof to);
            pollfd wait{fd, POLLIN, 0};
            answered = ::poll(&wait, 1, 200) == 1;
        }
        ::close(fd);
        return answered;
    }

    QTemporaryDir _folder;
    QProcess _process;
    bool _started = false;
};

}  // namespace tarvex::testing
