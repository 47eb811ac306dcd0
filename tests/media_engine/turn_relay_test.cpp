// A call relayed through a TURN server: coturn runs on 127.0.0.1 inside a network namespace of
// this test's own (the case runs this binary again under `unshare`), both connections are made
// relay-only with the server the way the application names it, and the selected candidate pair
// of each side must be relayed while the test tone arrives.

#include "loopback_pair.h"
#include "own_network_namespace.h"
#include "qstring_printer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tarvex::media {
namespace turn_relay_test {

using testing::EngineEndpoint;
using testing::LoopbackPair;
using testing::waitFor;
using testing::withPc;

constexpr char kInsideVariable[] = "TARVEX_TURN_RELAY_INSIDE";
constexpr quint16 kTurnPort = 3478;
constexpr std::pair<int, int> kRelayPorts{49152, 49200};

// The lines of the README's coturn configuration, with the test's own user, and what a server on
// loopback needs: relayed peers on 127.0.0.1 are refused unless allowed.
QByteArray turnConfiguration(const QString& folder) {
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
        .arg(kTurnPort)
        .arg(folder)
        .arg(kRelayPorts.first)
        .arg(kRelayPorts.second)
        .toUtf8();
}

// Whether the server answers a STUN binding request (RFC 5389) on its port.
bool answersStun() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kTurnPort);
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

QVariantMap entryWithId(const QVariantList& stats, const QString& id) {
    for (const QVariant& entry : stats)
        if (entry.toMap().value(QStringLiteral("id")).toString() == id) return entry.toMap();
    return {};
}

struct Route {
    QString localType;
    QString remoteType;
    qint64 bytesReceived = 0;
    double audioLevel = 0;
};

Route routeOf(EngineEndpoint& side) {
    const QVariantList stats = side.call(QStringLiteral("getStats"), withPc(side, {{"trackId", QVariant()}}))
                                   .toMap()
                                   .value(QStringLiteral("stats"))
                                   .toList();
    Route route;
    for (const QVariant& entry : stats) {
        const QVariantMap m = entry.toMap();
        const QVariantMap values = m.value(QStringLiteral("values")).toMap();
        const QString type = m.value(QStringLiteral("type")).toString();
        if (type == QLatin1String("inbound-rtp")) {
            route.bytesReceived += values.value(QStringLiteral("bytesReceived")).toLongLong();
            route.audioLevel =
                std::max(route.audioLevel, values.value(QStringLiteral("audioLevel")).toDouble());
        } else if (type == QLatin1String("candidate-pair") &&
                   values.value(QStringLiteral("nominated")).toBool()) {
            const auto typeOf = [&](const char* idField) {
                return entryWithId(stats, values.value(QLatin1String(idField)).toString())
                    .value(QStringLiteral("values"))
                    .toMap()
                    .value(QStringLiteral("candidateType"))
                    .toString();
            };
            route.localType = typeOf("localCandidateId");
            route.remoteType = typeOf("remoteCandidateId");
        }
    }
    return route;
}

TEST(TurnRelay, ARelayOnlyCallGoesThroughCoturnAndCarriesSound) {
    if (qEnvironmentVariableIsSet(kInsideVariable)) GTEST_SKIP() << "the namespace runs the inner case";
    if (QStandardPaths::findExecutable(QStringLiteral("turnserver")).isEmpty())
        GTEST_SKIP() << "coturn is not installed (turnserver is missing; scripts/install-deps installs it)";
    if (QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty())
        GTEST_SKIP() << "unshare is missing: no network namespace for the TURN server";
    testing::runInOwnNetworkNamespace(kInsideVariable, QStringLiteral("TurnRelay.InsideTheNamespace"));
}

TEST(TurnRelay, InsideTheNamespace) {
    if (!qEnvironmentVariableIsSet(kInsideVariable)) GTEST_SKIP() << "run by the case above";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile config(folder.filePath(QStringLiteral("turnserver.conf")));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(turnConfiguration(folder.path()));
    config.close();
    QProcess coturn;
    coturn.setProcessChannelMode(QProcess::MergedChannels);
    coturn.start(QStringLiteral("turnserver"), {QStringLiteral("-c"), config.fileName()});
    ASSERT_TRUE(coturn.waitForStarted());
    ASSERT_TRUE(answersStun()) << "coturn does not answer: " << coturn.readAll().toStdString();

    // The main ICE configuration as the application composes it while every call must be relayed.
    const QVariantMap relayOnly{
        {QStringLiteral("iceServers"),
         QVariantList{
             QVariantMap{{QStringLiteral("urls"), QStringLiteral("turn:127.0.0.1:%1").arg(kTurnPort)},
                         {QStringLiteral("username"), QStringLiteral("tarvex")},
                         {QStringLiteral("credential"), QStringLiteral("s3cret")}}}},
        {QStringLiteral("iceTransportPolicy"), QStringLiteral("relay")}};
    {
        LoopbackPair pair(relayOnly);
        ASSERT_FALSE(pair.sendMicrophone().isEmpty()) << coturn.readAll().toStdString();
        // Only relayed candidates are offered.
        for (EngineEndpoint* side : {&pair.offerer(), &pair.answerer()}) {
            const auto candidates = side->eventsNamed(QStringLiteral("onCandidate"));
            ASSERT_FALSE(candidates.empty());
            for (const QVariantMap& c : candidates) {
                const QString text = c.value(QStringLiteral("candidate"))
                                         .toMap()
                                         .value(QStringLiteral("candidate"))
                                         .toString();
                EXPECT_TRUE(text.contains(QLatin1String(" typ relay"))) << text.toStdString();
                // Addresses from the server's own relay range: coturn allocated them.
                const int port = text.section(QLatin1Char(' '), 5, 5).toInt();
                EXPECT_TRUE(port >= kRelayPorts.first && port <= kRelayPorts.second) << text.toStdString();
            }
        }
        EXPECT_TRUE(waitFor(
            [&] {
                const Route r = routeOf(pair.answerer());
                return r.bytesReceived > 4000 && r.audioLevel > 0.01;
            },
            20000));
        for (EngineEndpoint* side : {&pair.offerer(), &pair.answerer()}) {
            const Route route = routeOf(*side);
            EXPECT_EQ(route.localType, QStringLiteral("relay"));
            EXPECT_EQ(route.remoteType, QStringLiteral("relay"));
        }
        const Route heard = routeOf(pair.answerer());
        EXPECT_GT(heard.bytesReceived, 4000);
        EXPECT_GT(heard.audioLevel, 0.01);
    }
    coturn.terminate();
    coturn.waitForFinished(5000);
}

}  // namespace turn_relay_test
}  // namespace tarvex::media
