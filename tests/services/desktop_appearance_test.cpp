/*
 * Plays the desktop's settings portal on a private session bus and checks which scheme
 * DesktopAppearance reports. Served holds the server's end of the bus: serve() registers a portal
 * object where the client looks for it, and changeSetting() sends the signal that announces a
 * change. Answers arrive asynchronously, so each test collects them in a list and waits for the
 * list to fill before comparing. The last test runs on the bare bus, with no portal registered.
 */
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

#include "app/services/desktop_appearance.h"
#include "private_session_bus.h"
#include "wait_for.h"

namespace tarvex {
namespace desktop_appearance_test {

using tarvex::testing::waitUntil;
using PortalBus = tarvex::testing::PrivateSessionBus;

// The desktop portal's settings as present portals answer them (ReadOne).
class Portal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
  public:
    uint colorScheme = 1;
  public slots:
    QDBusVariant ReadOne(const QString& nameSpace, const QString& key) {
        if (nameSpace == "org.freedesktop.appearance" && key == "color-scheme")
            return QDBusVariant(colorScheme);
        // Other keys still get a valid reply, holding a string instead of a number.
        return QDBusVariant(QString());
    }
};

// An older portal: only Read, whose answer is wrapped once more.
class OlderPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
  public slots:
    QDBusVariant Read(const QString&, const QString&) {
        // The uint sits two variants deep, so the reader must unwrap twice to reach 2, which the
        // test expects as light. With no ReadOne slot here, a call to that method gets an error
        // reply.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(uint(2))));
    }
};

struct Served : PortalBus {
    QDBusConnection server{QString()};
    void serve(QObject* portal) {
        server = serverConnection();
        ASSERT_TRUE(server.registerService(DesktopAppearance::kService));
        ASSERT_TRUE(server.registerObject(DesktopAppearance::kPath, portal, QDBusConnection::ExportAllSlots));
    }
    void changeSetting(const QString& nameSpace, const QString& key, uint value) {
        auto signal = QDBusMessage::createSignal(DesktopAppearance::kPath, DesktopAppearance::kInterface,
                                                 "SettingChanged");
        // The value has to travel as a D-Bus variant; a bare uint would give the signal a
        // different signature.
        signal << nameSpace << key << QVariant::fromValue(QDBusVariant(value));
        server.send(signal);
    }
};

TEST_F(Served, TheDesktopsPreferenceIsReadAndFollowedAsItChanges) {
    Portal portal;
    serve(&portal);
    DesktopAppearance appearance(clientConnection());
    QList<DesktopScheme> seen;
    appearance.start([&](DesktopScheme scheme) { seen << scheme; });
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 1; }));
    EXPECT_EQ(seen[0], DesktopScheme::dark);
    // Signals from one sender arrive in order, so a wrongly accepted accent-color would show up in
    // the list ahead of the two later values.
    changeSetting("org.freedesktop.appearance", "accent-color", 2);  // another key: nothing
    changeSetting("org.freedesktop.appearance", "color-scheme", 2);
    changeSetting("org.freedesktop.appearance", "color-scheme", 0);
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 3; }));
    EXPECT_EQ(seen,
              (QList<DesktopScheme>{DesktopScheme::dark, DesktopScheme::light, DesktopScheme::noPreference}));
}

TEST_F(Served, AnOlderPortalIsReadThroughRead) {
    OlderPortal portal;
    serve(&portal);
    DesktopAppearance appearance(clientConnection());
    QList<DesktopScheme> seen;
    appearance.start([&](DesktopScheme scheme) { seen << scheme; });
    ASSERT_TRUE(waitUntil([&] { return !seen.isEmpty(); }));
    EXPECT_EQ(seen, QList<DesktopScheme>{DesktopScheme::light});
}

TEST_F(PortalBus, WithoutAPortalThereIsNoPreference) {
    DesktopAppearance appearance(clientConnection());
    QList<DesktopScheme> seen;
    appearance.start([&](DesktopScheme scheme) { seen << scheme; });
    ASSERT_TRUE(waitUntil([&] { return !seen.isEmpty(); }));
    EXPECT_EQ(seen, QList<DesktopScheme>{DesktopScheme::noPreference});
    // A value of the wrong type and a number with no known meaning both fall back to no
    // preference.
    EXPECT_EQ(DesktopAppearance::schemeOf(QVariant(QString("dark"))), DesktopScheme::noPreference);
    EXPECT_EQ(DesktopAppearance::schemeOf(QVariant(uint(7))), DesktopScheme::noPreference);
}

}  // namespace desktop_appearance_test
}  // namespace tarvex

#include "desktop_appearance_test.moc"
