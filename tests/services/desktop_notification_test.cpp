#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QTemporaryDir>

#include "await_task.h"
#include "app/services/dbus_notification_backend.h"
#include "app/services/desktop_notification_service.h"
#include "qstring_printer.h"
#include "wait_for.h"

namespace tarvex {
namespace desktop_notification_test {

using tarvex::testing::awaitTask;
using tarvex::testing::waitUntil;

// Records what the shell's two handlers receive.
struct ShellHandlers {
    QStringList taps;
    QStringList replies;
    ShellHandlers() {
        DesktopNotificationService::onNotificationTap = [this](const QString& p) { taps << p; };
        DesktopNotificationService::onNotificationReply = [this](const QString& peer, const QString& text) {
            replies << peer + "|" + text;
        };
    }
    ~ShellHandlers() {
        DesktopNotificationService::onNotificationTap = nullptr;
        DesktopNotificationService::onNotificationReply = nullptr;
    }
};

TEST(DesktopNotificationService, ResponsesReachTheirTargetOrNothing) {
    struct Case {
        const char* payload;
        const char* replyText;
        const char* tap;
        const char* reply;
    };
    const Case kCases[] = {
        {"channel:s1:c1", nullptr, "channel:s1:c1", nullptr},
        {"12D3KooWpeer", nullptr, "12D3KooWpeer", nullptr},
        {"reply:12D3KooWpeer", "  hi there ", nullptr, "12D3KooWpeer|hi there"},
        {"reply:12D3KooWpeer", "   ", nullptr, nullptr},
        {"reply:", "text", nullptr, nullptr},
        {"", nullptr, nullptr, nullptr},
    };
    for (const Case& c : kCases) {
        ShellHandlers shell;
        QMap<QString, QString> inputs;
        if (c.replyText) inputs.insert("replyText", c.replyText);
        DesktopNotificationService::onResponse(c.payload, inputs);
        EXPECT_EQ(shell.taps, c.tap ? QStringList{c.tap} : QStringList{}) << c.payload;
        EXPECT_EQ(shell.replies, c.reply ? QStringList{c.reply} : QStringList{}) << c.payload;
    }
    DesktopNotificationService::onResponse("12D3KooWpeer", {});  // no handlers installed: ignored
}

// A notification backend the test controls.
struct FakeBackend : NotificationBackend {
    int initialisations = 0;
    bool failInit = false;
    std::vector<NotificationRequest> shown;
    QString name() const override { return "fake"; }
    QCoro::Task<void> initialise(const std::optional<QString>&, NotificationActivation) override {
        ++initialisations;
        if (failInit) throw std::runtime_error("no server");
        co_return;
    }
    QCoro::Task<void> show(NotificationRequest request) override {
        shown.push_back(std::move(request));
        co_return;
    }
};

struct ServiceFixture : ::testing::Test {
    QTemporaryDir temp;
    FakeBackend* backend = new FakeBackend;
    QStringList logLines;
    DesktopNotificationService service{std::unique_ptr<NotificationBackend>(backend),
                                       [this](const QString& l) { logLines << l; }, temp.path(),
                                       temp.path() + "/missing.png"};
};

TEST_F(ServiceFixture, BuildsPayloadsIdsAndAvatarsAndRetriesAFailedInit) {
    backend->failInit = true;
    awaitTask(service.showDm({}, "hello", "12D3KooWpeer", "Ann"));
    awaitTask(service.showChannel({}, "Bob: yo", "c1", "s1", "Home • #general"));
    // Said once, though each message tried again.
    EXPECT_EQ(backend->initialisations, 2);
    EXPECT_EQ(
        logLines,
        QStringList{"no notification service, messages raise no desktop notification until one appears: "
                    "no server"});
    backend->failInit = false;
    auto first = service.showDm("PNGDATA", "hello", "12D3KooWpeer", "Ann");
    auto second = service.showChannel({}, "Bob: yo", "c1", "s1", "Home • #general");
    awaitTask(std::move(first));
    awaitTask(std::move(second));
    EXPECT_EQ(backend->initialisations, 3);
    ASSERT_EQ(backend->shown.size(), 2u);
    const auto& dm = backend->shown[0];
    EXPECT_EQ(dm.payload, "12D3KooWpeer");
    EXPECT_EQ(dm.replyPeer, QString("12D3KooWpeer"));
    EXPECT_EQ(dm.avatarPath,
              service.avatarPathFor(DesktopNotificationService::conversationKeyNumber("12D3KooWpeer")));
    const auto& channel = backend->shown[1];
    EXPECT_EQ(channel.payload, "channel:s1:c1");
    EXPECT_EQ(channel.replyPeer, std::nullopt);
    EXPECT_EQ(channel.avatarPath, std::nullopt);
    EXPECT_EQ(channel.id, dm.id + 1);
    EXPECT_TRUE(logLines.contains("toast posted id=1 avatar=false"));
}

// A private session bus and a notification server on it, played by the test.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
  public:
    QStringList capabilities{"actions", "body", "body-markup", "inline-reply"};
    QStringList bodies;
    QList<QStringList> actions;
    uint nextId = 40;

