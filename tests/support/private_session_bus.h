#pragma once
// A D-Bus session bus of the test's own (dbus-daemon --session), for services the test plays on it
// and clients it connects; the case is skipped without dbus-daemon.

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QProcess>
#include <QString>

#include "wait_for.h"

namespace tarvex::testing {

struct PrivateSessionBus : ::testing::Test {
    QProcess daemon;
    QString address;
    void SetUp() override {
        daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address"});
        if (!daemon.waitForStarted(5000)) GTEST_SKIP() << "dbus-daemon is not installed";
        ASSERT_TRUE(waitUntil([&] { return daemon.canReadLine(); }));
        address = QString::fromUtf8(daemon.readLine()).trimmed();
    }
    void TearDown() override {
        QDBusConnection::disconnectFromBus("server");
        QDBusConnection::disconnectFromBus("client");
        daemon.kill();
        daemon.waitForFinished();
    }
    // The connection a service the test plays is on, and the one the code under test uses.
    QDBusConnection serverConnection() { return QDBusConnection::connectToBus(address, "server"); }
    QDBusConnection clientConnection() { return QDBusConnection::connectToBus(address, "client"); }
};

}  // namespace tarvex::testing
