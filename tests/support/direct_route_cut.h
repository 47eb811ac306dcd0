#pragma once
// Cuts the direct route between the installations of a test that runs in a network namespace of
// its own (`own_network_namespace.h`) with a TURN server (`turn_server.h`): nftables drops every
// packet on loopback that neither comes from nor goes to the server's ports, so only relayed
// routes are left.

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include "turn_server.h"

namespace tarvex::testing {

class DirectRouteCut {
  public:
    // Why no route can be cut here, or empty.
    static QString missing() {
        if (QStandardPaths::findExecutable(QStringLiteral("nft")).isEmpty())
            return QStringLiteral("nft is missing (scripts/install-deps installs nftables)");
        return {};
    }
    static bool cut() {
        const QString turnPorts = QStringLiteral("{ %1, %2-%3 }")
                                      .arg(TurnServer::kPort)
                                      .arg(TurnServer::kRelayPorts.first)
                                      .arg(TurnServer::kRelayPorts.second);
        return nft({"add", "table", "inet", "cut"}) &&
               nft({"add", "chain", "inet", "cut", "out", "{ type filter hook output priority 0; }"}) &&
               nft({"add", "rule", "inet", "cut", "out", "meta", "l4proto", "{ tcp, udp }", "th", "sport",
                    "!=", turnPorts, "th", "dport", "!=", turnPorts, "drop"});
    }
    static bool restore() { return nft({"delete", "table", "inet", "cut"}); }

  private:
    static bool nft(const QStringList& arguments) {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral("nft"), arguments);
        if (!process.waitForFinished(10000) || process.exitCode() != 0) {
            ADD_FAILURE() << "nft " << arguments.join(QLatin1Char(' ')).toStdString() << ": "
                          << process.readAll().toStdString();
            return false;
        }
        return true;
    }
};

}  // namespace tarvex::testing