  public slots:
    QStringList GetCapabilities() { return capabilities; }
    uint Notify(const QString&, uint, const QString&, const QString&, const QString& body,
                const QStringList& acts, const QVariantMap&, int) {
        bodies << body;
        actions << acts;
        return ++nextId;
    }
};

struct PrivateBus : ::testing::Test {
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
};

TEST_F(PrivateBus, ClicksAndInlineRepliesComeBackAsPayloads) {
    FakeNotificationServer server;
    QDBusConnection serverBus = QDBusConnection::connectToBus(address, "server");
    ASSERT_TRUE(serverBus.registerService("org.freedesktop.Notifications"));
    ASSERT_TRUE(
        serverBus.registerObject("/org/freedesktop/Notifications", &server, QDBusConnection::ExportAllSlots));

    ShellHandlers shell;
    QTemporaryDir temp;
    auto* backend = new DBusNotificationBackend(QDBusConnection::connectToBus(address, "client"));
    DesktopNotificationService service(std::unique_ptr<NotificationBackend>(backend), nullptr, temp.path(),
                                       temp.path() + "/missing.png");
    awaitTask(service.showDm({}, "<b>hi</b>", "12D3KooWpeer", "Ann"));
    awaitTask(service.showChannel({}, "Bob: yo", "c1", "s1", "Home • #general"));
    ASSERT_EQ(server.bodies, (QStringList{"&lt;b&gt;hi&lt;/b&gt;", "Bob: yo"}));
    EXPECT_EQ(server.actions[0], (QStringList{"default", "Open", "inline-reply", "Send"}));
    EXPECT_EQ(server.actions[1], (QStringList{"default", "Open"}));

    auto emitSignal = [&](const char* name, const QVariantList& args) {
        auto signal = QDBusMessage::createSignal("/org/freedesktop/Notifications",
                                                 "org.freedesktop.Notifications", name);
        signal.setArguments(args);
        serverBus.send(signal);
    };
    emitSignal("ActionInvoked", {uint(42), QString("default")});
    emitSignal("NotificationReplied", {uint(41), QString("on my way")});
    emitSignal("ActionInvoked", {uint(99), QString("default")});  // not ours
    ASSERT_TRUE(waitUntil([&] { return shell.taps.size() == 1 && shell.replies.size() == 1; }));
    EXPECT_EQ(shell.taps, QStringList{"channel:s1:c1"});
    EXPECT_EQ(shell.replies, QStringList{"12D3KooWpeer|on my way"});
}

TEST_F(PrivateBus, WithoutANotificationServerToastsAreDropped) {
    QTemporaryDir temp;
    QStringList logLines;
    DesktopNotificationService service(
        std::make_unique<DBusNotificationBackend>(QDBusConnection::connectToBus(address, "client")),
        [&](const QString& l) { logLines << l; }, temp.path(), temp.path() + "/missing.png");
    awaitTask(service.showChannel({}, "x", "c", "s", "t"));
    awaitTask(service.showDm({}, "y", "12D3KooWpeer", "Ann"));
    ASSERT_EQ(logLines.size(), 1);
    EXPECT_TRUE(
        logLines[0].startsWith("no notification service, messages raise no desktop notification until one "
                               "appears: "));
}

}  // namespace desktop_notification_test
}  // namespace tarvex

#include "desktop_notification_test.moc"
